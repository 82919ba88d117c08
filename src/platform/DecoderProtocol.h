#pragma once

#include <QtGlobal>

#include <algorithm>

// What the program and its decoder process (decoder/, run by DecoderProcess) say to each other.
//
// The process is started as
//   qn_decoder <kind> <maxSide> <coverSide> <limitBytes> <parentPid> <seconds>
// with the file to decode as its standard input (a regular file or a memory file: it may seek),
// its answer going to its standard output, and its own program as descriptor 3 (it closes that).
// For a video's frame (at `seconds`), a video's proxy and a HEIF picture, the codec module's checked
// copy is descriptor 4.
// It answers with an Answer and then the picture's rows, `width` × 4 bytes each, one after the
// other; it ends with status 0 when it has. A process that cannot decode the file (or is stopped by
// its bounds) ends otherwise, with nothing or part of an answer written.
//
// A video's proxy (videoProxy) is written to descriptor 5 (a regular file, empty), its frame fitted
// inside <maxSide> × <coverSide> (the box's width and height); `seconds` is 0. It answers with an
// Answer alone, once the export has ended by itself: the proxy's frame size, or 0 × 0 when none was
// made; it ends with status 0 when one was.
namespace DecoderProtocol {

// The kinds of decode (the first argument).
inline constexpr const char* picture = "picture";
inline constexpr const char* pdfPage = "pdf-page";
inline constexpr const char* videoFrame = "video-frame";
inline constexpr const char* heifPicture = "heif-picture";
inline constexpr const char* videoProxy = "video-proxy";

inline constexpr int programDescriptor = 3;
inline constexpr int moduleDescriptor = 4;
inline constexpr int outputDescriptor = 5;

// Processor time a decode may take before the system ends it.
inline constexpr int cpuSeconds = 30;

// Processor time a video's proxy may take: cpuSeconds to open the file, and more for each second
// of the video as its file gives it (all threads' time together), never more than the cap. A file
// that gives no length may take the cap, which one that lies about its length could take anyway.
// An export of 4K at 30 frames a second takes about 2 s of processor time for each second of video
// here: ten leaves room for 60 frames a second and a machine a few times slower.
inline constexpr int proxyCpuSecondsPerSecond = 10;
inline constexpr int proxyCpuSecondsCap = 3600;
inline int proxyCpuSeconds(double length) {
    if (!(length > 0))
        return proxyCpuSecondsCap;
    return int(std::min<double>(proxyCpuSecondsCap, cpuSeconds + proxyCpuSecondsPerSecond * length));
}

inline constexpr quint32 answerMagic = 0x31444E51; // "QND1"

struct Answer {
    quint32 magic = answerMagic;
    qint32 width = 0;
    qint32 height = 0;
    // QImage::Format_RGB32 or QImage::Format_ARGB32_Premultiplied.
    qint32 format = 0;
    // The process's resident memory as it began decoding, and at its highest, in bytes: the
    // decode took the difference.
    qint64 startBytes = 0;
    qint64 peakBytes = 0;
};

} // namespace DecoderProtocol
