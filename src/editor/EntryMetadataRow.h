#pragma once

#include "platform/Popover.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class JournalEntry;
class ModelContext;
class QCalendarWidget;
class QLabel;
class QScrollArea;
class QTimeEdit;
class QToolButton;

// The strip under the entry's title and mood: the creation date with a calendar button that
// opens a date-and-time popover, the place (a chip with refresh and remove buttons) or an
// "Add Location" button that opens the place popover, and the "Templates" menu. It scrolls
// sideways instead of wrapping, without a scroll bar.
//
// The date is written into the entry at once and saved; the place is changed by the editor
// through the callbacks. The row follows the entry: a place filled or cleared elsewhere
// switches between the chip and the button at once.
class EntryMetadataRow : public QWidget {
    Q_OBJECT
public:
    struct TemplateItem {
        QString name;
        QString iconName;
    };
    // Starts the place and weather fill of an entry without waiting for it.
    using StartFill = std::function<void(const std::shared_ptr<JournalEntry>&, ModelContext&)>;

    // Makes the place popover's content, when the popover first opens (none: no place popover).
    using LocationSearchMaker = std::function<QWidget*()>;

    EntryMetadataRow(ModelContext& context, LocationSearchMaker makeLocationSearch,
                     QList<TemplateItem> templates, QWidget* parent = nullptr);
    ~EntryMetadataRow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void setEntry(std::shared_ptr<JournalEntry> entry);
    std::shared_ptr<JournalEntry> entry() const { return m_entry; }

    std::function<void(int templateIndex)> onApplyTemplate;
    std::function<void()> onClearLocation;
    std::function<void()> onDateChanged;
    // The shared location and weather service unless replaced (tests).
    StartFill startFill;

    bool isShowingDatePickerPopover() const;
    void setShowingDatePickerPopover(bool showing);
    bool isShowingLocationPrompt() const;
    void setShowingLocationPrompt(bool showing);

    // The date text: the numeric date and short time of the user's locale.
    static QString dateText(const QDateTime& date);

    QToolButton* calendarButton() const { return m_calendarButton; }
    QLabel* dateLabel() const { return m_dateLabel; }
    QWidget* locationChip() const { return m_locationChip; }
    QLabel* locationNameLabel() const { return m_locationName; }
    QToolButton* weatherButton() const { return m_weatherButton; }
    QToolButton* removeLocationButton() const { return m_removeButton; }
    QToolButton* addLocationButton() const { return m_addLocation; }
    QToolButton* templatesButton() const { return m_templates; }
    // The date picker's parts, made when first asked for (the popover opens, or a caller wants one).
    QCalendarWidget* calendar();
    QTimeEdit* timeEdit();
    Popover* datePopover();
    Popover* locationPopover() const { return m_locationPopover; }

signals:
    void showingDatePickerPopoverChanged(bool showing);
    void showingLocationPromptChanged(bool showing);

private:
    void refresh();
    void pickerChanged();
    // Bounds the picker to what the program keeps: the calendar's days, and on the first and the
    // last of them the time.
    void limitPicker(const QDate& day);
    // Makes the date popover (a month calendar with the time under it) and shows the entry's date
    // in it; a row that is never asked for it does without its widgets.
    void buildDatePicker();
    void writeShownYear();
    void refreshLocationAndWeather();

    ModelContext& m_context;
    std::shared_ptr<JournalEntry> m_entry;
    QList<QMetaObject::Connection> m_entryConnections;
    QScrollArea* m_scroll;
    QToolButton* m_calendarButton;
    QLabel* m_dateLabel;
    QWidget* m_locationChip;
    QLabel* m_locationName;
    QToolButton* m_weatherButton;
    QToolButton* m_removeButton;
    QToolButton* m_addLocation;
    QToolButton* m_templates;
    QCalendarWidget* m_calendar = nullptr;
    QToolButton* m_calendarYear = nullptr; // the year of the calendar's page, in its navigation bar
    QTimeEdit* m_timeEdit = nullptr;
    QPointer<Popover> m_datePopover;
    QPointer<Popover> m_locationPopover;
    LocationSearchMaker m_makeLocationSearch;
    bool m_updatingPicker = false;
};
