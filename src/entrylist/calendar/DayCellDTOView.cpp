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
    return QRectF(topLeft, QSizeF(metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2 * padY));
}

void drawCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QFont& font,
                 const QColor& ink, const QString& text) {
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

} // namespace

DayCellDTOView::DayCellDTOView(const QDate& date, EntryListRows dtos, const QColor& journalColor,
                               const std::optional<QUuid>& selectedEntryID, const QDate& today)
    : m_date(date), m_dtos(std::move(dtos)), m_journalColor(journalColor), m_isToday(date == today) {
    if (selectedEntryID) {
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
    return QStringLiteral("+") + QLocale().toString(qlonglong(m_dtos.size() - 1));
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
        painter.save();
        painter.setClipPath(shape);
        if (thumbnail && !thumbnail->isNull())
            drawImageFilling(painter, rect, *thumbnail);
        else
            painter.fillRect(rect, withOpacity(QColor(Qt::gray), 0.15));
        CalendarThumbnailBadge::paint(painter, rect.bottomLeft() + QPointF(4, -4),
                                      pictureRow->attachmentTypeRaw, pictureRow->attachmentFilename, 0);
        painter.restore();
    }
    if (hasTint())
        painter.fillPath(shape, withOpacity(m_journalColor, 0.18));

    // Top row: the day number at the leading edge, the further-entries badge at the trailing one.
    const QFont numberFont = captionTwoFont(m_isToday ? QFont::Bold : QFont::DemiBold);
    const QString number = dayNumberText();
    QRectF numberRect = capsuleRect(numberFont, number, rect.topLeft() + QPointF(3, 3), 4, 1);
    // A narrow cell shrinks the number, down to half its size.
    QFont fittedNumberFont = numberFont;
    if (numberRect.width() > rect.width() - 6) {
        const double factor = std::max(0.5, (rect.width() - 6) / numberRect.width());
        fittedNumberFont.setPointSizeF(numberFont.pointSizeF() * factor);
        numberRect = capsuleRect(fittedNumberFont, number, rect.topLeft() + QPointF(3, 3), 4, 1);
    }
    QColor numberFill = Qt::transparent;
    QColor numberInk = primary;
    if (m_isToday) {
        numberFill = m_journalColor;
        numberInk = Qt::white;
    } else if (pictureRow) {
        numberFill = QColor(0, 0, 0, 153);
        numberInk = Qt::white;
    }
    drawCapsule(painter, numberRect, numberFill, fittedNumberFont, numberInk, number);

    if (const auto further = furtherEntriesText()) {
        QFont badgeFont = QGuiApplication::font();
        badgeFont.setPixelSize(9);
        badgeFont.setBold(true);
        QRectF badge = capsuleRect(badgeFont, *further, QPointF(), 4, 1);
        badge.moveTopRight(rect.topRight() + QPointF(-3, 3));
        badge.moveTop(numberRect.center().y() - badge.height() / 2);
        drawCapsule(painter, badge, QColor(0, 0, 0, 166), badgeFont, Qt::white, *further);
    }

    if (m_isSelected) {
        painter.setPen(QPen(m_journalColor, 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    }
    painter.restore();
}

namespace CalendarThumbnailBadge {

bool isGIF(const std::optional<QString>& typeRaw, const std::optional<QString>& filename) {
    if (typeRaw && *typeRaw == QStringLiteral("gif"))
        return true;
    return filename && filename->toLower().endsWith(QStringLiteral(".gif"));
}

void paint(QPainter& painter, const QPointF& bottomLeft, const std::optional<QString>& typeRaw,
           const std::optional<QString>& filename, qint64 badgeCount) {
    const bool gif = isGIF(typeRaw, filename);
    const bool video = typeRaw && *typeRaw == QStringLiteral("video");
    if (!gif && badgeCount <= 0 && !video)
        return;
    QFont font = QGuiApplication::font();
    font.setPixelSize(9);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (gif) {
        const QString text = QStringLiteral("GIF");
        const QRectF box(bottomLeft.x(), bottomLeft.y() - metrics.height() - 4,
                         metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
        painter.setBrush(QColor(0, 0, 0, 166));
        painter.drawRoundedRect(box, 4, 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text);
    } else {
        const QString count = badgeCount >= 2 ? QLocale().toString(badgeCount) : QString();
        const double symbol = 8;
        const double textWidth = count.isEmpty() ? 0 : 2 + metrics.horizontalAdvance(count);
        const double height = std::max(symbol, metrics.height()) + 4;
        const QRectF box(bottomLeft.x(), bottomLeft.y() - height, symbol + textWidth + 8, height);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawRoundedRect(box, 4, 4);
        const QPixmap glyph = SymbolIcon::pixmap(
            video ? QStringLiteral("video.fill") : QStringLiteral("photo.fill"), int(symbol), Qt::white);
        painter.drawPixmap(QPointF(box.left() + 4, box.center().y() - symbol / 2), glyph);
        if (!count.isEmpty()) {
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(box.left() + 4 + symbol + 2, box.top(), textWidth, box.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, count);
        }
    }
    painter.restore();
}

} // namespace CalendarThumbnailBadge

void drawImageFilling(QPainter& painter, const QRectF& rect, const QImage& image) {
    const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}
