/*
 * Builds a rich-text document from parsed content blocks and lays it out at the size it will be
 * shown. PreviewDocument::build visits the blocks in order and hands them to a Builder, which
 * writes through a single cursor and records as block properties what is to be painted beside the
 * text. PreviewStyle::standard supplies the fonts and colours beforehand, so building needs no
 * palette. PreviewDocument::layOut comes last: it sets the page and wrap mode, installs the custom
 * layout and runs it to the end, a second time if the document turns out to need no scroll bar.
 */
#include "editor/PreviewDocument.h"

#include "editor/PreviewDocumentLayout.h"
#include "platform/PlainTextMessage.h"
#include "ui/EditorStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>

namespace {

// The room of a media block before the preview knows its tile: the page's whole width, a set
// height.
class MediaPlaceholder : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    MediaPlaceholder(qreal height, QObject* parent) : QObject(parent), m_height(height) {}
    // The width follows the page: a page 600 wide with a margin of 4 gives 592. The floor of 1
    // keeps the size positive when the page is narrower than its two margins.
    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat&) override {
        return QSizeF(std::max<qreal>(1, document->pageSize().width() - 2 * document->documentMargin()),
                      m_height);
    }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}

private:
    qreal m_height;
};

// In pixels or points as EditorStyle::font takes them; index 0 belongs to level 1.
constexpr qreal headerSizes[6] = {28, 24, 20, 18, 16, 14};

// Text for one block of the document: its line breaks become line separators (a break inside a
// paragraph must not start a new block), and the two characters the document reserves for frames
// are replaced.
QString blockText(QStringView text) {
    QString result;
    // Enough for the whole result, since no input unit turns into more than one output unit.
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        switch (unit) {
        case u'\r':
            // "\r\n" is one break: its "\n" is skipped here, or the text would show an empty line
            // between the two.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            result.append(QChar::LineSeparator);
            break;
        case u'\n':
        case QChar::ParagraphSeparator:
            result.append(QChar::LineSeparator);
            break;
        case 0xFDD0:
        case 0xFDD1:
            result.append(QChar::ReplacementCharacter);
            break;
        default:
            // Surrogate pairs pass through here as two units in a row, so they stay whole.
            result.append(QChar(unit));
        }
    }
    return result;
}

// Appends blocks at the end of the document. A block's format must be complete before begin(),
// which applies it, and the text goes in after that. Vertical margins do not add up between
// neighbours: the layout takes the larger of the upper block's bottom margin and the lower one's
// top margin.
class Builder {
public:
    Builder(QTextDocument& document, const PreviewStyle& style) : m_cursor(&document), m_style(style) {}

    void paragraph(const AttributedText& text) {
        QTextBlockFormat format = blockFormat();
        format.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
        begin(format);
        insert(text, charFormat(m_style.body, m_style.primary));
    }

    void quote(const AttributedText& text) {
        QTextBlockFormat format = blockFormat();
        format.setLeftMargin(4 + 12);
        format.setTopMargin(format.topMargin() + 4);
        format.setBottomMargin(4);
        format.setProperty(PreviewDocument::decorationProperty, PreviewDocument::quote);
        begin(format);
        insert(text, charFormat(m_style.body, m_style.quote));
    }

    // The whole code text becomes one block, its lines split by line separators, so one decoration
    // covers it all. With the default spacing the gap above is 12 + 14 = 26, and a paragraph after
    // it starts max(12, 14) = 14 below.
    void codeBlock(const QString& text) {
        QTextBlockFormat format = blockFormat();
        format.setLeftMargin(14);
        format.setRightMargin(14);
        format.setTopMargin(format.topMargin() + 14);
        format.setBottomMargin(14);
        // Long code lines wrap; a non-breakable block would be laid out at an unlimited width
        // instead.
        format.setNonBreakableLines(false);
        format.setProperty(PreviewDocument::decorationProperty, PreviewDocument::codeBlock);
        begin(format);
        m_cursor.insertText(blockText(text), charFormat(m_style.code, m_style.primary));
    }

    void header(const AttributedText& text, int level) {
        QTextBlockFormat format = blockFormat();
        format.setTopMargin(format.topMargin() + 8);
        format.setBottomMargin(2);
        begin(format);
        // Levels outside 1 to 6 take the nearest font: 0 uses the first, 9 the last.
        insert(text, charFormat(m_style.headers[std::clamp(level, 1, 6) - 1], m_style.primary));
    }

    // The marker is not part of the text: it is described in properties, and the left margin keeps
    // its column free. A number at level 1 whose marker is at most 20 wide gets 16 + 20 + 6 = 42;
    // a task at level 0 gets 0 + 14 + 8 = 22.
    void listItem(const AttributedText& text, PreviewDocument::Decoration kind, qsizetype level,
                  const QString& markerText = QString(), bool isChecked = false) {
        const qreal indent = qreal(std::max<qsizetype>(level, 0)) * m_style.listIndent;
        qreal markerWidth = 0;
        qreal spacing = 8;
        if (kind == PreviewDocument::bullet) {
            markerWidth = QFontMetricsF(m_style.marker).horizontalAdvance(QStringLiteral("\u2022"));
        } else if (kind == PreviewDocument::number) {
            // The minimum of 20 lines up the texts of items with short numbers; a wider marker
            // pushes its own text further right.
            markerWidth =
                std::max<qreal>(20, QFontMetricsF(m_style.numberMarker).horizontalAdvance(markerText));
            spacing = 6;
        } else {
            markerWidth = 14;
        }
        QTextBlockFormat format = blockFormat();
        format.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
        format.setLeftMargin(indent + markerWidth + spacing);
        format.setProperty(PreviewDocument::decorationProperty, kind);
        format.setProperty(PreviewDocument::markerIndentProperty, indent);
        format.setProperty(PreviewDocument::markerWidthProperty, markerWidth);
        if (!markerText.isEmpty())
            format.setProperty(PreviewDocument::markerTextProperty, markerText);
        if (kind == PreviewDocument::task)
            format.setProperty(PreviewDocument::isCheckedProperty, isChecked);
        begin(format);
        // Only the base format is muted and struck out, so a link inside a checked item still gets
        // the accent colour from styled().
        QTextCharFormat base = charFormat(m_style.body, isChecked ? m_style.secondary : m_style.primary);
        if (isChecked)
            base.setFontStrikeOut(true);
        insert(text, base);
    }

    void divider() {
        QTextBlockFormat format = blockFormat();
        format.setTopMargin(format.topMargin() + 8);
        format.setBottomMargin(8);
        // A block without text still has a line as high as its font; the fixed height cuts that to
        // 1.
        format.setLineHeight(1, QTextBlockFormat::FixedHeight);
        format.setProperty(PreviewDocument::decorationProperty, PreviewDocument::divider);
        begin(format);
    }

    // The index is stored on the block and on the character, so it can be read from either. The
    // object type must be the one layOut() registers a handler for, as that handler gives the
    // character its size.
    void media(int index) {
        QTextBlockFormat format = blockFormat();
        format.setProperty(PreviewDocument::decorationProperty, PreviewDocument::media);
        format.setProperty(PreviewDocument::mediaIndexProperty, index);
        begin(format);
        QTextCharFormat object;
        object.setObjectType(PreviewDocument::mediaObjectType);
        object.setProperty(PreviewDocument::mediaIndexProperty, index);
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
    }

private:
    // Reads m_isFirst, so it has to be called before begin() clears the flag; otherwise the first
    // block would get the spacing too.
    QTextBlockFormat blockFormat() const {
        QTextBlockFormat format;
        format.setTopMargin(m_isFirst ? 0 : m_style.blockSpacing);
        return format;
    }

    QTextCharFormat charFormat(const QFont& font, const QColor& color) const {
        QTextCharFormat format;
        // Copies the font's full set of properties, so that nothing is left to the document's
        // default font.
        format.setFont(font, QTextCharFormat::FontPropertiesAll);
        format.setForeground(color);
        return format;
    }

    // The first block of a document exists already; every later one is inserted.
    void begin(const QTextBlockFormat& format) {
        if (m_isFirst)
            m_cursor.setBlockFormat(format);
        else
            m_cursor.insertBlock(format);
        m_isFirst = false;
    }

    // Inserts the runs with their styles and the text between them in the base format. For ten
    // characters with one run at 3 of length 4, that is 0 to 2 plain, 3 to 6 styled and 7 to 9
    // plain. It relies on runs in text order that do not overlap: a run starting before `position`
    // would insert characters twice.
    void insert(const AttributedText& text, const QTextCharFormat& base) {
        const QStringView characters = text.text();
        qsizetype position = 0;
        for (const TextRun& run : text.runs()) {
            if (run.start > position)
                m_cursor.insertText(blockText(characters.sliced(position, run.start - position)), base);
            m_cursor.insertText(blockText(characters.sliced(run.start, run.length)), styled(base, text, run));
            position = run.start + run.length;
        }
        if (position < characters.size())
            m_cursor.insertText(blockText(characters.sliced(position)), base);
    }

    // Works on its own copy of the base format. The order decides conflicts: a highlight replaces
    // the background of inline code, and a link sets its colour and underline last.
    QTextCharFormat styled(QTextCharFormat format, const AttributedText& text, const TextRun& run) const {
        if (run.styles.testFlag(InlineStyle::Emphasis))
            format.setFontItalic(true);
        if (run.styles.testFlag(InlineStyle::Strong))
            format.setFontWeight(QFont::Bold);
        if (run.styles.testFlag(InlineStyle::Code)) {
            // Only the family changes, not the size or weight, so code inside a header keeps the
            // header's size.
            format.setFontFamilies(m_style.code.families());
            format.setFontFixedPitch(true);
            format.setBackground(EditorStyle::withAlpha(m_style.secondary, 0.15));
        }
        if (run.styles.testFlag(InlineStyle::Strikethrough))
            format.setFontStrikeOut(true);
        if (run.styles.testFlag(InlineStyle::Highlight))
            format.setBackground(EditorStyle::withAlpha(EditorStyle::yellow(), 0.45));
        if (run.styles.testFlag(InlineStyle::Underline))
            format.setFontUnderline(true);
        const QString link = text.link(run);
        if (!link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(link);
            format.setForeground(m_style.accent);
            format.setFontUnderline(true);
            format.setToolTip(PlainTextMessage::toolTip(link));
        }
        return format;
    }

    QTextCursor m_cursor;
    // Held by reference: the style has to outlive the builder.
    const PreviewStyle& m_style;
    bool m_isFirst = true;
};

} // namespace

PreviewStyle PreviewStyle::standard(const QPalette& palette, const QColor& background) {
    // The spacing, list indent and photo height keep the defaults of the struct.
    PreviewStyle style;
    style.body = EditorStyle::body();
    style.code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font comes with a size of its own, which is replaced here.
    style.code.setPointSizeF(EditorStyle::subheadline().pointSizeF());
    for (int level = 0; level < 6; ++level)
        style.headers[level] = EditorStyle::font(headerSizes[level], QFont::Bold);
    style.marker = EditorStyle::font(14, QFont::Bold);
    style.numberMarker = EditorStyle::font(13, QFont::DemiBold);
    style.primary = EditorStyle::primary(palette);
    style.secondary = EditorStyle::secondary(palette);
    // A quote is body text to be read, not a hint: muted, but at a readable contrast on the
    // detail column's background.
    style.quote = EditorStyle::readableOn(
        style.secondary, background.isValid() ? background : palette.color(QPalette::Base), style.primary);
    style.accent = EditorStyle::accent(palette);
    return style;
}

// An empty list gives a document with its one empty block, not null.
std::unique_ptr<QTextDocument> PreviewDocument::build(const QList<ContentBlock>& blocks,
                                                      const std::vector<bool>& showMedia,
                                                      const PreviewStyle& style,
                                                      const CancellationToken& cancellation) {
    auto document = std::make_unique<QTextDocument>();
    // Set before the first insertion, so that no undo history is gathered while building.
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(style.body);
    // Room for what is painted around the first and last blocks (a quote's bar, a code background).
    document->setDocumentMargin(4);
    Builder builder(*document, style);
    int mediaIndex = 0;
    qsizetype count = 0;
    for (const ContentBlock& block : blocks) {
        // Checked at every 256th block to keep the cost low; a shorter list is built to its end
        // even when cancelled. The partly built document is freed on return.
        if ((++count & 0xFF) == 0 && cancellation.isCancelled())
            return nullptr;
        // The kinds have different members, hence the compile-time branches. There is no final
        // else: a kind without a branch compiles and adds nothing.
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, ContentBlock::Paragraph>) {
                    builder.paragraph(kind.text);
                } else if constexpr (std::is_same_v<Kind, ContentBlock::Quote>) {
                    builder.quote(kind.text);
                } else if constexpr (std::is_same_v<Kind, ContentBlock::CodeBlock>) {
                    builder.codeBlock(kind.text);
                } else if constexpr (std::is_same_v<Kind, ContentBlock::Header>) {
                    builder.header(kind.text, kind.level);
                } else if constexpr (std::is_same_v<Kind, ContentBlock::Photo>) {
                    // Counted for hidden media as well, so the numbers keep matching `showMedia`:
                    // with true, false, true the blocks added carry 0 and 2. An index past the end
                    // of `showMedia` counts as hidden.
                    const int index = mediaIndex++;
                    if (size_t(index) < showMedia.size() && showMedia[size_t(index)])
                        builder.media(index);
                } else if constexpr (std::is_same_v<Kind, ContentBlock::BulletItem>) {
                    builder.listItem(kind.text, bullet, kind.level);
                } else if constexpr (std::is_same_v<Kind, ContentBlock::NumberItem>) {
                    builder.listItem(kind.text, number, kind.level, QStringLiteral("%1.").arg(kind.number));
                } else if constexpr (std::is_same_v<Kind, ContentBlock::TaskItem>) {
                    builder.listItem(kind.text, task, kind.level, QString(), kind.isChecked);
                } else if constexpr (std::is_same_v<Kind, ContentBlock::Divider>) {
                    builder.divider();
                }
            },
            block.kind);
    }
    return document;
}

// The option and page are set before the layout is installed, so its first pass already uses them.
// The page height of -1 means one page without breaks.
void PreviewDocument::layOut(QTextDocument& document, const PageSize& page, QTextOption::WrapMode wrapMode,
                             qreal photoHeight) {
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(wrapMode);
    document.setDefaultTextOption(option);
    // A long document shows the scroll bar: laid out at that width first.
    document.setPageSize(QSizeF(page.widthWithScrollBar, -1));
    auto* layout = new PreviewDocumentLayout(&document);
    // Registered before the layout is installed, because installing it starts laying out and media
    // characters need their size then. The layout is the handler's parent and frees it.
    layout->registerHandler(mediaObjectType, new MediaPlaceholder(photoHeight, layout));
    document.setDocumentLayout(layout);
    // On the main thread the layout works in time slices, so the rest is completed here.
    layout->finishLayout();
    // The document fits without a scroll bar, an exact fit included: with a view 800 high, a
    // document of 700 is laid out again at the full width. The new width makes the layout discard
    // its earlier lines, so it has to be finished again.
    if (page.fullWidth != page.widthWithScrollBar && layout->documentSize().height() <= page.viewHeight) {
        document.setPageSize(QSizeF(page.fullWidth, -1));
        layout->finishLayout();
    }
}

// A block without the property, such as a paragraph or header, reads as 0, which is `none`.
PreviewDocument::Decoration PreviewDocument::decorationOf(const QTextBlock& block) {
    return Decoration(block.blockFormat().intProperty(decorationProperty));
}

#include "PreviewDocument.moc"
