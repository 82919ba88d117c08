/*
 * Shows writing statistics read from the store in a dialog with a fixed header and footer around
 * one changing middle area. Each show made by the program starts a load on a background worker;
 * the result returns through a future watcher, and a ticket lets only the newest load store its
 * outcome. The stored state (a running flag, a failure text and the last figures) decides which of
 * four pages showMiddleArea() brings up, so that method must run after each change to it. The
 * figures page is built anew from small helper widgets whenever it is shown.
 */
#include "insights/JournalStatsSheet.h"

#include "insights/FlowWidgetLayout.h"
#include "insights/InsightsStyle.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/CountText.h"
#include "platform/SymbolIcon.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

using namespace InsightsStyle;
using LibraryStatistics::CalculatedStats;

namespace {

// A rounded panel on the faint secondary background of tiles, cards and habit cells.
QFrame* panel(const QString& objectName, int radius, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setAttribute(Qt::WA_StyledBackground);
    // The rule names the object because QLabel is itself a QFrame: a bare QFrame selector would
    // also give the labels inside the panel a background and rounded corners. The first arg() call
    // fills %1 and %2 together, the second fills %3, so "habitCell" with radius 8 ends in
    // "border-radius: 8px".
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }")
                             .arg(objectName, css(withAlpha(secondary, 0.06)))
                             .arg(radius));
    return frame;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground colour, so setting `color` is what tints it.
    line->setStyleSheet(QStringLiteral("color: %1;").arg(css(withAlpha(secondary, 0.3))));
    return line;
}

QWidget* tile(const QString& title, const QString& value, const QString& symbolName, const QColor& color,
              QWidget* parent) {
    auto* frame = panel(QStringLiteral("statTile"), 10, parent);
    // Tiles share one object name; the property is what tells one from another.
    frame->setProperty("tileTitle", title);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto* symbolRow = new QHBoxLayout;
    symbolRow->addWidget(symbol(symbolName, pixelSize(TextStyle::subheadline) + 2, color, frame));
    symbolRow->addStretch(1);
    layout->addLayout(symbolRow);
    auto* valueLabel = label(value, TextStyle::title3, QFont::Bold, QColor(), frame);
    valueLabel->setObjectName(QStringLiteral("tileValue"));
    layout->addWidget(valueLabel);
    layout->addWidget(label(title, TextStyle::caption, QFont::Normal, secondary, frame));
    return frame;
}

// Returns the card's frame and hands back its inner layout, already holding the heading, through
// `content`. The caller reuses one pointer for all cards, so a card's rows must be added before
// the next call replaces it.
QWidget* card(const QString& heading, QWidget* parent, QVBoxLayout*& content) {
    auto* frame = panel(QStringLiteral("statsCard"), 10, parent);
    frame->setProperty("cardHeading", heading);
    content = new QVBoxLayout(frame);
    content->setContentsMargins(14, 14, 14, 14);
    content->setSpacing(12);
    content->addWidget(label(heading, TextStyle::headline, QFont::Bold, accent, frame));
    return frame;
}

QWidget* habitCell(const QString& symbolName, const QString& title, const QString& value, QWidget* parent) {
    auto* frame = panel(QStringLiteral("habitCell"), 8, parent);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    layout->addWidget(symbol(symbolName, pixelSize(TextStyle::title2), accent, frame));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, TextStyle::caption, QFont::Normal, secondary, frame));
    auto* valueLabel = label(value, TextStyle::subheadline, QFont::Bold, QColor(), frame);
    valueLabel->setObjectName(QStringLiteral("habitValue"));
    texts->addWidget(valueLabel);
    layout->addLayout(texts);
    // The stretch takes the spare width, so symbol and texts stay together at the left.
    layout->addStretch(1);
    return frame;
}

// The bar of one year: as wide as its share of the largest count, never narrower than 4.
class YearBar : public QWidget {
public:
    YearBar(qint64 count, qint64 largest, QWidget* parent)
        : QWidget(parent), m_count(count), m_largest(largest) {
        setFixedHeight(16);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A count of 5 against a largest of 20 in a widget 200 wide gives 50; 1 against 500 would give
    // 0.4 and is raised to 4, so a year with few entries stays visible. The width is worked out at
    // each paint and so follows a resize. `largest` must not be zero, which makeStatisticsPage()
    // ensures by starting it at 1.
    qreal barWidth() const { return std::max<qreal>(4, width() * (double(m_count) / double(m_largest))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, barWidth(), height()), 4, 4);
        painter.fillPath(path, accent);
    }

private:
    qint64 m_count;
    qint64 m_largest;
};

QWidget* chip(const LibraryStatistics::TagCount& tag, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("tagChip"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // An estimate of the chip's height that serves only the corner radius, half of it, to round
    // the ends; the real height comes from the layout. The 12 is the two vertical margins of 6 set
    // below, so it has to change with them. A caption of 12 pixels would give 30 and a radius of
    // 15.
    const int height = pixelSize(TextStyle::caption) + 6 + 12;
    frame->setStyleSheet(QStringLiteral("QFrame#tagChip { background: %1; border-radius: %2px; }")
                             .arg(css(withAlpha(accent, 0.12)))
                             .arg(height / 2));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);
    auto* name = label(QStringLiteral("#") + tag.tag, TextStyle::caption, QFont::Medium, QColor(), frame);
    name->setObjectName(QStringLiteral("chipName"));
    layout->addWidget(name);
    layout->addWidget(
        label(QStringLiteral("(%1)").arg(tag.count), TextStyle::caption, QFont::Normal, secondary, frame));
    return frame;
}

} // namespace

// Builds the parts that stay for the dialog's whole life: header, the stack of middle pages, and
// footer. The statistics page starts as an empty scroll area, because its content depends on
// figures that only a load brings.
JournalStatsSheet::JournalStatsSheet(ModelContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("JournalStatsSheet"));
    setWindowTitle(tr("Journal Insights"));
    setFixedSize(580, 620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->addWidget(symbol(QStringLiteral("chart.bar.fill"), pixelSize(TextStyle::title), accent, this));
    header->addWidget(
        label(QStringLiteral("Journal Insights & Stats"), TextStyle::title2, QFont::Bold, QColor(), this));
    header->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), secondary));
    close->setIconSize(QSize(pixelSize(TextStyle::title2), pixelSize(TextStyle::title2)));
    close->setToolTip(tr("Close"));
    // Without focus the close button is passed over by the keyboard, which leaves Done as the
    // button that Tab and Enter reach.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(divider(this));

    // Pages are later chosen by widget pointer, not by index, so the order in which they are added
    // does not matter.
    m_middle = new QStackedWidget(this);
    m_progressPage = new QWidget(m_middle);
    m_progressPage->setObjectName(QStringLiteral("statsProgress"));
    auto* progressLayout = new QVBoxLayout(m_progressPage);
    progressLayout->setSpacing(16);
    progressLayout->addStretch(1);
    auto* spinner = new QProgressBar(m_progressPage);
    // An empty range turns the bar into a busy indicator, as the load reports no progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    progressLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    progressLayout->addWidget(label(QStringLiteral("Analyzing your journal history..."),
                                    TextStyle::subheadline, QFont::Normal, secondary, m_progressPage),
                              0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    m_statsPage = new QScrollArea(m_middle);
    m_statsPage->setObjectName(QStringLiteral("statsPage"));
    // The content takes the width of the viewport. With the horizontal scroll bar off, anything
    // wider would be cut with no way to reach it, so content has to shrink or wrap.
    m_statsPage->setWidgetResizable(true);
    m_statsPage->setFrameShape(QFrame::NoFrame);
    m_statsPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_emptyPage = new QWidget(m_middle);
    m_emptyPage->setObjectName(QStringLiteral("statsEmpty"));
    m_middle->addWidget(m_progressPage);
    m_middle->addWidget(m_statsPage);
    m_failurePage = new QWidget(m_middle);
    m_failurePage->setObjectName(QStringLiteral("statsFailure"));
    auto* failureLayout = new QVBoxLayout(m_failurePage);
    failureLayout->setContentsMargins(40, 20, 40, 20);
    failureLayout->setSpacing(8);
    failureLayout->addStretch(1);
    auto* failureTitle = label(QStringLiteral("The statistics could not be read"), TextStyle::headline,
                               QFont::Bold, QColor(), m_failurePage);
    failureTitle->setObjectName(QStringLiteral("statsFailureTitle"));
    failureLayout->addWidget(failureTitle, 0, Qt::AlignHCenter);
    m_failureReason = label(QString(), TextStyle::subheadline, QFont::Normal, secondary, m_failurePage);
    m_failureReason->setObjectName(QStringLiteral("statsFailureReason"));
    // The reason is text of unknown length in a dialog of fixed size, so it must wrap.
    m_failureReason->setWordWrap(true);
    m_failureReason->setAlignment(Qt::AlignHCenter);
    failureLayout->addWidget(m_failureReason);
    failureLayout->addStretch(1);
    m_middle->addWidget(m_emptyPage);
    m_middle->addWidget(m_failurePage);
    column->addWidget(m_middle, 1);

    column->addWidget(divider(this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    column->addLayout(footer);

    // Comes last because it picks among the pages and may write to m_failureReason, all of which
    // must exist by then.
    showMiddleArea();
}

// A load still running has nowhere to deliver: its watcher goes with the sheet.
JournalStatsSheet::~JournalStatsSheet() = default;

void JournalStatsSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and keep the figures on screen. A show made by the program reloads, so a reopened
    // sheet does not rest on old figures.
    if (!event->spontaneous())
        loadStats();
}

// Starts one load and returns at once. Calls may overlap: each takes a new ticket, and a result
// whose ticket is no longer current is dropped without touching the state.
void JournalStatsSheet::loadStats() {
    m_isCalculating = true;
    showMiddleArea();
    const LatestOnly::Ticket ticket = m_loads.next();
    // The worker's copy of this pointer keeps the container alive until the load ends, even if the
    // sheet is destroyed meanwhile. The container must already be owned by a shared pointer for
    // this to work.
    auto container = m_context.container().shared_from_this();
    // Read once, before the work is queued, so the whole load is given one moment however long it
    // waits for a thread.
    const QDateTime now = Clock::now();
    auto* watcher = new QFutureWatcher<LibraryStatistics::LoadResult>(this);
    connect(watcher, &QFutureWatcher<LibraryStatistics::LoadResult>::finished, this, [this, watcher, ticket] {
        // Runs before the ticket test so that watchers of outdated loads are released too.
        // Deletion is put off until control returns to the event loop, so the result can still be
        // read below.
        watcher->deleteLater();
        if (!m_loads.isCurrent(ticket))
            return; // a newer load is under way; its figures are the ones to show
        LibraryStatistics::LoadResult result = watcher->result();
        // A load without figures leaves the earlier ones in m_stats, while the failure is
        // overwritten every time, so a good load clears an old error. Keeping old figures does not
        // put them on screen after a failure, because showMiddleArea() tests the failure first.
        if (result.stats)
            m_stats = std::move(result.stats);
        m_loadFailure = std::move(result.failure);
        // Must be cleared before the page is chosen, or the progress page would stay up.
        // loadFinished() follows last, so its receivers find the new page in place; an outdated
        // load does not emit it.
        m_isCalculating = false;
        showMiddleArea();
        emit loadFinished();
    });
    // The future is set only after the signal is connected, so that even a load that finishes at
    // once is noticed.
    watcher->setFuture(
        BackgroundWork::start([container, now] { return LibraryStatistics::loadStats(container, now); }));
}

void JournalStatsSheet::showMiddleArea() {
    // The order of the tests is the rule: a running load hides everything else, a failure hides
    // figures kept from before, and the empty page is left for when there is neither failure nor
    // figures.
    if (m_isCalculating) {
        m_middle->setCurrentWidget(m_progressPage);
    } else if (m_loadFailure) {
        // Never an empty library, nor figures of an earlier load as if they were current.
        m_failureReason->setText(QStringLiteral("The store could not be read: ") + *m_loadFailure);
        m_middle->setCurrentWidget(m_failurePage);
    } else if (m_stats) {
        // takeWidget() passes ownership of the old page back, so it is deleted here with all its
        // children. On the first load it returns null and the delete does nothing.
        delete m_statsPage->takeWidget();
        m_statsPage->setWidget(makeStatisticsPage(*m_stats));
        m_middle->setCurrentWidget(m_statsPage);
    } else {
        m_middle->setCurrentWidget(m_emptyPage);
    }
}

// Builds the whole page from one set of figures and returns it without a parent; the scroll area
// takes ownership in setWidget(). The widgets copy the values they show, so `stats` need not
// outlive the call.
QWidget* JournalStatsSheet::makeStatisticsPage(const CalculatedStats& stats) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("statisticsContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    const QWidget* tiles[] = {
        tile(QStringLiteral("Total Entries"), QString::number(stats.totalEntries),
             QStringLiteral("book.fill"), blue, page),
        tile(QStringLiteral("Total Words"), QLocale().toString(stats.totalWords),
             QStringLiteral("text.alignleft"), purple, page),
        tile(QStringLiteral("Avg Words / Entry"), QString::number(stats.avgWordsPerEntry),
             QStringLiteral("number"), indigo, page),
        tile(QStringLiteral("Current Streak"),
             countText(stats.currentStreak, QStringLiteral("day"), QStringLiteral("days")),
             QStringLiteral("flame.fill"), orange, page),
        tile(QStringLiteral("Longest Streak"),
             countText(stats.longestStreak, QStringLiteral("day"), QStringLiteral("days")),
             QStringLiteral("trophy.fill"), yellow, page),
        tile(QStringLiteral("Photos & Videos"), QString::number(stats.totalPhotos + stats.totalVideos),
             QStringLiteral("photo.stack.fill"), green, page),
    };
    // The array's order is the reading order, three tiles to a row: index 4, the longest streak,
    // lands in row 1, column 1. The bound must match the array's length. Equal stretch shares the
    // width evenly among the columns, and the cast is needed because the array holds pointers to
    // const while addWidget() takes a mutable one.
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(const_cast<QWidget*>(tiles[i]), i / 3, i % 3);
        grid->setColumnStretch(i % 3, 1);
    }
    layout->addLayout(grid);

    // Each card() call below points this at the new card's layout.
    QVBoxLayout* content = nullptr;
    layout->addWidget(card(QStringLiteral("Writing Habits"), page, content));
    auto* habits = new QHBoxLayout;
    habits->setSpacing(16);
    habits->addWidget(habitCell(QStringLiteral("calendar.day.timeline.left"), QStringLiteral("Busiest Day"),
                                stats.busiestDayOfWeek, page),
                      1);
    habits->addWidget(
        habitCell(QStringLiteral("calendar"), QStringLiteral("Most Active Month"), stats.busiestMonth, page),
        1);
    content->addLayout(habits);

    if (!stats.yearlyBreakdown.empty()) {
        layout->addWidget(card(QStringLiteral("Entries by Year"), page, content));
        // Starting at 1 keeps the bars from dividing by zero if every count were 0.
        qint64 largest = 1;
        for (const auto& year : stats.yearlyBreakdown)
            largest = std::max(largest, year.count);
        auto* rows = new QVBoxLayout;
        rows->setSpacing(8);
        // One column of years 50 wide, or as wide as the widest year's text ("99 n. Chr.", a year
        // with its era), so no year is cut and the bars all start at one edge; the counts alike.
        std::vector<QLabel*> yearLabels, countLabels;
        int yearWidth = 50;
        int countWidth = 45;
        for (const auto& year : stats.yearlyBreakdown) {
            auto* row = new QHBoxLayout;
            auto* yearLabel = label(year.year, TextStyle::subheadline, QFont::Medium, QColor(), page);
            // The first pass only gathers the widest text, with 2 pixels to spare: texts 30 and 58
            // wide give max(50, 32, 60), so 60.
            yearWidth = std::max(yearWidth, yearLabel->fontMetrics().horizontalAdvance(year.year) + 2);
            yearLabels.push_back(yearLabel);
            row->addWidget(yearLabel);
            row->addWidget(new YearBar(year.count, largest, page), 1);
            // This local hides the countText() function used for the streak tiles, which cannot be
            // called by its plain name in the rest of the loop body.
            const QString countText = plainNumber(year.count);
            auto* count = label(countText, TextStyle::caption, QFont::Normal, secondary, page);
            countWidth = std::max(countWidth, count->fontMetrics().horizontalAdvance(countText) + 2);
            countLabels.push_back(count);
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(count);
            rows->addLayout(row);
        }
        // Widths are fixed in a second pass because the widest label is known only after the last
        // year.
        for (QLabel* yearLabel : yearLabels)
            yearLabel->setFixedWidth(yearWidth);
        for (QLabel* count : countLabels)
            count->setFixedWidth(countWidth);
        content->addLayout(rows);
    }

    // Without tags the card is left out altogether, heading included, as with the years above;
    // otherwise the chips keep the order of topTags.
    if (!stats.topTags.empty()) {
        layout->addWidget(card(QStringLiteral("Top Tags"), page, content));
        auto* chips = new QWidget(page);
        chips->setObjectName(QStringLiteral("topTagChips"));
        auto* flow = new FlowWidgetLayout(StatsSheetFlowLayout{8}, chips);
        for (const auto& tag : stats.topTags)
            flow->addWidget(chip(tag, chips));
        content->addWidget(chips);
    }
    // Takes up spare height when the content is shorter than the viewport, so the cards stay at
    // the top instead of spreading out.
    layout->addStretch(1);
    return page;
}
