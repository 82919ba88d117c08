#include "platform/CodecModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace {

// Beside the program first (where an installed program keeps it), then where this build put it
// (the tests and benchmarks run from folders of their own).
QStringList placesToLook() {
    QStringList places;
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    const QString programFolder = QFileInfo(program.canonicalFilePath()).absolutePath();
    if (!programFolder.isEmpty())
        places << QDir(programFolder).filePath(QString::fromLatin1(CodecModule::fileName));
#ifdef QN_CODECS_MODULE_PATH
    const QString built = QStringLiteral(QN_CODECS_MODULE_PATH);
    if (!places.contains(built))
        places << built;
#endif
    return places;
}

const CodecModule::Functions* load() {
    using Entry = const CodecModule::Functions* (*)();
    QStringList reasons;
    for (const QString& place : placesToLook()) {
        if (!QFileInfo(place).isFile())
            continue;
        // Kept loaded for the rest of the process: its functions may run on any thread at any time.
        auto* library = new QLibrary(place);
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        const auto entry = reinterpret_cast<Entry>(library->resolve(CodecModule::entryPoint));
        const CodecModule::Functions* table = entry ? entry() : nullptr;
        if (table && table->version == CodecModule::tableVersion && table->size == sizeof(CodecModule::Functions))
            return table;
        reasons << (entry ? QStringLiteral("%1 is from another build of Quillnest").arg(place)
                          : library->errorString());
        library->unload();
        delete library;
    }
    if (reasons.isEmpty())
        reasons << QStringLiteral("%1 was not found beside the program").arg(QString::fromLatin1(CodecModule::fileName));
    qWarning("Videos and HEIF photos cannot be read: %s", qUtf8Printable(reasons.join(QStringLiteral("; "))));
    return nullptr;
}

} // namespace

namespace CodecModule {

const Functions* functions() {
    // Made once, by the first caller; callers on other threads meanwhile wait for it.
    static const Functions* const table = load();
    return table;
}

} // namespace CodecModule
