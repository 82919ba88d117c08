/*
 * Builds the mood review page and keeps it in step with one MoodReviewState, which it owns as a
 * child. The chevrons set the state's year, and the state's signals lead back to showStatistics,
 * which refills the header, and to showDetail, which fills or closes the day strip; the moods
 * themselves stay in the state. The strip lives in a slot whose size hint is animated, so the
 * page's layout makes and takes back the room for it. Opening an entry leads outwards, to the
 * window and the navigation state.
 */
#include "insights/MoodDotReviewView.h"

#include "insights/AsyncThumbnailView.h"
#include "insights/ExpandedMonthGridCard.h"
#include "insights/InsightsStyle.h"
#include "insights/MoodDistributionBar.h"
#include "insights/MoodReviewState.h"
#include "insights/StatPill.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/CountText.h"
#include "platform/DateStyle.h"
#include "platform/LocalCalendar.h"
#include "platform/Motion.h"
#include "platform/SymbolIcon.h"
#include "store/Journal.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/ColumnWidth.h"
#include "ui/EditorStyle.h"
#include "ui/MoodStyle.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

QLabel* plainLabel(const QFont& font, QWidget* parent, const QColor& color = QColor()) {
    return InsightsStyle::label(QString(), font, color, parent);
}

QFrame* moodDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain frame draws its line in the WindowText role, so the divider's faint colour has to go
    // there.
    palette.setColor(QPalette::WindowText, EditorStyle::withAlpha(EditorStyle::secondary(palette), 0.25));
    line->setPalette(palette);
    return line;
}

QToolButton* chevronButton(const QString& symbol, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol));
    const int size = int(EditorStyle::scaled(18));
    button->setIconSize(QSize(size, size));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A widget that paints its background in one palette role.
class Backdrop : public QWidget {
public:
    Backdrop(QPalette::ColorRole role, QWidget* parent) : QWidget(parent), m_role(role) {}

protected:
    // The colour is looked up at each paint, so a palette set after construction, as the day
    // strip's is, takes effect.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().color(m_role)); }

private:
    QPalette::ColorRole m_role;
};

// A label kept to one line: the text is cut with an ellipsis at the label's current width.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting. text() keeps the whole string and only the drawn copy is
    // cut, so a wider label shows more of it without the text being set again.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// Side of the badge's symbol before scaling; showDetail adds 16 to the scaled side for the disc
// around it.
constexpr int badgeSymbol = 24;

} // namespace

// The room of the day strip at the bottom of the page. The strip comes in from the bottom edge
// as the room opens, fading in; when it goes, it is hidden at once (nothing on it can be clicked
// any more) and a picture of it sinks and fades while the room closes.
class MoodDayStripSlot : public QWidget {
public:
    MoodDayStripSlot(QWidget* strip, QWidget* parent) : QWidget(parent), m_strip(strip) {
        setObjectName(QStringLiteral("moodDayStripSlot"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        strip->setParent(this);
        // The explicit hide() sets the strip's own hidden flag, which showStrip and the finished
        // handler read as the direction of the motion: hidden means closed or closing. isVisible()
        // would not do, as it also depends on whether the page is on screen.
        strip->hide();
        hide();
        // The strip moves with the day's selection, on the same spring.
        constexpr Motion::Spring spring = ExpandedMonthGridCard::selectionSpring;
        m_motion = new QVariantAnimation(this);
        m_motion->setDuration(spring.milliseconds);
        m_motion->setEasingCurve(Motion::springCurve<spring>());
        connect(m_motion, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setReveal(value.toReal()); });
        // Runs only when a motion reaches its end, not when showStrip stops it halfway. After
        // closing, the picture is dropped and the slot hidden, so the layout gives it no room.
        // After opening, the opacity effect is removed (which deletes it), and the strip paints
        // directly again.
        connect(m_motion, &QVariantAnimation::finished, this, [this] {
            setReveal(m_motion->endValue().toReal());
            if (m_strip->isHidden()) {
                m_picture = QPixmap();
                hide();
            } else {
                m_strip->setGraphicsEffect(nullptr);
            }
        });
    }

    void showStrip(bool shown) {
        // Only a change of direction starts a motion. Selecting another day while the strip is
        // open, or opening, leaves the motion as it is and just changes what the strip shows.
        if (shown == !m_strip->isHidden())
            return;
        if (shown) {
            // When the strip comes back before it has fully gone, its old picture must go, or it
            // would be painted behind the live strip.
            m_picture = QPixmap();
            auto* fade = new QGraphicsOpacityEffect(m_strip);
            // The fade begins at the present reveal, not at 0, so reopening halfway does not make
            // the strip blink.
            fade->setOpacity(std::clamp<qreal>(m_reveal, 0, 1));
            m_strip->setGraphicsEffect(fade);
            m_strip->show();
            show();
        } else {
            // The effect comes off before the picture is taken, so the picture is fully opaque and
            // paintEvent alone fades it. With the effect left on at a reveal of 0.5, the picture
            // would be drawn at about 0.25.
            m_strip->setGraphicsEffect(nullptr);
            if (isVisible())
                m_picture = m_strip->grab();
            m_strip->hide();
        }
        // Either way the motion sets out from where the room stands now: closing at a reveal of
        // 0.4 runs from 0.4 to 0, without a jump to 1 first.
        m_motion->stop();
        m_motion->setStartValue(m_reveal);
        m_motion->setEndValue(shown ? 1.0 : 0.0);
        m_motion->start();
    }

    bool isMoving() const { return m_motion->state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override {
        const QSize full = m_strip->sizeHint();
        // The vertical policy is Fixed, so this height is the room the layout gives: a strip 80
        // high at a reveal of 0.25 gets 20. The clamp keeps the room between nothing and the full
        // strip should the spring's curve pass its end.
        return QSize(full.width(), qRound(full.height() * std::clamp<qreal>(m_reveal, 0, 1)));
    }
    QSize minimumSizeHint() const override {
        return QSize(m_strip->minimumSizeHint().width(), sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeStrip(); }
    void paintEvent(QPaintEvent*) override {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.setOpacity(std::clamp<qreal>(m_reveal, 0, 1));
        // The picture is drawn at the slot's top left, where the strip itself was. The slot is the
        // last item of the page's column, so its top edge moves down as it shrinks and takes the
        // picture along.
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    void setReveal(qreal reveal) {
        m_reveal = reveal;
        // An effect is installed only while the strip opens; while it closes the cast gives null
        // and the picture takes its opacity in paintEvent.
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_strip->graphicsEffect()))
            fade->setOpacity(std::clamp<qreal>(reveal, 0, 1));
        // Makes the layout ask for sizeHint again; without it the room would keep its height while
        // the reveal changes.
        updateGeometry();
        update();
    }
    // The strip keeps its whole height and hangs from the top of the room: as the room opens
    // from the bottom edge, the strip rises with it.
    void placeStrip() { m_strip->setGeometry(0, 0, width(), m_strip->sizeHint().height()); }

    QWidget* m_strip;
    QVariantAnimation* m_motion;
    QPixmap m_picture;
    qreal m_reveal = 0;
};

// The state starts its first load in its own constructor, but the result arrives through the event
// loop, so the connections made further down cannot miss it. Until then the two calls at the end
// fill the page from the state's initial values.
MoodDotReviewView::MoodDotReviewView(MainWindowState* window, NavigationState* navState, QWidget* parent)
    : QWidget(parent), m_window(window), m_navState(navState),
      m_state(new MoodReviewState(window->modelContext().container().shared_from_this(), this)) {
    setObjectName(QStringLiteral("MoodDotReviewView"));
    ColumnWidth{720, 900, ColumnWidth::unbounded}.applyTo(this);
    setAutoFillBackground(true);
    QPalette page = palette();
    // The automatic fill paints the Window role, so the Base colour is put there. Child widgets
    // inherit the change, which is why the day strip sets a Window colour of its own.
    page.setColor(QPalette::Window, page.color(QPalette::Base));
    setPalette(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: year switcher, distribution bar, statistics.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 14, 24, 14);
    header->setSpacing(20);
    auto* switcher = new QHBoxLayout;
    switcher->setSpacing(12);
    m_previous = chevronButton(QStringLiteral("chevron.left"), QStringLiteral("previousYear"), this);
    m_next = chevronButton(QStringLiteral("chevron.right"), QStringLiteral("nextYear"), this);
    m_year = plainLabel(EditorStyle::font(26, QFont::Bold), this);
    m_year->setObjectName(QStringLiteral("moodReviewYear"));
    switcher->addWidget(m_previous);
    switcher->addWidget(m_year);
    switcher->addWidget(m_next);
    header->addLayout(switcher);
    m_bar = new MoodDistributionBar(m_state, this);
    header->addWidget(m_bar, 1, Qt::AlignVCenter);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(12);
    const QColor accent = EditorStyle::accent(palette());
    m_tracked = new StatPill(QStringLiteral("Tracked Days"), QStringLiteral("0"), QStringLiteral("calendar"),
                             accent, this);
    // The mood given here is a placeholder: showStatistics replaces it with the year's top mood,
    // or hides the pill when there is none.
    m_topMood = new StatPill(QStringLiteral("Top Mood"), QString(), MoodStyle::symbolName(Mood::epic),
                             MoodStyle::color(Mood::epic), this);
    m_streak = new StatPill(QStringLiteral("Current Streak"), QStringLiteral("0 days"),
                            QStringLiteral("flame.fill"), EditorStyle::orange(), this);
    pills->addWidget(m_tracked);
    pills->addWidget(m_topMood);
    pills->addWidget(m_streak);
    header->addLayout(pills);
    column->addLayout(header);
    // A read that failed is said, never shown as a year without moods.
    m_failure = plainLabel(EditorStyle::font(13, QFont::DemiBold), this, QColor(0xFF, 0x3B, 0x30));
    m_failure->setObjectName(QStringLiteral("moodReviewFailure"));
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(24, 0, 24, 10);
    m_failure->hide();
    column->addWidget(m_failure);
    column->addWidget(moodDivider(this));

    // Twelve month cards in three columns; only this part scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* grid = new QWidget(scroll);
    grid->setObjectName(QStringLiteral("moodMonthGrid"));
    auto* cards = new QGridLayout(grid);
    cards->setContentsMargins(24, 24, 24, 24);
    cards->setHorizontalSpacing(20);
    cards->setVerticalSpacing(24);
    const QLocale locale;
    for (int month = 1; month <= 12; ++month) {
        auto* card =
            new ExpandedMonthGridCard(m_state, month, locale.monthName(month, QLocale::ShortFormat), grid);
        m_cards.append(card);
        // Months fill the rows from left to right: month 5 goes to row 1, column 1. Cards are
        // appended in month order, which monthCard relies on for its index.
        cards->addWidget(card, (month - 1) / 3, (month - 1) % 3, Qt::AlignHCenter | Qt::AlignTop);
    }
    for (int c = 0; c < 3; ++c)
        cards->setColumnStretch(c, 1);
    // The cards take rows 0 to 3. The empty row 4 takes up spare height, so that a tall window
    // does not spread the cards apart.
    cards->setRowStretch(4, 1);
    scroll->setWidget(grid);
    column->addWidget(scroll, 1);

    // The selected day's strip.
    m_strip = new Backdrop(QPalette::Window, this);
    m_strip->setObjectName(QStringLiteral("moodDayStrip"));
    QPalette stripPalette = m_strip->palette();
    stripPalette.setColor(QPalette::Window, QWidget::palette().color(QPalette::Button));
    m_strip->setPalette(stripPalette);
    auto* stripColumn = new QVBoxLayout(m_strip);
    stripColumn->setContentsMargins(0, 0, 0, 0);
    stripColumn->setSpacing(0);
    stripColumn->addWidget(moodDivider(m_strip));
    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(24, 12, 24, 12);
    stripRow->setSpacing(16);
    m_thumbnail = new AsyncThumbnailView(m_strip);
    stripRow->addWidget(m_thumbnail);
    m_badge = new QLabel(m_strip);
    m_badge->setObjectName(QStringLiteral("moodBadge"));
    stripRow->addWidget(m_badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* line = new QHBoxLayout;
    const QColor secondary = EditorStyle::secondary(palette());
    m_detailDate = plainLabel(EditorStyle::caption(QFont::Bold), m_strip, secondary);
    m_detailJournal = plainLabel(EditorStyle::caption(), m_strip, accent);
    m_detailJournal->setObjectName(QStringLiteral("moodDayJournal"));
    auto* dot = plainLabel(EditorStyle::caption(), m_strip, EditorStyle::tertiary(palette()));
    dot->setText(QStringLiteral("•"));
    line->addWidget(m_detailDate);
    line->addWidget(dot);
    line->addWidget(m_detailJournal);
    line->addStretch(1);
    texts->addLayout(line);
    m_detailTitle = new OneLineLabel(m_strip);
    m_detailTitle->setTextFormat(Qt::PlainText);
    m_detailTitle->setFont(EditorStyle::font(15, QFont::Bold));
    m_detailTitle->setObjectName(QStringLiteral("moodDayTitle"));
    // With the width ignored, a long title cannot widen the page; the label takes what the row
    // leaves it and cuts the text to fit.
    m_detailTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_detailTitle);
    stripRow->addLayout(texts, 1);
    // The strip's one action, filled with the accent colour.
    m_openEntry = new QPushButton(SymbolIcon::icon(QStringLiteral("doc.text"), Qt::white),
                                  QStringLiteral("Open Entry"), m_strip);
    m_openEntry->setObjectName(QStringLiteral("openEntryButton"));
    m_openEntry->setDefault(true);
    m_openEntry->setCursor(Qt::PointingHandCursor);
    m_openEntry->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                              " border-radius: 6px; padding: 5px 12px; }"
                                              "QPushButton:pressed { background: %2; }")
                                   .arg(accent.name(), accent.darker(120).name()));
    stripRow->addWidget(m_openEntry);
    stripColumn->addLayout(stripRow);
    m_stripSlot = new MoodDayStripSlot(m_strip, this);
    column->addWidget(m_stripSlot);

    // Neither chevron checks a limit: setSelectedYear ignores a year that cannot be shown.
    connect(m_previous, &QToolButton::clicked, this,
            [this] { m_state->setSelectedYear(LocalCalendar::yearBefore(m_state->selectedYear())); });
    connect(m_next, &QToolButton::clicked, this,
            [this] { m_state->setSelectedYear(LocalCalendar::yearAfter(m_state->selectedYear())); });
    connect(m_openEntry, &QPushButton::clicked, this, [this] {
        if (const DayMoodDTO* record = m_state->selectedRecord())
            openEntry(*record);
    });
    connect(m_state, &MoodReviewState::selectedYearChanged, this, &MoodDotReviewView::showStatistics);
    // The new moods arrive after the year has changed, and the selected day may have gained, lost
    // or changed its record, so the strip is refreshed along with the figures.
    connect(m_state, &MoodReviewState::moodMapChanged, this, [this] {
        showStatistics();
        showDetail();
    });
    connect(m_state, &MoodReviewState::selectedDateChanged, this, &MoodDotReviewView::showDetail);
    showStatistics();
    showDetail();
}

bool MoodDotReviewView::isAnimating() const {
    return m_stripSlot->isMoving() || std::any_of(m_cards.cbegin(), m_cards.cend(),
                                                  [](const auto* card) { return card->isAnimating(); });
}

QString MoodDotReviewView::shownYear() const {
    return m_year->text();
}

QList<StatPill*> MoodDotReviewView::statPills() const {
    QList<StatPill*> shown{m_tracked};
    // isHidden() reads the pill's own flag, so the answer is right even before the page is on
    // screen.
    if (!m_topMood->isHidden())
        shown.append(m_topMood);
    shown.append(m_streak);
    return shown;
}

ExpandedMonthGridCard* MoodDotReviewView::monthCard(int monthIndex) const {
    // Months count from 1: month 1 is index 0, while 0 and 13 give null.
    return monthIndex >= 1 && monthIndex <= m_cards.size() ? m_cards.at(monthIndex - 1) : nullptr;
}

void MoodDotReviewView::showStatistics() {
    m_year->setText(DateStyle::year(m_state->selectedYear()));
    const QString failure = m_state->loadFailure();
    // Both values go in with one arg() call, so a "%1" inside the failure text is left as it is.
    // With no failure the sentence is still set, but the label stays hidden.
    m_failure->setText(QStringLiteral("The moods of %1 could not be read: %2")
                           .arg(DateStyle::year(m_state->selectedYear()), failure));
    m_failure->setVisible(!failure.isEmpty());
    m_tracked->setVisible(failure.isEmpty());
    m_streak->setVisible(failure.isEmpty());
    m_tracked->setValue(QString::number(m_state->trackedDays()));
    const std::optional<Mood> top = m_state->mostFrequentMood();
    if (top) {
        m_topMood->setValue(MoodStyle::name(*top));
        m_topMood->setIcon(MoodStyle::symbolName(*top), MoodStyle::color(*top));
    }
    m_topMood->setVisible(top.has_value() && failure.isEmpty());
    m_streak->setValue(countText(m_state->moodStreak(), QStringLiteral("day"), QStringLiteral("days")));
}

void MoodDotReviewView::showDetail() {
    const DayMoodDTO* record = m_state->selectedRecord();
    // Comes before the labels are touched: when the strip closes, its picture is taken here and
    // still shows the day that was left.
    m_stripSlot->showStrip(record != nullptr);
    if (!record)
        return;
    m_thumbnail->setVisible(record->firstPhotoFilename.has_value());
    if (record->firstPhotoFilename)
        m_thumbnail->setFilename(*record->firstPhotoFilename);
    const QColor color = MoodStyle::color(record->mood);
    const int symbol = int(EditorStyle::scaled(badgeSymbol));
    const int side = symbol + 16;
    // The pixmap is sized in device pixels but painted in logical units: a symbol of 24 gives a
    // side of 40, so 80 pixels at a ratio of 2. The symbol at (8, 8) is then centred, with half of
    // the added 16 on either side.
    QPixmap badge(QSize(side, side) * devicePixelRatioF());
    badge.setDevicePixelRatio(devicePixelRatioF());
    // A new pixmap's content is undefined, so the corners around the disc must be cleared.
    badge.fill(Qt::transparent);
    {
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorStyle::withAlpha(color, 0.12));
        painter.drawEllipse(QRectF(0, 0, side, side));
        painter.drawPixmap(QPoint(8, 8), SymbolIcon::pixmap(MoodStyle::symbolName(record->mood), symbol,
                                                            color, devicePixelRatioF()));
    }
    m_badge->setPixmap(badge);
    m_badge->setToolTip(MoodStyle::name(record->mood));
    // The date can be dereferenced because selectedRecord gives a record only when a day is
    // selected.
    m_detailDate->setText(DateStyle::complete(*m_state->selectedDate()));
    m_detailJournal->setText(record->journalName);
    m_detailTitle->setText(record->title);
    m_detailTitle->setToolTip(record->title);
}

void MoodDotReviewView::openEntry(const DayMoodDTO& record) {
    if (record.persistentJournalID) {
        // A journal that is no longer found leaves the window's journal as it was; the entry is
        // selected all the same.
        if (auto journal = m_window->modelContext().model<Journal>(*record.persistentJournalID))
            m_window->setSelectedJournal(journal);
    }
    m_navState->setIsMoodDotReviewSelected(false);
    // The window clears the selected entry when the journal changes; the entry is selected after
    // that, on the navigation state (which outlives this page, already leaving).
    const QUuid entryID = record.entryID;
    QPointer<NavigationState> navState(m_navState);
    // The ID travels by value, since the record lives in the state's map and may be gone when the
    // timer fires. A zero delay runs the selection only after control is back in the event loop.
    QTimer::singleShot(0, m_navState, [navState, entryID] {
        if (navState)
            navState->setSelectedEntryID(entryID);
    });
}

QWidget* MoodDotReviewView::detailStripSlot() const {
    return m_stripSlot;
}
