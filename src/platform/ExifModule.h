#pragma once

#include "platform/CheckedModule.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The Exif reader (exiv2, with some twenty thousand relocations to make) lives in a module of its
// own (libqn_exif.so), loaded the first time a photo's position is read, not at every start.
// PhotoLocationReader is the way in; nothing else calls the module.
namespace ExifModule {

// Raised whenever the table below changes, so a module left from another build is refused
// instead of called through the wrong table.
inline constexpr int tableVersion = 1;

// The position fields a camera wrote in a photo's Exif, as they are stored: latitude and longitude
// each as one to three rationals (degrees, minutes, seconds), and their references as text.
struct PhotoGps {
    std::vector<std::pair<qint64, qint64>> latitude;
    std::vector<std::pair<qint64, qint64>> longitude;
    QString latitudeReference;
    QString longitudeReference;
};

// What the module offers; safe to call from worker threads, never throws.
struct Functions {
    int version = 0;
    std::size_t size = 0; // sizeof(Functions) as the module was built
    // The position fields of the photo whose first bytes are `head`; none when one of the four is
    // missing or of another type, or the bytes are no photo the reader knows.
    std::optional<PhotoGps> (*photoGps)(const QByteArray& head) = nullptr;
};

// The name the module exports its table under: a function returning `const Functions*`.
inline constexpr const char* entryPoint = "quillnest_exif";
// The module's file name.
inline constexpr const char* fileName = "libqn_exif.so";

// What the program was built with (see CheckedModule::Identity).
const CheckedModule::Identity& builtModule();

// Where the module is taken from: the file named by QN_EXIF_MODULE when that is set (tests name
// the build's module so), else libqn_exif.so beside the program.
QString modulePath();

// Loads the module at `path` only when its bytes are exactly `expected`'s (CheckedModule::open).
using Loaded = CheckedModule::LoadedTable<Functions>;
Loaded load(const QString& path, const CheckedModule::Identity& expected);

// The module's table, loaded from modulePath() on the first call (from any thread; later calls
// wait for the first); null when it is refused or cannot be loaded, which is said once on
// standard error: photos then carry no position.
const Functions* functions();

} // namespace ExifModule
