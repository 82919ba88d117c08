/*
 * Reads HEIF-family images through libheif and hands them on as QImages that own their pixels. The
 * file and memory readers differ in how they fill a libheif context; both then pass it to
 * decodePrimary(), which lets the caller refuse the image before decoding and reshape it
 * afterwards. Any libheif failure or refusal yields an empty optional.
 */
#include "codecs/Codecs.h"

#include <QFile>

#include <libheif/heif.h>

#include <memory>
#include <mutex>

namespace {

// Callers on several threads may arrive together: one runs heif_init and the others wait until it
// is done.
void initialiseHeif() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// libheif hands out C objects, each with its own release function. These deleters let unique_ptr
// release them on every early return.
struct HeifContextDeleter {
    void operator()(heif_context* ctx) const { heif_context_free(ctx); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using HeifContextPtr = std::unique_ptr<heif_context, HeifContextDeleter>;

// The order saves work: size, alpha and depth come from the handle, so `admit` can turn down a
// huge image before its pixels are decoded.
std::optional<QImage> decodePrimary(heif_context* ctx, const HeifImage::Admit& admit,
                                    const HeifImage::Fit& fit) {
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx, &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    HeifImage::Facts facts;
    facts.size = QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    facts.alpha = heif_image_handle_has_alpha_channel(handle.get());
    // Describes the source, so 10 bits per sample gives 2 bytes and 8 bits gives 1. The decode
    // below asks for 8-bit channels either way.
    facts.sampleBytes = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? 2 : 1;
    if (facts.size.width() <= 0 || facts.size.height() <= 0 || !admit(facts))
        return std::nullopt;
    heif_image* rawImage = nullptr;
    // The chroma chosen here must match the QImage format of the view below: four bytes per pixel
    // with alpha, three without.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          facts.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    // Rows may be padded, so the stride goes to QImage explicitly. At 101 RGB pixels a row holds
    // 303 bytes, but the next one may start later.
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || decodedWidth <= 0 || decodedHeight <= 0)
        return std::nullopt;
    // A view on libheif's buffer, which is released when this returns.
    const QImage view(pixels, decodedWidth, decodedHeight, stride,
                      facts.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::optional<QImage> kept = fit(view);
    // Equal addresses mean `fit` gave the view back unscaled, still pointing into libheif's
    // buffer, so a deep copy is needed before that is released.
    if (kept && kept->constBits() == view.constBits())
        *kept = view.copy();
    return kept;
}

} // namespace

namespace Codecs {

// Fewer than 12 bytes are refused without asking libheif. Its “maybe” and “unsupported” verdicts
// also count as no.
bool heifIsSupported(const QByteArray& head) {
    return head.size() >= 12 && heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                                                    int(head.size())) == heif_filetype_yes_supported;
}

// The list follows the decoders present: with AV1 alone it is just avif, with neither it is empty.
QStringList heifSuffixes() {
    initialiseHeif();
    QStringList suffixes;
    if (heif_have_decoder_for_format(heif_compression_HEVC))
        suffixes << QStringLiteral("heic") << QStringLiteral("heif") << QStringLiteral("hif");
    if (heif_have_decoder_for_format(heif_compression_AV1))
        suffixes << QStringLiteral("avif");
    return suffixes;
}

std::optional<QImage> heifReadFile(const QString& path, const HeifImage::Admit& admit,
                                   const HeifImage::Fit& fit) {
    initialiseHeif();
    HeifContextPtr ctx(heif_context_alloc());
    if (!ctx || heif_context_read_from_file(ctx.get(), QFile::encodeName(path).constData(), nullptr).code !=
                    heif_error_Ok)
        return std::nullopt;
    return decodePrimary(ctx.get(), admit, fit);
}

std::optional<QImage> heifReadData(const QByteArray& data, const HeifImage::Admit& admit,
                                   const HeifImage::Fit& fit) {
    initialiseHeif();
    HeifContextPtr ctx(heif_context_alloc());
    // libheif reads from `data` in place, so the bytes must outlive the context. They do, as the
    // context ends with this call.
    if (!ctx ||
        heif_context_read_from_memory_without_copy(ctx.get(), data.constData(), size_t(data.size()), nullptr)
                .code != heif_error_Ok)
        return std::nullopt;
    return decodePrimary(ctx.get(), admit, fit);
}

} // namespace Codecs
