#pragma once

#include "platform/Cancellation.h"
#include "platform/CodecModule.h"
#include "platform/PictureBounds.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// Decodes, in a process of its own (the decoder, qn_decoder beside the codec module), what cannot
// be costed before it is decoded: PDF pages, whose parsing and inflating Qt PDF does in one go,
// pictures whose decoder does not say beforehand what it will take, video frames (a video's
// decoder keeps as many earlier frames as the stream asks for, and grows its threads' buffers), and
// whole videos made into proxies. The system holds that process to the memory limit asked for and
// to DecoderProtocol::cpuSeconds of processor time (a proxy: DecoderProtocol::proxyCpuSeconds), so a
// hostile file costs the program nothing but that process, which then fails like any file that
// cannot be decoded.
//
// Cancelling a decode ends its process at once, and a process never outlives the program. The
// decoder is started only when its bytes are those the program was built with (as the codec
// module is: CodecModule::sealedCopy); when they are not, nothing is decoded this way and the
// reason is said once. Blocking; any thread but the main one.
namespace DecoderProcess {

enum class Kind { picture, pdfPage, videoFrame, heifPicture, videoProxy };

// Whether a decode of `kind` needs the codec module (videos and HEIF pictures).
inline bool needsCodecModule(Kind kind) {
    return kind == Kind::videoFrame || kind == Kind::heifPicture || kind == Kind::videoProxy;
}

struct Decoded {
    std::optional<QImage> image;
    // Whether a decoder process ran, and the memory it took while decoding (its resident memory
    // at its highest, above where it began), as it counted it itself: known when it answered.
    bool ran = false;
    std::optional<qint64> tookBytes;
    bool cancelled = false;
};

// The picture, the first page or the video's frame at `seconds` (its first frame shown at or after
// that time, turned upright) held by the regular file at `path` (anything else is refused
// unopened), fitted to `bounds`, decoded within `limitBytes`. A video frame or a HEIF picture needs
// the codec module, which is loaded for it in this process first.
Decoded decodeFile(Kind kind, const QString& path, PictureBounds::Bounds bounds, qint64 limitBytes,
                   const CancellationToken& cancellation, double seconds = 0);
// The same for bytes in memory.
Decoded decodeData(Kind kind, const QByteArray& data, PictureBounds::Bounds bounds, qint64 limitBytes,
                   const CancellationToken& cancellation);

struct Exported {
    bool made = false;
    // Whether a decoder process ran, and the memory it took (as Decoded's): known when it answered,
    // a proxy made or not.
    bool ran = false;
    std::optional<qint64> tookBytes;
    bool cancelled = false;
};

// Writes an H.264/AAC MPEG-4 copy of the video held by the regular file at `sourcePath` (anything
// else is refused unopened) into the file at `outputPath`, which must exist (a temporary name the
// caller renames once the copy is made: what is in it otherwise is incomplete). Its frame is fitted
// inside `box` (never enlarged) and turned upright; the index is at the front of the file. The
// whole export, decoder, scaler and encoders, is held to `limitBytes`.
Exported exportVideoProxy(const QString& sourcePath, const QString& outputPath, QSize box, qint64 limitBytes,
                          const CancellationToken& cancellation);

// Where the decoder is taken from: qn_decoder in the codec module's folder (beside the program,
// or where QN_CODECS_MODULE points).
QString programPath();
// The decoder the program was built with (recorded by the build, as the codec module's identity).
const CodecModule::Identity& builtProgram();

// A decoder process starting, or ending (reaped).
struct Event {
    qint64 processId = 0;
    Kind kind = Kind::picture;
    bool started = false;
    // The memory limit it was held to.
    qint64 limitBytes = 0;
    // How it ended: its exit status, or the signal that ended it (SIGKILL when the decode was
    // cancelled or its answer cut short, SIGXCPU at its processor-time limit).
    int exitStatus = 0;
    int signal = 0;
    // The memory it took while decoding, as it counted it itself: known when it answered (a
    // proxy's export answers also when it made none).
    std::optional<qint64> tookBytes;
};
// Called with every decoder process's start and end, on the thread that runs it (for tests: a
// decode known to be under way, and how it ended); none clears it. Any thread.
void watch(std::function<void(const Event&)> observer);

} // namespace DecoderProcess
