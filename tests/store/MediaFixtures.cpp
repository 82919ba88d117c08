/*
 * Makes the photos, GIFs, PDFs and videos that the media tests feed to the store, and reads
 * results back for checking. Pictures are drawn with Qt or libheif, or assembled byte by byte;
 * videos and GIFs come from the ffmpeg command, and orientation tags from exiv2, all started
 * through one helper that waits for the tool. Most pictures and videos are red above blue, so a
 * colour sampled at a relative point tells which way up a result is. The writers report trouble as
 * test failures and return early, without stopping the test that called them.
 */
#include "MediaFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>
#include <libheif/heif.h>

namespace MediaFixtures {

// Opening for writing also empties a file that already exists. The ASSERT macros return from the
// enclosing function, which is why the writers here return void.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

namespace {

// Runs a command to its end and tells whether it exited normally with code 0. A non-zero exit
// records a failure with the tool's error text; a command that cannot start or runs past 60
// seconds just gives false, so callers have to check the result. `output` is filled before the
// exit code is looked at.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    // Error text stays out of the standard output, which probeVideo parses as JSON.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace

namespace {

// Writes the lowest `width` bytes of `value`, highest first: 60077 with width 2 gives 0xEA 0xAD.
// Bits above that width are dropped, so the caller must pick a width that holds the value.
void appendBigEndian(QByteArray& bytes, quint32 value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// `total` bytes of extended-XMP segments (APP1, "http://ns.adobe.com/xmp/extension/"), in pieces
// of at most 60,000 bytes of packet each, as writers split a large packet.
QByteArray extendedXmp(int total) {
    // The length is given because the signature ends in a zero byte that belongs to it: 34
    // characters and the zero make 35.
    static const QByteArray signature("http://ns.adobe.com/xmp/extension/\0", 35);
    const QByteArray guid("0123456789ABCDEF0123456789ABCDEF");
    QByteArray segments;
    // The last piece takes what is left: 180 × 1024 = 184,320 bytes make three pieces of 60,000
    // and one of 4,320, and 300 × 1024 make six segments.
    for (int offset = 0; offset < total; offset += 60000) {
        const int piece = std::min(60000, total - offset);
        QByteArray body = signature + guid;
        // Each segment repeats the full packet length and gives its own offset, which is how a
        // reader puts the pieces together.
        appendBigEndian(body, quint32(total), 4);
        appendBigEndian(body, quint32(offset), 4);
        body.append(QByteArray(piece, 'x'));
        segments.append("\xFF\xE1", 2);
        // A JPEG segment length counts its own two bytes but not the marker. A full piece has 35 +
        // 32 + 4 + 4 + 60,000 = 60,075 bytes of body, so 60,077 is written, below the 65,535 that
        // two bytes can hold.
        appendBigEndian(segments, quint32(body.size() + 2), 2);
        segments.append(body);
    }
    return segments;
}

// `jpeg` with `extra` put after its JFIF segment (or after its start when it has none).
QByteArray withAfterApp0(const QByteArray& jpeg, const QByteArray& extra) {
    // Offset 2 is just behind the start-of-image marker. When a JFIF segment follows, its length
    // field sits at offset 4 and counts from there, so a length of 16 puts the insertion point at
    // 20. The size check comes first so that bytes 2 to 5 can be read.
    qsizetype at = 2;
    if (jpeg.size() > 6 && quint8(jpeg[2]) == 0xFF && quint8(jpeg[3]) == 0xE0)
        at = 4 + ((quint8(jpeg[4]) << 8) | quint8(jpeg[5]));
    return jpeg.left(at) + extra + jpeg.mid(at);
}

// The start of a progressive JPEG of 12,000 × 12,000 pixels (luma sampled 2 × 2): a JFIF segment,
// the frame and the first scan's header, then a little scan data.
QByteArray oversizedProgressive() {
    // The length of 20 is explicit because the literal contains zero bytes. Its JFIF segment ends
    // exactly at byte 20, where withAfterApp0 later inserts the extra segments.
    QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    // 0xFFC2 marks a progressive frame. Its length of 17 is 2 for the length itself, 1 for the
    // sample depth, 4 for height and width, 1 for the component count and 3 for each of the three
    // components.
    bytes.append("\xFF\xC2", 2);
    appendBigEndian(bytes, 17, 2);
    bytes.append(char(8));
    appendBigEndian(bytes, 12000, 2);
    appendBigEndian(bytes, 12000, 2);
    bytes.append(char(3));
    int id = 1;
    for (const char sampling : {char(0x22), char(0x11), char(0x11)})
        bytes.append(char(id++)).append(sampling).append(char(0));
    // The scan covers all three components and coefficient 0 alone, as the first scan of a
    // progressive file does. Its length of 12 is 2 + 1 + 3 × 2 + 3.
    bytes.append("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 14);
    // The filler has no 0xFF byte, so no marker can be read out of it before the end-of-image
    // marker.
    bytes.append(QByteArray(64, char(0x55)));
    bytes.append("\xFF\xD9", 2);
    return bytes;
}

} // namespace

// Builds one plain and one progressive JPEG of the same picture and derives the other layouts by
// inserting bytes, so the variants marked as shown differ in structure and not in content. An
// empty list means that a tool or a writer failed, so callers should check for it before looping.
QList<JpegLayout> jpegLayouts(QSize size) {
    QTemporaryDir folder;
    const QString plainPath = folder.filePath(QStringLiteral("plain.jpg"));
    const QString source = QStringLiteral("color=c=0x3366cc:s=%1x%2").arg(size.width()).arg(size.height());
    if (!runTool(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), source, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), plainPath}))
        return {};
    QFile plainFile(plainPath);
    if (!plainFile.open(QIODevice::ReadOnly))
        return {};
    const QByteArray plain = plainFile.readAll();
    // The same picture written progressive (ffmpeg's encoder writes sequential files only).
    QImage picture;
    picture.loadFromData(plain);
    QByteArray progressive;
    QBuffer buffer(&progressive);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture))
        return {};
    return {
        {QStringLiteral("plain.jpg"), plain, true},
        {QStringLiteral("xmp-180k.jpg"), withAfterApp0(plain, extendedXmp(180 * 1024)), true},
        {QStringLiteral("xmp-300k.jpg"), withAfterApp0(plain, extendedXmp(300 * 1024)), true},
        {QStringLiteral("xmp-300k-progressive.jpg"), withAfterApp0(progressive, extendedXmp(300 * 1024)),
         true},
        {QStringLiteral("padded.jpg"), withAfterApp0(plain, QByteArray(7, '\0')), true},
        {QStringLiteral("oversized.jpg"), oversizedProgressive(), false},
        {QStringLiteral("oversized-xmp-300k.jpg"),
         withAfterApp0(oversizedProgressive(), extendedXmp(300 * 1024)), false},
    };
}

// The name ".put-solid" says nothing about a format, so "JPEG" is passed explicitly.
void putSolidPhoto(const QString& path, const QColor& color, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString hidden = QDir(QFileInfo(path).absolutePath()).filePath(QStringLiteral(".put-solid"));
    ASSERT_TRUE(image.save(hidden, "JPEG"));
    // The C function is used because it replaces an existing file in one step, while QFile::rename
    // refuses when the target exists. Both names are in the same folder, hence on one file system.
    ASSERT_EQ(::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(path).constData()), 0);
}

// `size` is the upright size. For a quarter turn the stored picture has its sides swapped: 600 ×
// 400 with TransformationRotate90 is stored as 400 × 600 with red on the left, and tag 6 tells
// readers to turn it 90° clockwise, which brings red back to the top. Values other than the three
// rotations, mirrored ones included, are stored upright without a tag.
void writePhoto(const QString& path, QSize size, QImageIOHandler::Transformations orientation,
                const char* format) {
    QImage upright(size, QImage::Format_RGB32);
    upright.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when it is turned or written.
    QPainter(&upright).fillRect(QRect(0, 0, size.width(), size.height() / 2), Qt::red);
    // Store the pixels so that applying `orientation` brings them back upright.
    int turn = 0;    // degrees the stored pixels are turned clockwise from upright
    int exifTag = 1; // what the orientation tag says to do about it
    if (orientation == QImageIOHandler::TransformationRotate90) {
        turn = -90;
        exifTag = 6;
    } else if (orientation == QImageIOHandler::TransformationRotate180) {
        turn = 180;
        exifTag = 3;
    } else if (orientation == QImageIOHandler::TransformationRotate270) {
        turn = 90;
        exifTag = 8;
    }
    const QImage stored = turn ? upright.transformed(QTransform().rotate(turn)) : upright;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Qt's writer would turn the pixels instead of tagging them, so the tag is written by exiv2.
    QImageWriter writer(path, format);
    ASSERT_TRUE(writer.write(stored)) << writer.errorString().toStdString();
    if (exifTag != 1) {
        ASSERT_TRUE(runTool(QStringLiteral("exiv2"),
                            {QStringLiteral("-M"),
                             QStringLiteral("set Exif.Image.Orientation Short %1").arg(exifTag), path}));
    }
}

// The context, encoder and image are plain C handles, released by hand at the end. After the
// encoder is obtained, the checks are EXPECT and not ASSERT, so a failed encode still reaches the
// releases.
void writeHeic(const QString& path, QSize size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    heif_init(nullptr);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 80);
    heif_image* image = nullptr;
    heif_image_create(size.width(), size.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, size.width(), size.height(), 8);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Rows are `stride` bytes apart, which can be more than three times the width because
            // libheif may pad them. Stepping by width × 3 would then slant the picture.
            uint8_t* pixel = pixels + y * stride + x * 3;
            const bool top = y < size.height() / 2;
            pixel[0] = top ? 255 : 0;
            pixel[1] = 0;
            pixel[2] = top ? 0 : 255;
        }
    }
    EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    EXPECT_EQ(heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code, heif_error_Ok);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
}

namespace {

// A GIF of three frames drawn by ffmpeg's `source` filter graph (which takes the size as %1x%2).
void writeGifFrom(const QString& path, QSize size, const QString& source) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                         QStringLiteral("-i"), source.arg(size.width()).arg(size.height()),
                         QStringLiteral("-f"), QStringLiteral("gif"), path}));
}

} // namespace

void writeGif(const QString& path, QSize size) {
    // Five frames a second for 0.6 seconds gives the three frames.
    writeGifFrom(path, size, QStringLiteral("testsrc=s=%1x%2:r=5:d=0.6"));
}

void writeNoisyGif(const QString& path, QSize size) {
    writeGifFrom(path, size,
                 QStringLiteral("color=gray:s=%1x%2:r=5:d=0.6,noise=alls=100:allf=t+u,format=gray"));
}

void writePdf(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Declared after the writer, so it is destroyed first and finishes the page while the writer
    // still exists.
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 10), Qt::black);
    painter.drawText(QPointF(100, writer.height() / 2.0), QStringLiteral("Quillnest"));
}

// Two colour sources of half the height are stacked, red first, so 320 × 240 is built from two
// pictures of 320 × 120. The height should be even, as a halved odd height loses a row and yuv420p
// needs even sides.
void writeVideo(const QString& path, const VideoShape& shape) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString half = QStringLiteral("%1x%2").arg(shape.size.width()).arg(shape.size.height() / 2);
    const QString seconds = QString::number(shape.seconds);
    QStringList arguments{
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error"),        QStringLiteral("-y"),
        QStringLiteral("-f"),           QStringLiteral("lavfi"),
        QStringLiteral("-i"),           QStringLiteral("color=red:s=%1:r=25:d=%2").arg(half, seconds),
        QStringLiteral("-f"),           QStringLiteral("lavfi"),
        QStringLiteral("-i"),           QStringLiteral("color=blue:s=%1:r=25:d=%2").arg(half, seconds)};
    // The tone has to be added as the third input, because the mapping further down names it by
    // its index, `2:a`.
    if (shape.withAudio)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds);
    // Once one stream is mapped by hand ffmpeg stops choosing streams itself, so the audio needs a
    // mapping of its own.
    arguments << QStringLiteral("-filter_complex") << QStringLiteral("[0:v][1:v]vstack,format=yuv420p[v]")
              << QStringLiteral("-map") << QStringLiteral("[v]");
    if (shape.withAudio)
        arguments << QStringLiteral("-map") << QStringLiteral("2:a") << QStringLiteral("-c:a")
                  << QStringLiteral("aac");
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("ultrafast") << QStringLiteral("-t") << seconds;
    // With a rotation the encoded clip goes to a side file first, and a second run copies its
    // streams while adding the tag, so the pixels stay unturned. Without one, the first run writes
    // straight to `path`.
    const QString plain = shape.rotateTag ? path + QStringLiteral(".plain.mp4") : path;
    // The container is picked from the name; ".mov" files get QuickTime, the rest MPEG-4.
    arguments << QStringLiteral("-f")
              << (path.endsWith(QLatin1String(".mov")) ? QStringLiteral("mov") : QStringLiteral("mp4"))
              << plain;
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"), arguments));
    if (shape.rotateTag) {
        ASSERT_TRUE(runTool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
             QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=%1").arg(shape.rotateTag),
             QStringLiteral("-f"),
             path.endsWith(QLatin1String(".mov")) ? QStringLiteral("mov") : QStringLiteral("mp4"), path}));
        // The side file lies in the same folder as the result and would otherwise count as one
        // more media file there.
        QFile::remove(plain);
    }
}

// The clip is played once and repeated 299 times: 300 × 2 seconds = 600 seconds.
void writeLongVideo(const QString& path) {
    const QString clip = path + QStringLiteral(".clip.mp4");
    writeVideo(clip, {{640, 480}, 2.0, false, 0});
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y"), QStringLiteral("-stream_loop"), QStringLiteral("299"),
                         QStringLiteral("-i"), clip, QStringLiteral("-c"), QStringLiteral("copy"),
                         QStringLiteral("-f"), QStringLiteral("mov"), path}));
    QFile::remove(clip);
}

// Reports the first video stream and the first audio stream; later ones are skipped because the
// codec name is already set. `size` is the stored size, before any rotation is applied. Gives
// nothing when ffprobe fails.
std::optional<VideoInfo> probeVideo(const QString& path) {
    QByteArray output;
    if (!runTool(QStringLiteral("ffprobe"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                  QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                  path},
                 &output))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(output).object();
    VideoInfo info;
    // ffprobe prints the duration as a JSON string, so it is read as text and then converted.
    info.seconds = root.value(QStringLiteral("format"))
                       .toObject()
                       .value(QStringLiteral("duration"))
                       .toString()
                       .toDouble();
    for (const auto& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("video") && info.videoCodec.isEmpty()) {
            info.videoCodec = stream.value(QStringLiteral("codec_name")).toString();
            info.size = QSize(stream.value(QStringLiteral("width")).toInt(),
                              stream.value(QStringLiteral("height")).toInt());
            // Side data without a rotation keeps the value found so far, so a stream with no
            // display matrix ends at 0.
            for (const auto& side : stream.value(QStringLiteral("side_data_list")).toArray())
                info.rotation = side.toObject().value(QStringLiteral("rotation")).toInt(info.rotation);
        } else if (type == QLatin1String("audio") && info.audioCodec.isEmpty()) {
            info.audioCodec = stream.value(QStringLiteral("codec_name")).toString();
        }
    }
    return info;
}

// On a 600 × 400 image, (0.5, 0.1) reads pixel (300, 40). A coordinate of 1.0 would land one past
// the last pixel and is pulled back to it.
QColor colorAt(const QImage& image, double x, double y) {
    return image.pixelColor(std::min(image.width() - 1, int(x * image.width())),
                            std::min(image.height() - 1, int(y * image.height())));
}

// Lossy coding shifts pure colours a little, so this and isBluish accept a range. The ranges do
// not overlap: no colour passes both.
bool isReddish(const QColor& color) {
    return color.red() > 180 && color.green() < 80 && color.blue() < 80;
}

bool isBluish(const QColor& color) {
    return color.blue() > 180 && color.red() < 80 && color.green() < 80;
}

// Sorted by name, so tests can compare the result with a literal list. Because hidden names are
// included, an empty result also rules out temporary files whose names start with a dot.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace MediaFixtures
