/*
 * Draws one day cell from the rows handed to the constructor. badgeLayout() works out the badge
 * rectangles and fonts, and paint() draws with exactly those, so measuring and drawing agree. The
 * layers go from the wash through picture or tint and badges to the selection outline, each
 * covering the one before. The CalendarThumbnailBadge functions split the same way: its paint()
 * takes its box from its rect(), so both need the same arguments.
 */
#include "entrylist/calendar/DayCellDTOView.h"

#include "platform/SymbolIcon.h"
#include "ui/ListViewSupport.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {

// A text on a capsule with the given padding; returns the capsule's rectangle.
QRectF capsuleRect(const QFont& font, const QString& text, const QPointF& topLeft, double padX, double padY) {
    const QFontMetricsF metrics(font);
    // Padding counts on both sides: a text 12 wide with padX 4 gives a capsule 20 wide.
    return QRectF(topLeft, QSizeF(metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2 * padY));
}

void drawCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QFont& font,
                 const QColor& ink, const QString& text) {
    // A transparent fill means text alone, as for the number of a plain day that is not today.
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(rect, Qt::AlignCenter, text);
}

QFont captionTwoFont(QFont::Weight weight) {
    QFont font = ListViewSupport::caption2Font(QGuiApplication::font());
    font.setWeight(weight);
    return font;
}

// The "+N" badge's font.
QFont furtherFont() {
    QFont font = QGuiApplication::font();
    // Set in pixels because badgeLayout() reads pixelSize() back to shrink the badge; a font sized
    // in points would report -1 there.
    font.setPixelSize(9);
    font.setBold(true);
    return font;
}

} // namespace

DayCellDTOView::DayCellDTOView(const QDate& date, EntryListRows dtos, const QColor& journalColor,
                               const std::optional<QUuid>& selectedEntryID, const QDate& today)
    : m_date(date), m_dtos(std::move(dtos)), m_journalColor(journalColor), m_isToday(date == today) {
    if (selectedEntryID) {
        // Reads the member, since the parameter was moved from in the initializer list. Null rows
        // are passed over.
        for (const EntryListDTORef& row : std::as_const(m_dtos)) {
            if (row && row->uuid == *selectedEntryID) {
                m_isSelected = true;
                break;
            }
        }
    }
}

DayCellDTOView::Tap DayCellDTOView::handleTap() const {
    if (m_dtos.size() == 1)
        return Tap::selectEntry;
    if (m_dtos.size() >= 2)
        return Tap::showPopover;
    return Tap::nothing;
}

EntryListDTORef DayCellDTOView::thumbnailRow() const {
    for (const EntryListDTORef& row : m_dtos) {
        if (row && row->attachmentID)
            return row;
    }
    return nullptr;
}

QString DayCellDTOView::dayNumberText() const {
    return QLocale().toString(m_date.day());
}

std::optional<QString> DayCellDTOView::furtherEntriesText() const {
    if (m_dtos.size() < 2)
        return std::nullopt;
    // The entry the cell itself stands for is left out: three rows give "+2".
    return QStringLiteral("+") + QLocale().toString(qlonglong(m_dtos.size() - 1));
}

DayCellDTOView::BadgeLayout DayCellDTOView::badgeLayout(const QRectF& rect) const {
    BadgeLayout layout;
    const QFont numberFont = captionTwoFont(m_isToday ? QFont::Bold : QFont::DemiBold);
    const QString number = dayNumberText();
    layout.numberFont = numberFont;
    // The number sits 3 px in from the top-left corner. The same inset on the right makes up the 6
    // px taken off the cell's width in the check below.
    layout.number = capsuleRect(numberFont, number, rect.topLeft() + QPointF(3, 3), 4, 1);
    // A narrow cell shrinks the number, down to half its size.
    if (layout.number.width() > rect.width() - 6) {
        const double factor = std::max(0.5, (rect.width() - 6) / layout.number.width());
        layout.numberFont.setPointSizeF(numberFont.pointSizeF() * factor);
        // Measured again because the smaller font changes both width and height, and the placement
        // of the "+N" badge below depends on this rectangle.
        layout.number = capsuleRect(layout.numberFont, number, rect.topLeft() + QPointF(3, 3), 4, 1);
    }
    // The count is passed as 0, so only a GIF or a video gets a badge here. paint() passes this
    // rectangle's bottom-left corner and the same 0 on, which yields the same box again.
    if (const EntryListDTORef pictureRow = thumbnailRow())
        layout.thumbnailBadge =
            CalendarThumbnailBadge::rect(rect.bottomLeft() + QPointF(4, -4), pictureRow->attachmentTypeRaw,
                                         pictureRow->attachmentFilename, 0);
    if (const auto further = furtherEntriesText()) {
        constexpr double gap = 2;
        layout.furtherFont = furtherFont();
        // Measured at the origin first, as the badge is placed by its right edge and so its width
        // must be known.
        QRectF badge = capsuleRect(layout.furtherFont, *further, QPointF(), 4, 1);
        badge.moveTopRight(rect.topRight() + QPointF(-3, 3));
        // Replaces the top set by the line above, of which only the right edge stays: the badge is
        // centred on the number's height although the two fonts differ.
        badge.moveTop(layout.number.center().y() - badge.height() / 2);
        // First choice is beside the number with 2 px between them. With the number ending at 20,
        // a badge starting at 21 is too close (21 < 22) and moves to the bottom row.
        if (badge.left() < layout.number.right() + gap) {
            badge.moveBottomRight(rect.bottomRight() + QPointF(-3, -3));
            // In the bottom row the two meet only if they are too close both sideways and in
            // height; a tall cell keeps the full size.
            if (badge.left() < layout.number.right() + gap && badge.top() < layout.number.bottom() + gap) {
                // A cell too small for both at full size: the count shrinks into the room under
                // the number, down to half its size.
                const QFontMetricsF metrics(layout.furtherFont);
                // The height left for the text: from the bottom inset of 3 up to 2 px below the
                // number, less 1 px of padding above and below. With the cell's bottom at 30 and
                // the number's at 17, that is 30 - 3 - 19 - 2 = 6.
                const double room = rect.bottom() - 3 - (layout.number.bottom() + gap) - 2;
                const double factor = std::clamp(room / metrics.height(), 0.5, 1.0);
                // For a room of 6 and a text height of 8 the factor is 0.75, and 9 px becomes
                // 6.75, cut to 6. A negative room is clamped to the factor 0.5.
                layout.furtherFont.setPixelSize(std::max(1, int(layout.furtherFont.pixelSize() * factor)));
                badge = capsuleRect(layout.furtherFont, *further, QPointF(), 4 * factor, 1);
                badge.moveBottomRight(rect.bottomRight() + QPointF(-3, -3));
            }
            // The count says more than the kind of the picture: it takes the bottom row.
            if (layout.thumbnailBadge && layout.thumbnailBadge->right() + gap > badge.left())
                layout.thumbnailBadge.reset();
        }
        layout.further = badge;
    }
    return layout;
}

void DayCellDTOView::paint(QPainter& painter, const QRectF& rect, const QPalette& palette,
                           const QImage* thumbnail) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette.color(QPalette::WindowText);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);

    // Base layer: a light wash, or the thumbnail filling the cell.
    painter.fillPath(shape, withOpacity(primary, 0.08));
    const EntryListDTORef pictureRow = thumbnailRow();
    if (pictureRow) {
        // The inner save and restore confine the rounded clip to the picture, so the badges and
        // the outline drawn later are not cut by it.
        painter.save();
        painter.setClipPath(shape);
        if (thumbnail && !thumbnail->isNull())
            drawImageFilling(painter, rect, *thumbnail);
        else
            painter.fillRect(rect, withOpacity(QColor(Qt::gray), 0.15));
        painter.restore();
    }
    if (hasTint())
        painter.fillPath(shape, withOpacity(m_journalColor, 0.18));

    const BadgeLayout badges = badgeLayout(rect);
    if (pictureRow && badges.thumbnailBadge)
        CalendarThumbnailBadge::paint(painter, badges.thumbnailBadge->bottomLeft(),
                                      pictureRow->attachmentTypeRaw, pictureRow->attachmentFilename, 0);

    // Top row: the day number at the leading edge, the further-entries badge at the trailing one.
    const QString number = dayNumberText();
    // Today's colour wins over the dark capsule that keeps the number readable on a picture. A day
    // with neither has no capsule and uses the palette's text colour.
    QColor numberFill = Qt::transparent;
    QColor numberInk = primary;
    if (m_isToday) {
        numberFill = m_journalColor;
        numberInk = Qt::white;
    } else if (pictureRow) {
        numberFill = QColor(0, 0, 0, 153);
        numberInk = Qt::white;
    }
    drawCapsule(painter, badges.number, numberFill, badges.numberFont, numberInk, number);

    if (const auto further = furtherEntriesText(); further && badges.further)
        drawCapsule(painter, *badges.further, QColor(0, 0, 0, 166), badges.furtherFont, Qt::white, *further);

    // Drawn last so nothing covers it. The pen is centred on the edge, so half of its 2.5 px falls
    // outside rect.
    if (m_isSelected) {
        painter.setPen(QPen(m_journalColor, 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    }
    painter.restore();
}

namespace CalendarThumbnailBadge {

namespace {
constexpr double symbolSide = 8;
} // namespace

// Either sign is enough: the type must be exactly "gif", while the file extension is compared
// without regard to case, so "Clip.GIF" counts whatever its type says.
bool isGIF(const std::optional<QString>& typeRaw, const std::optional<QString>& filename) {
    if (typeRaw && *typeRaw == QStringLiteral("gif"))
        return true;
    return filename && filename->toLower().endsWith(QStringLiteral(".gif"));
}

std::optional<QRectF> rect(const QPointF& bottomLeft, const std::optional<QString>& typeRaw,
                           const std::optional<QString>& filename, qint64 badgeCount) {
    // GIF is tested before the rest, so a GIF file marked as a video gets the text badge and any
    // count is ignored.
    const bool gif = isGIF(typeRaw, filename);
    const bool video = typeRaw && *typeRaw == QStringLiteral("video");
    if (!gif && badgeCount <= 0 && !video)
        return std::nullopt;
    const QFontMetricsF metrics(furtherFont());
    if (gif)
        return QRectF(bottomLeft.x(), bottomLeft.y() - metrics.height() - 4,
                      metrics.horizontalAdvance(QStringLiteral("GIF")) + 8, metrics.height() + 4);
    // A count of 1 shows the symbol alone; digits start at 2.
    const QString count = badgeCount >= 2 ? QLocale().toString(badgeCount) : QString();
    const double textWidth = count.isEmpty() ? 0 : 2 + metrics.horizontalAdvance(count);
    // The text height counts even when there are no digits, so badges with and without a count are
    // equally tall: a text height of 11 gives 11 + 4 = 15.
    const double height = std::max(symbolSide, metrics.height()) + 4;
    return QRectF(bottomLeft.x(), bottomLeft.y() - height, symbolSide + textWidth + 8, height);
}

void paint(QPainter& painter, const QPointF& bottomLeft, const std::optional<QString>& typeRaw,
           const std::optional<QString>& filename, qint64 badgeCount) {
    const std::optional<QRectF> box = rect(bottomLeft, typeRaw, filename, badgeCount);
    if (!box)
        return;
    const QFont font = furtherFont();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (isGIF(typeRaw, filename)) {
        painter.setBrush(QColor(0, 0, 0, 166));
        painter.drawRoundedRect(*box, 4, 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(*box, Qt::AlignCenter, QStringLiteral("GIF"));
    } else {
        const bool video = typeRaw && *typeRaw == QStringLiteral("video");
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawRoundedRect(*box, 4, 4);
        const QPixmap glyph = SymbolIcon::pixmap(
            video ? QStringLiteral("video.fill") : QStringLiteral("photo.fill"), int(symbolSide), Qt::white);
        painter.drawPixmap(QPointF(box->left() + 4, box->center().y() - symbolSide / 2), glyph);
        if (badgeCount >= 2) {
            painter.setFont(font);
            painter.setPen(Qt::white);
            // The text starts after the 4 px padding, the symbol and a gap of 2, and its rectangle
            // runs to the box's right edge. With digits 10 wide the box is 28, the text starts at
            // 14 and has 14 px, leaving 4 px of padding.
            painter.drawText(QRectF(box->left() + 4 + symbolSide + 2, box->top(),
                                    box->width() - symbolSide - 6, box->height()),
                             Qt::AlignVCenter | Qt::AlignLeft, QLocale().toString(badgeCount));
        }
    }
    painter.restore();
}

} // namespace CalendarThumbnailBadge

void drawImageFilling(QPainter& painter, const QRectF& rect, const QImage& image) {
    // The image keeps its proportions: 400 x 200 into a 100 x 100 square becomes 200 x 100, and
    // centring puts 50 px beyond each side for the clip to cut.
    const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.save();
    // Intersecting keeps the caller's clip in force; replacing it would let the picture spill over
    // the rounded corners set by the cell and the popover row.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}
