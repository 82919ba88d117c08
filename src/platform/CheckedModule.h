#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// A module of our own loaded at run time (dlopen) for code whose libraries are too many to load at
// every start. Only the module the program was built with is loaded, and only from a copy checked
// before any of its code runs: its size and SHA-256 digest are recorded by the build.
namespace CheckedModule {

// What the program was built with: the module's size and SHA-256 digest, recorded by the build
// once the module is linked (a source file it writes then).
struct Identity {
    qint64 size = 0;
    QByteArray sha256;
};

// Why a module could not be had, in plain words, and what the user can do about it.
struct Unavailable {
    // What cannot be shown for it.
    QString what = QStringLiteral("Videos and HEIF photos");
    QString path;
    QString reason; // "… is missing", "… is damaged or from another build", "… needs libheif.so.1"
    QString remedy; // what to install or repair
};

// The file at `path`, only when its bytes are exactly `expected`'s: read whole into memory and
// checked there, then put in an anonymous memory file sealed against any change (its descriptor,
// close-on-exec, is the caller's to close). A file that is missing, cut short, from another build,
// or not a regular file at all (a pipe or a device in its place: refused without waiting on it)
// gives no copy and the reason.
struct SealedCopy {
    int fd = -1;
    std::optional<Unavailable> unavailable; // set when fd is -1
};
SealedCopy sealedCopy(const QString& path, const Identity& expected);

// The path of a module: the file named by the environment variable when that is set (tests and
// benchmarks name the build's module so), else the file of that name beside the program.
QString pathOf(const char* fileName, const char* environmentVariable);

// What a module offers and how its absence is told.
struct Wanted {
    const char* entryPoint = nullptr; // exported: a function returning the module's table
    // Whether the table the entry point gave is one this program can call (its version and size).
    std::function<bool(const void* table)> offers;
    QString what;             // what cannot be shown without it (Unavailable::what)
    QString installLibraries; // the remedy when a library the module needs is missing
};

// The outcome of one load.
struct Opened {
    const void* table = nullptr;
    std::optional<Unavailable> unavailable; // set when table is null
    // The checked copy the module was loaded from (close-on-exec), kept open with it.
    int copy = -1;
};

// Loads the module at `path` only when its bytes are exactly `expected`'s: the file is read
// whole into memory and checked there first, and what is loaded is that checked copy (sealed in
// an anonymous memory file), never the file again, which may have changed since. A module that
// is missing, cut short, from another build or merely a stand-in is refused before any of its
// code runs (its constructors included). Kept loaded for the rest of the process.
Opened open(const QString& path, const Identity& expected, const Wanted& wanted);

// A module's table as loaded: every module's table (Functions) begins with the version it was
// built with and its own size, which must be this program's.
template <typename Functions> struct LoadedTable {
    const Functions* table = nullptr;
    std::optional<Unavailable> unavailable; // set when table is null
    int copy = -1;                          // as Opened::copy
};

template <typename Functions>
LoadedTable<Functions> loadTable(const QString& path, const Identity& expected, const char* entryPoint,
                                 int tableVersion, const QString& what, const QString& installLibraries) {
    Wanted wanted;
    wanted.entryPoint = entryPoint;
    wanted.offers = [tableVersion](const void* offered) {
        const auto* table = static_cast<const Functions*>(offered);
        return table->version == tableVersion && table->size == sizeof(Functions);
    };
    wanted.what = what;
    wanted.installLibraries = installLibraries;
    const Opened opened = open(path, expected, wanted);
    return {static_cast<const Functions*>(opened.table), opened.unavailable, opened.copy};
}

} // namespace CheckedModule
