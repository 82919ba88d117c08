#pragma once

#include "navigation/EntryListDTO.h"

#include <QColor>
#include <QDate>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRectF>

#include <optional>

class QPainter;

// One day of the calendar's month grid, drawn from that day's rows alone: the day number (on a
// capsule in the journal colour on today), a thumbnail of the first row with an attachment or
// else a tint in the journal colour, a "+N" badge for the further entries, and an outline when
// it holds the selected entry. It reads no store: the grid hands it everything.
class DayCellDTOView {
public:
    DayCellDTOView(const QDate& date, EntryListRows dtos, const QColor& journalColor,
                   const std::optional<QUuid>& selectedEntryID, const QDate& today);

    // What a click on the cell does.
    enum class Tap {
        nothing,     // no rows
        selectEntry, // one row: it becomes the selected entry
        showPopover, // several rows: the entries popover opens
    };
    Tap handleTap() const;

    const QDate& date() const { return m_date; }
    const EntryListRows& dtos() const { return m_dtos; }
    EntryListDTORef firstRow() const { return m_dtos.isEmpty() ? nullptr : m_dtos.front(); }
    // The first row, in order, whose entry has an attachment; the cell shows its thumbnail.
    EntryListDTORef thumbnailRow() const;
    bool isSelected() const { return m_isSelected; }
    bool isToday() const { return m_isToday; }
    // A day with rows but no thumbnail is tinted in the journal colour.
    bool hasTint() const { return !m_dtos.isEmpty() && !thumbnailRow(); }
    QString dayNumberText() const;
    // "+N" for N further entries, when the day has two or more.
    std::optional<QString> furtherEntriesText() const;

    // Where the cell's badges go in `rect`: the day number at the top-left; the "+N" badge beside
    // it at the top-right, or, when the two would touch (a narrow cell, a two-digit day, many
    // entries), at the bottom-right, smaller when even there it would meet the number in a very
    // small cell; the thumbnail's kind badge at the bottom-left unless the
    // "+N" badge needs its place. No two of them overlap.
    struct BadgeLayout {
        QRectF number;
        QFont numberFont;
        std::optional<QRectF> further;
        QFont furtherFont;
        std::optional<QRectF> thumbnailBadge;
    };
    BadgeLayout badgeLayout(const QRectF& rect) const;

    // Draws the cell into `rect`. `thumbnail` is the thumbnail row's picture once it is loaded;
    // until then a grey placeholder stands in for it.
    void paint(QPainter& painter, const QRectF& rect, const QPalette& palette, const QImage* thumbnail) const;

    static constexpr double cornerRadius = 6.0;
    static constexpr double aspectRatio = 4.0 / 3.0;

private:
    QDate m_date;
    EntryListRows m_dtos;
    QColor m_journalColor;
    bool m_isSelected = false;
    bool m_isToday = false;
};

// The badge drawn over a calendar thumbnail: "GIF" for an animated image, a video symbol for a
// video (the calendar counts no attachments, so a photo has none).
namespace CalendarThumbnailBadge {

bool isGIF(const std::optional<QString>& typeRaw, const std::optional<QString>& filename);
// The badge's rectangle with its bottom-left corner at `bottomLeft`; none when there is no badge.
std::optional<QRectF> rect(const QPointF& bottomLeft, const std::optional<QString>& typeRaw,
                           const std::optional<QString>& filename, qint64 badgeCount);
void paint(QPainter& painter, const QPointF& bottomLeft, const std::optional<QString>& typeRaw,
           const std::optional<QString>& filename, qint64 badgeCount);

} // namespace CalendarThumbnailBadge

// The colour at the given opacity, as the calendar's washes and tints use it.
inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

// Fills `rect` with `image` scaled to cover it (the longer side cropped), centred.
void drawImageFilling(QPainter& painter, const QRectF& rect, const QImage& image);
