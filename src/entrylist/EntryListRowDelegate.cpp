/*
 * Draws each row straight from the model and sizes it to a fixed height by kind, header or entry.
 * Painting an entry first gets the derived fonts, then the row's laid-out texts, then the line
 * positions, and only then draws. The texts are cached per row and depend on both the column width
 * and the fonts, so a change of base font empties that cache. The public line positions go through
 * the same steps and the same cache as painting, so they agree with what is drawn. The caches
 * change inside const methods.
 */
#include "entrylist/EntryListRowDelegate.h"

#include "entrylist/EntryRowTexts.h"
#include "entrylist/EntryRows.h"
#include "entrylist/EntryTableModel.h"
#include "entrylist/ThumbnailLoader.h"
#include "entrylist/ThumbnailPainter.h"
#include "ui/SerialPaint.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

namespace {

// More text than two lines of the widest column can show: long bodies are never laid out whole
// (the rows keep no more of their snippets).
constexpr qsizetype laidOutCharacters = EntryListDTO::shownSnippetLength;

// Sized in pixels, so the fixed row height holds whatever point size the view's font has.
QFont pixelFont(const QFont& base, int pixelSize, bool bold, bool italic = false) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Scales the alpha the colour already has instead of replacing it: 0.6 on an opaque colour gives
// 0.6, on a half-transparent one 0.3.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// A text laid out in the font it is drawn in: until it is, its size is that of the default
// font, and a text placed by its width (the centred date column) would be drawn out of place the
// first time and in place once the draw had laid it out.
QStaticText staticText(const QString& text, const QFont& font) {
    QStaticText result(text);
    result.setTextFormat(Qt::PlainText);
    result.setPerformanceHint(QStaticText::AggressiveCaching);
    result.prepare(QTransform(), font);
    return result;
}

// The text is cut to the character limit before it is measured, so the cost stays bounded for a
// long one. An empty text gives an empty line, which takes no room in the column.
QStaticText elidedLine(const QString& text, const QFont& font, int width) {
    return staticText(QFontMetrics(font).elidedText(text.left(laidOutCharacters), Qt::ElideRight, width),
                      font);
}

// The first two lines of `text` wrapped at `width`, the second cut with "…" when more follows.
void wrapTwoLines(const QString& text, const QFont& font, int width, QStaticText lines[2]) {
    const QString shown = text.left(laidOutCharacters);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // With no line to lay out, both entries of `lines` stay as the caller passed them, empty for a
    // new row.
    if (!first.isValid()) {
        layout.endLayout();
        return;
    }
    // The line has no length until its width is set, so this must come before its extent is read
    // below.
    first.setLineWidth(width);
    layout.endLayout();
    const int rest = first.textStart() + first.textLength();
    lines[0] = staticText(shown.mid(first.textStart(), first.textLength()).trimmed(), font);
    // Compared with the whole text, not the shortened copy, so text beyond the character limit
    // still counts as more to show.
    if (rest < text.size())
        lines[1] = elidedLine(text.mid(rest).trimmed(), font, width);
}

} // namespace

EntryListRowDelegate::EntryListRowDelegate(EntryTableModel* model, ThumbnailLoader* thumbnails,
                                           QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_thumbnails(thumbnails) {}

QSize EntryListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int height =
        m_model->isHeader(index.row()) ? EntryTableModel::headerHeight : EntryTableModel::entryHeight;
    return QSize(option.rect.width(), height);
}

// QRect::right() is the last pixel inside the rectangle, hence the + 1. In a row from 0 that is
// 300 wide, right() is 299 and the thumbnail starts at 299 - 12 - 56 + 1 = 232, leaving 12 pixels
// after it.
QRect EntryListRowDelegate::thumbnailRect(const QRect& rowRect) {
    return QRect(rowRect.right() - sideMargin - thumbnailSide + 1, rowRect.top() + 4, thumbnailSide,
                 thumbnailSide);
}

// The base class is not called, so background and selection are drawn here too.
void EntryListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (m_model->isHeader(index.row()))
        paintHeader(painter, option.rect, m_model->headerTitle(index.row()), option.palette);
    else
        paintEntry(painter, option, index.row());
}

void EntryListRowDelegate::paintHeader(QPainter* painter, const QRect& rect, const QString& title,
                                       const QPalette& palette) {
    painter->save();
    // Filled first, so a header floating over the table hides the rows beneath it.
    painter->fillRect(rect, palette.color(QPalette::Base));
    QFont font = painter->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() + 2);
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::Text));
    const QRect text = rect.adjusted(sideMargin, 0, -sideMargin, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(title, Qt::ElideRight, text.width()));
    painter->restore();
}

const EntryListRowDelegate::Fonts& EntryListRowDelegate::fonts(const QFont& base) const {
    // The flag is needed besides the comparison: a base equal to a default-made font would
    // otherwise match before the other fonts were ever set.
    if (!m_hasFonts || m_fonts.base != base) {
        m_fonts = {base,
                   pixelFont(base, 10, true),
                   pixelFont(base, 22, true),
                   pixelFont(base, 14, true),
                   pixelFont(base, 13, false, true),
                   pixelFont(base, 11, false)};
        m_hasFonts = true;
        // Cached texts record their width but not their font, so they would keep the old shapes if
        // left.
        m_texts.clear();
    }
    return m_fonts;
}

// The cache owns what is returned. The reference holds until the next insertion or clearing, so
// use it before asking for another row's texts.
const EntryListRowDelegate::RowTexts& EntryListRowDelegate::texts(const EntryListDTORef& row, int width,
                                                                  const Fonts& fonts) const {
    // The address alone is no proof of identity, since a new row can reuse it. The weak pointer
    // must still lead to this very row, and the width must match.
    if (RowTexts* cached = m_texts.object(row.get());
        cached && cached->row.lock() == row && cached->width == width)
        return *cached;
    auto* texts = new RowTexts;
    texts->row = row;
    texts->width = width;
    texts->weekday = staticText(EntryRowTexts::weekday(row->creationDate), fonts.weekday);
    texts->day = staticText(EntryRowTexts::day(row->creationDate), fonts.day);
    texts->title = elidedLine(EntryRowTexts::title(*row), fonts.title, width);
    if (!row->shownSnippet.isEmpty())
        wrapTwoLines(row->previewSnippet(), fonts.snippet, width, texts->snippet);
    texts->place = elidedLine(EntryRowTexts::locationWeatherLine(*row), fonts.small, width);
    texts->tags = elidedLine(EntryRowTexts::tagLine(*row), fonts.small, width);
    // Replaces any stale entry under the same address. Each entry costs 1 of 400, so the new one
    // always fits and the rows used longest ago go first.
    m_texts.insert(row.get(), texts);
    return *texts;
}

// The thumbnail's room is kept free even for rows without one, so text wraps alike in all of them.
// A 300-wide row from 0 gives 232 - 12 - 8 - 60 = 152; one under 148 wide gives 0, not a negative
// width.
int EntryListRowDelegate::textWidth(const QRect& rowRect) {
    const int textLeft = rowRect.left() + sideMargin + 36 + 12;
    return std::max(0, thumbnailRect(rowRect).left() - 12 - 8 - textLeft);
}

EntryListRowDelegate::LineTops EntryListRowDelegate::lineTops(const RowTexts& texts, const Fonts& fonts,
                                                              int top) {
    // 3 points between lines; the snippet's two lines at its line spacing. With every line shown
    // the column ends above the row's bottom edge (4 + 17 + 3 + 31 + 3 + 14 + 3 + 14 < 96).
    constexpr qreal gap = 3;
    LineTops lines;
    lines.title = top;
    // `y` is the bottom of the last line placed. With the heights above and a top of 4, the place
    // starts at 58 under a two-line snippet, but at 24 when there is no snippet.
    qreal y = top + QFontMetricsF(fonts.title).height();
    if (!texts.snippet[0].text().isEmpty()) {
        lines.snippet = y + gap;
        y = *lines.snippet +
            QFontMetricsF(fonts.snippet).lineSpacing() * (texts.snippet[1].text().isEmpty() ? 1 : 2);
    }
    const qreal small = QFontMetricsF(fonts.small).height();
    if (!texts.place.text().isEmpty()) {
        lines.place = y + gap;
        y = *lines.place + small;
    }
    if (!texts.tags.text().isEmpty()) {
        lines.tags = y + gap;
        y = *lines.tags + small;
    }
    lines.bottom = y;
    return lines;
}

// Positions are in the coordinates of `rowRect`, its top included. A null row gives zeros and no
// optional lines.
EntryListRowDelegate::LineTops EntryListRowDelegate::lineTops(const EntryListDTORef& row,
                                                              const QRect& rowRect, const QFont& font) const {
    if (!row)
        return {};
    const Fonts& f = fonts(font);
    return lineTops(texts(row, textWidth(rowRect), f), f, rowRect.top() + 4);
}

void EntryListRowDelegate::paintEntry(QPainter* painter, const QStyleOptionViewItem& option,
                                      int rowIndex) const {
    const EntryListDTORef row = m_model->rowModel(rowIndex);
    if (!row)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // A selected row counts as focused only while its view has the keyboard focus; without a view
    // in the option it gets the muted fill.
    const bool focused = selected && view && view->hasFocus();
    if (selected)
        SerialPaint::fillRoundedRect(painter, QRectF(rect).adjusted(4, 1, -4, -1), 6,
                                     focused ? option.palette.color(QPalette::Highlight)
                                             : withAlpha(option.palette.color(QPalette::Text), 0.12));
    const QColor primary =
        focused ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const QColor secondary = withAlpha(primary, 0.6);
    const QColor tertiary = withAlpha(primary, 0.4);
    // The highlight colour would vanish on a focused row's highlight fill, so the tags take the
    // text colour there.
    const QColor accent = focused ? primary : option.palette.color(QPalette::Highlight);

    const Fonts& f = fonts(option.font);
    const QRect thumb = thumbnailRect(rect);
    const int dateLeft = rect.left() + sideMargin;
    const int textLeft = dateLeft + 36 + 12;
    // Stays valid to the end of the paint, as nothing below adds to or clears the cache.
    const RowTexts& t = texts(row, textWidth(rect), f);
    const auto draw = [painter](const QStaticText& text, const QFont& font, const QColor& colour, qreal x,
                                qreal y) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawStaticText(QPointF(x, y), text);
    };

    // The date column: weekday over day, centred in 36 points.
    const int top = rect.top() + 4;
    const qreal weekdayHeight = QFontMetricsF(f.weekday).height();
    // A weekday 24 wide starts 6 in from the column's left; one wider than 36 overhangs equally on
    // both sides.
    draw(t.weekday, f.weekday, secondary, dateLeft + (36 - t.weekday.size().width()) / 2, top);
    draw(t.day, f.day, primary, dateLeft + (36 - t.day.size().width()) / 2, top + weekdayHeight + 2);

    // The text column: each shown line under the one before.
    const LineTops lines = lineTops(t, f, top);
    draw(t.title, f.title, primary, textLeft, lines.title);
    if (lines.snippet) {
        draw(t.snippet[0], f.snippet, secondary, textLeft, *lines.snippet);
        // Drawn even when empty, which shows nothing. Its offset is the line spacing that the line
        // positions reserve for it.
        draw(t.snippet[1], f.snippet, secondary, textLeft,
             *lines.snippet + QFontMetricsF(f.snippet).lineSpacing());
    }
    if (lines.place)
        draw(t.place, f.small, tertiary, textLeft, *lines.place);
    if (lines.tags)
        draw(t.tags, f.small, accent, textLeft, *lines.tags);
    // The image may be absent; the painter is still called, with the attachment's id and badge.
    if (row->attachmentID) {
        const std::optional<QImage> image =
            m_thumbnails->thumbnail(row->attachmentID, row->attachmentFilename);
        ThumbnailPainter::paintThumbnail(
            painter, thumb, ThumbnailPainter::fixedSideRadius, *row->attachmentID, image,
            ThumbnailBadge::forThumbnail(EntryRows::isGIFAttachment(*row), row->attachmentCount,
                                         row->attachmentTypeRaw));
    }
    painter->restore();
}
