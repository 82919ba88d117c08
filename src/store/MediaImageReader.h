#pragma once

#include "platform/Cancellation.h"
#include "platform/PictureBounds.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Decodes untrusted media into images, on any thread (never the main one).
//
// The content decides the format (never the name): HEIC/HEIF through libheif, PDF (first page)
// through Qt PDF when reading a file, everything else through Qt's image plugins. The file's
// orientation is applied. Large images are decoded straight at the reduced size where the
// format allows it (JPEG does), which is several times faster than decoding in full and
// scaling. What cannot be decoded gives no image.
//
// No decode takes more than the decode limit, the decoder's own working memory included, whatever
// the file says. JPEG, PNG, GIF, WebP and BMP pictures are costed before anything
// is allocated: what the decode of that picture at that size will need is worked out from the
// file's header (decodeBytes) and a picture that would need more is refused. A progressive JPEG,
// say, keeps every coefficient of the whole picture while it decodes, whatever size it is decoded
// at; a GIF draws its frames on a canvas of the size its header gives, however few bytes its
// frames take. What cannot be costed so (a PDF page, whose content Qt PDF inflates and parses as it
// draws; an MNG, whose header need not give the size of the pictures it holds; a HEIF photo, whose
// coded picture may be far larger than its header says; TIFF, SVG, icons) is decoded in the
// decoder process, which the system holds to the limit (DecoderProcess).
//
// Every decode ends early, with no image, once its caller cancels it or the program's end begins
// (ProgramEnd): a decode in this process at its next read of the file, one in the decoder process
// at once.
namespace MediaImageReader {

// The decode limit: the most one decode of one picture may take, in megabytes.
inline constexpr int allocationLimitMB = PictureBounds::decodeLimitMB;
inline constexpr qint64 decodeLimitBytes = PictureBounds::decodeLimitBytes;

// How large a decoded picture is wanted (PictureBounds::Bounds).
using ImageBounds = PictureBounds::Bounds;
using PictureBounds::coveringSize;
using PictureBounds::fittedSize;

// The image, fitted inside maxSide × maxSide (never enlarged; 0 keeps the full size).
//
// A file is read only as far as its decoder asks, never whole into memory first. A file the
// decoders give up on is remembered for the run (UndecodableFiles): asked for again, unchanged
// and at that size or a larger one, it gives no image without being read. Once `cancellation`
// is cancelled the decoder's next read fails, so a large decode nobody waits for any more ends
// early (with no image, and nothing remembered against the file).
std::optional<QImage> readFile(const QString& path, ImageBounds bounds,
                               const CancellationToken& cancellation = {});
std::optional<QImage> readData(const QByteArray& data, ImageBounds bounds);

// What one decode of readFile or readData took, by the decoder's own account.
struct DecodeAccount {
    QString source; // the file's path; empty for bytes in memory
    bool decoded = false;
    // Refused before it was decoded: it would take more than the limit, or its decoder more time
    // than it is worth (a JPEG with thousands of metadata segments).
    bool refused = false;
    // What the decode was costed at beforehand, or, in the decoder process, what it took there
    // (its resident memory at its highest above where it began, as the process counted it).
    std::optional<qint64> bytes;
    bool inDecoderProcess = false;
};
// Called with the account of every decode as it ends (for tests, and for measuring what files
// cost); none clears it. Any thread.
void watchDecodes(std::function<void(const DecodeAccount&)> watcher);

// The most memory that decoding the picture whose first bytes are `head` takes, the decoder's
// own working memory included: for a picture Qt's image plugins read (`format` as QImageReader
// names it, its stored size `stored`), decoded and scaled to `target` (an empty size: its stored
// size). None when the header does not tell enough to say (a GIF whose canvas is not given
// before its first frame, within `head`; a picture of unknown size; a format other than those
// costed) or the decode would take time out of all proportion: such a picture is not decoded here.
std::optional<qint64> decodeBytes(const QByteArray& head, const QByteArray& format, QSize stored,
                                  QSize target);
// The same for a picture held by a device (a file, a buffer) from `start` on, whose first bytes
// are `head`: a JPEG whose frame header lies past them (long metadata segments before it) is read
// on from the device, in chunks, up to its frame and first scan; the device's position is put back.
std::optional<qint64> decodeBytes(QIODevice& device, qint64 start, const QByteArray& head,
                                  const QByteArray& format, QSize stored, QSize target);
// How many of a file's first bytes are read ahead for decodeBytes.
inline constexpr int headerLength = 256 * 1024;

// The file-name extensions (lower case, no dot) of the pictures these functions decode: Qt's image
// formats and those libheif reads (HEIC, HEIF and, with its AV1 decoder, AVIF). Pickers offer
// these, so a photo the program shows is never hidden from the user by its format.
QStringList readableImageSuffixes();

} // namespace MediaImageReader
