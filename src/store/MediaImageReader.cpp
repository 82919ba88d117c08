#include "store/MediaImageReader.h"

#include "platform/DecoderProcess.h"
#include "platform/HeifImage.h"
#include "platform/ProgramEnd.h"
#include "platform/WatchPoint.h"
#include "store/CancellableFile.h"
#include "store/UndecodableFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cmath>
#include <cstring>

namespace {

constexpr qint64 allocationLimitBytes = MediaImageReader::decodeLimitBytes;
// About four times the largest camera sensor sold today.
constexpr qint64 maxStoredPixels = 250'000'000;
// Enough of a file's start to recognise HEIF ("ftyp" box) and PDF ("%PDF-").
constexpr int sniffLength = 64;
// The metadata segments a JPEG may have (EXIF, XMP with its extension, an ICC profile in up to 255
// pieces, comments): cameras and editors write a few dozen. Qt's reader keeps them in a list that
// it walks to its end for each new one, so their number costs time as its square.
constexpr int maxJpegMetadataSegments = 1024;
// The scans a progressive JPEG may have: encoders write about ten. The decoder goes over every
// block its scan covers for each one, however few bytes the scan takes (a scan of a flat picture
// is a few dozen bytes), so a small file of thousands of scans keeps it busy for minutes.
// libjpeg-turbo's own bound for untrusted files (TJFLAG_LIMITSCANS) is the same.
constexpr int maxJpegScans = 500;

// The decoders that read a picture: Qt's image plug-ins for the formats whose cost the header
// tells (costed), and, in the decoder process, libheif, Qt PDF and Qt's other plug-ins (uncosted:
// MNG, TIFF, SVG, icons and the like, whose decoders take what they take). A HEIF header's size is
// no measure of its decode: libheif decodes the coded picture at the size its HEVC or AV1 stream
// gives, whatever the header says.
enum class Kind { costed, heif, pdf, uncosted };

struct Format {
    Kind kind = Kind::uncosted;
    QByteArray name; // as QImageReader names it, for the costed formats
};

// The format by the file's first bytes (never by its name).
Format formatOf(const QByteArray& head) {
    if (head.startsWith("%PDF-"))
        return {Kind::pdf, {}};
    if (HeifImage::isHeif(head))
        return {Kind::heif, {}};
    if (head.startsWith("\xFF\xD8\xFF"))
        return {Kind::costed, "jpeg"};
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return {Kind::costed, "png"};
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return {Kind::costed, "gif"};
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return {Kind::costed, "webp"};
    if (head.startsWith("BM"))
        return {Kind::costed, "bmp"};
    return {Kind::uncosted, {}};
}

bool isCostedFormat(const QByteArray& format) {
    const QByteArray name = format.toLower();
    return name == "jpeg" || name == "jpg" || name == "png" || name == "gif" || name == "webp" ||
           name == "bmp";
}

using MediaImageReader::ImageBounds;

std::optional<QImage> fitted(QImage image, ImageBounds bounds) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QSize target = bounds.sizeFor(image.size());
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

qint64 imageBytes(QSize size, int bytesPerPixel = 4) {
    return size.isValid() ? qint64(size.width()) * size.height() * bytesPerPixel : 0;
}

quint16 bigEndian16(const QByteArray& bytes, qsizetype at) {
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

quint16 littleEndian16(const QByteArray& bytes, qsizetype at) {
    return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8));
}

// What a JPEG's header says of the memory its decoder takes.
struct JpegLayout {
    QSize size;
    // The decoder keeps the coefficients of the whole picture (a progressive file, or one whose
    // components come in scans of their own): their bytes, whatever the size decoded at.
    qint64 wholePictureBytes = 0;
    // The segments other than those the decoder needs (EXIF, XMP, ICC profiles, comments), which
    // the decoder keeps, and their bytes.
    int metadataSegments = 0;
    qint64 metadataBytes = 0;
    int scans = 0;
};

// Whether the decoder gets through a JPEG of `layout` in time in proportion to its size: not
// one of thousands of metadata segments (Qt's reader walks them in time of their number squared)
// or of thousands of scans.
bool decodesInReasonableTime(const JpegLayout& layout) {
    return layout.metadataSegments <= maxJpegMetadataSegments && layout.scans <= maxJpegScans;
}

// A picture's bytes from its start, in order: first those already read (`head`), then, for a
// device that can seek, the rest of the file in chunks (its position is put back afterwards), so a
// header longer than `head` is read on without the file being read whole.
class PictureBytes {
public:
    // `device` holds the picture from `start` on, and `head` is what it held there.
    explicit PictureBytes(const QByteArray& head, QIODevice* device = nullptr, qint64 start = 0)
        : m_device(device && !device->isSequential() ? device : nullptr), m_start(start),
          m_restore(m_device ? m_device->pos() : 0), m_head(head), m_chunk(head) {}
    ~PictureBytes() {
        if (m_device)
            m_device->seek(m_restore);
    }
    PictureBytes(const PictureBytes&) = delete;
    PictureBytes& operator=(const PictureBytes&) = delete;

    // The bytes read before (the start of the picture).
    const QByteArray& head() const { return m_head; }
    // How many bytes the picture has: to the device's end, else those read before.
    qint64 size() const { return m_device ? std::max<qint64>(0, m_device->size() - m_start) : m_head.size(); }
    void skip(qint64 count) { m_at += count; }
    // The next byte; none at the end of the bytes there are.
    std::optional<quint8> next() {
        if (!reach(m_at))
            return std::nullopt;
        return quint8(m_chunk[m_at++ - m_chunkStart]);
    }
    // Passes over the bytes before the next `value` (to the end of the bytes there are, when
    // none is left).
    void skipTo(quint8 value) {
        while (reach(m_at)) {
            const qsizetype offset = m_at - m_chunkStart;
            const void* found =
                std::memchr(m_chunk.constData() + offset, value, size_t(m_chunk.size() - offset));
            if (found) {
                m_at += static_cast<const char*>(found) - (m_chunk.constData() + offset);
                return;
            }
            m_at = m_chunkStart + m_chunk.size();
        }
    }
    // The next `count` bytes; none when fewer are there.
    std::optional<QByteArray> take(int count) {
        QByteArray bytes;
        while (bytes.size() < count) {
            if (!reach(m_at))
                return std::nullopt;
            const qsizetype offset = m_at - m_chunkStart;
            const qsizetype piece = std::min<qsizetype>(count - bytes.size(), m_chunk.size() - offset);
            bytes.append(m_chunk.constData() + offset, piece);
            m_at += piece;
        }
        return bytes;
    }

private:
    static constexpr qint64 chunkLength = 64 * 1024;
    // Whether the byte at `at` is in the chunk held, reading the chunk that holds it when needed.
    bool reach(qint64 at) {
        if (at >= m_chunkStart && at < m_chunkStart + m_chunk.size())
            return true;
        if (!m_device || !m_device->seek(m_start + at))
            return false;
        m_chunk = m_device->read(chunkLength);
        m_chunkStart = at;
        return !m_chunk.isEmpty();
    }

    QIODevice* m_device = nullptr;
    qint64 m_start = 0;
    qint64 m_restore = 0;
    QByteArray m_head;
    QByteArray m_chunk;
    qint64 m_chunkStart = 0;
    qint64 m_at = 0;
};

// The frame header and the first scan's header of a JPEG, and its metadata segments, read through
// its markers as libjpeg reads them, to the end of the picture: bytes other than 0xFF before a
// marker (the scans' coded data among them) are skipped, as are 0xFF fill bytes, stuffed zeros and
// restart markers, and every other segment is passed over by its length. None when the bytes end
// (or the picture does) before its frame and first scan, or they are malformed.
std::optional<JpegLayout> jpegLayout(PictureBytes& bytes) {
    const auto soi = bytes.take(2);
    if (!soi || quint8((*soi)[0]) != 0xFF || quint8((*soi)[1]) != 0xD8)
        return std::nullopt;
    JpegLayout layout;
    qint64 coefficientBytes = 0;
    int components = 0;
    bool haveFrame = false;
    bool haveScan = false;
    const auto complete = [&]() -> std::optional<JpegLayout> {
        if (!haveScan)
            return std::nullopt;
        return layout;
    };
    while (true) {
        // The next marker: past any other bytes up to an 0xFF, past fill bytes, and never a
        // stuffed zero.
        std::optional<quint8> marker;
        while (true) {
            bytes.skipTo(0xFF);
            std::optional<quint8> byte = bytes.next();
            while (byte && *byte == 0xFF)
                byte = bytes.next();
            if (!byte)
                return complete(); // a picture cut short is decoded as far as it goes
            if (*byte != 0) {
                marker = byte;
                break;
            }
        }
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) // no length
            continue;
        if (*marker == 0xD8 || *marker == 0xD9) // a second start, or the end
            return complete();
        const auto lengthBytes = bytes.take(2);
        if (!lengthBytes)
            return complete();
        const int length = bigEndian16(*lengthBytes, 0);
        if (length < 2)
            return std::nullopt;
        const bool frame =
            *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 && *marker != 0xC8 && *marker != 0xCC;
        if (frame && !haveFrame) {
            const auto head = bytes.take(length - 2);
            if (!head || length < 8)
                return std::nullopt;
            const QByteArray& data = *head;
            const int height = bigEndian16(data, 1);
            const int width = bigEndian16(data, 3);
            components = quint8(data[5]);
            if (length < 8 + 3 * components || components < 1)
                return std::nullopt;
            int maxH = 1;
            int maxV = 1;
            for (int c = 0; c < components; ++c) {
                const quint8 sampling = quint8(data[6 + 3 * c + 1]);
                maxH = std::max(maxH, int(sampling >> 4));
                maxV = std::max(maxV, int(sampling & 0x0F));
            }
            // Per component: its blocks of 8 × 8 coefficients of two bytes each, rounded up to
            // whole sampling units, as the decoder allocates them.
            for (int c = 0; c < components; ++c) {
                const quint8 sampling = quint8(data[6 + 3 * c + 1]);
                const qint64 h = std::max(1, sampling >> 4);
                const qint64 v = std::max(1, sampling & 0x0F);
                const qint64 columns = ((qint64(width) * h + maxH - 1) / maxH + 7) / 8;
                const qint64 rows = ((qint64(height) * v + maxV - 1) / maxV + 7) / 8;
                coefficientBytes += ((columns + h - 1) / h * h) * ((rows + v - 1) / v * v) * 64 * 2;
            }
            layout.size = QSize(width, height);
            haveFrame = true;
            if (*marker == 0xC2 || *marker == 0xC6 || *marker == 0xCA || *marker == 0xCE) // progressive
                layout.wholePictureBytes = coefficientBytes;
            continue;
        }
        if (*marker == 0xDA) { // a scan: its header, then its coded data up to the next marker
            ++layout.scans;
            if (!haveScan) {
                const auto count = bytes.next();
                if (!haveFrame || length < 3 || !count)
                    return std::nullopt;
                if (*count < components)
                    layout.wholePictureBytes = coefficientBytes;
                haveScan = true;
                bytes.skip(length - 3);
            } else {
                bytes.skip(length - 2);
            }
            continue;
        }
        // Tables and the like the decoder needs; everything else is metadata it keeps.
        const bool tables = *marker == 0xC4 || *marker == 0xCC || *marker == 0xDB || *marker == 0xDC ||
                            *marker == 0xDD || *marker == 0xDE || *marker == 0xDF || frame;
        if (!tables) {
            ++layout.metadataSegments;
            layout.metadataBytes += length + 64; // with the decoder's own record of it
        }
        bytes.skip(length - 2);
    }
}

// The canvas a GIF's frames are drawn on: the size its header gives, or, where that is zero, the
// first frame's extent (as Qt's decoder takes it). None when that frame is not within `head`.
std::optional<QSize> gifCanvas(const QByteArray& head) {
    if (head.size() < 13 || !(head.startsWith("GIF87a") || head.startsWith("GIF89a")))
        return std::nullopt;
    const QSize screen(littleEndian16(head, 6), littleEndian16(head, 8));
    if (!screen.isEmpty())
        return screen;
    qsizetype at = 13;
    if (quint8(head[10]) & 0x80)
        at += 3 * (qsizetype(2) << (quint8(head[10]) & 0x07)); // the global colour table
    while (at < head.size()) {
        const quint8 block = quint8(head[at]);
        if (block == 0x2C) { // the first frame
            if (at + 9 > head.size())
                return std::nullopt;
            return QSize(
                std::max(screen.width(), littleEndian16(head, at + 1) + littleEndian16(head, at + 5)),
                std::max(screen.height(), littleEndian16(head, at + 3) + littleEndian16(head, at + 7)));
        }
        if (block != 0x21 || at + 2 > head.size())
            return std::nullopt;
        at += 2; // an extension: its sub-blocks follow, up to an empty one
        while (at < head.size() && quint8(head[at]) != 0)
            at += 1 + quint8(head[at]);
        ++at;
    }
    return std::nullopt;
}

// What decoding a JPEG of `layout` at `target` (empty: straight at its stored size) takes.
qint64 jpegDecodeBytes(const JpegLayout& layout, QSize target) {
    // Decoded at the largest of 1/1, 1/2, 1/4 and 1/8 that is not smaller than the target, then
    // scaled to it.
    const QSize size = layout.size;
    int denominator = 1;
    if (!target.isEmpty()) {
        const int ratio = std::min(size.width() / std::max(1, target.width()),
                                   size.height() / std::max(1, target.height()));
        denominator = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    }
    const QSize decoded((size.width() + denominator - 1) / denominator,
                        (size.height() + denominator - 1) / denominator);
    return layout.wholePictureBytes + layout.metadataBytes + imageBytes(decoded) + imageBytes(target);
}

std::optional<qint64> decodeBytesOf(PictureBytes& bytes, const QByteArray& format, QSize stored,
                                    QSize target) {
    const QByteArray& head = bytes.head();
    if (target.isEmpty())
        target = stored;
    const QByteArray kind = format.toLower();
    if (!isCostedFormat(kind))
        return std::nullopt;
    if (kind == "jpeg" || kind == "jpg") {
        const std::optional<JpegLayout> layout = jpegLayout(bytes);
        if (!layout || !decodesInReasonableTime(*layout))
            return std::nullopt;
        return jpegDecodeBytes(*layout, target);
    }
    if (kind == "gif") {
        const std::optional<QSize> canvas = gifCanvas(head);
        if (!canvas)
            return std::nullopt;
        // The canvas, and as much again for the part of it a frame hands back when it ends.
        return imageBytes(*canvas) * 2 + imageBytes(target);
    }
    // The others decode the whole picture, then scale it: four bytes a pixel, eight for a PNG of
    // 16-bit samples (read as such); an animated WebP's decoder takes the canvas it composes frames
    // on besides, and holds the whole file.
    if (!stored.isValid())
        return std::nullopt;
    int bytesPerPixel = 4;
    qint64 file = 0;
    qint64 converted = 0;
    if (kind == "png") {
        const bool sixteenBits = head.size() > 25 && quint8(head[24]) == 16;
        bytesPerPixel = sixteenBits ? 8 : 4;
        // Qt scales a picture of 16-bit samples straight only when it is opaque colour (colour
        // type 2); a grey one, or one with alpha, it converts first, into a copy as large again.
        if (sixteenBits && quint8(head[25]) != 2 && target != stored)
            converted = imageBytes(stored, 8);
    } else if (kind == "webp") {
        bytesPerPixel = 8;
        file = bytes.size();
    }
    return imageBytes(stored, bytesPerPixel) + converted + file + (target != stored ? imageBytes(target) : 0);
}

using MediaImageReader::DecodeAccount;

WatchPoint<DecodeAccount>& watchPoint() {
    static auto* point = new WatchPoint<DecodeAccount>;
    return *point;
}

// A picture in one of the costed formats (`format`, told by its first bytes), by Qt's plug-in for
// that format alone. What its decode will take is worked out from its header before the plug-in
// reads anything: a JPEG's markers are walked to its end first, since Qt's own header read costs
// time as the square of their number.
std::optional<QImage> readCosted(QIODevice& device, const QByteArray& format, ImageBounds bounds,
                                 DecodeAccount& account) {
    const qint64 start = device.pos();
    const QByteArray head = device.peek(MediaImageReader::headerLength);
    std::optional<JpegLayout> jpeg;
    if (format == "jpeg") {
        PictureBytes bytes(head, &device, start);
        jpeg = jpegLayout(bytes);
        if (!jpeg || !decodesInReasonableTime(*jpeg)) {
            account.refused = true;
            return std::nullopt;
        }
    }
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(MediaImageReader::allocationLimitMB);
    if (!reader.canRead())
        return std::nullopt;
    const QSize stored = reader.size();
    // A reduced decode needs far less than the allocation limit, but the decoder's own working
    // buffers still grow with the stored size.
    if (!stored.isValid() || qint64(stored.width()) * stored.height() > maxStoredPixels) {
        account.refused = true;
        return std::nullopt;
    }
    // The scale is the same for both sides, so it holds before the orientation is applied.
    const QSize target = bounds.sizeFor(stored);
    if (target != stored)
        reader.setScaledSize(target);
    const std::optional<qint64> needs =
        jpeg ? jpegDecodeBytes(*jpeg, target)
             : MediaImageReader::decodeBytes(device, start, head, format, stored, target);
    account.bytes = needs;
    if (!needs || *needs > allocationLimitBytes) {
        account.refused = true;
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return fitted(std::move(image), bounds);
}

// A decode in the decoder process (what cannot be costed beforehand), with what it took.
std::optional<QImage> decodedApart(const DecoderProcess::Decoded& decoded, DecodeAccount& account) {
    account.inDecoderProcess = decoded.ran;
    account.bytes = decoded.tookBytes;
    return decoded.image;
}

DecoderProcess::Kind apartKind(Kind kind) {
    switch (kind) {
    case Kind::pdf:
        return DecoderProcess::Kind::pdfPage;
    case Kind::heif:
        return DecoderProcess::Kind::heifPicture;
    case Kind::costed:
    case Kind::uncosted:
        break;
    }
    return DecoderProcess::Kind::picture;
}

// Every decode cut short when the program ends, as well as by its caller.
CancellationToken untilProgramEnd(const CancellationToken& cancellation) {
    return CancellationToken::anyOf({cancellation, ProgramEnd::token()});
}

} // namespace

namespace MediaImageReader {

QStringList readableImageSuffixes() {
    QStringList suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes << QString::fromLatin1(format).toLower();
    suffixes << HeifImage::readableSuffixes();
    suffixes.removeDuplicates();
    return suffixes;
}

std::optional<qint64> decodeBytes(const QByteArray& head, const QByteArray& format, QSize stored,
                                  QSize target) {
    PictureBytes bytes(head);
    return decodeBytesOf(bytes, format, stored, target);
}

std::optional<qint64> decodeBytes(QIODevice& device, qint64 start, const QByteArray& head,
                                  const QByteArray& format, QSize stored, QSize target) {
    PictureBytes bytes(head, &device, start);
    return decodeBytesOf(bytes, format, stored, target);
}

std::optional<QImage> readFile(const QString& path, ImageBounds bounds,
                               const CancellationToken& cancellation) {
    const int maxSide = bounds.maxSide;
    if (UndecodableFiles::isKnown(path, maxSide))
        return std::nullopt;
    const CancellationToken decode = untilProgramEnd(cancellation);
    CancellableFile file(path, decode);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // missing, not readable now or not a file: no verdict on its content
    DecodeAccount account;
    account.source = path;
    std::optional<QImage> image;
    bool decoderMissing = false;
    const Format format = formatOf(file.peek(sniffLength));
    switch (format.kind) {
    case Kind::heif:
    case Kind::pdf:
    case Kind::uncosted: {
        file.close();
        const DecoderProcess::Decoded decoded =
            DecoderProcess::decodeFile(apartKind(format.kind), path, bounds, decodeLimitBytes, decode);
        decoderMissing = !decoded.ran;
        image = decodedApart(decoded, account);
        break;
    }
    case Kind::costed:
        image = readCosted(file, format.name, bounds, account);
        break;
    }
    account.decoded = image.has_value();
    watchPoint().tell(account);
    // A decode cut short by its caller, the program's end or the disk says nothing about the
    // file, nor does one that found no decoder process to run in.
    if (!image && !decode.isCancelled() && !file.failedToRead() && !decoderMissing)
        UndecodableFiles::remember(path, maxSide);
    return image;
}

std::optional<QImage> readData(const QByteArray& data, ImageBounds bounds) {
    DecodeAccount account;
    std::optional<QImage> image;
    const Format format = formatOf(data.left(sniffLength));
    switch (format.kind) {
    case Kind::pdf:
        return std::nullopt; // page rendering is for files; bytes come from image thumbnails
    case Kind::heif:
    case Kind::uncosted:
        image = decodedApart(DecoderProcess::decodeData(apartKind(format.kind), data, bounds,
                                                        decodeLimitBytes, ProgramEnd::token()),
                             account);
        break;
    case Kind::costed: {
        QBuffer buffer;
        buffer.setData(data);
        if (buffer.open(QIODevice::ReadOnly))
            image = readCosted(buffer, format.name, bounds, account);
        break;
    }
    }
    account.decoded = image.has_value();
    watchPoint().tell(account);
    return image;
}

void watchDecodes(std::function<void(const DecodeAccount&)> watcher) {
    watchPoint().set(std::move(watcher));
}

} // namespace MediaImageReader
