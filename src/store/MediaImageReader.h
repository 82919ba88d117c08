#pragma once

#include "platform/Cancellation.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// Decodes untrusted media into images, on any thread.
//
// The content decides the format (never the name): HEIC/HEIF through libheif, PDF (first page)
// through Qt PDF when reading a file, everything else through Qt's image plugins. The file's
// orientation is applied. Large images are decoded straight at the reduced size where the
// format allows it (JPEG does), which is several times faster than decoding in full and
// scaling. What cannot be decoded gives no image.
//
// No decode takes more than the decode limit, the decoder's own working memory included, whatever
// the file says: before anything is allocated, what the decode of that picture at that size will
// need is worked out from the file's header (decodeBytes) and a picture that would need more is
// refused. A progressive JPEG, say, keeps every coefficient of the whole picture while it decodes,
// whatever size it is decoded at; a GIF draws its frames on a canvas of the size its header
// gives, however few bytes its frames take.
namespace MediaImageReader {

// The decode limit: the most one decode of one picture may take, in megabytes.
inline constexpr int allocationLimitMB = 256;
inline constexpr qint64 decodeLimitBytes = qint64(allocationLimitMB) * 1024 * 1024;

// How large a decoded picture is wanted: its longer side at most `maxSide` (0: no bound) and,
// with a `coverSide`, no larger than its shorter side needs to fill a square of `coverSide`
// pixels (a thumbnail drawn cropped to a square). Never enlarged.
struct ImageBounds {
    int maxSide = 0;
    int coverSide = 0;
    ImageBounds(int maxSide = 0, int coverSide = 0) : maxSide(maxSide), coverSide(coverSide) {} // NOLINT
    // The size a picture of `size` is decoded at, at least 1 × 1.
    QSize sizeFor(QSize size) const;
};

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

// The most memory that decoding the picture whose first bytes are `head` takes, the decoder's
// own working memory included: for a picture Qt's image plugins read (`format` as QImageReader
// names it, its stored size `stored`), decoded and scaled to `target` (an empty size: its stored
// size). None when the header does not tell enough to say (a GIF whose canvas is not given
// before its first frame, within `head`): such a picture is not decoded.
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

// `size` scaled to fit inside maxSide × maxSide, keeping its shape, never enlarged; at least 1 × 1.
QSize fittedSize(QSize size, int maxSide);
// `size` scaled so that its shorter side is `side`, keeping its shape, never enlarged; at least 1 × 1.
QSize coveringSize(QSize size, int side);

} // namespace MediaImageReader
