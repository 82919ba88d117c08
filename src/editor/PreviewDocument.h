#pragma once

#include "markdown/ContentBlock.h"

#include <QColor>
#include <QFont>
#include <QTextFormat>
#include <QTextOption>

#include <memory>

class QTextBlock;
class QTextDocument;

// The look of the preview, taken on the main thread (fonts and palette colours) and handed to
// the builder with the blocks.
struct PreviewStyle {
    QFont body;
    QFont code;         // monospaced, subheadline size
    QFont headers[6];   // levels 1 to 6, bold
    QFont marker;       // the bullet
    QFont numberMarker; // "12.", semibold
    QColor primary;
    QColor secondary;
    QColor quote; // the secondary colour made readable on the preview's background
    QColor accent;
    qreal blockSpacing = 12;
    qreal listIndent = 16;   // per level
    qreal photoHeight = 280; // what a media tile takes before its picture is known

    // The main thread's fonts and colours for `palette`, for text shown on `background` (the
    // palette's base colour when none is given).
    static PreviewStyle standard(const QPalette& palette, const QColor& background = QColor());
};

// Turns parsed blocks into one read-only rich-text document, for the preview to show and lay out.
// Built off the main thread (it touches no widget and no pixmap) and then moved to the main
// thread. Every character of the body goes in as text, never as markup, so nothing in a body
// can inject formatting or fetch anything.
//
// Blocks carry what the preview paints around their text (quote bars, code backgrounds, list
// markers, task checks, dividers) as block properties; media blocks are one object character
// each, sized and covered by the preview's tile for that attachment.
namespace PreviewDocument {

// Object type of a media block's character.
inline constexpr int mediaObjectType = QTextFormat::UserObject + 1;

// Block and character properties.
enum Property {
    decorationProperty = QTextFormat::UserProperty + 1, // Decoration
    markerTextProperty,                                 // number marker text
    markerWidthProperty,                                // marker column width
    markerIndentProperty,                               // left edge of the marker column
    isCheckedProperty,                                  // task item
    mediaIndexProperty,                                 // which media block (0, 1, …) of the list
};

enum Decoration { none = 0, quote, codeBlock, bullet, number, task, divider, media };

// The blocks as a document. `showMedia[i]` says whether the i-th media block of `blocks` found
// its attachment; media blocks without one take no space. Returns null when cancelled.
std::unique_ptr<QTextDocument> build(const QList<ContentBlock>& blocks, const std::vector<bool>& showMedia,
                                     const PreviewStyle& style, const CancellationToken& cancellation = {});

// The page a text view gives a document: its width without and with the vertical scroll bar,
// which the view shows when the document is taller than the view.
struct PageSize {
    qreal fullWidth = 0;
    qreal widthWithScrollBar = 0;
    qreal viewHeight = 0;
};

// Lays a built document out (a PreviewDocumentLayout) for a text view of that page and wrap mode,
// completely, on the calling thread, so that the view takes it as it is. Until the view sizes
// them, media blocks take the whole width and `photoHeight`.
void layOut(QTextDocument& document, const PageSize& page, QTextOption::WrapMode wrapMode, qreal photoHeight);

Decoration decorationOf(const QTextBlock& block);

} // namespace PreviewDocument
