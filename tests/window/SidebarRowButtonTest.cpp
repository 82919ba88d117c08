#include "window/SidebarRowButton.h"
#include "WidgetTestHelpers.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// How many pixels of `image` are this colour, give or take the text's anti-aliasing.
int pixelsNear(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (std::abs(seen.red() - color.red()) < 12 && std::abs(seen.green() - color.green()) < 12 &&
                std::abs(seen.blue() - color.blue()) < 12)
                ++count;
        }
    }
    return count;
}

// A row's title, badge and glyph are drawn in the colours its style gives, whether the row is
// styled once or styled again, and whether its window is enabled or not.
TEST(SidebarRowButtonTest, DrawsItsPartsInTheColoursItsStyleGives) {
    const QColor purple(0x9d, 0x4e, 0xdd);
    const QColor green(0x20, 0xa0, 0x40);
    const QColor orange(0xff, 0x90, 0x00);
    struct Case {
        const char* name;
        bool disabledWindow;
        bool styledTwice;
    };
    for (const Case& c : {Case{"enabled", false, false}, Case{"styled again", false, true},
                          Case{"disabled window", true, false}}) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setEnabled(!c.disabledWindow);
        auto* row = new SidebarRowButton(QStringLiteral("WWWWWWWW"), &window);
        row->setBadgeCount(88888);
        row->setLeadingText(QStringLiteral("MM"), green);
        SidebarRowButton::Style style;
        style.titleColor = c.styledTwice ? orange : purple;
        style.badgeText = Qt::white;
        style.badgeBackground = orange;
        row->setRowStyle(style);
        if (c.styledTwice) {
            style.titleColor = purple;
            row->setRowStyle(style);
        }
        window.resize(320, 44);
        row->resize(320, 44);
        window.show();
        WidgetTestHelpers::settle();
        const QImage look = row->grab().toImage();
        EXPECT_GT(pixelsNear(look, purple), 20) << "title";
        EXPECT_GT(pixelsNear(look, green), 10) << "glyph";
        EXPECT_GT(pixelsNear(look, orange), 100) << "badge";
        EXPECT_EQ(pixelsNear(look, QColor(Qt::black)), 0) << "nothing is drawn in the default colour";
    }
}

} // namespace
