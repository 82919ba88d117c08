/*
 * Drives the picker through its phases (entering, choosing, revealing, revealed, leaving) on a
 * clock the tests move by hand. The fixture builds the picker with two callbacks, one that counts
 * closings and one that records the topics handed over and answers with `accepts`. Tests open a
 * picker, move time on with pass(), send real clicks and keys, and read the phase and the
 * callbacks' records. Steps are checked just before and just after they fall due, while hover and
 * button animations are polled with waitUntil(). The time scale is set on the class, not on a
 * picker, so it has to be put back after each test.
 */
#include "insights/FortunixView.h"
#include "insights/CategoryButton.h"
#include "platform/DelayTimer.h"
#include "window/WidgetTestHelpers.h"

#include <QTest>

#include <functional>
#include <optional>

namespace {

// The picker's steps wait on test time; its animations run at a tenth of their real pace.
class FortunixViewTest : public ::testing::Test {
protected:
    static constexpr qreal scale = 0.1;

    void SetUp() override { FortunixView::setTimeScale(scale); }
    // The picker goes while its scale still holds; the scale then returns to 1 for whatever test
    // runs next in the process.
    void TearDown() override {
        view.reset();
        FortunixView::setTimeScale(1);
    }
    // A second call replaces the picker: the new one is built before the old one is destroyed, and
    // references from earlier calls dangle from then on. The callbacks write into the fixture, so
    // their records outlive the picker.
    FortunixView& open() {
        view = std::make_unique<FortunixView>([this] { ++closed; },
                                              [this](const QString& topic) {
                                                  created.append(topic);
                                                  return accepts;
                                              });
        view->resize(1440, 900);
        view->show();
        return *view;
    }
    // Moves the picker's time on by what would be `milliseconds` at its real pace.
    void pass(int milliseconds) { timers.advance(int(milliseconds * scale)); }
    // The entrance's steps run to their end: the category cards are on screen.
    void waitForCards() {
        pass(1500);
        ASSERT_EQ(view->phase(), FortunixView::Phase::choosing);
    }
    // Clicks the middle of the drawn card rather than of the widget, and takes effect at once,
    // with no time passing.
    void chooseFirstCard() {
        CategoryButton* card = view->categoryButtons().front();
        QTest::mouseClick(card, Qt::LeftButton, {}, card->cardRect().center().toPoint());
    }

    // Declared ahead of `view`, so it is destroyed after it and a picker never outlives its clock.
    ManualTimers timers;
    std::unique_ptr<FortunixView> view;
    int closed = 0;
    // Every topic handed over, refused ones included, since it is recorded before the answer is
    // given.
    QStringList created;
    bool accepts = true; // what the window answers: whether the entry was made
};

} // namespace

namespace {

// Notes, the moment a widget is shown, what `probe` says then.
class ShowProbe : public QObject {
public:
    ShowProbe(QWidget* widget, std::function<bool()> probe) : m_probe(std::move(probe)) {
        widget->installEventFilter(this);
    }
    // Empty until the first show; later shows leave the first answer standing.
    std::optional<bool> valueWhenShown;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && !valueWhenShown)
            valueWhenShown = m_probe();
        // False lets the event go on to the widget, which shows as it would without the probe.
        return false;
    }

private:
    std::function<bool()> m_probe;
};

} // namespace

TEST_F(FortunixViewTest, EntranceBringsTheCharacterThenTheTitleThenTheCards) {
    FortunixView& picker = open();
    EXPECT_EQ(picker.phase(), FortunixView::Phase::entering);
    EXPECT_EQ(picker.fortunixOffset(), 0);
    EXPECT_EQ(picker.fortunixOpacity(), 1);
    EXPECT_FALSE(picker.showTitle());
    EXPECT_FALSE(picker.showButtons());
    for (CategoryButton* card : picker.categoryButtons())
        EXPECT_FALSE(card->isVisible());
    // The title comes after a second, the cards half a second later.
    ShowProbe firstCard(picker.categoryButtons().front(), [&] { return picker.showTitle(); });
    // Stops one test millisecond short of the title: 99 of 100. The next call moves the last one.
    pass(990);
    EXPECT_FALSE(picker.showTitle());
    pass(10);
    EXPECT_TRUE(picker.showTitle());
    EXPECT_FALSE(picker.showButtons());
    pass(490);
    EXPECT_FALSE(picker.showButtons());
    waitForCards();
    ASSERT_TRUE(firstCard.valueWhenShown.has_value());
    EXPECT_TRUE(*firstCard.valueWhenShown) << "the title is up before the first card shows";
    QStringList shown;
    for (CategoryButton* card : picker.categoryButtons()) {
        EXPECT_TRUE(card->isVisible());
        shown << card->category().rawValue();
    }
    QStringList expected;
    for (PromptCategory category : PromptCategory::allCases())
        expected << category.rawValue();
    // Compared as lists, so the cards must also come in the order of allCases().
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(picker.closeButton()->isVisible());
}

TEST_F(FortunixViewTest, EscapeLeavesInEveryPhaseAndClosesOnceAfterTheExit) {
    const QList<FortunixView::Phase> phases{FortunixView::Phase::entering, FortunixView::Phase::choosing,
                                            FortunixView::Phase::revealing, FortunixView::Phase::revealed};
    for (FortunixView::Phase phase : phases) {
        // The count belongs to the fixture and would otherwise carry over from the phase before;
        // open() below replaces that phase's picker.
        closed = 0;
        FortunixView& picker = open();
        if (phase != FortunixView::Phase::entering) {
            waitForCards();
            if (phase != FortunixView::Phase::choosing)
                chooseFirstCard();
            if (phase == FortunixView::Phase::revealed) {
                pass(500);
                ASSERT_TRUE(picker.displayedFortune().has_value());
            }
        }
        ASSERT_EQ(picker.phase(), phase);
        QTest::keyClick(&picker, Qt::Key_Escape);
        EXPECT_EQ(picker.phase(), FortunixView::Phase::leaving) << int(phase);
        // No time has passed since the key, so these already read the values the exit ends on.
        EXPECT_EQ(picker.fortunixOffset(), 800);
        EXPECT_EQ(picker.fortunixOpacity(), 0);
        EXPECT_FALSE(picker.displayedFortune());
        EXPECT_EQ(picker.rayRotation(), 0);
        pass(490);
        EXPECT_EQ(closed, 0) << "the exit runs first";
        pass(10);
        ASSERT_EQ(closed, 1);
        // A second Escape must not set off another exit, and no step left over from the
        // interrupted phase may close the picker again.
        QTest::keyClick(&picker, Qt::Key_Escape);
        pass(30000); // past every step still pending
        EXPECT_EQ(closed, 1) << int(phase);
        EXPECT_TRUE(created.isEmpty());
    }
}

TEST_F(FortunixViewTest, ACardRevealsOneOfItsPromptsAndWriteAboutThisHandsItOverOnce) {
    FortunixView& picker = open();
    waitForCards();
    chooseFirstCard();
    EXPECT_EQ(picker.phase(), FortunixView::Phase::revealing);
    EXPECT_FALSE(picker.showButtons());
    EXPECT_FALSE(picker.showTitle());
    pass(490);
    EXPECT_FALSE(picker.displayedFortune().has_value());
    pass(10);
    ASSERT_TRUE(picker.displayedFortune().has_value());
    const QString topic = *picker.displayedFortune();
    const PromptCategory category = picker.categoryButtons().front()->category();
    // The prompt may be any from the chosen category, so the test looks for it in that category's
    // list instead of expecting a fixed text.
    EXPECT_TRUE(PromptCategory::prompts().value(category).contains(topic)) << topic.toStdString();
    EXPECT_EQ(picker.rayRotation(), 360);

    ASSERT_TRUE(
        waitUntil([&] { return picker.writeButton()->isVisible() && picker.writeButton()->isEnabled(); }));
    const QRectF card = picker.topicCardRect();
    // The card keeps 60 points free on either side: at a width of 1440 it has to lie between 60
    // and 1380.
    EXPECT_GE(card.left(), 60);
    EXPECT_LE(card.right(), picker.width() - 60);
    // An entry the window could not make leaves the same topic on offer.
    accepts = false;
    QTest::mouseClick(picker.writeButton(), Qt::LeftButton);
    EXPECT_EQ(created, QStringList{topic});
    EXPECT_EQ(picker.displayedFortune(), topic);
    EXPECT_TRUE(picker.writeButton()->isEnabled());
    accepts = true;
    QTest::mouseClick(picker.writeButton(), Qt::LeftButton);
    // The click after the accepted one must add nothing. Three clicks thus leave two records, one
    // refused and one accepted.
    QTest::mouseClick(picker.writeButton(), Qt::LeftButton);
    EXPECT_EQ(created, (QStringList{topic, topic}));
    pass(30000);
    // Handing a topic over does not close the picker by itself; the closing callback stays
    // uncalled however long the test waits.
    EXPECT_EQ(closed, 0);
}

TEST_F(FortunixViewTest, TheCloseButtonLeavesLikeEscape) {
    FortunixView& picker = open();
    // Pressed while the entrance still runs, so the button has to work before the cards are there.
    QTest::mouseClick(picker.closeButton(), Qt::LeftButton);
    EXPECT_EQ(picker.phase(), FortunixView::Phase::leaving);
    pass(500);
    EXPECT_EQ(closed, 1);
}

TEST_F(FortunixViewTest, PlacesFollowTheWindowSize) {
    FortunixView& picker = open();
    waitForCards();
    for (const QSize size : {QSize(1440, 900), QSize(1000, 700)}) {
        picker.resize(size);
        EXPECT_EQ(picker.titleCentre(), QPointF(0.5 * size.width(), 0.12 * size.height()));
        // Card centres as fractions of the window, in the order of categoryButtons(). The first
        // lies at (374.4, 315) in 1440 x 900 and at (260, 245) in 1000 x 700.
        const QList<QPointF> centres{{0.26, 0.35}, {0.20, 0.65}, {0.74, 0.35}, {0.80, 0.65}};
        for (qsizetype i = 0; i < centres.size(); ++i) {
            const QPointF centre = QRectF(picker.categoryButtons().at(i)->geometry()).center();
            // Widget geometry is in whole pixels, so a card can miss its exact centre by a
            // rounding; 1.5 allows for that.
            EXPECT_NEAR(centre.x(), centres.at(i).x() * size.width(), 1.5);
            EXPECT_NEAR(centre.y(), centres.at(i).y() * size.height(), 1.5);
        }
    }
}

TEST_F(FortunixViewTest, HoveringACardLiftsItAndLeavingLetsItDown) {
    FortunixView& picker = open();
    waitForCards();
    CategoryButton* card = picker.categoryButtons().at(1);
    QTest::mouseMove(card, card->cardRect().center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return card->isHovering(); }));
    EXPECT_TRUE(waitUntil([&] { return card->hoverAmount() == 1.0; })) << "the lift settles at the top";
    // Sent directly, so the test does not depend on where the pointer goes. Hovering ends at once,
    // while the lift takes time to sink.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->isHovering());
    EXPECT_TRUE(waitUntil([&] { return card->hoverAmount() == 0.0; }));
}

// The clock and the records live in the fixture and survive the picker, so a step that still fired
// after its end would show up in them.
TEST_F(FortunixViewTest, NothingFiresIntoAPickerThatIsGone) {
    FortunixView& picker = open();
    Q_UNUSED(picker);
    view.reset(); // entrance steps still pending
    pass(30000);
    open();
    waitForCards();
    chooseFirstCard();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // Destroyed before the 500 milliseconds of the exit are over, hence no closing is counted.
    view.reset(); // reveal and close steps pending
    pass(30000);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(created.isEmpty());
}
