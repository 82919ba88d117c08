/*
 * Builds the column shown for a selected journal and keeps its widgets in step with
 * EntryColumnState. Clicks, shortcuts and typing go to the state, and its change signals come back
 * to update methods that read the current values from it again. What is visible is decided by
 * nested stacks: the outer one picks spinner, modes or read failure, the next picks list, calendar
 * or media, and the list and media layers pick between rows and an empty state. The list layer
 * lives as long as the column, while the calendar and media pages come and go with their mode, so
 * their pointers are often null and are tested before use. The journal's colour reaches the chips,
 * the calendar and the tag bar through one method, styleChips().
 */
#include "entrylist/EntryColumnView.h"

#include "entrylist/ChipButton.h"
#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryTableView.h"
#include "entrylist/MediaGridView.h"
#include "entrylist/TagFilterBar.h"
#include "entrylist/calendar/JournalCalendarView.h"
#include "lock/AppLockManager.h"
#include "navigation/NavigationState.h"
#include "platform/ActivitySpinner.h"
#include "platform/EmptyStateView.h"
#include "platform/SymbolIcon.h"
#include "store/ColorHex.h"
#include "store/Journal.h"
#include "ui/ColumnWidth.h"
#include "ui/ListViewSupport.h"
#include "ui/PlainSymbolButton.h"
#include "ui/SaveFailureAlert.h"
#include "ui/SerialPaint.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The segmented picker of the column's modes: 140 wide where the toolbar has room; in a narrow
// column it yields width (down to its buttons' own) rather than keep its width over the chips
// beside it.
// A frame over a rounded background of its own colour.
class RoundedPanel : public QFrame {
public:
    RoundedPanel(QColor background, qreal radius, QWidget* parent)
        : QFrame(parent), m_background(std::move(background)), m_radius(radius) {}

protected:
    // QFrame's own painting is not called, so a frame style set on a panel would not show.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SerialPaint::fillRoundedRect(&painter, rect(), m_radius, m_background);
    }

private:
    QColor m_background;
    qreal m_radius;
};

// The segmented picker of the column's modes.
class ModePicker : public RoundedPanel {
public:
    explicit ModePicker(QWidget* parent) : RoundedPanel(QColor(142, 142, 147, 40), 6, parent) {
        setMaximumWidth(preferredWidth);
    }
    // Only the width is replaced; the height is still what the button layout asks for. Since the
    // preferred width is also the maximum, the picker can give way but never grows past 140.
    QSize sizeHint() const override { return {preferredWidth, QFrame::sizeHint().height()}; }

private:
    static constexpr int preferredWidth = 140;
};

// One segment of the picker: its symbol, on a rounded patch of the base colour when checked.
class ModeSegment : public PlainSymbolButton {
public:
    explicit ModeSegment(QWidget* parent) : PlainSymbolButton(parent) {
        // The symbol keeps its normal mode under the pointer.
        setAutoRaise(false);
        setLabelMargin(padding);
    }

    // Room for the symbol, its padding and a few pixels more, as the segments have always had.
    QSize sizeHint() const override { return iconSize() + QSize(2 * padding + 3, 2 * padding + 3); }
    // The same size as a minimum keeps a narrow toolbar from squeezing a segment below its symbol.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The patch goes down before the base class draws the symbol over it. The inner scope ends
        // this painter first, because Qt allows only one active painter on a widget at a time.
        if (isChecked()) {
            QPainter painter(this);
            // Taking the Active group's colour keeps the patch the same when the window loses
            // focus.
            SerialPaint::fillRoundedRect(&painter, rect(), 5,
                                         palette().color(QPalette::Active, QPalette::Base));
        }
        PlainSymbolButton::paintEvent(event);
    }

private:
    static constexpr int padding = 2;
};

// Replaces the alpha rather than scaling it, on a copy, so the caller's colour stays as it was. An
// opacity of 0.18 becomes an alpha of about 46 out of 255.
QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

// The "secondary" grey of chips and the search row.
QColor secondaryGrey() {
    return QColor(142, 142, 147);
}

} // namespace

// The state is made in the initializer list because the builders called below connect their
// buttons to it. Widgets come first, then the connections, then one run of the update methods.
EntryColumnView::EntryColumnView(NavigationState* navState, ModelContext& modelContext, QWidget* parent)
    : QWidget(parent), m_navState(navState), m_state(new EntryColumnState(navState, modelContext, this)) {
    setObjectName(QStringLiteral("EntryColumnView"));
    ColumnWidth{360, 400, 650}.applyTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(ListViewSupport::divider(this));

    // The bar and its divider share one parent so that updateTagStrip() can hide both together,
    // leaving no stray line above the rows.
    m_tagStrip = new QWidget(this);
    auto* stripLayout = new QVBoxLayout(m_tagStrip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    m_tagBar = new TagFilterBar(m_state, m_tagStrip);
    stripLayout->addWidget(m_tagBar);
    stripLayout->addWidget(ListViewSupport::divider(m_tagStrip));
    layout->addWidget(m_tagStrip);

    m_content = new QStackedWidget(this);
    auto* progressPage = new QWidget(m_content);
    auto* progressLayout = new QVBoxLayout(progressPage);
    m_progress = new ActivitySpinner(24, progressPage);
    m_progress->setObjectName(QStringLiteral("loadingIndicator"));
    progressLayout->addStretch(1);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    progressLayout->addStretch(1);
    // This has to stay the first page added: updateContent() picks it by index 0, and the other
    // two by pointer.
    m_content->addWidget(progressPage);

    m_modes = new QStackedWidget(m_content);
    m_listLayer = new QStackedWidget(m_modes);
    m_listEmpty = new EmptyStateView(tr("No Entries Found"), QStringLiteral("doc.text.magnifyingglass"),
                                     QString(), m_listLayer);
    m_table = new EntryTableView(navState, m_listLayer);
    // The table only reports which row to delete; the state does the deletion.
    m_table->setDeleteAction([this](const EntryListDTORef& row) { m_state->deleteEntry(row); });
    connect(m_state, &EntryColumnState::saveFailed, this, [this](const QString& what, const QString& reason) {
        SaveFailureAlert::show(this, what, reason);
    });
    m_listLayer->addWidget(m_listEmpty);
    m_listLayer->addWidget(m_table);
    m_modes->addWidget(m_listLayer);
    m_content->addWidget(m_modes);

    m_failurePage = new QWidget(m_content);
    auto* failureLayout = new QVBoxLayout(m_failurePage);
    failureLayout->setContentsMargins(0, 0, 0, 24);
    m_tryAgain = new QPushButton(tr("Try Again"), m_failurePage);
    m_tryAgain->setObjectName(QStringLiteral("tryAgainButton"));
    connect(m_tryAgain, &QPushButton::clicked, m_state, &EntryColumnState::retryLoad);
    // Called once here so that m_failure is set from construction on. The button has to exist
    // already, since this call puts it into the page's layout, and m_modes has to be in m_content,
    // since the call ends in updateContent().
    showLoadFailure();
    m_content->addWidget(m_failurePage);
    layout->addWidget(m_content, 1);

    buildShortcuts();

    connect(m_state, &EntryColumnState::isLoadingChanged, this, &EntryColumnView::updateContent);
    connect(m_state, &EntryColumnState::showsFirstPageChanged, this, &EntryColumnView::updateContent);
    // showLoadFailure() ends by calling updateContent(), so this signal needs no second connection
    // to it.
    connect(m_state, &EntryColumnState::loadFailureChanged, this, &EntryColumnView::showLoadFailure);
    connect(m_state, &EntryColumnState::groupedDTOsChanged, this, &EntryColumnView::updateListLayer);
    // For a single changed row the table swaps just that row, while the calendar, connected below,
    // is handed the full set of rows again.
    connect(m_state, &EntryColumnState::groupedRowReplaced, m_table, &EntryTableView::replaceRow);
    connect(m_state, &EntryColumnState::sortedMediaDTOsChanged, this, &EntryColumnView::updateMediaLayer);
    connect(m_state, &EntryColumnState::column2ModeChanged, this, &EntryColumnView::showMode);
    connect(m_state, &EntryColumnState::allTagsChanged, this, &EntryColumnView::updateTagStrip);
    connect(m_state, &EntryColumnState::locationCountChanged, this, &EntryColumnView::updateMapToggle);
    connect(m_state, &EntryColumnState::searchTextChanged, this, &EntryColumnView::updateSearchRow);
    connect(m_state, &EntryColumnState::scrollToTopTriggerChanged, m_table,
            &EntryTableView::setScrollToTopTrigger);
    // The calendar page may not exist when the trigger changes; makeCalendarPage() gives a new
    // page the current value instead.
    connect(m_state, &EntryColumnState::scrollToTopTriggerChanged, this, [this](qint64 trigger) {
        if (m_calendarPage)
            m_calendarPage->setScrollToTopTrigger(int(trigger));
    });
    connect(m_state, &EntryColumnState::groupedDTOsChanged, this, &EntryColumnView::showRowsInCalendar);
    connect(m_state, &EntryColumnState::groupedRowReplaced, this, &EntryColumnView::showRowsInCalendar);
    connect(m_state, &EntryColumnState::activeJournalChanged, this, [this] {
        m_table->resetForJournal();
        if (m_calendarPage)
            m_calendarPage->setActiveJournal(m_state->activeJournal());
        followJournalColour();
    });
    // The starter is looked up when an entry is made, not now, so one set later still counts and
    // an empty one is skipped.
    m_state->setNewEntryFollowUp([this](const std::shared_ptr<JournalEntry>& entry) {
        if (m_placeAndWeather)
            m_placeAndWeather(entry, m_state->modelContext());
    });
    connect(m_navState, &NavigationState::viewModeChanged, this, &EntryColumnView::updateMapToggle);
    // The lock manager is shared and not owned by the column. Naming this view as the receiver
    // lets Qt drop the connections when the view is destroyed.
    connect(&AppLockManager::shared(), &AppLockManager::isLockedChanged, this,
            &EntryColumnView::updateLockButton);
    connect(&AppLockManager::shared(), &AppLockManager::isPasscodeSetChanged, this,
            &EntryColumnView::updateLockButton);

    // The signals above report only later changes, so the starting state is brought in by hand.
    // The media layer needs no call of its own, as showMode() fills it when it makes it.
    updateContent();
    updateListLayer();
    updateTagStrip();
    updateSearchRow();
    styleChips();
    showMode();
}

// The journal is shared and may outlive the column. QObject would cut the connection too, but only
// in its base destructor, after this class's members are gone.
EntryColumnView::~EntryColumnView() {
    disconnect(m_journalColour);
}

// No widget is touched here: the table, calendar and colours follow when the state emits
// activeJournalChanged.
void EntryColumnView::setActiveJournal(const std::shared_ptr<Journal>& journal) {
    m_state->setActiveJournal(journal);
}

void EntryColumnView::setAllTags(std::vector<std::shared_ptr<Tag>> tags) {
    m_state->setAllTags(std::move(tags));
}

// Kept as a member for the toolbar's new entries and for calendar pages made later; a page that is
// already open gets it at once.
void EntryColumnView::setPlaceAndWeatherStarter(CalendarNewEntry::PlaceAndWeatherStarter starter) {
    m_placeAndWeather = std::move(starter);
    if (m_calendarPage)
        m_calendarPage->setPlaceAndWeatherStarter(m_placeAndWeather);
}

QWidget* EntryColumnView::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("entryColumnHeader"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    layout->addWidget(buildSearchRow());
    layout->addWidget(buildToolbar());
    return header;
}

// Typing goes to the state, whose searchTextChanged leads to updateSearchRow(). That method
// compares the texts before writing, which stops the round trip there.
QWidget* EntryColumnView::buildSearchRow() {
    auto* row = new RoundedPanel(QColor(142, 142, 147, 26), 8, this);
    row->setObjectName(QStringLiteral("searchRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), 12, secondaryGrey()));
    layout->addWidget(icon);
    m_searchField = new QLineEdit(row);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(tr("Search entries..."));
    // The field shows the row's background through its own, and is as tall as its text and a
    // pixel above and below: without a frame it needs no more.
    QPalette field = m_searchField->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    m_searchField->setPalette(field);
    // A font 17 pixels high gives a field of 19; one of 11 is raised to the floor of 14 and gives
    // 16.
    m_searchField->setFixedHeight(std::max(m_searchField->fontMetrics().height(), 14) + 2);
    layout->addWidget(m_searchField, 1);
    m_clearSearch = new QToolButton(row);
    m_clearSearch->setObjectName(QStringLiteral("clearSearchButton"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), secondaryGrey()));
    m_clearSearch->setIconSize(QSize(12, 12));
    m_clearSearch->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_clearSearch);
    connect(m_searchField, &QLineEdit::textChanged, m_state, &EntryColumnState::setSearchText);
    connect(m_clearSearch, &QToolButton::clicked, m_state, &EntryColumnState::clearSearch);
    return row;
}

QWidget* EntryColumnView::buildToolbar() {
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_newEntry = new ChipButton(bar);
    m_newEntry->setObjectName(QStringLiteral("newEntryButton"));
    m_newEntry->setSymbolName(QStringLiteral("square.and.pencil"));
    m_newEntry->setPadding(8, 4);
    m_newEntry->setToolTip(tr("Create New Entry"));
    connect(m_newEntry, &ChipButton::clicked, m_state, &EntryColumnState::createNewEntry);
    layout->addWidget(m_newEntry);

    m_scrollToToday = new ChipButton(bar);
    m_scrollToToday->setObjectName(QStringLiteral("scrollToTodayButton"));
    m_scrollToToday->setSymbolName(QStringLiteral("arrow.up.to.line"));
    m_scrollToToday->setPadding(10, 4);
    m_scrollToToday->setToolTip(tr("Scroll to Today"));
    connect(m_scrollToToday, &ChipButton::clicked, m_state, &EntryColumnState::scrollToToday);
    layout->addWidget(m_scrollToToday);
    // This stretch and the one after the picker share the spare width equally, so the picker
    // floats between the two groups of chips.
    layout->addStretch(1);

    // The segmented picker of the three modes.
    auto* picker = new ModePicker(bar);
    picker->setObjectName(QStringLiteral("columnModePicker"));
    picker->setAccessibleName(tr("Column View"));
    auto* pickerLayout = new QHBoxLayout(picker);
    // At their smallest the three segments need 3 * 21 pixels, plus two gaps of 2 and two margins
    // of 2, which is 71. At the full 140 they share 132, or 44 each.
    pickerLayout->setContentsMargins(2, 2, 2, 2);
    pickerLayout->setSpacing(2);
    // A button group is exclusive by default: checking one segment unchecks the others, so
    // showMode() only has to check the current one.
    auto* group = new QButtonGroup(picker);
    const struct {
        Column2ViewMode mode;
        const char* symbol;
        const char* name;
    } segments[] = {{Column2ViewMode::list, "list.bullet", "List"},
                    {Column2ViewMode::calendar, "calendar", "Calendar"},
                    {Column2ViewMode::media, "photo.on.rectangle", "Media"}};
    for (const auto& segment : segments) {
        auto* button = new ModeSegment(picker);
        // The untranslated name is used here, giving "modeList" for the first segment, so object
        // names do not change with the language.
        button->setObjectName(QStringLiteral("mode") + QString::fromLatin1(segment.name));
        button->setAccessibleName(tr(segment.name));
        button->setCheckable(true);
        button->setIcon(SymbolIcon::icon(QString::fromLatin1(segment.symbol)));
        button->setIconSize(QSize(14, 14));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        group->addButton(button);
        pickerLayout->addWidget(button);
        // The enum's value is the slot, so the modes must number 0 to 2. modeButton() and
        // showMode() index the array the same way, with no range check.
        m_modeButtons[int(segment.mode)] = button;
        // Uses clicked, which setChecked() does not emit, so showMode() can check a segment
        // without sending the mode back to the state. The mode is captured by value because the
        // segment table is gone once this method returns.
        connect(button, &QToolButton::clicked, m_state,
                [this, mode = segment.mode] { m_state->selectColumnMode(mode); });
    }
    layout->addWidget(picker);
    layout->addStretch(1);

    m_mapToggle = new ChipButton(bar);
    m_mapToggle->setObjectName(QStringLiteral("mapToggle"));
    m_mapToggle->setPadding(10, 4);
    m_mapToggle->setSymbolTrailing(true);
    m_mapToggle->setToolTip(tr("Toggle Geotag Map View"));
    connect(m_mapToggle, &ChipButton::clicked, m_state, &EntryColumnState::toggleMapMode);
    layout->addWidget(m_mapToggle);

    m_lockButton = new ChipButton(bar);
    m_lockButton->setObjectName(QStringLiteral("lockButton"));
    m_lockButton->setPadding(8, 4);
    // Passed on as the column's own signal; nothing about the lock changes here.
    connect(m_lockButton, &ChipButton::clicked, this, &EntryColumnView::lockButtonClicked);
    layout->addWidget(m_lockButton);
    return bar;
}

// Each shortcut is a child of the column and goes with it. On macOS Qt reads Qt::CTRL as the
// Command key.
void EntryColumnView::buildShortcuts() {
    // Active while the column is on screen in the active window.
    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { m_state->createNewEntry(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { focusSearchField(); });
    // The mode shortcuts leave the picker alone: column2ModeChanged runs showMode(), which checks
    // the matching segment.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_1),
             [this] { m_state->selectColumnMode(Column2ViewMode::list); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_2),
             [this] { m_state->selectColumnMode(Column2ViewMode::calendar); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_3),
             [this] { m_state->selectColumnMode(Column2ViewMode::media); });
}

void EntryColumnView::focusSearchField() {
    // When focus arrives for this reason, QLineEdit selects the text already there, so typing
    // starts a new search.
    m_searchField->setFocus(Qt::ShortcutFocusReason);
}

QAbstractButton* EntryColumnView::modeButton(Column2ViewMode mode) const {
    return m_modeButtons[int(mode)];
}

// Hands the new page everything it would otherwise have learned from signals sent before it
// existed: starter, journal, colour, scroll trigger and rows. A value added to the page's live
// updates has to be added here as well.
JournalCalendarView* EntryColumnView::makeCalendarPage() {
    auto* calendar = new JournalCalendarView(m_navState, m_state->modelContext(), m_modes);
    calendar->setObjectName(QStringLiteral("calendarPage"));
    calendar->setPlaceAndWeatherStarter(m_placeAndWeather);
    calendar->setActiveJournal(m_state->activeJournal());
    const auto journal = m_state->activeJournal();
    calendar->setJournalColor(ColorHex::fromHex(journal ? journal->colorHex() : QString()));
    calendar->setScrollToTopTrigger(int(m_state->scrollToTopTrigger()));
    calendar->setDtos(shownRows());
    return calendar;
}

// Flattens the month sections into one list, in section order. The first pass only counts, so
// sections of 3 and 5 rows reserve 8 places once instead of growing the list on the way.
EntryListRows EntryColumnView::shownRows() const {
    EntryListRows rows;
    qsizetype count = 0;
    for (const MonthSectionDTO& section : m_state->groupedDTOs())
        count += section.dtos.size();
    rows.reserve(count);
    for (const MonthSectionDTO& section : m_state->groupedDTOs())
        rows += section.dtos;
    return rows;
}

void EntryColumnView::showRowsInCalendar() {
    if (m_calendarPage)
        m_calendarPage->setDtos(shownRows());
}

// Safe to run again in the same mode, since a page that exists is reused. The old page is dropped
// before the new one is made, so at most one of the calendar and media pages is in the stack.
void EntryColumnView::showMode() {
    const Column2ViewMode mode = m_state->column2Mode();
    m_modeButtons[int(mode)]->setChecked(true);
    // The calendar and media pages live only while their mode is shown; the table stays, with
    // its rows, scroll position and selection.
    if (mode != Column2ViewMode::calendar && m_calendarPage) {
        m_modes->removeWidget(m_calendarPage);
        // deleteLater() keeps the page alive until control is back in the event loop, so a switch
        // begun inside the page does not destroy it under its own code. Clearing the pointer at
        // once stops further updates from reaching it.
        m_calendarPage->deleteLater();
        m_calendarPage = nullptr;
    }
    if (mode != Column2ViewMode::media && m_mediaLayer) {
        m_modes->removeWidget(m_mediaLayer);
        m_mediaLayer->deleteLater();
        // The grid and the empty state are children of the layer and die with it, so all three
        // pointers have to be cleared together.
        m_mediaLayer = nullptr;
        m_mediaGrid = nullptr;
        m_mediaEmpty = nullptr;
    }
    switch (mode) {
    case Column2ViewMode::list:
        m_modes->setCurrentWidget(m_listLayer);
        break;
    case Column2ViewMode::calendar:
        if (!m_calendarPage) {
            m_calendarPage = makeCalendarPage();
            m_modes->addWidget(m_calendarPage);
        }
        m_modes->setCurrentWidget(m_calendarPage);
        break;
    case Column2ViewMode::media:
        if (!m_mediaLayer) {
            m_mediaLayer = new QStackedWidget(m_modes);
            m_mediaEmpty = new EmptyStateView(
                tr("No Photos Found"), QStringLiteral("photo.on.rectangle.angled"), QString(), m_mediaLayer);
            m_mediaGrid = new MediaGridView(m_state, m_mediaLayer);
            m_mediaLayer->addWidget(m_mediaEmpty);
            m_mediaLayer->addWidget(m_mediaGrid);
            m_modes->addWidget(m_mediaLayer);
            // Without this the stack would stay on the page added first, the empty state, even
            // when there are photos. It has to come after m_mediaLayer is set, or the method
            // returns early.
            updateMediaLayer();
        }
        m_modes->setCurrentWidget(m_mediaLayer);
        break;
    }
    updateTagStrip();
}

// A load with no first page yet wins over a recorded failure and shows the spinner. Once the first
// page is there, further loading leaves the rows on screen unless a failure is set.
void EntryColumnView::updateContent() {
    if (m_state->isLoading() && !m_state->showsFirstPage())
        m_content->setCurrentIndex(0);
    else
        m_content->setCurrentWidget(m_state->loadFailure() ? m_failurePage : static_cast<QWidget*>(m_modes));
}

void EntryColumnView::showLoadFailure() {
    // The state view's texts are fixed when it is made: a new failure gets a new one.
    auto* layout = static_cast<QVBoxLayout*>(m_failurePage->layout());
    if (m_failure) {
        layout->removeWidget(m_failure);
        m_failure->deleteLater();
    }
    // The store's own words, without the statement it was running when it failed.
    const QString reason = m_state->loadFailure().value_or(QString()).section(QStringLiteral(" ("), 0, 0);
    m_failure = new EmptyStateView(tr("Entries Could Not Be Read"), QStringLiteral("doc.text"),
                                   reason.trimmed(), m_failurePage);
    m_failure->setObjectName(QStringLiteral("loadFailure"));
    layout->insertWidget(0, m_failure, 1);
    // The button is added on the first call only. Later state views go in at index 0, which keeps
    // them above it.
    if (layout->indexOf(m_tryAgain) < 0)
        layout->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    updateContent();
}

void EntryColumnView::updateListLayer() {
    m_table->setTableRows(m_state->tableRows());
    // The empty state depends on the grouped entries, not on the table's rows. The cast gives the
    // two unrelated widget types a common one for the conditional.
    m_listLayer->setCurrentWidget(m_state->groupedDTOs().isEmpty() ? static_cast<QWidget*>(m_listEmpty)
                                                                   : m_table);
}

void EntryColumnView::updateMediaLayer() {
    // The media signal can arrive in a mode where the layer does not exist; showMode() calls this
    // again when it makes one.
    if (!m_mediaLayer)
        return;
    m_mediaLayer->setCurrentWidget(m_state->sortedMediaDTOs().isEmpty() ? static_cast<QWidget*>(m_mediaEmpty)
                                                                        : m_mediaGrid);
}

// Depends on both the mode and the tags, so showMode() calls it as well as the allTagsChanged
// signal.
void EntryColumnView::updateTagStrip() {
    m_tagStrip->setVisible(m_state->column2Mode() == Column2ViewMode::list && !m_state->allTags().empty());
}

void EntryColumnView::updateSearchRow() {
    const QString text = m_state->searchText();
    // This also runs in answer to the user's own typing. Writing the same text back would move the
    // cursor to the end and drop the undo history.
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    m_clearSearch->setVisible(!text.isEmpty());
}

// The old connection goes first, or a colour change in the journal just left would still restyle
// the column. The connection does not keep the journal alive, and with no journal there is nothing
// to follow, though the chips are still restyled.
void EntryColumnView::followJournalColour() {
    disconnect(m_journalColour);
    if (const auto journal = m_state->activeJournal())
        m_journalColour =
            connect(journal.get(), &Journal::colorHexChanged, this, &EntryColumnView::styleChips);
    styleChips();
}

// Everything that wears the journal's colour is refreshed from here. The map toggle and lock chip
// work the colour out for themselves because other signals also call their methods directly.
void EntryColumnView::styleChips() {
    const auto journal = m_state->activeJournal();
    const QColor colour = ColorHex::fromHex(journal ? journal->colorHex() : QString());
    for (ChipButton* chip : {m_newEntry, m_scrollToToday}) {
        chip->setForeground(colour);
        chip->setBackground(withOpacity(colour, 0.18));
    }
    if (m_calendarPage)
        m_calendarPage->setJournalColor(colour);
    updateMapToggle();
    updateLockButton();
    m_tagBar->restyle();
}

void EntryColumnView::updateMapToggle() {
    const auto journal = m_state->activeJournal();
    const QColor colour = ColorHex::fromHex(journal ? journal->colorHex() : QString());
    // This is the window's view mode, kept by NavigationState, and is separate from the column's
    // list, calendar or media mode.
    if (m_navState->viewMode() == MainViewMode::map) {
        QFont font = ListViewSupport::captionFont(this->font());
        font.setBold(true);
        m_mapToggle->setFont(font);
        // With 12 geotagged locations the label reads "12 Locations" and the short label "12".
        m_mapToggle->setLabel(tr("%1 Locations").arg(m_state->locationCount()));
        m_mapToggle->setShortLabel(QString::number(m_state->locationCount()));
        m_mapToggle->setSymbolName(QStringLiteral("map.fill"));
        m_mapToggle->setForeground(colour);
        m_mapToggle->setBackground(withOpacity(colour, 0.18));
    } else {
        // Both labels are cleared so that no old count stays beside the symbol once the map is
        // left.
        m_mapToggle->setLabel(QString());
        m_mapToggle->setShortLabel(QString());
        m_mapToggle->setSymbolName(QStringLiteral("map"));
        m_mapToggle->setForeground(palette().color(QPalette::Active, QPalette::WindowText));
        m_mapToggle->setBackground(withOpacity(secondaryGrey(), 0.1));
    }
}

void EntryColumnView::updateLockButton() {
    const AppLockManager& lock = AppLockManager::shared();
    const auto journal = m_state->activeJournal();
    const QColor colour = ColorHex::fromHex(journal ? journal->colorHex() : QString());
    // The symbol follows the locked state alone, while colour and tooltip depend first on whether
    // a passcode is set. That is why both lock signals lead here.
    m_lockButton->setSymbolName(lock.isLocked() ? QStringLiteral("lock.fill")
                                                : QStringLiteral("lock.open.fill"));
    if (lock.isPasscodeSet()) {
        m_lockButton->setForeground(colour);
        m_lockButton->setBackground(withOpacity(colour, 0.18));
        m_lockButton->setToolTip(lock.isLocked() ? tr("Locked") : tr("Lock or Manage Security"));
    } else {
        m_lockButton->setForeground(secondaryGrey());
        m_lockButton->setBackground(withOpacity(secondaryGrey(), 0.1));
        m_lockButton->setToolTip(tr("Set Up App Passcode"));
    }
}
