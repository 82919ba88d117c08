// No picture's decode takes more than the decode limit, the decoder's own memory included,
// whatever its file says: what a decode needs is told from the header, before anything is
// allocated, and a picture that would need more is not decoded (it "can't be shown").
#include "MediaFixtures.h"

#include "store/MediaImageReader.h"
#include "store/Thumbnails.h"
#include "support/DecodeAccounts.h"
#include "support/HostileMedia.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

using MediaImageReader::decodeBytes;
using MediaImageReader::decodeLimitBytes;

namespace {

void appendBigEndian16(QByteArray& bytes, int value) {
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

void appendLittleEndian16(QByteArray& bytes, int value) {
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
}

// The start of a JPEG: an application segment, a frame header (`marker`: 0xC0 sequential, 0xC2
// progressive) of width × height with three components (luma sampled 2 × 2, chroma 1 × 1), and the
// header of a first scan that holds `scanComponents` of them.
QByteArray jpegHead(quint8 marker, int width, int height, int scanComponents = 3) {
    QByteArray bytes("\xFF\xD8", 2);
    bytes.append("\xFF\xE0", 2); // an application segment of 16 bytes, skipped by its length
    appendBigEndian16(bytes, 16);
    bytes.append(QByteArray(14, 'x'));
    bytes.append(char(0xFF)).append(char(marker));
    appendBigEndian16(bytes, 8 + 3 * 3);
    bytes.append(char(8));
    appendBigEndian16(bytes, height);
    appendBigEndian16(bytes, width);
    bytes.append(char(3));
    for (const char sampling : {char(0x22), char(0x11), char(0x11)})
        bytes.append(char(1)).append(sampling).append(char(0));
    bytes.append("\xFF\xDA", 2);
    appendBigEndian16(bytes, 6 + 2 * scanComponents);
    bytes.append(char(scanComponents));
    for (int c = 0; c < scanComponents; ++c)
        bytes.append(char(c + 1)).append(char(0));
    bytes.append(QByteArray("\x00\x3F\x00", 3));
    return bytes;
}

// A GIF of a few dozen bytes: a header giving a canvas of `canvas`, and one frame of 1 × 1 pixel
// at `frame` (whose extent a zero canvas takes).
QByteArray tinyGif(QSize canvas, QPoint frame = {}) {
    QByteArray bytes("GIF89a");
    appendLittleEndian16(bytes, canvas.width());
    appendLittleEndian16(bytes, canvas.height());
    bytes.append(QByteArray("\x80\x00\x00", 3));                     // a global colour table of two colours
    bytes.append(QByteArray("\xFF\xFF\xFF\x00\x00\x00", 6));         //
    bytes.append(QByteArray("\x21\xF9\x04\x01\x00\x00\x00\x00", 8)); // a graphic control extension
    bytes.append(char(0x2C));
    appendLittleEndian16(bytes, frame.x());
    appendLittleEndian16(bytes, frame.y());
    appendLittleEndian16(bytes, 1);
    appendLittleEndian16(bytes, 1);
    bytes.append(char(0));
    bytes.append(QByteArray("\x02\x02\x44\x01\x00", 5)); // the one pixel, compressed
    bytes.append(char(0x3B));
    return bytes;
}

constexpr qint64 MiB = 1024 * 1024;

} // namespace

TEST(DecodeLimit, AJpegNeedsItsWholeCoefficientsWhenItsScansDoNotComeTogether) {
    struct Case {
        const char* what;
        QByteArray head;
        QSize target;
        bool within;
    };
    const QSize huge(12000, 12000);
    const Case cases[] = {
        // 1500 × 1500 luma blocks and 750 × 750 of each chroma, 128 bytes a block: 432 MiB.
        {"progressive, huge, as a thumbnail",
         jpegHead(0xC2, huge.width(), huge.height()),
         {1200, 1200},
         false},
        {"sequential, huge, as a thumbnail", jpegHead(0xC0, huge.width(), huge.height()), {1200, 1200}, true},
        {"sequential, huge, a scan per component",
         jpegHead(0xC0, huge.width(), huge.height(), 1),
         {1200, 1200},
         false},
        {"sequential, huge, whole", jpegHead(0xC0, huge.width(), huge.height()), {}, false},
        {"progressive, a camera's photo, whole", jpegHead(0xC2, 4032, 3024), {}, true},
        {"progressive, 48 megapixels, as a thumbnail", jpegHead(0xC2, 8064, 6048), {1200, 900}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<qint64> needs = decodeBytes(c.head, "jpeg", QSize(), c.target);
        ASSERT_TRUE(needs);
        EXPECT_EQ(*needs <= decodeLimitBytes, c.within) << *needs / MiB << " MiB";
    }
    // The coefficients alone of the huge progressive file, whatever size it is decoded at.
    EXPECT_GE(*decodeBytes(jpegHead(0xC2, 12000, 12000), "jpeg", QSize(), QSize(56, 56)), 432'000'000);
    // A header cut off before its frame says nothing, and is not decoded.
    EXPECT_FALSE(decodeBytes(jpegHead(0xC2, 4032, 3024).left(24), "jpeg", QSize(), QSize(100, 100)));
}

TEST(DecodeLimit, AGifNeedsItsCanvasHoweverSmallItsFile) {
    const QByteArray wide = tinyGif(QSize(8000, 8000));
    EXPECT_LT(wide.size(), 100);
    // The canvas, and as much again for what a frame hands back when it ends.
    EXPECT_GE(*decodeBytes(wide, "gif", QSize(8000, 8000), QSize(1200, 1200)), 2 * 8000 * 8000 * 4LL);
    // A canvas of zero is as large as the first frame reaches.
    EXPECT_GE(*decodeBytes(tinyGif(QSize(0, 0), QPoint(9000, 9000)), "gif", QSize(), QSize(100, 100)),
              2 * 9001 * 9001 * 4LL);
    EXPECT_LE(*decodeBytes(tinyGif(QSize(640, 480)), "gif", QSize(640, 480), QSize()), 4 * MiB);

    // Refused before its canvas is made: no picture, as for any file that cannot be shown.
    for (const QByteArray& refused : {wide, tinyGif(QSize(0, 0), QPoint(9000, 9000))}) {
        std::optional<QImage> image = QImage(1, 1, QImage::Format_RGB32);
        makeImageThumbnail(refused, [&](std::optional<QImage> made) { image = std::move(made); });
        EXPECT_FALSE(image);
    }
    const std::optional<QImage> small = MediaImageReader::readData(tinyGif(QSize(64, 48)), 1200);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(64, 48));
}

// The start of a PNG: its signature and header, of width × height, `depth` bits a sample and colour
// type `colourType` (0 grey, 2 colour, 4 grey with alpha, 6 colour with alpha).
QByteArray pngHead(int width, int height, int depth, int colourType) {
    QByteArray bytes("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
    for (const int side : {width, height}) {
        appendBigEndian16(bytes, side >> 16);
        appendBigEndian16(bytes, side & 0xFFFF);
    }
    bytes.append(char(depth)).append(char(colourType)).append(QByteArray(3, '\0'));
    return bytes + QByteArray(4, '\0'); // its CRC, which the cost does not read
}

// Qt decodes a PNG of 16-bit samples as it is, eight bytes a pixel, and scales the opaque colour
// ones straight from that; grey ones and those with alpha it converts first, into a copy as large
// again. A 16-bit PNG with alpha of 5600 × 5600 so takes over 500 MB when shown as a thumbnail.
TEST(DecodeLimit, A16BitPngNeedsTheCopyItIsScaledFromUnlessOpaqueColour) {
    const struct {
        const char* what;
        int depth;
        int colourType;
        QSize target;
        bool within;
    } cases[] = {
        {"16-bit colour with alpha, as a thumbnail", 16, 6, {1200, 1200}, false},
        {"16-bit grey, as a thumbnail", 16, 0, {1200, 1200}, false},
        {"16-bit grey with alpha, as a thumbnail", 16, 4, {1200, 1200}, false},
        {"16-bit opaque colour, as a thumbnail", 16, 2, {1200, 1200}, true},
        {"16-bit colour with alpha, whole", 16, 6, {}, true},
        {"8-bit colour with alpha, as a thumbnail", 8, 6, {1200, 1200}, true},
    };
    const QSize stored(5600, 5600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<qint64> needs = decodeBytes(
            pngHead(stored.width(), stored.height(), c.depth, c.colourType), "png", stored, c.target);
        ASSERT_TRUE(needs);
        EXPECT_EQ(*needs <= decodeLimitBytes, c.within) << *needs / MiB << " MiB";
    }
}

// Pictures as cameras and Qt itself write them still decode, progressive ones too.
TEST(DecodeLimit, EverydayPicturesStillDecode) {
    TempDataFolder folder;
    const QString path = folder.filePath(QStringLiteral("progressive.jpeg"));
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.peek(MediaImageReader::headerLength);
    const std::optional<qint64> needs = decodeBytes(head, "jpeg", QSize(1600, 1200), QSize(1200, 900));
    ASSERT_TRUE(needs);
    EXPECT_GT(*needs, qint64(1600) * 1200 * 2) << "the coefficients of a progressive file count";
    const std::optional<QImage> image = MediaImageReader::readFile(path, 1200);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1200, 900));
}

// Headers as cameras and editors write them: long metadata segments before the frame (past the
// bytes read ahead), padding between segments. Each is shown or refused as the decoder would
// take it: shown when Qt's own reader reads it, refused only when its frame is known and too large.
TEST(DecodeLimit, JpegLayoutsAreShownOrRefusedAsTheDecoderWould) {
    TempDataFolder folder;
    const QList<MediaFixtures::JpegLayout> layouts = MediaFixtures::jpegLayouts();
    ASSERT_EQ(layouts.size(), 7);
    for (const MediaFixtures::JpegLayout& layout : layouts) {
        SCOPED_TRACE(layout.name.toStdString());
        const QString path = folder.filePath(layout.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(layout.bytes);
        file.close();
        if (layout.shown) {
            QImageReader qtReader(path);
            EXPECT_FALSE(qtReader.read().isNull()) << "Qt's reader reads it";
        }
        const std::optional<QImage> fromFile = MediaImageReader::readFile(path, 1200);
        EXPECT_EQ(fromFile.has_value(), layout.shown);
        if (fromFile) {
            EXPECT_EQ(fromFile->size(), QSize(320, 240));
        }
        EXPECT_EQ(MediaImageReader::readData(layout.bytes, 1200).has_value(), layout.shown);

        // Read on past the bytes read ahead, and the device left where it was.
        QBuffer buffer;
        buffer.setData(layout.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        ASSERT_TRUE(buffer.seek(17));
        const QByteArray head = layout.bytes.left(MediaImageReader::headerLength);
        const std::optional<qint64> needs = decodeBytes(buffer, 0, head, "jpeg", QSize(), QSize(100, 75));
        ASSERT_TRUE(needs);
        EXPECT_EQ(*needs <= decodeLimitBytes, layout.shown);
        EXPECT_EQ(buffer.pos(), 17);
        if (layout.bytes.size() > MediaImageReader::headerLength + 1024) {
            EXPECT_FALSE(decodeBytes(head, "jpeg", QSize(), QSize(100, 75)))
                << "the frame lies past the head";
        }
    }
}

// Files that make their decoder take far more than their size suggests (a frame of 16 × 16 that
// holds a picture of 20,000²; content that inflates to 300 MB twice; a JPEG of 100,000 empty
// segments, which Qt's reader walks in time of their number squared; one of thousands of scans, each
// of which its decoder takes over the whole picture), beside ordinary files of the
// same formats: each is refused, or decoded with the memory it took within the decode limit, by
// the decoder's own account. What cannot be costed beforehand is decoded in the decoder process.
TEST(DecodeLimit, HostileFilesAreRefusedOrDecodedWithinTheLimitByTheirDecodersAccount) {
    TempDataFolder folder;
    DecodeAccounts accounts;
    for (const HostileMedia::Sample& sample : HostileMedia::samples()) {
        SCOPED_TRACE(sample.name.toStdString());
        const QString path = folder.filePath(sample.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sample.bytes);
        file.close();
        const bool isPdf = sample.name.endsWith(QLatin1String(".pdf"));
        for (const bool fromBytes : {false, true}) {
            if (fromBytes && isPdf)
                continue; // pages are drawn from files only
            SCOPED_TRACE(fromBytes ? "from bytes" : "from the file");
            accounts.clear();
            const std::optional<QImage> image = fromBytes ? MediaImageReader::readData(sample.bytes, 1200)
                                                          : MediaImageReader::readFile(path, 1200);
            EXPECT_EQ(image.has_value(), sample.shown);
            const QList<MediaImageReader::DecodeAccount> told = accounts.all();
            ASSERT_EQ(told.size(), 1);
            const MediaImageReader::DecodeAccount& account = told.front();
            EXPECT_EQ(account.source, fromBytes ? QString() : path);
            EXPECT_EQ(account.decoded, sample.shown);
            EXPECT_EQ(account.inDecoderProcess, sample.inDecoderProcess);
            if (account.decoded) {
                ASSERT_TRUE(account.bytes);
                EXPECT_LE(*account.bytes, decodeLimitBytes);
            }
            // What is decoded here is costed before it is read; what is not is refused.
            if (!sample.inDecoderProcess) {
                EXPECT_EQ(account.refused, !sample.shown);
            }
        }
    }
}
