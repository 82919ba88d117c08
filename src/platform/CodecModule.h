#pragma once

#include "platform/Cancellation.h"
#include "platform/CheckedModule.h"
#include "platform/HeifImage.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The video and HEIF decoders live in a module of their own (libqn_codecs.so), loaded the first
// time a video or an HEIF photo is read: FFmpeg and libheif bring about ninety libraries with
// them, and loading those at every start would cost the window its first tenth of a second.
// FFmpegVideo and HeifImage are the ways in; nothing else calls the module.
namespace CodecModule {

// Raised whenever the table below changes, so a module left from another build is refused
// instead of called through the wrong table.
inline constexpr int tableVersion = 2;

// What the module offers. Every function is safe to call from worker threads and never throws.
struct Functions {
    int version = 0;
    std::size_t size = 0; // sizeof(Functions) as the module was built
    std::optional<QImage> (*videoFrameAt)(const QString& path, double seconds, int maxSide) = nullptr;
    // Run only in the decoder process, which the system holds to its bounds (DecoderProcess):
    // told the video's length as its file gives it (0 when it gives none) before decoding begins.
    // The proxy's frame size, when it was made.
    std::optional<QSize> (*videoExportProxy)(const QString& sourcePath, const QString& outputPath, QSize box,
                                             const std::function<void(double seconds)>& lengthKnown) =
        nullptr;
    bool (*heifIsSupported)(const QByteArray& head) = nullptr;
    QStringList (*heifSuffixes)() = nullptr;
    std::optional<QImage> (*heifReadFile)(const QString& path, const HeifImage::Admit& admit,
                                          const HeifImage::Fit& fit) = nullptr;
    std::optional<QImage> (*heifReadData)(const QByteArray& data, const HeifImage::Admit& admit,
                                          const HeifImage::Fit& fit) = nullptr;
};

// The name the module exports its table under: a function returning `const Functions*`.
inline constexpr const char* entryPoint = "quillnest_codecs";
// The module's file name.
inline constexpr const char* fileName = "libqn_codecs.so";

using Identity = CheckedModule::Identity;
using Unavailable = CheckedModule::Unavailable;
using SealedCopy = CheckedModule::SealedCopy;
using CheckedModule::sealedCopy;

// What the program was built with (see CheckedModule::Identity).
const Identity& builtModule();

// Where the module is taken from: the file named by QN_CODECS_MODULE when that is set (tests and
// benchmarks name the build's module so), else libqn_codecs.so beside the program.
QString modulePath();

// The outcome of one load.
// The checked copy (`copy`) stays open with the module: the decoder process loads the module from
// it too.
using Loaded = CheckedModule::LoadedTable<Functions>;

// Loads the module at `path` only when its bytes are exactly `expected`'s (CheckedModule::open).
Loaded load(const QString& path, const Identity& expected);

// The module's table, loaded from modulePath() on the first call (from any thread; later calls
// wait for the first); null when the module is refused or cannot be loaded. That is said once:
// one line on standard error and once to the handler below. Videos then show no poster and HEIF
// photos read as undecodable.
const Functions* functions();

// The checked copy of the module functions() loaded (Loaded::copy); -1 when it is unavailable.
int loadedCopy();

// Called on the main thread once for each decoder that turns out unavailable (right away for those
// that have already): the window tells the user why videos and HEIF photos (or, without the
// decoder process, PDF pages) cannot be shown.
void whenUnavailable(std::function<void(const Unavailable&)> handler);
// Says why a decoder is not there: one line on standard error now, and to the handler above.
void tellUnavailable(const Unavailable& why);

} // namespace CodecModule
