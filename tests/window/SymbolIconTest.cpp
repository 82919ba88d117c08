/*
 * Checks symbol drawing by rendering to images and reading pixels back, so a missing resource, an
 * empty drawing or a wrong tint shows up as a failed expectation. Names come from the symbol table
 * itself, plus a fixed list that must stay available. The tests share no state and can run in any
 * order.
 */
#include "platform/SymbolIcon.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

TEST(SymbolIcon, EveryKnownNameDrawsAndUnknownNamesDrawNothing) {
    const QStringList names = SymbolIcon::knownNames();
    // Without this floor an empty list would skip the loop below and pass unnoticed.
    EXPECT_GT(names.size(), 100);
    for (const QString& name : names) {
        EXPECT_TRUE(QFile::exists(SymbolIcon::resourcePath(name))) << name.toStdString();
        const QImage image = SymbolIcon::pixmap(name, 24, Qt::red, 1.0).toImage();
        bool inked = false;
        // One pixel with any alpha is enough, so both loops stop at the first.
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(inked) << name.toStdString();
    }
    EXPECT_FALSE(SymbolIcon::has(QStringLiteral("no.such.symbol")));
    const QImage blank = SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red, 1.0).toImage();
    EXPECT_EQ(qAlpha(blank.pixel(8, 8)), 0);
    // The journal symbols offered by the statistics page are all there.
    for (const char* name :
         {"book.closed.fill", "pawprint.fill", "bird.fill", "heart.fill", "star.fill", "sparkles", "globe",
          "camera.fill", "pencil.and.scribble", "map.fill", "sun.haze.fill", "moon.stars.fill", "leaf.fill",
          "bicycle", "figure.walk", "cloud.sun.fill"})
        EXPECT_TRUE(SymbolIcon::has(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(SymbolIcon::applicationIcon().isNull());
}

// The application icon is drawn in its own colours, at each size asked for.
TEST(SymbolIcon, ApplicationIconDrawsInItsColoursAtEachSize) {
    const QIcon icon = SymbolIcon::applicationIcon();
    for (int side : {16, 64, 128}) {
        const QImage image = icon.pixmap(side, side).toImage();
        // QIcon may hand back a smaller pixmap than asked for, so the size is checked before the
        // pixels are counted.
        EXPECT_EQ(image.size(), QSize(side, side));
        QSet<QRgb> colours;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Half-transparent edge pixels are left out, as their blended shades would inflate
                // the colour count.
                if (qAlpha(image.pixel(x, y)) == 255) {
                    ++inked;
                    colours.insert(image.pixel(x, y));
                }
            }
        }
        // At side 16 this asks for more than 64 opaque pixels.
        EXPECT_GT(inked, side * side / 4) << side;
        EXPECT_GT(colours.size(), 2) << side;
    }
}

TEST(SymbolIcon, TintsInTheGivenColour) {
    const QImage image = SymbolIcon::pixmap(QStringLiteral("circle"), 32, QColor(0, 128, 255), 1.0).toImage();
    // The ring's left edge, half-way down.
    QColor ink;
    // Walks row 16 from the left and keeps the first fully opaque pixel; softened edge pixels may
    // not carry the exact tint.
    for (int x = 0; x < 16 && !ink.isValid(); ++x)
        if (qAlpha(image.pixel(x, 16)) == 255)
            ink = QColor::fromRgba(image.pixel(x, 16));
    ASSERT_TRUE(ink.isValid());
    EXPECT_EQ(ink.rgb(), QColor(0, 128, 255).rgb());
}
