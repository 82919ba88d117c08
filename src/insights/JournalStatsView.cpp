#include "insights/JournalStatsView.h"

#include "insights/InsightsStyle.h"
#include "insights/JournalIconPicker.h"
#include "insights/JournalIcons.h"
#include "insights/StatCardView.h"
#include "insights/TagCloudView.h"
#include "navigation/MainWindowState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/CountText.h"
#include "platform/DateStyle.h"
#include "platform/LocalDayWatch.h"
#include "platform/Popover.h"
#include "platform/SymbolIcon.h"
#include "platform/WrapAnywhereLabel.h"
#include "store/ColorHex.h"
#include "store/Journal.h"
#include "store/ModelContext.h"
#include "ui/SaveFailureAlert.h"
#include "ui/SerialPaint.h"

#include <QAbstractButton>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

using namespace InsightsStyle;

namespace {

// Rows that differ in more places than this are counted afresh on a worker rather than followed
// one by one on the main thread. A row costs a fraction of a microsecond to follow (its local day
// comes from LocalDays), so a sync's 20,000 new rows change the figures in the turn the list and
// the sidebar show them; beyond this, a reload of a whole large journal, say, is a worker's.
constexpr qsizetype patchLimit = 50000;

const QColor pageColor = ColorHex::fromHex(QStringLiteral("#121215"));

} // namespace

// The journal's icon in the header: a glowing disc in the journal's colour with the symbol in
// white, and a small pencil badge that says it can be changed.
class JournalIconButton : public QAbstractButton {
public:
    explicit JournalIconButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("journalIconButton"));
        setFixedSize(104, 104);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Choose Journal Icon"));
    }
    void setLook(const QString& symbolName, const QColor& color) {
        m_symbol = symbolName;
        m_color = color;
        update();
    }
    QString symbolName() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        QRadialGradient glow(centre, 50);
        glow.setColorAt(0, withAlpha(m_color, 0.25));
        glow.setColorAt(0.84, withAlpha(m_color, 0.12));
        glow.setColorAt(1, withAlpha(m_color, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, 52, 52);
        // Shadow, then the disc.
        painter.setBrush(withAlpha(m_color, 0.3));
        painter.drawEllipse(centre + QPointF(0, 5), 37, 37);
        QLinearGradient disc(centre - QPointF(35, 35), centre + QPointF(35, 35));
        disc.setColorAt(0, withAlpha(m_color, 0.8));
        disc.setColorAt(1, m_color);
        painter.setBrush(disc);
        painter.drawEllipse(centre, 35, 35);
        painter.drawPixmap(centre - QPointF(15, 15), SymbolIcon::pixmap(m_symbol, 30, Qt::white));
        const QPointF badge = centre + QPointF(24, 24);
        painter.setBrush(Qt::white);
        painter.drawEllipse(badge, 9, 9);
        painter.drawPixmap(badge - QPointF(9, 9),
                           SymbolIcon::pixmap(QStringLiteral("pencil.circle.fill"), 18, m_color));
    }

private:
    QString m_symbol;
    QColor m_color;
};

JournalStatsView::JournalStatsView(std::shared_ptr<Journal> journal, std::optional<EntryListRows> dtos,
                                   MainWindowState* window, QWidget* parent)
    : QWidget(parent), m_journal(std::move(journal)), m_dtos(dtos.value_or(EntryListRows())),
      m_hasDtos(dtos.has_value()), m_window(window) {
    setObjectName(QStringLiteral("JournalStatsView"));
    setMinimumWidth(520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The page's glow shows through the scroll area, its viewport, the content and the scroll
    // bars, none of which fills a background. Only the scroll bars have a style sheet: one on the
    // scroll area would style every widget of the page, slower to build and to paint.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()})
        bar->setStyleSheet(QStringLiteral("QScrollBar { background: transparent; }"));
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("statsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(24);
    m_topSpacer = new QWidget(content);
    m_topSpacer->setFixedHeight(20);
    column->addWidget(m_topSpacer);

    // Header: the icon, the name and the span of dates.
    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    m_iconButton = new JournalIconButton(content);
    connect(m_iconButton, &QAbstractButton::clicked, this, &JournalStatsView::showIconPicker);
    header->addWidget(m_iconButton, 0, Qt::AlignHCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(10);
    // A name of any length wraps, then elides after three lines: the page never grows wider
    // than its column.
    m_name = new WrapAnywhereLabel(QString(), content);
    m_name->setMaximumLines(3);
    m_name->setPreferredWidth(600); // the page decides beyond that
    QSizePolicy namePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    namePolicy.setHeightForWidth(true);
    m_name->setSizePolicy(namePolicy);
    m_name->setObjectName(QStringLiteral("statsJournalName"));
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(30);
    nameFont.setWeight(QFont::Bold);
    m_name->setFont(nameFont);
    QPalette namePalette = m_name->palette();
    namePalette.setColor(QPalette::WindowText, Qt::white);
    m_name->setPalette(namePalette);
    m_name->setForegroundRole(QPalette::WindowText); // not the viewport's Text
    m_name->setAlignment(Qt::AlignCenter);
    titles->addWidget(m_name);
    m_rangeBadge = new QFrame(content);
    m_rangeBadge->setObjectName(QStringLiteral("dateRangeBadge"));
    m_rangeBadge->setAttribute(Qt::WA_StyledBackground);
    auto* badge = new QHBoxLayout(m_rangeBadge);
    badge->setContentsMargins(14, 6, 14, 6);
    badge->setSpacing(6);
    badge->addWidget(symbol(QStringLiteral("calendar"), pixelSize(TextStyle::caption2),
                            withAlpha(Qt::white, 0.9), m_rangeBadge));
    m_rangeText =
        label(QString(), TextStyle::caption, QFont::DemiBold, withAlpha(Qt::white, 0.9), m_rangeBadge);
    m_rangeText->setObjectName(QStringLiteral("dateRangeText"));
    badge->addWidget(m_rangeText);
    titles->addWidget(m_rangeBadge, 0, Qt::AlignHCenter);
    // While the rows are not known the badge's place stays empty: neither a range nor the
    // creation date (the line of a journal without entries) is true yet.
    QSizePolicy badgePolicy = m_rangeBadge->sizePolicy();
    badgePolicy.setRetainSizeWhenHidden(true);
    m_rangeBadge->setSizePolicy(badgePolicy);
    m_created = label(QString(), TextStyle::subheadline, QFont::Normal, withAlpha(Qt::white, 0.6), content);
    m_created->setObjectName(QStringLiteral("createdText"));
    m_created->setAlignment(Qt::AlignCenter);
    titles->addWidget(m_created);
    header->addLayout(titles);
    column->addLayout(header);

    // Six tiles, three to a row.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const struct {
        const char* title;
        const char* icon;
    } tiles[6] = {{"Total Entries", "doc.text.fill"},      {"Current Streak", "flame.fill"},
                  {"Longest Streak", "trophy.fill"},       {"Total Words", "paragraph"},
                  {"Photos Attached", "photo.stack.fill"}, {"Latest Entry", "clock.fill"}};
    for (int i = 0; i < 6; ++i) {
        m_tiles[i] = new StatCardView(QString::fromUtf8(tiles[i].title), QString(),
                                      QString::fromUtf8(tiles[i].icon), QColor(), content);
        grid->addWidget(m_tiles[i], i / 3, i % 3);
    }
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    column->addLayout(gridRow);

    // The top tags, only when there are any.
    m_tagsPanel = new QFrame(content);
    m_tagsPanel->setObjectName(QStringLiteral("topTagsPanel"));
    m_tagsPanel->setAttribute(Qt::WA_StyledBackground);
    m_tagsPanel->setFixedWidth(410);
    auto* panel = new QVBoxLayout(m_tagsPanel);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(14);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addStretch(1);
    m_tagsHeadingSymbol = new QLabel(m_tagsPanel);
    heading->addWidget(m_tagsHeadingSymbol);
    auto* headingText =
        label(QStringLiteral("TOP TAGS & TOPICS"), 11, QFont::Bold, withAlpha(Qt::white, 0.6), m_tagsPanel);
    QFont tracked = headingText->font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    headingText->setFont(tracked);
    heading->addWidget(headingText);
    heading->addStretch(1);
    panel->addLayout(heading);
    m_tagCloud = new TagCloudView({}, QColor(), m_tagsPanel);
    panel->addWidget(m_tagCloud);
    // Centred between stretches, not by alignment: a box layout asks an aligned child for its
    // height at the whole column's width, so the cloud would be measured as if it had the
    // column's width and its later rows would be cut off.
    auto* tagsRow = new QHBoxLayout;
    tagsRow->addStretch(1);
    tagsRow->addWidget(m_tagsPanel);
    tagsRow->addStretch(1);
    column->addLayout(tagsRow);
    column->addSpacing(40);
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // which setWidget turned on

    connect(window, &MainWindowState::journalEdited, this, [this](const std::shared_ptr<Journal>& edited) {
        if (edited == m_journal)
            showJournal();
    });
    // The current streak and the days of the tally are local: midnight moves the streak on, and
    // a new time zone moves the entries' days.
    connect(&LocalDayWatch::instance(), &LocalDayWatch::dayChanged, this, &JournalStatsView::followToday);
    connect(&LocalDayWatch::instance(), &LocalDayWatch::zoneChanged, this, &JournalStatsView::followToday);
    showJournal();
    if (m_hasDtos)
        computeStats();
}

void JournalStatsView::followToday() {
    // A count under way takes the day when it delivers, and is followed by another when its
    // days are of another zone.
    if (!m_hasDtos || !m_shown || !m_tally || m_runInFlight)
        return;
    if (!m_tally->isInCurrentTimeZone()) {
        computeStats();
        return;
    }
    m_figures = m_tally->figures(Clock::now());
    showRows();
    emit statsComputed();
}

// A run still computing has nowhere to deliver: its watcher goes with the page.
JournalStatsView::~JournalStatsView() = default;

QWidget* JournalStatsView::iconButton() const {
    return m_iconButton;
}

QColor JournalStatsView::journalColor() const {
    return ColorHex::fromHex(m_journal->colorHex());
}

void JournalStatsView::setJournal(std::shared_ptr<Journal> journal) {
    if (!journal || journal == m_journal)
        return;
    if (m_iconPicker)
        m_iconPicker->close();
    m_journal = std::move(journal);
    // Nothing of the last journal's rows belongs to this one: its rows come through setDtos.
    forgetRows();
    showJournal();
}

void JournalStatsView::forgetRows() {
    m_runs.next(); // a run under way delivers nowhere
    m_dtos.clear();
    m_hasDtos = false;
    m_shown.reset();
    m_tally.reset();
    m_figures = {};
}

void JournalStatsView::setDtos(std::optional<EntryListRows> dtos) {
    m_hasDtos = dtos.has_value();
    m_dtos = dtos.value_or(EntryListRows());
    if (m_hasDtos) {
        // A few rows changed (a sync, an edit): their figures follow at once, with the rows.
        if (m_shown && m_tally && followRows(*m_shown, *m_tally)) {
            showRows();
            emit statsComputed();
            return;
        }
        computeStats();
    } else {
        m_runs.next(); // figures of rows that may be gone meanwhile
    }
    // Only what the rows decide is shown again: the journal's look stays as it is.
    showRows();
}

bool JournalStatsView::followRows(const EntryListRows& from, JournalStatistics::Tally& tally) {
    // Left as it was when it fails.
    if (!JournalStatistics::patchTally(tally, from, m_dtos, patchLimit))
        return false;
    // The rows and their figures are shown together, in this one turn.
    m_figures = tally.figures(Clock::now());
    if (!m_tally || &*m_tally != &tally)
        m_tally = std::move(tally);
    m_shown = m_dtos;
    return true;
}

bool JournalStatsView::showsFiguresOfDtos() const {
    return m_hasDtos && m_shown && m_shown->size() == m_dtos.size() &&
           m_shown->constData() == m_dtos.constData();
}

void JournalStatsView::computeStats() {
    // One count at a time: rows handed in meanwhile are followed from its rows when it delivers,
    // or counted by the one after it. Every count holds its own rows and tally only until then.
    if (m_runInFlight)
        return;
    m_runInFlight = true;
    const LatestOnly::Ticket ticket = m_runs.next();
    // The rows are immutable and shared: the worker reads what it needs, so the main thread does
    // nothing per row here.
    const EntryListRows rows = m_dtos;
    using Result = JournalStatistics::Tally;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, ticket, rows] {
        watcher->deleteLater();
        m_runInFlight = false;
        // Not for rows of another journal, or rows the page was told are gone meanwhile.
        JournalStatistics::Tally counted = watcher->future().takeResult();
        if (m_runs.isCurrent(ticket) && m_hasDtos && followRows(rows, counted)) {
            showRows();
            emit statsComputed();
            return;
        }
        if (m_hasDtos && (!showsFiguresOfDtos() || (m_tally && !m_tally->isInCurrentTimeZone())))
            computeStats();
    });
    watcher->setFuture(BackgroundWork::start([rows] { return JournalStatistics::Tally::of(rows); }));
}

void JournalStatsView::showJournal() {
    const QColor color = journalColor();
    m_iconButton->setLook(JournalIcons::symbolFor(m_journal->iconName()), color);
    m_name->setText(m_journal->name());
    m_created->setText(QStringLiteral("Created ") +
                       DateStyle::abbreviated(m_journal->creationDate().toLocalTime().date()));
    // Style sheets are set only when the colour changes: each one restyles its whole subtree.
    if (color != m_styledColor) {
        m_styledColor = color;
        m_rangeBadge->setStyleSheet(
            QStringLiteral("QFrame#dateRangeBadge { background: %1; border: 1px solid %2; "
                           "border-radius: 12px; }")
                .arg(css(withAlpha(color, 0.25)), css(withAlpha(color, 0.5))));
        for (StatCardView* tile : m_tiles)
            tile->setAccentColor(color);
        m_tagsPanel->setStyleSheet(
            QStringLiteral(
                "QFrame#topTagsPanel { background: %1; border: 1px solid %2; border-radius: 16px; }")
                .arg(css(withAlpha(Qt::white, 0.03)), css(withAlpha(color, 0.2))));
        m_tagsHeadingSymbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("number.circle.fill"), 13, color));
        m_tagCloud->setTags(m_figures.topTags, color);
    }
    showRows();
    update();
}

void JournalStatsView::showRows() {
    // The rows of the figures shown, else the rows handed in (their figures still being found),
    // else nothing known. The first two cases read only the ends of the rows.
    const EntryListRows* rows = m_shown ? &*m_shown : m_hasDtos ? &m_dtos : nullptr;
    const QString unknown = QStringLiteral("\u2014");
    std::optional<QString> range;
    if (rows) {
        range = JournalStatistics::dateRangeTextOfNewestFirst(*rows);
        m_tiles[0]->setValue(QString::number(rows->size()));
        // constFirst: the list is shared with the entry column and the journal cache, and a
        // non-const read would copy all of it.
        m_tiles[5]->setValue(
            rows->isEmpty() || !rows->constFirst()
                ? QStringLiteral("None")
                : DateStyle::abbreviated(rows->constFirst()->creationDate.toLocalTime().date()));
    } else {
        m_tiles[0]->setValue(unknown);
        m_tiles[5]->setValue(unknown);
    }
    m_rangeBadge->setVisible(range.has_value());
    m_rangeText->setText(range.value_or(QString()));
    m_created->setVisible(rows && !range);
    if (m_shown) {
        m_tiles[1]->setValue(
            countText(m_figures.currentStreak, QStringLiteral("day"), QStringLiteral("days")));
        m_tiles[2]->setValue(
            countText(m_figures.longestStreak, QStringLiteral("day"), QStringLiteral("days")));
        m_tiles[3]->setValue(QString::number(m_figures.totalWords));
        m_tiles[4]->setValue(QString::number(m_figures.totalPhotos));
    } else {
        for (int i = 1; i <= 4; ++i)
            m_tiles[i]->setValue(unknown);
    }
    m_tagsPanel->setVisible(m_shown && !m_figures.topTags.empty());
    m_tagCloud->setTags(m_figures.topTags, journalColor());
    // The page is laid out for its new texts now, not at the layout requests Qt posts (the badge's,
    // then the page's, one turn of the event loop each): a paint that came first (the window
    // repaints while a switch's other work holds the loop) showed the range badge at its old size,
    // cut down to its symbol and a letter.
    // The tag panel likewise: it is drawn with its pills placed in the turn its figures change.
    m_rangeBadge->layout()->activate();
    m_rangeBadge->updateGeometry();
    m_tagsPanel->layout()->activate();
    m_tagsPanel->updateGeometry();
    if (QLayout* page = m_rangeBadge->parentWidget()->layout())
        page->activate();
}

void JournalStatsView::paintEvent(QPaintEvent*) {
    // The top spacer grows with the page: at least 20, else 0.12 of the height.
    const int spacer = std::max(20, int(height() * 0.12));
    if (m_topSpacer->height() != spacer)
        m_topSpacer->setFixedHeight(spacer);
    QPainter painter(this);
    const QColor color = journalColor();
    // The glow reaches 400 points down from the top middle; below that the page is its plain
    // colour. The lit band is made once per size and colour, then copied: filled on every paint,
    // a gradient this large keeps the main thread waiting on Qt's thread pool.
    constexpr int glowRadius = 400;
    const QRect lit(0, 0, width(), std::min(height(), glowRadius));
    SerialPaint::drawKept(&painter, lit, QStringLiteral("qn-stats-page:%1").arg(color.rgba(), 0, 16),
                          [&](QPainter& page) {
                              page.fillRect(lit, pageColor);
                              QRadialGradient glow(QPointF(width() / 2.0, 0), glowRadius);
                              glow.setColorAt(0, withAlpha(color, 0.35));
                              glow.setColorAt(0.5, withAlpha(color, 0.12));
                              glow.setColorAt(1, withAlpha(color, 0));
                              page.fillRect(lit, glow);
                          });
    if (height() > lit.height())
        painter.fillRect(QRect(0, lit.height(), width(), height() - lit.height()), pageColor);
}

void JournalStatsView::showIconPicker() {
    if (m_iconPicker)
        return;
    auto* picker = new JournalIconPicker(m_journal->iconName(), journalColor(),
                                         [this](const QString& name) { selectIcon(name); });
    m_iconPicker = new Popover(picker, Qt::BottomEdge, this);
    m_iconPicker->setAttribute(Qt::WA_DeleteOnClose);
    m_iconPicker->popUp(m_iconButton);
}

void JournalStatsView::selectIcon(const QString& symbolName) {
    // Saved at once: nothing else here saves the main context later. An icon the store refuses
    // is taken back, so the page and the picker show the one stored.
    ModelContext& context = m_window->modelContext();
    const auto mark = context.markPendingChanges();
    m_journal->setIconName(symbolName);
    if (m_iconPicker)
        m_iconPicker->close();
    SaveFailureAlert::saveOrShow(this, context, mark,
                                 QStringLiteral("The journal's icon could not be saved"));
    showJournal();
}
