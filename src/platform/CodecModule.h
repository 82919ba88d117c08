#pragma once

#include "platform/Cancellation.h"
#include "platform/HeifImage.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The video and HEIF decoders live in a module of their own (libqn_codecs.so), loaded the first
// time a video or an HEIF photo is read: FFmpeg and libheif bring about ninety libraries with
// them, and loading those at every start would cost the window its first tenth of a second.
// FFmpegVideo and HeifImage are the ways in; nothing else calls the module.
namespace CodecModule {

// Raised whenever the table below changes, so a module left from another build is refused
// instead of called through the wrong table.
inline constexpr int tableVersion = 1;

// What the module offers. Every function is safe to call from worker threads and never throws.
struct Functions {
    int version = 0;
    std::size_t size = 0; // sizeof(Functions) as the module was built
    std::optional<QImage> (*videoFrameAt)(const QString& path, double seconds, int maxSide) = nullptr;
    bool (*videoExportProxy)(const QString& sourcePath, const QString& outputPath, QSize box,
                             const CancellationToken& cancellation) = nullptr;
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

// The module's table, loaded on the first call (from any thread; later calls wait for the first);
// null when it cannot be loaded or is from another build, which is logged once. Videos then show
// no poster and HEIF photos read as undecodable, as a damaged file would.
const Functions* functions();

} // namespace CodecModule
