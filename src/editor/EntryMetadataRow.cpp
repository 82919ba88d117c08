#include "editor/EntryMetadataRow.h"

#include "editor/LocationWeatherManager.h"
#include "editor/SymbolButton.h"
#include "platform/Clock.h"
#include "platform/DateStyle.h"
#include "platform/LocalCalendar.h"
#include "platform/PlainTextMessage.h"
#include "platform/Popover.h"
#include "platform/SymbolIcon.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "ui/SaveFailureAlert.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString chipStyle =
    QStringLiteral("border-radius: 10px; padding: 4px 8px; background: rgba(128, 128, 128, %1);");

QLabel* separator(QWidget* parent) {
    auto* dot = new QLabel(QStringLiteral("•"), parent);
    dot->setStyleSheet(QStringLiteral("color: palette(mid); font-size: 11px;"));
    return dot;
}

} // namespace

EntryMetadataRow::EntryMetadataRow(ModelContext& context, LocationSearchMaker makeLocationSearch,
                                   QList<TemplateItem> templates, QWidget* parent)
    : QWidget(parent), m_context(context), m_makeLocationSearch(std::move(makeLocationSearch)) {
    startFill = &LocationWeatherManager::startFetchLocationAndWeather;
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor red(255, 59, 48);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(m_scroll);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    m_scroll->setWidget(strip);

    // Date group.
    m_calendarButton = makeSymbolButton(QStringLiteral("calendar"), accent, 13, strip);
    m_calendarButton->setObjectName(QStringLiteral("datePickerButton"));
    m_calendarButton->setToolTip(QStringLiteral("Select Entry Date & Time"));
    connect(m_calendarButton, &QToolButton::clicked, this, [this] { setShowingDatePickerPopover(true); });
    m_dateLabel = new QLabel(strip);
    m_dateLabel->setTextFormat(Qt::PlainText);
    m_dateLabel->setStyleSheet(
        QStringLiteral("QLabel { font-size: 11px; font-weight: 500; padding: 4px 10px;"
                       " border-radius: 10px; background: rgba(128, 128, 128, 31); }"));
    auto* dateGroup = new QHBoxLayout;
    dateGroup->setSpacing(6);
    dateGroup->addWidget(m_calendarButton);
    dateGroup->addWidget(m_dateLabel);
    row->addLayout(dateGroup);
    row->addWidget(separator(strip));

    // Place: the chip, or the button that opens the place popover.
    m_locationChip = new QWidget(strip);
    m_locationChip->setObjectName(QStringLiteral("locationChip"));
    m_locationChip->setAttribute(Qt::WA_StyledBackground);
    m_locationChip->setStyleSheet(
        QStringLiteral("#locationChip { border-radius: 10px; background: rgba(255, 59, 48, 38); }"));
    auto* chip = new QHBoxLayout(m_locationChip);
    chip->setContentsMargins(8, 4, 8, 4);
    chip->setSpacing(6);
    auto* pin = new QLabel(m_locationChip);
    pin->setPixmap(SymbolIcon::pixmap(QStringLiteral("mappin.and.ellipse"), 10, red));
    chip->addWidget(pin);
    m_locationName = new QLabel(m_locationChip);
    m_locationName->setTextFormat(Qt::PlainText);
    m_locationName->setStyleSheet(
        QStringLiteral("color: rgb(255, 59, 48); font-size: 11px; font-weight: 500;"));
    m_locationName->setMaximumWidth(260);
    chip->addWidget(m_locationName);
    m_weatherButton =
        makeSymbolButton(QStringLiteral("sun.max.fill"), QColor(255, 149, 0), 10, m_locationChip);
    m_weatherButton->setObjectName(QStringLiteral("refreshWeather"));
    m_weatherButton->setToolTip(QStringLiteral("Refresh Location & Weather"));
    connect(m_weatherButton, &QToolButton::clicked, this, &EntryMetadataRow::refreshLocationAndWeather);
    chip->addWidget(m_weatherButton);
    m_removeButton = makeSymbolButton(QStringLiteral("xmark"), red, 8, m_locationChip);
    m_removeButton->setObjectName(QStringLiteral("clearLocation"));
    m_removeButton->setToolTip(QStringLiteral("Remove Location"));
    connect(m_removeButton, &QToolButton::clicked, this, [this] {
        if (onClearLocation)
            onClearLocation();
    });
    chip->addWidget(m_removeButton);
    row->addWidget(m_locationChip);

    m_addLocation = new QToolButton(strip);
    m_addLocation->setObjectName(QStringLiteral("addLocation"));
    m_addLocation->setText(QStringLiteral("Add Location"));
    m_addLocation->setIcon(SymbolIcon::icon(QStringLiteral("mappin.and.ellipse")));
    m_addLocation->setIconSize(QSize(10, 10));
    m_addLocation->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addLocation->setCursor(Qt::PointingHandCursor);
    m_addLocation->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 11px; ") +
                                 chipStyle.arg(26) + QStringLiteral(" }"));
    connect(m_addLocation, &QToolButton::clicked, this, [this] { setShowingLocationPrompt(true); });
    row->addWidget(m_addLocation);
    row->addWidget(separator(strip));

    // Templates.
    m_templates = new QToolButton(strip);
    m_templates->setObjectName(QStringLiteral("templatesMenu"));
    m_templates->setText(QStringLiteral("Templates"));
    m_templates->setIcon(SymbolIcon::icon(QStringLiteral("doc.richtext")));
    m_templates->setIconSize(QSize(10, 10));
    m_templates->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_templates->setPopupMode(QToolButton::InstantPopup);
    m_templates->setCursor(Qt::PointingHandCursor);
    m_templates->setStyleSheet(
        QStringLiteral("QToolButton { border: none; font-size: 11px; font-weight: 500; ") +
        chipStyle.arg(26) + QStringLiteral(" } QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(m_templates);
    for (int i = 0; i < templates.size(); ++i) {
        QString label = templates[i].name;
        QAction* action = menu->addAction(SymbolIcon::icon(templates[i].iconName),
                                          label.replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, i] {
            if (onApplyTemplate)
                onApplyTemplate(i);
        });
    }
    m_templates->setMenu(menu);
    row->addWidget(m_templates);
    row->addStretch(1);
    // As tall as its chips: the scroll area would otherwise take the height it is offered.
    m_scroll->setFixedHeight(strip->sizeHint().height());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    refresh();
}

QCalendarWidget* EntryMetadataRow::calendar() {
    buildDatePicker();
    return m_calendar;
}

QTimeEdit* EntryMetadataRow::timeEdit() {
    buildDatePicker();
    return m_timeEdit;
}

Popover* EntryMetadataRow::datePopover() {
    buildDatePicker();
    return m_datePopover;
}

void EntryMetadataRow::buildDatePicker() {
    if (m_calendar)
        return;
    // The date popover: a month calendar with the time under it, bound to the entry's date.
    auto* dateContent = new QWidget;
    dateContent->setFixedWidth(260);
    auto* dateLayout = new QVBoxLayout(dateContent);
    dateLayout->setContentsMargins(12, 12, 12, 12);
    dateLayout->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Select Entry Date & Time"), dateContent);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; color: palette(mid);"));
    dateLayout->addWidget(heading);
    m_calendar = new QCalendarWidget(dateContent);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    dateLayout->addWidget(m_calendar);
    // The calendar writes the year of its page as a bare number ("-1" for 1 BC, "1" beside
    // "January"); it is written as every other date is, whichever of the calendar's paths set it
    // last, before it is painted.
    m_calendarYear = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
    if (m_calendarYear)
        m_calendarYear->installEventFilter(this);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &EntryMetadataRow::writeShownYear);
    m_timeEdit = new QTimeEdit(dateContent);
    m_timeEdit->setDisplayFormat(QLocale().timeFormat(QLocale::ShortFormat));
    dateLayout->addWidget(m_timeEdit, 0, Qt::AlignHCenter);
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &EntryMetadataRow::pickerChanged);
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, &EntryMetadataRow::pickerChanged);
    m_datePopover = new Popover(dateContent, Qt::BottomEdge, this);
    connect(m_datePopover, &Popover::closed, this, [this] { emit showingDatePickerPopoverChanged(false); });

    refresh();
}

EntryMetadataRow::~EntryMetadataRow() {
    for (const auto& c : m_entryConnections)
        disconnect(c);
}

bool EntryMetadataRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_calendarYear && (event->type() == QEvent::Paint || event->type() == QEvent::Show))
        writeShownYear();
    return QWidget::eventFilter(watched, event);
}

void EntryMetadataRow::writeShownYear() {
    if (m_calendarYear)
        m_calendarYear->setText(DateStyle::year(m_calendar->yearShown()));
}

void EntryMetadataRow::setEntry(std::shared_ptr<JournalEntry> entry) {
    for (const auto& c : m_entryConnections)
        disconnect(c);
    m_entryConnections.clear();
    m_entry = std::move(entry);
    if (m_entry) {
        m_entryConnections << connect(m_entry.get(), &JournalEntry::creationDateChanged, this,
                                      &EntryMetadataRow::refresh)
                           << connect(m_entry.get(), &JournalEntry::locationNameChanged, this,
                                      &EntryMetadataRow::refresh);
    }
    refresh();
}

QString EntryMetadataRow::dateText(const QDateTime& date) {
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return DateStyle::numeric(local.date(), locale) + QStringLiteral(", ") +
           DateStyle::shortenedTime(local.time(), locale);
}

void EntryMetadataRow::refresh() {
    const QDateTime date = m_entry ? m_entry->creationDate().toLocalTime() : QDateTime();
    m_dateLabel->setText(m_entry ? dateText(date) : QString());
    m_updatingPicker = true;
    if (m_entry && m_calendar) {
        limitPicker(date.date());
        m_calendar->setSelectedDate(date.date());
        m_timeEdit->setTime(date.time());
    }
    m_updatingPicker = false;
    writeShownYear();
    const std::optional<QString> name = m_entry ? m_entry->locationName() : std::nullopt;
    const bool hasPlace = name && !name->isEmpty();
    m_locationChip->setVisible(hasPlace);
    m_addLocation->setVisible(!hasPlace);
    if (hasPlace) {
        m_locationName->setText(
            m_locationName->fontMetrics().elidedText(*name, Qt::ElideRight, m_locationName->maximumWidth()));
        m_locationName->setToolTip(PlainTextMessage::toolTip(*name));
    }
    if (hasPlace && m_locationPopover && m_locationPopover->isVisible())
        m_locationPopover->close(); // the button it hangs from is gone
}

void EntryMetadataRow::limitPicker(const QDate& day) {
    // Picked in the zone the row shows dates in; a date beyond would be written in a form that the
    // program's own readers and the companion app's refuse.
    const LocalCalendar::PickableRange range = LocalCalendar::pickableRange();
    const QDateTime first = range.first.toLocalTime();
    const QDateTime last = range.last.toLocalTime();
    m_calendar->setDateRange(first.date(), last.date());
    m_timeEdit->setTimeRange(day == first.date() ? first.time() : QTime(0, 0),
                             day == last.date() ? last.time() : QTime(23, 59, 59, 999));
}

void EntryMetadataRow::pickerChanged() {
    if (m_updatingPicker || !m_entry)
        return;
    const QDate day = m_calendar->selectedDate();
    // A day at either end of the range takes the time back inside it (no step of its own).
    m_updatingPicker = true;
    limitPicker(day);
    m_updatingPicker = false;
    const QTime time = QTime(m_timeEdit->time().hour(), m_timeEdit->time().minute());
    // Compared as clock readings: in a repeated hour two instants read the same.
    const QDateTime current = m_entry->creationDate().toLocalTime();
    const QTime currentTime(current.time().hour(), current.time().minute());
    if (day == current.date() && time == currentTime)
        return;
    // A time the clocks skip is passed over in the direction of the step that reached it: Down
    // on 03:56 the morning the clocks sprang from 02:00 to 03:00 gives 01:56, Up on 01:56 gives
    // 03:56. A day stepped to keeps its place when it has the time, though: only a day the zone
    // skipped whole is passed over backwards; on a day that does exist, a time in its gap moves
    // on to the first instant after it. A repeated time reached on another day is its first
    // occurrence; reached by a step of the time, the next one in the step's direction from the
    // instant shown (Up on the second 01:30 of an autumn night gives the second 01:31).
    const bool dayChanged = day != current.date();
    const bool back =
        dayChanged ? day < current.date() && !LocalCalendar::dayExists(day) : time < currentTime;
    QDateTime picked =
        LocalCalendar::fromLocal(day, time, QTimeZone::systemTimeZone(),
                                 back ? LocalCalendar::Step::backward : LocalCalendar::Step::forward,
                                 dayChanged ? std::nullopt : std::optional(m_entry->creationDate()));
    if (const LocalCalendar::PickableRange range = LocalCalendar::pickableRange(); picked.isValid())
        picked = std::clamp(picked, range.first, range.last);
    if (!picked.isValid() || picked == m_entry->creationDate()) {
        refresh(); // the fields show the stored date again, not the reading that was passed over
        return;
    }
    const EntryChanges::Outcome outcome =
        EntryChanges::apply(m_context, m_entry, EntryChanges::Kind::date,
                            [&](JournalEntry& entry) { entry.setCreationDate(picked); });
    if (outcome.error)
        SaveFailureAlert::show(this, QStringLiteral("The entry's date could not be saved"),
                               outcome.error->reasonForUser());
    if (!outcome.isStored()) {
        refresh(); // the date the store holds is shown again
        return;
    }
    if (onDateChanged)
        onDateChanged();
}

void EntryMetadataRow::refreshLocationAndWeather() {
    if (!m_entry || !EntryChanges::admit(*m_entry, EntryChanges::Kind::placeAndWeatherFill))
        return;
    if (startFill)
        startFill(m_entry, m_context);
    m_entry->setModifiedDate(Clock::now());
    if (onDateChanged)
        onDateChanged();
}

bool EntryMetadataRow::isShowingDatePickerPopover() const {
    return m_datePopover && m_datePopover->isVisible();
}

void EntryMetadataRow::setShowingDatePickerPopover(bool showing) {
    if (showing)
        buildDatePicker();
    if (!m_datePopover || showing == isShowingDatePickerPopover())
        return;
    if (showing) {
        refresh();
        m_datePopover->popUp(m_calendarButton);
        // The calendar takes the keyboard as the popover opens (the arrow keys walk its days,
        // Escape closes it): left to the popover, the time field would, or nothing.
        m_calendar->setFocus(Qt::PopupFocusReason);
        emit showingDatePickerPopoverChanged(true);
    } else {
        m_datePopover->close();
    }
}

bool EntryMetadataRow::isShowingLocationPrompt() const {
    return m_locationPopover && m_locationPopover->isVisible();
}

void EntryMetadataRow::setShowingLocationPrompt(bool showing) {
    if (!m_makeLocationSearch || showing == isShowingLocationPrompt())
        return;
    if (showing) {
        // Made when first opened: most entries shown never open it.
        if (!m_locationPopover) {
            m_locationPopover = new Popover(m_makeLocationSearch(), Qt::BottomEdge, this);
            connect(m_locationPopover, &Popover::closed, this,
                    [this] { emit showingLocationPromptChanged(false); });
        }
        m_locationPopover->popUp(m_addLocation->isVisible() ? static_cast<QWidget*>(m_addLocation)
                                                            : m_locationChip);
        emit showingLocationPromptChanged(true);
    } else {
        m_locationPopover->close();
    }
}
