#include "store/MediaImageReader.h"

#include "store/CancellableFile.h"
#include "store/UndecodableFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

#include <libheif/heif.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

constexpr qint64 allocationLimitBytes = qint64(MediaImageReader::allocationLimitMB) * 1024 * 1024;
// About four times the largest camera sensor sold today.
constexpr qint64 maxStoredPixels = 250'000'000;
// Enough of a file's start to recognise HEIF ("ftyp" box) and PDF ("%PDF-").
constexpr int sniffLength = 64;

enum class Kind { qtImage, heif, pdf };

Kind kindOf(const QByteArray& head) {
    if (head.startsWith("%PDF-"))
        return Kind::pdf;
    if (head.size() >= 12) {
        const auto answer =
            heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
        if (answer == heif_filetype_yes_supported)
            return Kind::heif;
    }
    return Kind::qtImage;
}

std::optional<QImage> fitted(QImage image, int maxSide) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QSize target = MediaImageReader::fittedSize(image.size(), maxSide);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QImage> readWithQt(QIODevice& device, int maxSide) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(MediaImageReader::allocationLimitMB);
    if (!reader.canRead())
        return std::nullopt;
    const QSize stored = reader.size();
    if (stored.isValid()) {
        // A reduced decode needs far less than the allocation limit, but the decoder's own
        // working buffers still grow with the stored size.
        if (qint64(stored.width()) * stored.height() > maxStoredPixels)
            return std::nullopt;
        // The scale is the same for both sides, so it holds before the orientation is applied.
        const QSize target = MediaImageReader::fittedSize(stored, maxSide);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return fitted(std::move(image), maxSide);
}

void initialiseHeif() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct HeifContextDeleter {
    void operator()(heif_context* ctx) const { heif_context_free(ctx); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// libheif turns the image upright itself (its rotation and mirror boxes); the EXIF orientation
// of such files repeats that and must not be applied a second time.
std::optional<QImage> decodeHeif(heif_context* ctx, int maxSide) {
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx, &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || qint64(width) * height * 4 > allocationLimitBytes)
        return std::nullopt;
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || decodedWidth <= 0 || decodedHeight <= 0)
        return std::nullopt;
    // A view on libheif's buffer; fitted() or copy() detaches before the buffer is released.
    const QImage view(pixels, decodedWidth, decodedHeight, stride,
                      alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    auto result = fitted(view, maxSide);
    if (result && result->constBits() == view.constBits())
        *result = view.copy();
    return result;
}

std::optional<QImage> readHeifFile(const QString& path, int maxSide) {
    initialiseHeif();
    std::unique_ptr<heif_context, HeifContextDeleter> ctx(heif_context_alloc());
    if (!ctx || heif_context_read_from_file(ctx.get(), QFile::encodeName(path).constData(), nullptr).code !=
                    heif_error_Ok)
        return std::nullopt;
    return decodeHeif(ctx.get(), maxSide);
}

std::optional<QImage> readHeifData(const QByteArray& data, int maxSide) {
    initialiseHeif();
    std::unique_ptr<heif_context, HeifContextDeleter> ctx(heif_context_alloc());
    if (!ctx ||
        heif_context_read_from_memory_without_copy(ctx.get(), data.constData(), size_t(data.size()), nullptr)
                .code != heif_error_Ok)
        return std::nullopt;
    return decodeHeif(ctx.get(), maxSide);
}

// The first page at its natural size (one pixel per point), drawn on white like paper.
std::optional<QImage> readPdfFile(const QString& path, int maxSide) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return std::nullopt;
    const QSizeF points = document.pagePointSize(0);
    QSize natural(int(std::lround(points.width())), int(std::lround(points.height())));
    if (natural.width() <= 0 || natural.height() <= 0)
        return std::nullopt;
    const QSize target = maxSide > 0 ? MediaImageReader::fittedSize(natural, maxSide) : natural;
    if (qint64(target.width()) * target.height() * 4 > allocationLimitBytes)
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
    initialiseHeif();
    if (heif_have_decoder_for_format(heif_compression_HEVC))
        suffixes << QStringLiteral("heic") << QStringLiteral("heif") << QStringLiteral("hif");
    if (heif_have_decoder_for_format(heif_compression_AV1))
        suffixes << QStringLiteral("avif");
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

std::optional<QImage> readFile(const QString& path, int maxSide, const CancellationToken& cancellation) {
    if (UndecodableFiles::isKnown(path, maxSide))
        return std::nullopt;
    CancellableFile file(path, cancellation);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // missing or not readable now: no verdict on its content
    std::optional<QImage> image;
    switch (kindOf(file.peek(sniffLength))) {
    case Kind::heif:
        image = readHeifFile(path, maxSide);
        break;
    case Kind::pdf:
        image = readPdfFile(path, maxSide);
        break;
    case Kind::qtImage:
        image = readWithQt(file, maxSide);
        break;
    }
    // A decode cut short by its caller or by the disk says nothing about the file.
    if (!image && !cancellation.isCancelled() && !file.failedToRead())
        UndecodableFiles::remember(path, maxSide);
    return image;
}

std::optional<QImage> readData(const QByteArray& data, int maxSide) {
    switch (kindOf(data.left(sniffLength))) {
    case Kind::heif:
        return readHeifData(data, maxSide);
    case Kind::pdf:
        return std::nullopt; // page rendering is for files; bytes come from image thumbnails
    case Kind::qtImage:
        break;
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readWithQt(buffer, maxSide);
}

} // namespace MediaImageReader
