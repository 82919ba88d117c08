#pragma once

#include "platform/Cancellation.h"

#include <QByteArray>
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
// scaling. Allocations are bounded, so a crafted header cannot make us reserve gigabytes; what
// cannot be decoded gives no image.
namespace MediaImageReader {

// Upper bound for one decoded image, in megabytes.
inline constexpr int allocationLimitMB = 256;

// The image, fitted inside maxSide × maxSide (never enlarged; 0 keeps the full size).
//
// A file is read only as far as its decoder asks, never whole into memory first. A file the
// decoders give up on is remembered for the run (UndecodableFiles): asked for again, unchanged
// and at that size or a larger one, it gives no image without being read. Once `cancellation`
// is cancelled the decoder's next read fails, so a large decode nobody waits for any more ends
// early (with no image, and nothing remembered against the file).
std::optional<QImage> readFile(const QString& path, int maxSide, const CancellationToken& cancellation = {});
std::optional<QImage> readData(const QByteArray& data, int maxSide);

// The file-name extensions (lower case, no dot) of the pictures these functions decode: Qt's image
// formats and those libheif reads (HEIC, HEIF and, with its AV1 decoder, AVIF). Pickers offer
// these, so a photo the program shows is never hidden from the user by its format.
QStringList readableImageSuffixes();

// `size` scaled to fit inside maxSide × maxSide, keeping its shape, never enlarged; at least 1 × 1.
QSize fittedSize(QSize size, int maxSide);

} // namespace MediaImageReader
