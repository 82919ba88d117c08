#pragma once

#include "navigation/EntryListDTO.h"

#include <QAbstractButton>
#include <QColor>
#include <QDate>
#include <QUuid>
#include <QWidget>

#include <optional>

class ThumbnailLoader;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// One entry in a day's popover: its title ("Untitled Entry" when empty), its time, and its
// thumbnail at the trailing edge when it has an attachment; tinted in the journal colour when it
// is the selected entry.
class DayEntryPopoverRow : public QAbstractButton {
    Q_OBJECT
public:
    DayEntryPopoverRow(EntryListDTORef row, const QColor& journalColor, bool isSelected,
                       ThumbnailLoader* thumbnails, QWidget* parent = nullptr);

    const EntryListDTORef& row() const { return m_row; }
    bool isSelectedEntry() const { return m_isSelected; }
    // The title as shown.
    QString displayTitle() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EntryListDTORef m_row;
    QColor m_journalColor;
    bool m_isSelected;
    ThumbnailLoader* m_thumbnails;
};

// The content of a day's entries popover: the day's date and number of entries, its entries
// newest first in a list that scrolls beyond 220 points, and "New Entry on This Date".
class DayEntriesPopoverView : public QWidget {
    Q_OBJECT
public:
    DayEntriesPopoverView(const QDate& date, const QColor& journalColor, ThumbnailLoader* thumbnails,
                          QWidget* parent = nullptr);

    // Lists these rows (the popover stays open while the day's rows change).
    void setRows(const EntryListRows& rows, const std::optional<QUuid>& selectedEntryID);

    const QDate& date() const { return m_date; }
    QList<DayEntryPopoverRow*> rowButtons() const;
    QAbstractButton* newEntryButton() const { return m_newEntry; }
    QString headerDateText() const;
    QString headerCountText() const;

    static constexpr int width = 290;
    static constexpr int maximumListHeight = 220;

signals:
    void entryChosen(const QUuid& entryID);
    void newEntryRequested();

private:
    QDate m_date;
    QColor m_journalColor;
    ThumbnailLoader* m_thumbnails;
    QLabel* m_dateLabel;
    QLabel* m_countLabel;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QList<DayEntryPopoverRow*> m_rowButtons;
    QAbstractButton* m_newEntry;
};
