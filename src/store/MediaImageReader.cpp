#include "store/MediaImageReader.h"

#include "platform/HeifImage.h"
#include "store/CancellableFile.h"
#include "store/UndecodableFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

#include <cmath>

namespace {

constexpr qint64 allocationLimitBytes = MediaImageReader::decodeLimitBytes;
// About four times the largest camera sensor sold today.
constexpr qint64 maxStoredPixels = 250'000'000;
// Enough of a file's start to recognise HEIF ("ftyp" box) and PDF ("%PDF-").
constexpr int sniffLength = 64;

enum class Kind { qtImage, heif, pdf };

Kind kindOf(const QByteArray& head) {
    if (head.startsWith("%PDF-"))
        return Kind::pdf;
    if (HeifImage::isHeif(head))
        return Kind::heif;
    return Kind::qtImage;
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
};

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
    void skip(qint64 count) { m_at += count; }
    // The next byte; none at the end of the bytes there are.
    std::optional<quint8> next() {
        if (!reach(m_at))
            return std::nullopt;
        return quint8(m_chunk[m_at++ - m_chunkStart]);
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

// The frame header (and, for a sequential file, the first scan's header) of a JPEG, read through
// its markers as libjpeg reads them: bytes other than 0xFF before a marker are skipped, as are
// 0xFF fill bytes, and every other segment is passed over by its length. None when the bytes end
// before them or they are malformed.
std::optional<JpegLayout> jpegLayout(PictureBytes& bytes) {
    const auto soi = bytes.take(2);
    if (!soi || quint8((*soi)[0]) != 0xFF || quint8((*soi)[1]) != 0xD8)
        return std::nullopt;
    JpegLayout layout;
    qint64 coefficientBytes = 0;
    int components = 0;
    bool haveFrame = false;
    while (true) {
        // The next marker: past any other bytes up to an 0xFF, past fill bytes, and never a
        // stuffed zero.
        std::optional<quint8> marker;
        while (true) {
            std::optional<quint8> byte = bytes.next();
            while (byte && *byte != 0xFF)
                byte = bytes.next();
            while (byte && *byte == 0xFF)
                byte = bytes.next();
            if (!byte)
                return std::nullopt;
            if (*byte != 0) {
                marker = byte;
                break;
            }
        }
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) // no length
            continue;
        if (*marker == 0xD8 || *marker == 0xD9) // a second start, or the end, before any scan
            return std::nullopt;
        const auto lengthBytes = bytes.take(2);
        if (!lengthBytes)
            return std::nullopt;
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
            if (*marker == 0xC2 || *marker == 0xC6 || *marker == 0xCA || *marker == 0xCE) { // progressive
                layout.wholePictureBytes = coefficientBytes;
                return layout;
            }
            continue;
        }
        if (*marker == 0xDA) { // the first scan
            const auto count = bytes.next();
            if (!haveFrame || length < 3 || !count)
                return std::nullopt;
            if (*count < components)
                layout.wholePictureBytes = coefficientBytes;
            return layout;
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

std::optional<qint64> decodeBytesOf(PictureBytes& bytes, const QByteArray& format, QSize stored,
                                    QSize target) {
    const QByteArray& head = bytes.head();
    if (target.isEmpty())
        target = stored;
    const QByteArray kind = format.toLower();
    if (kind == "jpeg" || kind == "jpg") {
        const std::optional<JpegLayout> layout = jpegLayout(bytes);
        if (!layout)
            return std::nullopt;
        // Decoded at the largest of 1/1, 1/2, 1/4 and 1/8 that is not smaller than the target,
        // then scaled to it.
        const QSize size = layout->size;
        int denominator = 1;
        if (!target.isEmpty()) {
            const int ratio = std::min(size.width() / std::max(1, target.width()),
                                       size.height() / std::max(1, target.height()));
            denominator = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
        }
        const QSize decoded((size.width() + denominator - 1) / denominator,
                            (size.height() + denominator - 1) / denominator);
        return layout->wholePictureBytes + imageBytes(decoded) + imageBytes(target);
    }
    if (kind == "gif") {
        const std::optional<QSize> canvas = gifCanvas(head);
        if (!canvas)
            return std::nullopt;
        // The canvas, and as much again for the part of it a frame hands back when it ends.
        return imageBytes(*canvas) * 2 + imageBytes(target);
    }
    // Other formats decode the whole picture, then scale it: four bytes a pixel, eight for a PNG
    // of 16-bit samples (read as such); a TIFF's decoder takes a strip (which may be the whole
    // picture) besides, and an animated WebP's the canvas it composes frames on.
    if (!stored.isValid())
        return 0; // the decoder's own allocation limit is all there is to go by
    int bytesPerPixel = 4;
    if (kind == "png")
        bytesPerPixel = head.size() > 24 && quint8(head[24]) == 16 ? 8 : 4;
    else if (kind == "tif" || kind == "tiff" || kind == "webp")
        bytesPerPixel = 8;
    return imageBytes(stored, bytesPerPixel) + (target != stored ? imageBytes(target) : 0);
}

std::optional<QImage> readWithQt(QIODevice& device, ImageBounds bounds) {
    // Before the reader reads on (its header reads move the device).
    const qint64 start = device.pos();
    const QByteArray head = device.peek(MediaImageReader::headerLength);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(MediaImageReader::allocationLimitMB);
    if (!reader.canRead())
        return std::nullopt;
    const QSize stored = reader.size();
    QSize target;
    if (stored.isValid()) {
        // A reduced decode needs far less than the allocation limit, but the decoder's own
        // working buffers still grow with the stored size.
        if (qint64(stored.width()) * stored.height() > maxStoredPixels)
            return std::nullopt;
        // The scale is the same for both sides, so it holds before the orientation is applied.
        target = bounds.sizeFor(stored);
        if (target != stored)
            reader.setScaledSize(target);
    }
    const std::optional<qint64> needs =
        MediaImageReader::decodeBytes(device, start, head, reader.format(), stored, target);
    if (!needs || *needs > allocationLimitBytes)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return fitted(std::move(image), bounds);
}

// libheif turns the image upright itself (its rotation and mirror boxes); the EXIF orientation
// of such files repeats that and must not be applied a second time.
HeifImage::Admit heifWithinLimit(ImageBounds bounds) {
    return [bounds](const HeifImage::Facts& facts) {
        // libheif decodes the whole picture: its planes (luma and two chroma planes at a quarter
        // of the luma's samples each, as cameras write them; and the alpha plane), the interleaved
        // picture converted from them, and ours, scaled from that.
        const qint64 area = qint64(facts.size.width()) * facts.size.height();
        const qint64 needs = area * facts.sampleBytes * 3 / 2 + (facts.alpha ? area * facts.sampleBytes : 0) +
                             area * (facts.alpha ? 4 : 3) + imageBytes(bounds.sizeFor(facts.size));
        return needs <= allocationLimitBytes;
    };
}

HeifImage::Fit heifFitted(ImageBounds bounds) {
    return [bounds](const QImage& view) { return fitted(view, bounds); };
}

std::optional<QImage> readHeifFile(const QString& path, ImageBounds bounds) {
    return HeifImage::readFile(path, heifWithinLimit(bounds), heifFitted(bounds));
}

std::optional<QImage> readHeifData(const QByteArray& data, ImageBounds bounds) {
    return HeifImage::readData(data, heifWithinLimit(bounds), heifFitted(bounds));
}

// The first page at its natural size (one pixel per point), drawn on white like paper.
std::optional<QImage> readPdfFile(const QString& path, ImageBounds bounds) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return std::nullopt;
    const QSizeF points = document.pagePointSize(0);
    QSize natural(int(std::lround(points.width())), int(std::lround(points.height())));
    if (natural.width() <= 0 || natural.height() <= 0)
        return std::nullopt;
    const QSize target = bounds.sizeFor(natural);
    // The page as rendered, and the same on paper.
    if (imageBytes(target) * 2 > allocationLimitBytes)
        return std::nullopt;
    const QImage page = document.render(0, target);
    if (page.isNull())
        return std::nullopt;
    QImage paper(page.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    painter.end();
    return paper;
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

QSize fittedSize(QSize size, int maxSide) {
    if (maxSide <= 0 || size.width() <= 0 || size.height() <= 0)
        return size;
    const double scale = std::min({1.0, double(maxSide) / size.width(), double(maxSide) / size.height()});
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

QSize coveringSize(QSize size, int side) {
    if (side <= 0 || size.width() <= 0 || size.height() <= 0)
        return size;
    const double scale = std::min(1.0, double(side) / std::min(size.width(), size.height()));
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

QSize ImageBounds::sizeFor(QSize size) const {
    const QSize fitted = fittedSize(size, maxSide);
    return coverSide > 0 ? coveringSize(fitted, coverSide) : fitted;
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
    CancellableFile file(path, cancellation);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // missing or not readable now: no verdict on its content
    std::optional<QImage> image;
    switch (kindOf(file.peek(sniffLength))) {
    case Kind::heif:
        image = readHeifFile(path, bounds);
        break;
    case Kind::pdf:
        image = readPdfFile(path, bounds);
        break;
    case Kind::qtImage:
        image = readWithQt(file, bounds);
        break;
    }
    // A decode cut short by its caller or by the disk says nothing about the file.
    if (!image && !cancellation.isCancelled() && !file.failedToRead())
        UndecodableFiles::remember(path, maxSide);
    return image;
}

std::optional<QImage> readData(const QByteArray& data, ImageBounds bounds) {
    switch (kindOf(data.left(sniffLength))) {
    case Kind::heif:
        return readHeifData(data, bounds);
    case Kind::pdf:
        return std::nullopt; // page rendering is for files; bytes come from image thumbnails
    case Kind::qtImage:
        break;
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readWithQt(buffer, bounds);
}

} // namespace MediaImageReader
