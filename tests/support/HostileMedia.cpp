/*
 * Builds media files as byte arrays, some costly for a decoder and some ordinary, and gathers them
 * into tables of samples. MNG and PDF files are put together from small builders here; the HEIC,
 * TIFF and 320 × 240 JPEG files start from an encoder's output, which some functions then alter;
 * videos come from the ffmpeg command. Several results that are slow to make are kept in
 * function-local statics behind a mutex, so later calls return the stored bytes.
 */
#include "support/HostileMedia.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <libheif/heif.h>
#include <zlib.h>

namespace HostileMedia {

namespace {

// Most significant byte first, whatever the machine's own order: 0x01020304 is appended as 01 02
// 03 04.
void appendBigEndian32(QByteArray& bytes, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes;
    appendBigEndian32(bytes, value);
    return bytes;
}

// A PNG-style chunk (MNG is made of them): length, type, data and the CRC of type and data.
QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray typed = QByteArray(type) + data;
    // The length counts the data alone, without the four bytes of the type or the CRC, so an empty
    // chunk starts with a length of 0.
    QByteArray bytes = bigEndian32(quint32(data.size())) + typed;
    appendBigEndian32(
        bytes, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    return bytes;
}

// `bytes` of `fill`, deflated as one zlib stream, without ever holding them whole.
QByteArray deflated(qint64 bytes, char fill = ' ') {
    z_stream stream{};
    // Z_RLE looks for matches one byte back and no further, which is all that a run of a single
    // value needs and is quick over hundreds of megabytes. Window bits of 15 give the zlib header
    // that the PDF FlateDecode filter expects.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE);
    QByteArray input(1 << 20, fill);
    QByteArray output;
    QByteArray piece(1 << 16, Qt::Uninitialized);
    // Goes on while there is input to hand over or zlib still holds some it has not consumed. 300
    // MiB takes 300 turns of the same 1 MiB buffer.
    for (qint64 left = bytes; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0 && left > 0) {
            const qint64 take = std::min<qint64>(left, input.size());
            stream.next_in = reinterpret_cast<Bytef*>(input.data());
            stream.avail_in = uInt(take);
            left -= take;
        }
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = uInt(piece.size());
        deflate(&stream, Z_NO_FLUSH);
        // avail_out is the part of the piece left unused, so the difference is what this call
        // produced.
        output.append(piece.constData(), piece.size() - stream.avail_out);
    }
    int status = Z_OK;
    // Z_FINISH may need several calls, as what zlib still holds can exceed one piece of 64 KiB;
    // the stream is complete, checksum included, at Z_STREAM_END.
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = uInt(piece.size());
        status = deflate(&stream, Z_FINISH);
        output.append(piece.constData(), piece.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return output;
}

// The three numbers are independent: `frameSide` goes into the MNG header, `pictureSide` into the
// picture's own header, and `rows` says how many rows of pixels really follow. The file is well
// formed when `rows` equals `pictureSide`; with fewer, the picture data ends early.
QByteArray mngOf(quint32 frameSide, quint32 pictureSide, int rows) {
    QByteArray header;
    // MHDR holds seven 32-bit fields, 28 bytes in all: width and height, then ticks per second,
    // and four left at zero.
    for (quint32 value : {frameSide, frameSide, 1u, 0u, 0u, 0u, 0u})
        appendBigEndian32(header, value);
    QByteArray picture = bigEndian32(pictureSide) + bigEndian32(pictureSide);
    picture.append(QByteArray("\x08\x02\x00\x00\x00", 5)); // 8 bits, RGB
    QByteArray raw;
    // Each row is a filter byte of 0 (no filter) and three bytes a pixel. The first row is dark
    // grey and the rest black, which deflates to very little.
    for (int row = 0; row < rows; ++row)
        raw.append(char(0)).append(QByteArray(qsizetype(pictureSide) * 3, char(row == 0 ? 0x40 : 0)));
    // qCompress gives a zlib stream after four bytes of length.
    return QByteArray("\x8AMNG\r\n\x1A\n", 8) + chunk("MHDR", header) + chunk("IHDR", picture) +
           chunk("IDAT", qCompress(raw, 9).mid(4)) + chunk("IEND", {}) + chunk("MEND", {});
}

// A PDF of the given objects (numbered from 1; the first is the catalogue), with its table of
// where each begins.
QByteArray pdfOf(const QList<QByteArray>& objects) {
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object is appended, since the table gives where each one starts,
        // counted from the beginning of the file. The first is at 9, right after the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = pdf.size();
    // The count is one more than the objects because entry 0, the head of the free list, comes
    // first.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Every entry must be exactly 20 bytes, as readers find one by multiplying: offset 9 becomes
    // "0000000009 00000 n " and a newline, hence the padding and the trailing space.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

// /Length counts the data alone, not the line breaks that set it off from the keywords, so a
// reader can step over binary data without searching it for "endstream".
QByteArray stream(const QByteArray& dictionary, const QByteArray& data) {
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// These two refer to objects by number, and pdfOf() numbers by position. Each list must therefore
// begin with catalogue, pages and the page itself, as 1, 2 and 3.
const QByteArray catalogue = "<< /Type /Catalog /Pages 2 0 R >>";
const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

QByteArray jpegOf(const QImage& picture, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return bytes;
}

// The callback heif_context_write() hands the file's bytes to; `into` is the QByteArray given to
// that call. Appending keeps them all even if they come in more than one piece.
heif_error keepWritten(heif_context*, const void* data, size_t size, void* into) {
    static_cast<QByteArray*>(into)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A HEIC of one flat blue picture of `picture`, its header giving `declared` as its size.
QByteArray heicOf(QSize picture, QSize declared) {
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    // Low quality and the quickest preset keep the encoding of a very large flat picture short and
    // its file small.
    heif_encoder_set_lossy_quality(encoder, 10);
    heif_encoder_set_parameter(encoder, "preset", "ultrafast");
    heif_image* image = nullptr;
    heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Rows are `stride` bytes apart, which may be more than three times the width, so the
            // address can't be worked out from the width alone.
            uint8_t* pixel = pixels + qsizetype(y) * stride + qsizetype(x) * 3;
            pixel[0] = 0x40;
            pixel[1] = 0x80;
            pixel[2] = 0xC0;
        }
    }
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    QByteArray bytes;
    heif_writer writer{1, keepWritten};
    heif_context_write(context, &writer, &bytes);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    // The picture's size as its header gives it (its "ispe" property): width and height after
    // the box's version and flags.
    const qsizetype at = bytes.indexOf("ispe");
    // From the "ispe" name, four bytes of name and four of version and flags lead to the width at
    // +8 and the height at +12. Eight bytes replace eight, so the box sizes and offsets elsewhere
    // in the file still hold. The coded picture isn't touched.
    if (at >= 0 && at + 16 <= bytes.size())
        bytes.replace(at + 8, 8,
                      bigEndian32(quint32(declared.width())) + bigEndian32(quint32(declared.height())));
    return bytes;
}

// The bytes of the file the last of `commands` (the ffmpeg command's arguments) makes, each writing
// the file named "{out}" in its arguments and reading the one the command before it wrote as
// "{in}"; empty when one failed.
QByteArray madeByFfmpeg(const std::vector<QStringList>& commands) {
    // Deleted with all it holds when the function returns, so the result is read into memory
    // first.
    QTemporaryDir folder;
    QString in;
    QString out;
    for (const QStringList& arguments : commands) {
        in = out;
        // The command's index in the list names its file, made-0.mov and then made-1.mov, so a
        // command never writes over the file it reads. For the first command `in` is still empty.
        out = folder.filePath(QStringLiteral("made-%1.mov").arg(&arguments - commands.data()));
        QStringList filled{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                           QStringLiteral("error"), QStringLiteral("-y")};
        for (const QString& argument : arguments)
            filled << (argument == QLatin1String("{out}")  ? out
                       : argument == QLatin1String("{in}") ? in
                                                           : argument);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), filled);
        // Waits without a time limit. An ffmpeg that can't be started also ends up here, as the
        // wait then returns false.
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit ||
            ffmpeg.exitCode() != 0)
            return {};
    }
    QFile made(out);
    return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

} // namespace

// The first command encodes a single frame; the second loops that file three more times and copies
// the packets, giving four frames for the cost of one. The lock is held throughout, so a second
// thread waits instead of encoding too. A failure leaves `made` empty, and the next call tries
// again.
QByteArray proresOfHugeFrames() {
    static QMutex mutex;
    static QByteArray made;
    QMutexLocker lock(&mutex);
    if (made.isEmpty())
        made = madeByFfmpeg(
            {{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("color=s=8192x8192:r=1:d=1"), QStringLiteral("-frames:v"), QStringLiteral("1"),
              QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-profile:v"),
              QStringLiteral("4444xq"), QStringLiteral("-pix_fmt"), QStringLiteral("yuva444p10le"),
              QStringLiteral("-f"), QStringLiteral("mov"), QStringLiteral("{out}")},
             {QStringLiteral("-stream_loop"), QStringLiteral("3"), QStringLiteral("-i"),
              QStringLiteral("{in}"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
              QStringLiteral("mov"), QStringLiteral("{out}")}});
    return made;
}

// A single command, so "{in}" has no use here. The result isn't kept: each call runs ffmpeg again.
QByteArray smallVideo() {
    return madeByFfmpeg(
        {{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc=s=320x240:r=25:d=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
          QStringLiteral("-i"), QStringLiteral("sine=d=1"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
          QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
          QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"),
          QStringLiteral("mov"), QStringLiteral("{out}")}});
}

// Encoding 67 million pixels is slow, so it is done once and kept for the life of the process; the
// lock makes other threads wait for it.
QByteArray heicHidingALargePicture() {
    static QMutex mutex;
    static QByteArray made;
    QMutexLocker lock(&mutex);
    if (made.isEmpty())
        made = heicOf(QSize(8192, 8192), QSize(64, 64));
    return made;
}

// Both sizes are the same, so the header goes on telling the truth.
QByteArray smallHeic() {
    return heicOf(QSize(64, 48), QSize(64, 48));
}

// Four rows of 1 + 60,000 bytes make 240,004 before deflating, while the size in the picture's
// header calls for 20,000 such rows, about 1.2 GB.
QByteArray mngHidingAHugePicture() {
    return mngOf(16, 20000, 4);
}

QByteArray smallMng() {
    return mngOf(16, 16, 16);
}

// Kept by size, so each size is deflated once. The page lists both streams as its contents, and
// they share the same bytes: 300 MiB asked for means 600 MiB to inflate.
QByteArray pdfInflatingTo(qint64 inflatedBytes) {
    static QMutex mutex;
    static QMap<qint64, QByteArray> made;
    QMutexLocker lock(&mutex);
    if (!made.contains(inflatedBytes)) {
        const QByteArray content = deflated(inflatedBytes);
        made.insert(
            inflatedBytes,
            pdfOf({catalogue, pages,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>",
                   stream("/Filter /FlateDecode", content), stream("/Filter /FlateDecode", content)}));
    }
    return made.value(inflatedBytes);
}

// The shading calls the function with x and y on its stack. Each "dup mul" squares the top value
// and leaves the depth as it was, so any number of them fits in the interpreter's stack. With one:
// x y, x y y, x y², then "pop" leaves x, and 0.5 0.5 bring it to the three values that /Range and
// the RGB colour space ask for.
QByteArray slowPdf(int operations) {
    QByteArray function = "{ ";
    for (int i = 0; i < operations; ++i)
        function += "dup mul ";
    function += "pop 0.5 0.5 }";
    // Numbered by position: the page is 3, its content 4, the shading 5 and the function 6. The
    // matrix stretches the unit square of the domain over the whole page of 612 × 792, so the
    // function is needed all over it.
    return pdfOf({catalogue, pages,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Shading << /S 5 0 R >> >> >>",
                  stream("", "/S sh"),
                  "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] "
                  "/Function 6 0 R >>",
                  stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", function)});
}

// The bar starts at 700 and is 92 high, which reaches the page's top edge at 792, as PDF measures
// upwards from the bottom.
QByteArray smallPdf() {
    return pdfOf({catalogue, pages, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                  stream("", "0 0 0 rg 0 700 612 92 re f")});
}

QByteArray jpegWithEmptySegments(int count, bool betweenScans) {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The temporary painter ends with this statement, so the drawing is finished before the
    // picture is encoded.
    QPainter(&picture).fillRect(0, 0, 320, 120, Qt::red);
    QByteArray bytes = jpegOf(picture, betweenScans);
    QByteArray segments;
    segments.reserve(qsizetype(count) * 4);
    // A comment marker and a length of 2, which counts the two length bytes themselves, so nothing
    // follows. 100,000 of them add 400,000 bytes.
    for (int i = 0; i < count; ++i)
        segments.append("\xFF\xFE\x00\x02", 4);
    qsizetype at = 2; // after the start marker
    if (betweenScans) {
        // A 0xFF inside coded data is followed by a stuffed zero or a restart number, so this pair
        // isn't found there. The second search starts past the first marker, or it would find the
        // same one.
        const qsizetype firstScan = bytes.indexOf("\xFF\xDA");
        at = bytes.indexOf("\xFF\xDA", firstScan + 2);
    }
    bytes.insert(at, segments);
    return bytes;
}

QByteArray jpegWithRepeatedScan(int count) {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes = jpegOf(picture, true);
    // The second scan (the first of luma's higher frequencies) with its coded data, which runs up
    // to the next marker: an 0xFF followed by neither a stuffed zero nor a restart number.
    const qsizetype scan = bytes.indexOf("\xFF\xDA", bytes.indexOf("\xFF\xDA") + 2);
    qsizetype end = scan + 2;
    while (end + 1 < bytes.size()) {
        const quint8 next = quint8(bytes[end + 1]);
        if (quint8(bytes[end]) == 0xFF && next != 0 && !(next >= 0xD0 && next <= 0xD7))
            break;
        ++end;
    }
    // Taken from the scan's marker up to the next one, so each copy is a whole scan with its own
    // header. They go in right after the original, which makes `count` + 1 in a row.
    const QByteArray repeated = bytes.mid(scan, end - scan);
    QByteArray more;
    more.reserve(repeated.size() * count);
    for (int i = 0; i < count; ++i)
        more += repeated;
    bytes.insert(end, more);
    return bytes;
}

std::vector<Sample> samples() {
    // A progressive frame of 12,000 × 12,000, whose coefficients alone take 432 MiB, in a file of
    // a few dozen bytes.
    QByteArray oversized("\xFF\xD8\xFF\xC2\x00\x11\x08", 7);
    // Lengths are given because the bytes contain zeros, at which a plain C string would end.
    // 0x2EE0 is 12,000, once for each side.
    oversized += QByteArray("\x2E\xE0\x2E\xE0\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 14);
    oversized += QByteArray("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 14);
    // Filler for coded data: with no 0xFF in it, the end marker is the next one a decoder meets.
    oversized += QByteArray(64, '\x55') + QByteArray("\xFF\xD9", 2);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "tiff").write(picture);
    // The columns are name, bytes, `shown` and `inDecoderProcess`. The same builder serves both
    // outcomes for a JPEG: 1,000 empty segments are shown, 100,000 are not.
    return {
        {QStringLiteral("mng-hiding-a-huge-picture.mng"), mngHidingAHugePicture(), false, true},
        {QStringLiteral("animation.mng"), smallMng(), true, true},
        {QStringLiteral("inflating-content.pdf"), pdfInflatingTo(qint64(300) << 20), false, true},
        {QStringLiteral("page.pdf"), smallPdf(), true, true},
        {QStringLiteral("segments-100k.jpg"), jpegWithEmptySegments(100000), false, false},
        {QStringLiteral("segments-between-scans.jpg"), jpegWithEmptySegments(100000, true), false, false},
        {QStringLiteral("segments-1000.jpg"), jpegWithEmptySegments(1000), true, false},
        {QStringLiteral("oversized-progressive.jpg"), oversized, false, false},
        {QStringLiteral("scans-2000.jpg"), jpegWithRepeatedScan(2000), false, false},
        {QStringLiteral("heic-hiding-a-large-picture.heic"), heicHidingALargePicture(), false, true},
        {QStringLiteral("photo.heic"), smallHeic(), true, true},
        {QStringLiteral("scan.tiff"), tiff, true, true},
    };
}

// If ffmpeg fails, the entry is still listed, with its bytes empty.
std::vector<Sample> videos() {
    return {
        {QStringLiteral("prores-of-huge-frames.mov"), proresOfHugeFrames(), false, true},
        {QStringLiteral("clip.mov"), smallVideo(), true, true},
    };
}

} // namespace HostileMedia
