/*
 * Finds, checks and loads the module through CheckedModule and keeps its function table for the
 * rest of the run.
 */
#include "platform/ExifModule.h"

#include <QtGlobal>

namespace ExifModule {

QString modulePath() {
    return CheckedModule::pathOf(fileName, "QN_EXIF_MODULE");
}

Loaded load(const QString& path, const CheckedModule::Identity& expected) {
    return CheckedModule::loadTable<Functions>(
        path, expected, entryPoint, tableVersion, QStringLiteral("Photo positions"),
        QStringLiteral("Install the exiv2 library it needs (on Debian: sudo apt-get install libexiv2-27)."));
}

const Functions* functions() {
    // The language runs this initialiser once, even with several threads calling; a failed load is
    // kept too, as null, and not tried again.
    static const Functions* const table = [] {
        const Loaded loaded = load(modulePath(), builtModule());
        if (loaded.unavailable)
            qWarning("%s cannot be read: %s", qUtf8Printable(loaded.unavailable->what),
                     qUtf8Printable(loaded.unavailable->reason));
        return loaded.table;
    }();
    return table;
}

} // namespace ExifModule
