/*
 * Reads QuickTime/MPEG-4 files with FFmpeg for two jobs: a still picture at a given time, and a
 * smaller H.264 copy with AAC sound. Both go through openInput and openDecoder, which apply the
 * format, protocol and size limits, and both scale with scalerFor before turning the picture
 * upright. The copy is made by ProxyExport, which sets up decoders and encoders, writes the
 * header, passes packets through decoding, conversion and encoding, then drains those stages in
 * the same order before the trailer. Failure comes back as an empty optional, and the unique_ptr
 * deleters free the FFmpeg objects on every return path.
 */
#include "codecs/Codecs.h"

#include <QFile>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// The QuickTime/MPEG-4 demuxer and the names it answers to; nothing else is ever probed.
constexpr const char* allowedFormats = "mov,mp4,m4a,3gp,3g2,mj2";
// Frames larger than this are refused before any buffer is allocated (about 8K × 8K).
constexpr int64_t maxPixels = int64_t(8192) * 8192;
// Limits each side on top of the area: 16384 × 4096 is exactly maxPixels, so a frame of full width
// passes only up to that height.
constexpr int maxDimension = 16384;
// Threads of a proxy's decoder and of its encoder: fixed, so that what an export takes is the same
// on every machine and fits the decoder process's bound (FFmpegVideo::proxyLimitBytes), which "as
// many as there are cores" would not on a large one (on eight cores a 4K 10-bit HEVC export then
// took 665 MiB). Each of the decoder's threads holds a frame of its own with its references, each of
// x264's a frame and its share of the look-ahead. With two of each, a 4K 10-bit HEVC export takes
// about 310 MiB, 4K H.264 or ProRes about 170 MiB, 1080p about 140 MiB; one of each saves only a
// little memory and takes half as long again.
constexpr int proxyDecoderThreads = 2;
constexpr int proxyEncoderThreads = 2;

// The log level is global to the process, so it is set once, however many threads open files;
// fatal messages still get through.
void quietLibraries() {
    static std::once_flag once;
    // Broken files are an expected input; their warnings are not the user's business.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// avformat_close_input also nulls the pointer it is given; here that is only the parameter's copy,
// which is all a unique_ptr deleter needs.
struct FormatInputDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext* ctx) const {
        // avformat_free_context does not close the file, so that happens first. pb is still null
        // when the export failed before writeHeader, which avio_closep accepts.
        if (!(ctx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleDeleter {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};
struct ResampleDeleter {
    void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleDeleter>;
using ResamplePtr = std::unique_ptr<SwrContext, ResampleDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

QByteArray fileUrl(const QString& path) {
    // An explicit protocol, so a name with a colon is never read as another protocol's URL.
    return QByteArrayLiteral("file:") + QFile::encodeName(path);
}

InputPtr openInput(const QString& path) {
    quietLibraries();
    // Naming the demuxer skips probing, so a file of another kind fails to parse instead of being
    // handed to another demuxer.
    const AVInputFormat* format = av_find_input_format("mov");
    if (!format)
        return nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", allowedFormats, 0);
    // Also covers whatever the demuxer opens on its own while reading, such as media kept outside
    // the main file.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The temporary URL bytes live until the end of this statement, long enough for the call.
    const int opened = avformat_open_input(&raw, fileUrl(path).constData(), format, &options);
    av_dict_free(&options);
    // On failure avformat_open_input has already freed the context, so raw must not be wrapped
    // before this check.
    if (opened < 0)
        return nullptr;
    InputPtr input(raw);
    // Reads some packets to fill in what the header leaves out, such as frame rate or pixel
    // format; the input closes itself if this fails.
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

// Shared by video and sound. The size check applies to video only, since sound streams have no
// width or height and would always fail it.
CodecPtr openDecoder(const AVStream* stream, int threads) {
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
        (parameters->width <= 0 || parameters->height <= 0 || parameters->width > maxDimension ||
         parameters->height > maxDimension))
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), parameters) < 0)
        return nullptr;
    // These fields must be set before avcodec_open2, which starts the decoder's threads from
    // thread_count.
    ctx->thread_count = threads;
    // The check above sees only what the container claims; the decoder applies this limit to the
    // size found in the coded data, which may differ or change midway.
    ctx->max_pixels = maxPixels;
    ctx->pkt_timebase = stream->time_base;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

// The video's length in seconds as its file gives it (the whole file's, else the stream's); 0 when
// it gives none.
double lengthOf(const AVFormatContext* input, const AVStream* stream) {
    // The container's duration counts in AV_TIME_BASE units, microseconds, while the stream's
    // counts in its own time base: 1800 ticks of 1/600 are 3 seconds.
    if (input->duration > 0 && input->duration != AV_NOPTS_VALUE)
        return double(input->duration) / AV_TIME_BASE;
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        return double(stream->duration) * av_q2d(stream->time_base);
    return 0;
}

// Clockwise degrees (0, 90, 180 or 270) that turn stored frames upright; other angles and
// mirroring are left alone.
int rotationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit numbers; a shorter block would be read past its end.
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    // FFmpeg reports the angle counterclockwise, hence the minus sign. A matrix that cannot be
    // read as a rotation gives NaN.
    double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(theta))
        return 0;
    // Brings the angle into the range from -0.9 up to 359.1, so one just short of a full turn
    // counts as none: 359.5 becomes -0.5 and yields 0, while -90 becomes 270.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    const int quarter = int(std::lround(theta / 90.0)) % 4;
    // Only angles within one degree of a quarter turn count; 45 rounds to quarter 1, is 45 degrees
    // off and gives 0.
    if (std::fabs(theta - quarter * 90) > 1)
        return 0;
    return quarter * 90;
}

bool isQuarterTurn(int rotation) {
    return rotation == 90 || rotation == 270;
}

// `size` scaled to fit inside `box`, keeping its shape, never enlarged, at least 1 × 1.
QSize fitInside(QSize size, QSize box) {
    // The tighter side decides and 1.0 stops enlargement: 3840 × 2160 in 1280 × 1280 gives min(1,
    // 0.333, 0.593), so 1280 × 720. Both sides of size must be above zero.
    const double scale =
        std::min({1.0, double(box.width()) / size.width(), double(box.height()) / size.height()});
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

// The stored frame's width corrected for non-square pixels.
int displayWidth(const AVCodecContext* decoder) {
    const AVRational sar = decoder->sample_aspect_ratio;
    // An unset ratio is 0/1 and counts as square. Otherwise only the width changes: 1440 stored
    // pixels at 4:3 are shown as 1920.
    if (sar.num <= 0 || sar.den <= 0 || sar.num == sar.den)
        return decoder->width;
    return std::max(1, int(std::lround(double(decoder->width) * sar.num / sar.den)));
}

ScalePtr scalerFor(const AVFrame* frame, QSize target, AVPixelFormat format) {
    ScalePtr scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), target.width(),
                                   target.height(), format, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return nullptr;
    // Decoded video says which YUV matrix and range it uses; the default would tint HD footage.
    const int* coefficients = sws_getCoefficients(frame->colorspace);
    // Only JPEG range counts as full; an unspecified range is treated as limited, the usual case
    // for video.
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // Source and target share the same matrix, so a YUV target keeps the colours its stream is
    // labelled with. The target range is limited for YUV420P, matching the encoder's color_range,
    // and full for RGB.
    sws_setColorspaceDetails(scaler.get(), coefficients, fullRange, coefficients,
                             format == AV_PIX_FMT_YUV420P ? 0 : 1, 0, 1 << 16, 1 << 16);
    return scaler;
}

// The target is the size before turning, so a caller wanting a 720 × 1280 upright picture from a
// quarter-turned video passes 1280 × 720.
std::optional<QImage> toImage(const AVFrame* frame, QSize target, int rotation) {
    ScalePtr scaler = scalerFor(frame, target, AV_PIX_FMT_RGB24);
    if (!scaler)
        return std::nullopt;
    QImage image(target, QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    // QImage pads each row to a multiple of 4 bytes, so a row 3 pixels wide takes 12 bytes, not 9;
    // the scaler has to be told the real step. RGB24 is packed, so one plane is enough.
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return std::nullopt;
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

// Copies one image plane turned clockwise by `rotation` degrees (0, 90, 180, 270).
void rotatePlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride,
                 int rotation) {
    // For quarter turns the target must be height wide and width tall. Turning a 4 × 2 plane by 90
    // sends the top-left pixel to dx = 2 - 1 - 0 = 1, dy = 0, the top-right corner of a 2 × 4
    // plane. Strides are separate because FFmpeg pads rows.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + ptrdiff_t(y) * srcStride;
        for (int x = 0; x < width; ++x) {
            int dx = x, dy = y;
            switch (rotation) {
            case 90:
                dx = height - 1 - y;
                dy = x;
                break;
            case 180:
                dx = width - 1 - x;
                dy = height - 1 - y;
                break;
            case 270:
                dx = y;
                dy = width - 1 - x;
                break;
            default:
                break;
            }
            dst[ptrdiff_t(dy) * dstStride + dx] = row[x];
        }
    }
}

FramePtr makeFrame(QSize size, AVPixelFormat format) {
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    // Format and size must be set first, since av_frame_get_buffer works out the planes and
    // strides from them.
    frame->format = format;
    frame->width = size.width();
    frame->height = size.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

} // namespace

namespace Codecs {

// Seeks to a keyframe at or before the wanted time, then decodes forward and returns the first
// frame that is not earlier than it. A time beyond the last frame's timestamp gives nullopt, and
// zero or less gives the first frame decoded.
std::optional<QImage> videoFrameAt(const QString& path, double seconds, int maxSide) {
    InputPtr input = openInput(path);
    if (!input)
        return std::nullopt;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::nullopt;
    const AVStream* stream = input->streams[index];
    CodecPtr decoder = openDecoder(stream, 2);
    if (!decoder)
        return std::nullopt;

    const int rotation = rotationOf(stream);
    // The fit is done on the upright shape with square pixels, then transposed back, because
    // toImage scales before it turns.
    QSize shown(displayWidth(decoder.get()), decoder->height);
    if (isQuarterTurn(rotation))
        shown.transpose();
    QSize target = fitInside(shown, QSize(maxSide, maxSide));
    if (isQuarterTurn(rotation))
        target.transpose();

    // Stream times need not begin at zero, so the start is added: 2.5 seconds in a 1/600 time base
    // is 1500 ticks past it.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t wanted =
        start + av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    // Absorbs rounding between seconds and ticks: in a 1/600 time base 1 ms is 0.6 ticks, rounded
    // to 1, so a frame at 1499 still matches 1500.
    const int64_t tolerance = av_rescale_q(1000, AV_TIME_BASE_Q, stream->time_base); // 1 ms
    if (seconds > 0)
        av_seek_frame(input.get(), index, wanted, AVSEEK_FLAG_BACKWARD); // on failure: read from the start

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return std::nullopt;

    // Empties the decoder of finished frames after each packet. Frames between the keyframe and
    // the wanted time are decoded, as later ones depend on them, but dropped without being scaled.
    // A frame without a timestamp is accepted, as it cannot be compared.
    auto takeFrames = [&]() -> std::optional<QImage> {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            const int64_t shownAt = frame->best_effort_timestamp;
            if (seconds <= 0 || shownAt == AV_NOPTS_VALUE || shownAt >= wanted - tolerance)
                return toImage(frame.get(), target, rotation);
            av_frame_unref(frame.get());
        }
        return std::nullopt;
    };

    // A seek lands at most one group of pictures early; a file that needs more is not worth it.
    for (int packets = 0; packets < 20000; ++packets) {
        if (av_read_frame(input.get(), packet.get()) < 0)
            break;
        if (packet->stream_index == index) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is skipped and decoding goes on with the next; other errors end the
            // search.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                return std::nullopt;
            if (auto image = takeFrames())
                return image;
        } else {
            av_packet_unref(packet.get());
        }
    }
    // The null packet marks the end, making the decoder give up frames it held back for reordering
    // or in its threads; the wanted one may be among them.
    avcodec_send_packet(decoder.get(), nullptr);
    return takeFrames();
}

namespace {

// Makes one copy and is then used up: its timestamps, counters and contexts are not reset between
// runs. Stages pass their results on through the members, so the order of calls in run matters.
class ProxyExport {
public:
    std::optional<QSize> run(const QString& sourcePath, const QString& outputPath, QSize box,
                             const std::function<void(double)>& lengthKnown) {
        m_input = openInput(sourcePath);
        if (!m_input)
            return std::nullopt;
        m_videoIndex = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_videoIndex < 0)
            return std::nullopt;
        // Reported before the slow work starts, at most once, and as 0 when the file gives no
        // length.
        if (lengthKnown)
            lengthKnown(lengthOf(m_input.get(), m_input->streams[m_videoIndex]));
        // openVideo goes first because the encoder takes its size, turn, frame rate and time base
        // from what it stores.
        if (!openVideo(box) || !openOutput(outputPath))
            return std::nullopt;
        // Prefers sound that belongs to the chosen video stream. This comes before writeHeader,
        // since the header fixes the set of streams.
        m_audioIndex = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_AUDIO, -1, m_videoIndex, nullptr, 0);
        if (m_audioIndex >= 0 && !openAudio())
            m_audioIndex = -1; // a soundless copy beats none
        if (!writeHeader(outputPath) || !transcode() || av_write_trailer(m_output.get()) < 0)
            return std::nullopt;
        // The size after turning, in stored pixels, not corrected for non-square ones.
        return m_encodedSize;
    }

private:
    bool openVideo(QSize box) {
        const AVStream* stream = m_input->streams[m_videoIndex];
        m_videoDecoder = openDecoder(stream, proxyDecoderThreads);
        if (!m_videoDecoder)
            return false;
        m_rotation = rotationOf(stream);
        // Fitted as stored, then turned: a landscape-stored portrait clip becomes 720 × 1280.
        m_scaledSize = fitInside(QSize(m_videoDecoder->width, m_videoDecoder->height), box);
        // 4:2:0 video needs even sides.
        m_scaledSize = QSize(std::max(2, m_scaledSize.width() & ~1), std::max(2, m_scaledSize.height() & ~1));
        // For example 1920 × 1080 in an 854 × 480 box fits as 853 × 480, is cut to 852 × 480 and
        // becomes 480 × 852 after a quarter turn.
        m_encodedSize = isQuarterTurn(m_rotation) ? m_scaledSize.transposed() : m_scaledSize;
        m_frameRate = av_guess_frame_rate(m_input.get(), const_cast<AVStream*>(stream), nullptr);
        // The rate only guides the encoder and fills in missing timestamps; frames keep their own
        // times, so a guess of 30 does not change the speed.
        if (m_frameRate.num <= 0 || m_frameRate.den <= 0)
            m_frameRate = AVRational{30, 1};
        m_videoTimeBase = stream->time_base;
        return true;
    }

    bool openOutput(const QString& outputPath) {
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, "mp4", fileUrl(outputPath).constData()) < 0 || !raw)
            return false;
        m_output.reset(raw);

        // libx264 is preferred by name; any other H.264 encoder will do in its place.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            return false;
        m_videoEncoder.reset(avcodec_alloc_context3(codec));
        if (!m_videoEncoder)
            return false;
        AVCodecContext* enc = m_videoEncoder.get();
        enc->width = m_encodedSize.width();
        enc->height = m_encodedSize.height();
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->framerate = m_frameRate;
        // Using the source's time base lets frame times pass to the encoder without rescaling or
        // rounding.
        enc->time_base = m_videoTimeBase;
        AVRational sar = m_videoDecoder->sample_aspect_ratio;
        // Turning swaps width and height, so the pixel shape swaps as well: 4:3 pixels become 3:4.
        if (sar.num > 0 && sar.den > 0 && isQuarterTurn(m_rotation))
            sar = AVRational{sar.den, sar.num};
        enc->sample_aspect_ratio = sar.num > 0 ? sar : AVRational{1, 1};
        enc->color_primaries = m_videoDecoder->color_primaries;
        enc->color_trc = m_videoDecoder->color_trc;
        enc->colorspace = m_videoDecoder->colorspace;
        // Limited range whatever the source had, because scalerFor converts to it.
        enc->color_range = AVCOL_RANGE_MPEG;
        // MP4 keeps the codec's setup data once in its header, not in the packets. The flag must
        // be set before opening, so that the encoder puts this data where
        // avcodec_parameters_from_context finds it.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "23", 0);
        enc->thread_count = proxyEncoderThreads;
        // Options the encoder does not know are left in the dictionary instead of failing the
        // call, so the fallback encoder may ignore preset or crf.
        const int opened = avcodec_open2(enc, codec, &options);
        av_dict_free(&options);
        if (opened < 0)
            return false;
        m_videoStream = avformat_new_stream(m_output.get(), nullptr);
        if (!m_videoStream || avcodec_parameters_from_context(m_videoStream->codecpar, enc) < 0)
            return false;
        // Only a request: the muxer may choose another time base when the header is written, which
        // is why encode rescales every packet.
        m_videoStream->time_base = enc->time_base;
        m_videoStream->sample_aspect_ratio = enc->sample_aspect_ratio;
        return true;
    }

    // Builds everything in local variables and hands it to the members only at the end, so a
    // failure leaves no half-made sound chain behind. run then carries on without sound.
    bool openAudio() {
        const AVStream* stream = m_input->streams[m_audioIndex];
        m_audioDecoder = openDecoder(stream, 1);
        if (!m_audioDecoder || m_audioDecoder->sample_rate <= 0)
            return false;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return false;
        CodecPtr enc(avcodec_alloc_context3(codec));
        if (!enc)
            return false;
        int rate = 44100;
        // Keeps the source's rate if the encoder offers it, so 48000 stays 48000; a rate it lacks,
        // or a missing list, gives 44100. The list ends with a zero.
        for (const int* r = codec->supported_samplerates; r && *r; ++r) {
            if (*r == m_audioDecoder->sample_rate)
                rate = *r;
        }
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        enc->sample_rate = rate;
        enc->time_base = AVRational{1, rate};
        enc->bit_rate = 128000;
        // One or two channels: 6 are mixed down to 2, 1 stays 1, and an unknown count of 0 becomes
        // 1.
        av_channel_layout_default(&enc->ch_layout,
                                  std::min(2, std::max(1, m_audioDecoder->ch_layout.nb_channels)));
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(enc.get(), codec, nullptr) < 0)
            return false;

        AVChannelLayout inputLayout;
        if (m_audioDecoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inputLayout, m_audioDecoder->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&inputLayout, &m_audioDecoder->ch_layout) < 0)
            return false;
        SwrContext* raw = nullptr;
        const int made =
            swr_alloc_set_opts2(&raw, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inputLayout,
                                m_audioDecoder->sample_fmt, m_audioDecoder->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inputLayout);
        ResamplePtr resampler(raw);
        if (made < 0 || swr_init(resampler.get()) < 0)
            return false;
        // An encoder without a fixed frame size reports 0. The value is also the FIFO's starting
        // capacity, which grows when more is written.
        const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
        FifoPtr fifo(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, frameSize));
        if (!fifo)
            return false;

        // Added only after the decoder, encoder, resampler and FIFO exist, so a failure in those
        // leaves the output with its video stream alone.
        AVStream* out = avformat_new_stream(m_output.get(), nullptr);
        if (!out || avcodec_parameters_from_context(out->codecpar, enc.get()) < 0)
            return false;
        out->time_base = enc->time_base;
        m_audioEncoder = std::move(enc);
        m_resampler = std::move(resampler);
        m_fifo = std::move(fifo);
        m_audioStream = out;
        m_audioFrameSize = frameSize;
        return true;
    }

    bool writeHeader(const QString& outputPath) {
        if (avio_open(&m_output->pb, fileUrl(outputPath).constData(), AVIO_FLAG_WRITE) < 0)
            return false;
        AVDictionary* options = nullptr;
        // Moves the index to the front once the file is complete, so playback can begin before all
        // of it is loaded.
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int written = avformat_write_header(m_output.get(), &options);
        av_dict_free(&options);
        return written >= 0;
    }

    // Runs the whole file through the decoders, then drains them. Zero video frames counts as
    // failure even if nothing else went wrong.
    bool transcode() {
        PacketPtr packet(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!packet || !m_frame)
            return false;
        while (true) {
            const int read = av_read_frame(m_input.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                break; // a truncated file: keep what decoded
            const int index = packet->stream_index;
            bool ok = true;
            // Packets of other streams are dropped. With m_audioIndex at -1 sound is dropped too,
            // as stream indexes start at 0.
            if (index == m_videoIndex)
                ok = decodeVideo(packet.get());
            else if (index == m_audioIndex)
                ok = decodeAudio(packet.get());
            av_packet_unref(packet.get());
            if (!ok)
                return false;
        }
        // The decoder is drained first, because its last frames still go to the encoder, which
        // takes no more once it has been sent null.
        if (!decodeVideo(nullptr) || !encodeVideo(nullptr))
            return false;
        if (m_audioIndex >= 0 && (!decodeAudio(nullptr) || !flushAudio()))
            return false;
        return m_videoFrames > 0;
    }

    bool decodeVideo(const AVPacket* packet) {
        // A null packet starts draining. Each call empties the decoder below, so there is room for
        // the next packet; damaged packets are passed over.
        const int sent = avcodec_send_packet(m_videoDecoder.get(), packet);
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF)
            return false;
        while (avcodec_receive_frame(m_videoDecoder.get(), m_frame.get()) == 0) {
            const bool ok = convertVideoFrame(m_frame.get());
            av_frame_unref(m_frame.get());
            if (!ok)
                return false;
        }
        return true;
    }

    // Gives the frame a time counted from the first frame, then scales, turns and encodes it.
    // Returning true without encoding means the frame was skipped, not that anything failed.
    bool convertVideoFrame(const AVFrame* frame) {
        int64_t shownAt = frame->best_effort_timestamp;
        // A missing time is taken as one frame after the last. At 30 fps in a 1/600 time base that
        // is 20 ticks, so with a first time of 1200 and a last pts of 400 it is 1620, giving pts
        // 420. At least 1 is added, or a coarse time base could round the step to 0 and the frame
        // would be dropped.
        if (shownAt == AV_NOPTS_VALUE)
            shownAt = m_lastVideoPts == AV_NOPTS_VALUE
                          ? 0
                          : m_firstVideoPts + m_lastVideoPts +
                                std::max<int64_t>(1, av_rescale_q(1, av_inv_q(m_frameRate), m_videoTimeBase));
        if (m_firstVideoPts == AV_NOPTS_VALUE)
            m_firstVideoPts = shownAt;
        const int64_t pts = shownAt - m_firstVideoPts;
        if (m_lastVideoPts != AV_NOPTS_VALUE && pts <= m_lastVideoPts)
            return true; // out of order or repeated: the encoder needs rising times
        // A stream can change size or pixel format midway. The scaler is then rebuilt for the new
        // source, while the target stays m_scaledSize, as the encoder's size is fixed once open.
        if (frame->width != m_scalerSourceSize.width() || frame->height != m_scalerSourceSize.height() ||
            frame->format != m_scalerSourceFormat || !m_scaler) {
            m_scaler = scalerFor(frame, m_scaledSize, AV_PIX_FMT_YUV420P);
            m_scalerSourceSize = QSize(frame->width, frame->height);
            m_scalerSourceFormat = frame->format;
            if (!m_scaler)
                return false;
        }
        // A new frame each time, because the encoder may keep a reference to earlier ones for its
        // look-ahead, and writing into those would spoil them.
        FramePtr scaled = makeFrame(m_scaledSize, AV_PIX_FMT_YUV420P);
        if (!scaled)
            return false;
        if (sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, scaled->data,
                      scaled->linesize) <= 0)
            return false;
        FramePtr upright;
        if (m_rotation == 0) {
            upright = std::move(scaled);
        } else {
            upright = makeFrame(m_encodedSize, AV_PIX_FMT_YUV420P);
            if (!upright)
                return false;
            // The two colour planes are half as wide and half as high: 1280 × 720 has 640 × 360
            // ones. The even sides set in openVideo make the halving exact.
            for (int plane = 0; plane < 3; ++plane) {
                const int shift = plane == 0 ? 0 : 1;
                rotatePlane(scaled->data[plane], scaled->linesize[plane], m_scaledSize.width() >> shift,
                            m_scaledSize.height() >> shift, upright->data[plane], upright->linesize[plane],
                            m_rotation);
            }
        }
        upright->pts = pts;
        // Updated only for frames that go to the encoder, so skipped ones do not affect the next
        // comparison.
        m_lastVideoPts = pts;
        ++m_videoFrames;
        return encodeVideo(upright.get());
    }

    bool encodeVideo(const AVFrame* frame) { return encode(m_videoEncoder.get(), m_videoStream, frame); }

    // Sends one frame, or null to finish, and writes every packet that is ready. One frame may
    // yield none or several, since the encoder looks ahead; needing more input and being fully
    // drained both count as success.
    bool encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
        if (avcodec_send_frame(encoder, frame) < 0)
            return false;
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return false;
        while (true) {
            const int received = avcodec_receive_packet(encoder, packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Orders picture and sound packets by time, and takes over the packet's data, leaving
            // it blank for the next round.
            if (av_interleaved_write_frame(m_output.get(), packet.get()) < 0)
                return false;
        }
    }

    // Like decodeVideo, except that a refused packet is ignored. Failures in resampling, encoding
    // or writing still end the export.
    bool decodeAudio(const AVPacket* packet) {
        const int sent = avcodec_send_packet(m_audioDecoder.get(), packet);
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF)
            return true; // damaged sound never costs the picture
        while (avcodec_receive_frame(m_audioDecoder.get(), m_frame.get()) == 0) {
            const bool ok = resample(m_frame.get());
            av_frame_unref(m_frame.get());
            if (!ok)
                return false;
        }
        return true;
    }

    // Converts decoded samples (or, with none, what the resampler still holds) into the FIFO and
    // encodes every whole encoder frame in it.
    bool resample(const AVFrame* frame) {
        const int inputSamples = frame ? frame->nb_samples : 0;
        // An upper bound that includes samples held back from earlier calls, so the buffer fits
        // whatever swr_convert returns.
        const int capacity = swr_get_out_samples(m_resampler.get(), inputSamples);
        if (capacity < 0)
            return false;
        if (capacity > 0) {
            uint8_t** buffer = nullptr;
            if (av_samples_alloc_array_and_samples(&buffer, nullptr, m_audioEncoder->ch_layout.nb_channels,
                                                   capacity, m_audioEncoder->sample_fmt, 0) < 0)
                return false;
            const int converted = swr_convert(
                m_resampler.get(), buffer, capacity,
                frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inputSamples);
            const bool stored =
                converted >= 0 &&
                av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(buffer), converted) >= 0;
            // The samples of all channels share one block starting at buffer[0], and the pointer
            // array is a second one, so the block goes first.
            av_freep(&buffer[0]);
            av_freep(&buffer);
            if (!stored)
                return false;
        }
        // Decoder and encoder frames differ in length: 1152 samples fill one frame of 1024 and
        // leave 128 for the next call.
        while (av_audio_fifo_size(m_fifo.get()) >= m_audioFrameSize) {
            if (!encodeAudioFrame(m_audioFrameSize))
                return false;
        }
        return true;
    }

    // samples may not exceed m_audioFrameSize. With 300 left over, the frame holds those 300
    // followed by 724 samples of silence.
    bool encodeAudioFrame(int samples) {
        FramePtr out(av_frame_alloc());
        if (!out)
            return false;
        out->nb_samples = m_audioFrameSize;
        out->format = m_audioEncoder->sample_fmt;
        out->sample_rate = m_audioEncoder->sample_rate;
        if (av_channel_layout_copy(&out->ch_layout, &m_audioEncoder->ch_layout) < 0 ||
            av_frame_get_buffer(out.get(), 0) < 0)
            return false;
        // The last frame is padded with silence so every frame has the encoder's size.
        av_samples_set_silence(out->data, 0, m_audioFrameSize, out->ch_layout.nb_channels,
                               AVSampleFormat(out->format));
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(out->data), samples) < samples)
            return false;
        // Sound times count the samples already sent, in units of 1/rate, so frames of 1024 start
        // at 0, 1024, 2048 and so on.
        out->pts = m_audioPts;
        m_audioPts += m_audioFrameSize;
        return encode(m_audioEncoder.get(), m_audioStream, out.get());
    }

    // Empties the resampler, the FIFO and the encoder in the order samples pass through them.
    // After resample, less than one whole frame is left, so a single padded frame takes the rest.
    bool flushAudio() {
        if (!resample(nullptr))
            return false;
        const int rest = av_audio_fifo_size(m_fifo.get());
        if (rest > 0 && !encodeAudioFrame(rest))
            return false;
        return encode(m_audioEncoder.get(), m_audioStream, nullptr);
    }

    InputPtr m_input;
    OutputPtr m_output;
    int m_videoIndex = -1;
    int m_audioIndex = -1;

    CodecPtr m_videoDecoder;
    CodecPtr m_videoEncoder;
    // Owned by m_output, as is m_audioStream; neither is freed here.
    AVStream* m_videoStream = nullptr;
    int m_rotation = 0;
    QSize m_scaledSize;
    QSize m_encodedSize;
    AVRational m_frameRate{30, 1};
    AVRational m_videoTimeBase{1, 600};
    ScalePtr m_scaler;
    QSize m_scalerSourceSize;
    // No pixel format has this value, so the first frame never matches.
    int m_scalerSourceFormat = -1;
    // The first frame's time as the source gives it, whereas m_lastVideoPts is already counted
    // from it; both are in m_videoTimeBase.
    int64_t m_firstVideoPts = AV_NOPTS_VALUE;
    int64_t m_lastVideoPts = AV_NOPTS_VALUE;
    int64_t m_videoFrames = 0;

    CodecPtr m_audioDecoder;
    CodecPtr m_audioEncoder;
    AVStream* m_audioStream = nullptr;
    ResamplePtr m_resampler;
    FifoPtr m_fifo;
    int m_audioFrameSize = 1024;
    int64_t m_audioPts = 0;

    // Receives decoded frames of both picture and sound in turn, so each is released before the
    // next is decoded.
    FramePtr m_frame;
};

} // namespace

std::optional<QSize> videoExportProxy(const QString& sourcePath, const QString& outputPath, QSize box,
                                      const std::function<void(double)>& lengthKnown) {
    // Sides are rounded down to even numbers but never below 2, so a smaller box could not be kept
    // to.
    if (box.width() < 2 || box.height() < 2)
        return std::nullopt;
    ProxyExport job;
    return job.run(sourcePath, outputPath, box, lengthKnown);
}

} // namespace Codecs
