/*
 * Paints one history entry as a rounded card, reading the record from the list model row by row.
 * paint() draws the card's ground, hands the square on the left to paintThumbnail(), and then
 * works down the text column with a running y, so a part that is left out moves the rest up.
 * paintThumbnail() stacks its layers from back to front and keeps the scaled pictures in m_scaled,
 * so that repainting a row does not scale its picture again. Both restore the painter before they
 * return.
 */
#include "insights/HistoryCardDelegate.h"

#include "insights/HistoryListModel.h"
#include "insights/HistoryThumbnails.h"
#include "insights/InsightsStyle.h"
#include "platform/DateStyle.h"
#include "platform/SymbolIcon.h"
#include "store/ColorHex.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

using namespace InsightsStyle;

namespace {

// Tints the thumbnail of an entry without a journal colour; paint() leaves the journal line out in
// that case.
const QString fallbackColorHex = QStringLiteral("#007AFF");

// Starts from the application's font, so the family follows it and only size and weight are set
// here.
QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Lays `text` out in `width`, at most `maxLines` lines, the last one elided; returns the height used.
qreal drawLines(QPainter* painter, const QString& text, const QFont& font, const QPointF& origin, qreal width,
                int maxLines, qreal lineSpacing) {
    // The layout serves only to find the line breaks. The lines are collected as strings and drawn
    // afterwards with the painter's current pen, which the caller sets.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(font);
    qreal y = 0;
    QList<std::pair<QString, qreal>> lines;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no extent until its width is set; the text range read next depends on it.
        line.setLineWidth(width);
        QString shown = text.mid(line.textStart(), line.textLength());
        // When text remains after the last allowed line, everything from that line's start is
        // elided to the width, not just the part that fitted. simplified() first turns line breaks
        // and runs of spaces into single spaces, because the result is drawn as one line.
        if (n == maxLines - 1 && line.textStart() + line.textLength() < text.size())
            shown = metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        lines.append({shown.trimmed(), y});
        y += metrics.height() + lineSpacing;
    }
    layout.endLayout();
    painter->setFont(font);
    for (const auto& [shown, top] : lines)
        painter->drawText(QRectF(origin.x(), origin.y() + top, width, metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // Every line added its spacing, so the last one is taken off again: three lines of 16 with a
    // spacing of 2 give 3 × 18 − 2 = 52.
    return lines.isEmpty() ? 0 : y - lineSpacing;
}

} // namespace

// `thumbnails` may be null; paintThumbnail() then goes on without pictures.
HistoryCardDelegate::HistoryCardDelegate(HistoryThumbnails* thumbnails, QObject* parent)
    : QStyledItemDelegate(parent), m_thumbnails(thumbnails) {}

// The year is that of the local day: an entry made half an hour before midnight UTC on New Year's
// Eve shows the next year in a zone one hour ahead.
QString HistoryCardDelegate::yearText(const HistoryDTO& record) {
    return DateStyle::year(record.creationDate.toLocalTime().date().year());
}

// Only an empty title is replaced; one made of spaces is shown as it is.
QString HistoryCardDelegate::titleText(const HistoryDTO& record) {
    return record.title.isEmpty() ? QStringLiteral("Untitled Entry") : record.title;
}

QSize HistoryCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The list stretches every card to its viewport's width. A width taken from the viewport
    // here would be measured once (the list's items are of uniform size) and outlast the
    // viewport narrowing when its scroll bar comes: cards wider than the list, and a horizontal
    // scroll bar. The least a card needs is its thumbnail and a little text beside it.
    return {minimumCardWidth, cardHeight + 2 * rowInsetVertical};
}

void HistoryCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The cast needs the list model itself. An index from another model, a proxy over this one
    // included, paints nothing.
    const auto* model = qobject_cast<const HistoryListModel*>(index.model());
    if (!model)
        return;
    const HistoryDTO& record = model->record(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF card =
        QRectF(option.rect)
            .adjusted(rowInsetHorizontal, rowInsetVertical, -rowInsetHorizontal, -rowInsetVertical);
    QPainterPath outline;
    outline.addRoundedRect(card, 10, 10);
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillPath(outline, withAlpha(palette.color(QPalette::Base), 0.6));
    // The highlight is a translucent layer over the base, so the card keeps its ground when
    // selected.
    if (selected)
        painter->fillPath(outline, withAlpha(palette.color(QPalette::Highlight), 0.22));
    painter->setPen(QPen(withAlpha(secondary, selected ? 0.5 : 0.12), 1));
    painter->drawPath(outline);

    const QRect thumb(qRound(card.left()) + 8, qRound(card.top()) + 8, thumbnailSide, thumbnailSide);
    paintThumbnail(painter, thumb, record);

    // QRect::right() is the last pixel inside the square, hence the 1; the text starts 14 after
    // the square's edge.
    const qreal textLeft = thumb.right() + 1 + 14;
    const qreal textWidth = card.right() - 8 - textLeft;
    qreal y = thumb.top() + 2;
    const QColor textColor = palette.color(QPalette::Text);
    // Needs both name and colour. Without them y stays where it is and the title takes the top
    // line.
    if (record.journalName && record.journalColorHex) {
        const QColor journalColor = ColorHex::fromHex(*record.journalColorHex);
        const QFont font = fontOf(11, QFont::Bold);
        const QFontMetricsF metrics(font);
        const qreal lineHeight = metrics.height();
        painter->setPen(Qt::NoPen);
        painter->setBrush(journalColor);
        painter->drawEllipse(QRectF(textLeft, y + (lineHeight - 8) / 2, 8, 8));
        painter->setPen(journalColor);
        painter->setFont(font);
        // The text starts after the dot's 8 and a gap of 5, and the same 13 comes off the width it
        // is elided to.
        painter->drawText(QRectF(textLeft + 13, y, textWidth - 13, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(record.journalName->toUpper(), Qt::ElideRight, textWidth - 13));
        y += lineHeight + 4;
    }
    {
        const QFont font = fontOf(15, QFont::Bold);
        const QFontMetricsF metrics(font);
        painter->setPen(textColor);
        painter->setFont(font);
        painter->drawText(QRectF(textLeft, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(titleText(record), Qt::ElideRight, textWidth));
        y += metrics.height() + 4;
    }
    if (!record.previewSnippet.isEmpty()) {
        // drawLines() sets the font but not the pen, so the colour has to be chosen here.
        painter->setPen(palette.color(QPalette::PlaceholderText));
        drawLines(painter, record.previewSnippet, fontOf(13, QFont::Normal), QPointF(textLeft, y), textWidth,
                  3, 2);
    }
    painter->restore();
}

void HistoryCardDelegate::paintThumbnail(QPainter* painter, const QRect& rect,
                                         const HistoryDTO& record) const {
    const QColor journalColor = ColorHex::fromHex(record.journalColorHex.value_or(fallbackColorHex));
    painter->save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 8, 8);
    // Rounds the corners of everything drawn from here to the restore, the picture and the shade
    // included.
    painter->setClipPath(clip);

    QLinearGradient wash(rect.topLeft(), rect.bottomRight());
    wash.setColorAt(0, withAlpha(journalColor, 0.35));
    wash.setColorAt(1, withAlpha(QColor(0x8E, 0x8E, 0x93), 0.15));
    // Lies under the picture and remains in sight when there is none to draw.
    painter->fillRect(rect, wash);

    std::optional<QImage> image = m_thumbnails ? m_thumbnails->image(record) : std::nullopt;
    if (image && !image->isNull()) {
        // Looks the scaled copy up by attachment, so image() has to give a picture only for a
        // record with an attachmentID.
        Scaled* scaled = m_scaled.object(*record.attachmentID);
        const qreal dpr = painter->device()->devicePixelRatioF();
        const QSize target = QSize(rect.width(), rect.height()) * dpr;
        // The copy is made again when it is missing, when its size in device pixels no longer fits
        // the square (another screen scale, for instance), or when the source image has changed,
        // which its cache key tells.
        if (!scaled || scaled->pixmap.size() != target || scaled->sourceKey != image->cacheKey()) {
            // Scaled to fill the square, the overhang cut off evenly.
            const QImage filled =
                image->scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // A 400 × 200 picture for a target of 100 × 100 is scaled to 200 × 100, and the copy
            // then starts 50 pixels in from the left.
            QImage cropped =
                filled.copy((filled.width() - target.width()) / 2, (filled.height() - target.height()) / 2,
                            target.width(), target.height());
            scaled = new Scaled{image->cacheKey(), QPixmap::fromImage(cropped)};
            // Makes the pixmap, sized in device pixels, cover exactly the square when drawn in
            // points.
            scaled->pixmap.setDevicePixelRatio(dpr);
            m_scaled.insert(*record.attachmentID, scaled);
        }
        // An entry that has an attachment but no picture at hand gets neither picture nor book,
        // just the wash.
        painter->drawPixmap(rect.topLeft(), scaled->pixmap);
    } else if (!record.attachmentID) {
        const QPixmap book =
            SymbolIcon::pixmap(QStringLiteral("book.closed.fill"), 28, withAlpha(journalColor, 0.4));
        // 14 is half the symbol. The centre of a QRect rounds down for an even side, and the 1
        // corrects that: in a square of 88 the centre is 43, so the symbol starts at 30 and leaves
        // 30 on the other side.
        painter->drawPixmap(rect.center().x() - 14 + 1, rect.center().y() - 14 + 1, book);
    }

    // Darkens the lowest 50 points so the white year and the badge stay readable on a bright
    // picture; it fades to nothing at its top and leaves no edge.
    const QRectF shade(rect.left(), rect.bottom() + 1 - 50, rect.width(), 50);
    QLinearGradient fade(shade.bottomLeft(), shade.topLeft());
    fade.setColorAt(0, QColor(0, 0, 0, 191));
    fade.setColorAt(0.5, QColor(0, 0, 0, 51));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    painter->fillRect(shade, fade);

    // The year, bottom left, white with a soft shadow.
    QFont yearFont = fontOf(22, QFont::Black);
    const QFontMetricsF yearMetrics(yearFont);
    const QString year = yearText(record);
    // drawText() with a point places the baseline, so the descent is taken off to keep the lowest
    // parts of the glyphs 6 above the edge.
    const QPointF baseline(rect.left() + 6, rect.bottom() + 1 - 6 - yearMetrics.descent());
    painter->setFont(yearFont);
    painter->setPen(QColor(0, 0, 0, 204));
    painter->drawText(baseline + QPointF(0, 1), year);
    painter->setPen(Qt::white);
    painter->drawText(baseline, year);

    if (record.attachmentCount > 0) {
        // Any type other than "video" gets the photo symbol.
        const QString symbolName = record.attachmentTypeRaw == QStringLiteral("video")
                                       ? QStringLiteral("video.fill")
                                       : QStringLiteral("photo.fill");
        const QFont countFont = fontOf(9, QFont::Bold);
        const QFontMetricsF countMetrics(countFont);
        // A single attachment shows the symbol alone; the number appears from two on.
        const QString count =
            record.attachmentCount >= 2 ? QString::number(record.attachmentCount) : QString();
        const qreal countWidth = count.isEmpty() ? 0 : 2 + countMetrics.horizontalAdvance(count);
        const qreal height = std::max<qreal>(8, countMetrics.height()) + 4;
        // Padding 4, symbol 8, the optional number with its gap of 2, padding 4: 16 without a
        // number, 24 with one 6 wide. The badge is placed from its right edge, so it grows to the
        // left.
        const qreal width = 4 + 8 + countWidth + 4;
        const QRectF badge(rect.right() + 1 - 6 - width, rect.bottom() + 1 - 6 - height, width, height);
        QPainterPath capsule;
        capsule.addRoundedRect(badge, height / 2, height / 2);
        painter->fillPath(capsule, QColor(0, 0, 0, 166));
        painter->drawPixmap(QPointF(badge.left() + 4, badge.center().y() - 4),
                            SymbolIcon::pixmap(symbolName, 8, Qt::white));
        if (!count.isEmpty()) {
            painter->setFont(countFont);
            painter->setPen(Qt::white);
            painter->drawText(QRectF(badge.left() + 4 + 8 + 2, badge.top(), countWidth, height),
                              Qt::AlignVCenter, count);
        }
    }
    painter->restore();
}
