#include "platform/Popover.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

struct TranslucencyOverride {
    explicit TranslucencyOverride(bool available) { Popover::setTranslucencyOverride(available); }
    ~TranslucencyOverride() { Popover::setTranslucencyOverride(std::nullopt); }
};

} // namespace

// Where the screen composes windows the panel's corners are see-through; where it does not (X
// without a compositing manager, where they would show black) the panel is cut to its outline.
TEST(Popover, IsCutToItsOutlineWhereTheScreenHasNoAlpha) {
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        TranslucencyOverride translucency(available);
        auto* popover = new Popover(new QLabel(QStringLiteral("Some content here")), Qt::BottomEdge);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        popover->popUp(&anchor);
        QApplication::processEvents();
        EXPECT_EQ(popover->isTranslucent(), available);
        EXPECT_EQ(popover->testAttribute(Qt::WA_TranslucentBackground), available);
        if (available) {
            EXPECT_TRUE(popover->mask().isEmpty());
        } else {
            const QRegion mask = popover->mask();
            ASSERT_FALSE(mask.isEmpty());
            EXPECT_FALSE(mask.contains(QPoint(0, 0)));
            EXPECT_FALSE(mask.contains(QPoint(popover->width() - 1, popover->height() - 1)));
            EXPECT_FALSE(mask.contains(QPoint(3, 14))); // beside the arrow, above the body
            EXPECT_TRUE(mask.contains(popover->rect().center()));
            // The mask follows the panel when its content grows.
            popover->resize(popover->width() + 60, popover->height() + 40);
            QApplication::processEvents();
            EXPECT_TRUE(popover->mask().contains(QPoint(popover->width() - 20, popover->height() - 20)));
            EXPECT_FALSE(popover->mask().contains(QPoint(popover->width() - 1, popover->height() - 1)));
        }
        popover->close();
        QApplication::processEvents();
    }
}
