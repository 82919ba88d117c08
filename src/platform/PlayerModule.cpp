/*
 * Finds the video module, has CheckedModule check and load it, and keeps the resulting function
 * table for the rest of the run.
 */
#include "platform/PlayerModule.h"

#include "platform/CodecModule.h"

namespace PlayerModule {

QString modulePath() {
    return CheckedModule::pathOf(fileName, "QN_PLAYER_MODULE");
}

Loaded load(const QString& path, const CheckedModule::Identity& expected) {
    return CheckedModule::loadTable<Functions>(
        path, expected, entryPoint, tableVersion, QStringLiteral("Videos"),
        QStringLiteral("Install the Qt Multimedia libraries it needs (on Debian: sudo apt-get install "
                       "libqt6multimediawidgets6)."));
}

const Functions* functions() {
    // The initialiser runs once, so a failed load is remembered as null and is neither retried nor
    // reported again.
    static const Functions* const table = [] {
        const Loaded loaded = load(modulePath(), builtModule());
        if (loaded.unavailable)
            CodecModule::tellUnavailable(*loaded.unavailable);
        return loaded.table;
    }();
    return table;
}

} // namespace PlayerModule
