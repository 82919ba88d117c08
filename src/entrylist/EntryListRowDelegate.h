#pragma once

#include "navigation/EntryListDTO.h"

#include <QCache>
#include <QFont>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <optional>

class EntryTableModel;
class ThumbnailLoader;

// Paints the rows of the entry table without a widget per row: month headers (the month's name
// and year in bold) and 96-point entry rows — the weekday and day, the title, two lines of
// snippet, the place and weather, the tags, and the rounded thumbnail with its badge on the
// right. Every entry row is as high; its text lines follow one another from the top, an empty
// line taking no room, so a row's tags sit under its own text rather than near the next row.
class EntryListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    EntryListRowDelegate(EntryTableModel* model, ThumbnailLoader* thumbnails, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A month header drawn at `rect` (also the table's floating header).
    static void paintHeader(QPainter* painter, const QRect& rect, const QString& title,
                            const QPalette& palette);
    // Where a row's thumbnail sits.
    static QRect thumbnailRect(const QRect& rowRect);

    // Where the text lines of an entry row start (from the row's top edge), none for a line the
    // row does not show; `bottom` is where the last line ends.
    struct LineTops {
        qreal title = 0;
        std::optional<qreal> snippet, place, tags;
        qreal bottom = 0;
    };
    LineTops lineTops(const EntryListDTORef& row, const QRect& rowRect, const QFont& font) const;

    // Drops every row's laid-out texts: they are made again as rows are painted (the weekday and
    // day of a row are of its local date, which a new time zone moves).
    void forgetTexts() { m_texts.clear(); }

    static constexpr int sideMargin = 12;
    static constexpr int thumbnailSide = 56;

private:
    // The fonts of a row, made once per font of the view.
    struct Fonts {
        QFont base;
        QFont weekday, day, title, snippet, small;
    };
    // A row's texts laid out for one width: rows are immutable, so scrolling back over a row
    // draws it without laying out or shaping its text again.
    struct RowTexts {
        // Not held: a row the list let go of goes (and with it the search texts of the read that
        // made it); a key whose row went names no row any more, even where a new row took its
        // address.
        std::weak_ptr<const EntryListDTO> row;
        int width = 0;
        QStaticText weekday, day, title, snippet[2], place, tags;
    };

    void paintEntry(QPainter* painter, const QStyleOptionViewItem& option, int row) const;
    // The text column's width in a row.
    static int textWidth(const QRect& rowRect);
    static LineTops lineTops(const RowTexts& texts, const Fonts& fonts, int top);
    const Fonts& fonts(const QFont& base) const;
    const RowTexts& texts(const EntryListDTORef& row, int width, const Fonts& fonts) const;

    EntryTableModel* m_model;
    ThumbnailLoader* m_thumbnails;
    mutable Fonts m_fonts;
    mutable bool m_hasFonts = false;
    mutable QCache<const EntryListDTO*, RowTexts> m_texts{400};
};
