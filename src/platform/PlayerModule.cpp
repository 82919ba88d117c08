#include "platform/PlayerModule.h"

#include "platform/CodecModule.h"

namespace PlayerModule {

QString modulePath() {
    return CheckedModule::pathOf(fileName, "QN_PLAYER_MODULE");
}

Loaded load(const QString& path, const CheckedModule::Identity& expected) {
    CheckedModule::Wanted wanted;
    wanted.entryPoint = entryPoint;
    wanted.offers = [](const void* offered) {
        const auto* table = static_cast<const Functions*>(offered);
        return table->version == tableVersion && table->size == sizeof(Functions);
    };
    wanted.what = QStringLiteral("Videos");
    wanted.installLibraries = QStringLiteral("Install the Qt Multimedia libraries it needs (on Debian: sudo "
                                             "apt-get install libqt6multimediawidgets6).");
    const CheckedModule::Opened opened = CheckedModule::open(path, expected, wanted);
    return {static_cast<const Functions*>(opened.table), opened.unavailable};
}

const Functions* functions() {
    static const Functions* const table = [] {
        const Loaded loaded = load(modulePath(), builtModule());
        if (loaded.unavailable)
            CodecModule::tellUnavailable(*loaded.unavailable);
        return loaded.table;
    }();
    return table;
}

} // namespace PlayerModule
