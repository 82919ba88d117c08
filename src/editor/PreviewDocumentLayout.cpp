#include "editor/PreviewDocumentLayout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QtMath>

#include <algorithm>

namespace {

// Far enough for any line when the page has no width.
constexpr qreal unwrappedWidth = 1e7;

// Paragraphs longer than this are laid out in pieces of about as many characters, one piece a
// step; a piece leaves at least `pieceOverlap` characters of its end to the next one.
constexpr int pieceLength = 4096;
constexpr int pieceOverlap = 64;
// Where the lines of a piece that are not shown go: below any page, where drawing stops.
constexpr qreal belowEverything = 2e7;

// Whether a paragraph's lines come out the same when it is laid out in pieces: not when it holds
// an inline object (sized by the document, which a piece has not) or explicit bidirectional
// embeddings (whose levels reach across pieces).
bool isPieceable(const QString& text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar ch) {
        const char16_t unit = ch.unicode();
        return unit == QChar::ObjectReplacementCharacter || (unit >= 0x202A && unit <= 0x202E) ||
               (unit >= 0x2066 && unit <= 0x2069);
    });
}

// The character formats of a block's text between two positions, from the piece's start.
QList<QTextLayout::FormatRange> formatsBetween(const QList<QTextLayout::FormatRange>& formats, int from,
                                               int to) {
    QList<QTextLayout::FormatRange> result;
    // The formats come in text order: the first one that ends after `from`.
    auto range = std::lower_bound(formats.cbegin(), formats.cend(), from,
                                  [](const QTextLayout::FormatRange& format, int position) {
                                      return format.start + format.length <= position;
                                  });
    for (; range != formats.cend() && range->start < to; ++range) {
        QTextLayout::FormatRange piece = *range;
        piece.start = std::max(range->start, from) - from;
        piece.length = std::min(range->start + range->length, to) - from - piece.start;
        if (piece.length > 0)
            result.append(piece);
    }
    return result;
}

bool isMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Left and right as the reader sees them: a block written right to left swaps them, unless the
// alignment is absolute.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment) {
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft)
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

} // namespace

PreviewDocumentLayout::PreviewDocumentLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document), m_slices(new QTimer(this)), m_turnEnd(new QTimer(this)) {
    m_slices->setSingleShot(true);
    m_slices->setInterval(0);
    connect(m_slices, &QTimer::timeout, this, &PreviewDocumentLayout::layOutSlice);
    // A zero timer started in this turn fires in the next one at the earliest.
    m_turnEnd->setSingleShot(true);
    m_turnEnd->setInterval(0);
    connect(m_turnEnd, &QTimer::timeout, this, [this] { m_turnClock.invalidate(); });
}

const QElapsedTimer* PreviewDocumentLayout::turnClock() const {
    if (!m_turnClock.isValid()) {
        m_turnClock.start();
        m_turnEnd->start();
    }
    return &m_turnClock;
}

PreviewDocumentLayout::Settings PreviewDocumentLayout::currentSettings() const {
    const QTextDocument* doc = document();
    const QTextOption option = doc->defaultTextOption();
    Settings settings;
    settings.width = doc->pageSize().width();
    settings.margin = doc->documentMargin();
    settings.font = doc->defaultFont();
    settings.wrapMode = option.wrapMode();
    settings.alignment = option.alignment();
    settings.flags = option.flags();
    settings.tabStopDistance = option.tabStopDistance();
    settings.indentWidth = doc->indentWidth();
    settings.useDesignMetrics = doc->useDesignMetrics();
    return settings;
}

void PreviewDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    const QTextDocument* doc = document();
    const Settings settings = currentSettings();
    const size_t blockCount = size_t(doc->blockCount());
    const bool wholeDocument = from == 0 && charsRemoved == 0 && charsAdded == doc->characterCount();
    if (!(settings == m_settings) || blockCount != m_boxes.size()) {
        // Everything again; the text of the long blocks stays when no text changed.
        m_settings = settings;
        std::vector<Box> boxes(blockCount);
        if (wholeDocument && blockCount == m_boxes.size()) {
            for (size_t index = 0; index < blockCount; ++index) {
                boxes[index].text = std::move(m_boxes[index].text);
                boxes[index].hasText = m_boxes[index].hasText;
                boxes[index].isPieceable = m_boxes[index].isPieceable;
            }
        }
        m_boxes = std::move(boxes);
        m_pending = int(blockCount);
        m_sliceStart = 0;
        m_needsPlacing = true;
    } else if (wholeDocument) {
        // The whole document "changed" with nothing that its layout depends on: the text view
        // setting the page size it has (or a default that equals the old one).
        return;
    } else {
        // The blocks the change touched.
        QTextBlock block = doc->findBlock(from);
        const int end = from + std::max(charsAdded, 0);
        for (; block.isValid() && block.position() <= end; block = block.next()) {
            const size_t index = size_t(block.blockNumber());
            Box& box = m_boxes[index];
            // A long block part-way is begun again from the new text.
            box.inProgress = false;
            box.text.clear();
            box.hasText = false;
            if (box.isLaidOut) {
                box.isLaidOut = false;
                ++m_pending;
            }
            m_sliceStart = std::min(m_sliceStart, index);
        }
    }
    if (!isMainThread()) {
        finishLayout();
        placeBlocks();
        return;
    }
    layOutSlice();
}

void PreviewDocumentLayout::finishLayout() {
    for (QTextBlock block = document()->begin(); block.isValid() && m_pending > 0; block = block.next())
        ensureLaidOut(block);
    m_sliceStart = 0;
}

void PreviewDocumentLayout::layOutSlice() {
    // A slice starts a turn of the event loop: what drawing asks for later in the turn shares its
    // budget.
    m_turnClock.invalidate();
    const QElapsedTimer& clock = *turnClock();
    if (m_sliceStart >= m_boxes.size())
        m_sliceStart = 0;
    QTextBlock block = document()->findBlockByNumber(int(m_sliceStart));
    const Limit slice{std::numeric_limits<qreal>::infinity(), &clock, m_turnBudgetMs, true};
    while (m_pending > 0) {
        if (!block.isValid()) {
            block = document()->begin();
            m_sliceStart = 0;
        }
        ensureLaidOut(block, slice);
        if (!m_boxes[size_t(block.blockNumber())].isLaidOut)
            break; // a long block, to be gone on with in the next slice
        block = block.next();
        ++m_sliceStart;
        if (clock.elapsed() >= m_turnBudgetMs)
            break;
    }
    announce();
    if (m_pending > 0)
        m_slices->start();
}

void PreviewDocumentLayout::announce() {
    placeBlocks();
    if (m_size != m_announcedSize) {
        m_announcedSize = m_size;
        emit documentSizeChanged(m_size);
    }
    emit update();
}

void PreviewDocumentLayout::ensureLaidOut(const QTextBlock& block, const Limit& limit) const {
    const int index = block.blockNumber();
    if (index < 0 || size_t(index) >= m_boxes.size())
        return;
    Box& box = m_boxes[size_t(index)];
    if (box.isLaidOut)
        return;
    // A long block part-way goes on only while the turn has budget left (the slices go on with it).
    if (box.inProgress && !limit.atLeastOneStep && limit.clock && limit.clock->elapsed() >= limit.deadlineMs)
        return;
    const bool done = layOutBlock(block, box, limit);
    m_needsPlacing = true;
    if (!done)
        return;
    box.isLaidOut = true;
    --m_pending;
}

void PreviewDocumentLayout::ensureLaidOut(const QTextBlock& block) const {
    ensureLaidOut(block, Limit());
}

bool PreviewDocumentLayout::wraps(const QTextBlock& block) const {
    return m_settings.width >= 0 && !block.blockFormat().nonBreakableLines();
}

qreal PreviewDocumentLayout::availableWidth(const QTextBlock& block) const {
    if (!wraps(block))
        return unwrappedWidth;
    const QTextBlockFormat format = block.blockFormat();
    const qreal indent = format.indent() * m_settings.indentWidth;
    return std::max<qreal>(0, m_settings.width - 2 * m_settings.margin - format.leftMargin() -
                                  format.rightMargin() - indent);
}

QTextOption PreviewDocumentLayout::blockOption(const QTextBlock& block, bool wraps) const {
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    option.setAlignment(visualAlignment(direction, format.hasProperty(QTextFormat::BlockAlignment)
                                                       ? format.alignment()
                                                       : option.alignment()));
    if (!wraps)
        option.setWrapMode(QTextOption::ManualWrap);
    return option;
}

qreal PreviewDocumentLayout::placeLine(QTextLine& line, const QTextBlock& block, bool isFirst, qreal y,
                                       Box& box) const {
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    const qreal indent = format.indent() * m_settings.indentWidth;
    const qreal left = format.leftMargin() + (direction == Qt::RightToLeft ? 0 : indent);
    const qreal right = format.rightMargin() + (direction == Qt::RightToLeft ? indent : 0);
    const int heightType = format.lineHeightType();
    const bool setHeight =
        heightType == QTextBlockFormat::FixedHeight || heightType == QTextBlockFormat::MinimumHeight;
    const qreal textIndent = isFirst ? format.textIndent() : 0;
    // A line is as high as its text (rounded up), then as the block's line height says.
    const qreal textHeight = qCeil(line.ascent() + line.descent() + line.leading());
    const qreal height = format.lineHeight(textHeight, 1);
    // A set height keeps the text's baseline about four fifths down the line.
    const qreal adjustment =
        setHeight ? line.ascent() + std::max<qreal>(line.leading(), 0) - height * 4 / 5 : 0;
    line.setPosition(QPointF(left + (direction == Qt::RightToLeft ? 0 : textIndent), y - adjustment));
    box.width = std::max(box.width, left + textIndent + line.naturalTextWidth() + right);
    return y + height;
}

bool PreviewDocumentLayout::layOutBlock(const QTextBlock& block, Box& box, const Limit& limit) const {
    if (!box.inProgress) {
        const QTextBlockFormat format = block.blockFormat();
        box.topMargin = format.topMargin();
        box.bottomMargin = format.bottomMargin();
        box.width = 0;
        box.height = 0;
        box.pieces.clear();
        box.inPieces = false;
        const bool blockWraps = wraps(block);
        if (blockWraps && block.length() - 1 > pieceLength) {
            if (!box.hasText || box.text.size() != block.length() - 1) {
                box.text = block.text();
                box.isPieceable = isPieceable(box.text);
                box.hasText = true;
            }
            box.inPieces = box.isPieceable;
        }
        QTextLayout* layout = block.layout();
        if (!box.inPieces) {
            // Begun and ended here: Qt may drop an open layout's work between two turns (a paint
            // of it frees its shaped text, a change of the block's text or formats all of it).
            box.text.clear();
            box.hasText = false;
            layout->setTextOption(blockOption(block, blockWraps));
            layout->setCacheEnabled(false);
            layout->beginLayout();
            qreal y = 0;
            const qreal available = availableWidth(block);
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                line.setLeadingIncluded(true);
                const qreal textIndent = line.lineNumber() == 0 ? format.textIndent() : 0;
                line.setLineWidth(std::max<qreal>(0, available - textIndent));
                y = placeLine(line, block, line.lineNumber() == 0, y, box);
            }
            layout->endLayout();
            box.height = y;
            // Off the main thread the layout holds font engines of this thread; the main thread
            // draws with its own (setting the same font drops them).
            if (!isMainThread())
                layout->setFont(layout->font());
            return true;
        }
        // The block's own layout holds no lines; the pieces, laid out over the block's text as it
        // is now, are the layout's own.
        layout->setCacheEnabled(false);
        layout->clearLayout();
        box.formats = std::make_shared<const QList<QTextLayout::FormatRange>>(block.textFormats());
        box.nextPieceStart = 0;
        box.linesRect = QRectF();
        box.inProgress = true;
    }
    return layOutPieces(block, box, limit);
}

bool PreviewDocumentLayout::layOutPieces(const QTextBlock& block, Box& box, const Limit& limit) const {
    const QTextBlockFormat format = block.blockFormat();
    const QTextOption option = blockOption(block, true);
    const qreal available = availableWidth(block);
    const int length = int(box.text.size());
    while (box.nextPieceStart < length) {
        const int start = box.nextPieceStart;
        Piece piece;
        piece.start = start;
        piece.top = box.height;
        for (int span = pieceLength;; span *= 2) {
            const int end = int(std::min<qint64>(length, qint64(start) + span));
            const bool isLast = end == length;
            auto layout = std::make_shared<QTextLayout>(box.text.mid(start, end - start),
                                                        document()->defaultFont(), paintDevice());
            layout->setTextOption(option);
            layout->setFormats(formatsBetween(*box.formats, start, end));
            layout->setCacheEnabled(true);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                line.setLeadingIncluded(true);
                const qreal textIndent = start == 0 && line.lineNumber() == 0 ? format.textIndent() : 0;
                line.setLineWidth(std::max<qreal>(0, available - textIndent));
            }
            layout->endLayout();
            int shown = layout->lineCount();
            if (!isLast) {
                // The last line may be cut short by the piece's end, and the break before it may
                // depend on the text after the piece: the next piece lays both out again.
                --shown;
                while (shown > 1 && end - start - layout->lineAt(shown).textStart() < pieceOverlap)
                    --shown;
                if (shown < 1)
                    continue; // one line longer than the piece: a longer piece
            }
            qreal y = box.height;
            for (int i = 0; i < layout->lineCount(); ++i) {
                QTextLine line = layout->lineAt(i);
                if (i >= shown) {
                    // Below anything drawn: QTextLayout draws its lines until the first one below
                    // the clip.
                    line.setPosition(QPointF(0, belowEverything));
                    continue;
                }
                y = placeLine(line, block, start == 0 && i == 0, y, box);
                const QRectF rect(line.x(), line.y(), std::max(line.width(), line.naturalTextWidth()),
                                  line.height());
                box.linesRect = box.linesRect.isNull() ? rect : box.linesRect.united(rect);
            }
            box.height = y;
            piece.layout = std::move(layout);
            piece.shownLines = shown;
            piece.bottom = y;
            box.nextPieceStart = isLast ? length : start + piece.layout->lineAt(shown).textStart();
            break;
        }
        // Off the main thread the layout holds font engines of this thread; the main thread draws
        // with its own (setting the same font drops them).
        if (!isMainThread())
            piece.layout->setFont(piece.layout->font());
        box.pieces.push_back(std::move(piece));
        if (box.nextPieceStart < length &&
            (box.height >= limit.height || (limit.clock && limit.clock->elapsed() >= limit.deadlineMs)))
            return false;
    }
    box.inProgress = false;
    box.formats.reset();
    return true;
}

void PreviewDocumentLayout::placeBlocks() const {
    if (!m_needsPlacing)
        return;
    m_needsPlacing = false;
    const qreal margin = m_settings.margin;
    qreal y = margin;
    qreal previousBottom = 0;
    qreal widest = 0;
    size_t index = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && index < m_boxes.size();
         block = block.next(), ++index) {
        Box& box = m_boxes[index];
        if (index > 0)
            y += std::max(box.topMargin, previousBottom);
        box.top = y;
        block.layout()->setPosition(QPointF(margin, y));
        for (const Piece& piece : box.pieces)
            piece.layout->setPosition(QPointF(margin, y));
        y += box.height;
        previousBottom = box.bottomMargin;
        widest = std::max(widest, box.width);
    }
    const qreal width = m_settings.width >= 0 ? m_settings.width : widest + 2 * margin;
    m_size = QSizeF(width, y + previousBottom + margin);
}

int PreviewDocumentLayout::boxIndexAt(qreal y) const {
    // The last block whose layout starts at or above y.
    const auto after = std::upper_bound(m_boxes.begin(), m_boxes.end(), y,
                                        [](qreal value, const Box& box) { return value < box.top; });
    return std::max(0, int(after - m_boxes.begin()) - 1);
}

void PreviewDocumentLayout::draw(QPainter* painter, const PaintContext& context) {
    if (m_boxes.empty())
        return;
    placeBlocks();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), m_size);
    // The blocks in the clip are laid out first; that can move the ones after them. A long block
    // is laid out down to the clip's bottom, within the turn's budget: the lines it still lacks
    // come with the next slices.
    const QElapsedTimer* clock = isMainThread() ? turnClock() : nullptr;
    for (int round = 0; round < 3; ++round) {
        QTextBlock block = document()->findBlockByNumber(boxIndexAt(clip.top()));
        bool laidOut = false;
        for (; block.isValid(); block = block.next()) {
            const Box& box = m_boxes[size_t(block.blockNumber())];
            if (box.top - box.topMargin > clip.bottom())
                break;
            if (box.isLaidOut || (box.inProgress && box.top + box.height >= clip.bottom()))
                continue;
            laidOut = true;
            ensureLaidOut(block, Limit{clip.bottom() - box.top, clock, m_turnBudgetMs});
        }
        if (!laidOut)
            break;
        placeBlocks();
    }
    if (m_pending > 0 && !m_slices->isActive())
        m_slices->start();
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    int index = boxIndexAt(clip.top());
    for (QTextBlock block = document()->findBlockByNumber(index); block.isValid();
         block = block.next(), ++index) {
        const Box& box = m_boxes[size_t(index)];
        if (box.top - box.topMargin > clip.bottom())
            break;
        if (box.pieces.empty()) {
            drawText(painter, context, *block.layout(), block.position(), block.length(), clip, cursorWidth);
            continue;
        }
        // The pieces in the clip; each draws its part of the block's text (a piece's last
        // character is the next one's first when the next one starts there).
        const Piece* first = pieceAt(box, clip.top() - box.top);
        for (auto piece = box.pieces.cbegin() + (first - box.pieces.data()); piece != box.pieces.cend();
             ++piece) {
            if (box.top + piece->top > clip.bottom())
                break;
            const auto next = piece + 1;
            const int end = next != box.pieces.cend() ? next->start : block.length();
            drawText(painter, context, *piece->layout, block.position() + piece->start, end - piece->start,
                     clip, cursorWidth);
        }
    }
}

void PreviewDocumentLayout::drawText(QPainter* painter, const PaintContext& context, QTextLayout& layout,
                                     int start, int length, const QRectF& clip, int cursorWidth) {
    QList<QTextLayout::FormatRange> selections;
    for (const Selection& selection : context.selections) {
        const int from = selection.cursor.selectionStart() - start;
        const int to = selection.cursor.selectionEnd() - start;
        if (to <= 0 || from >= length || from >= to)
            continue;
        QTextLayout::FormatRange range;
        range.start = std::max(from, 0);
        range.length = std::min(to, length) - range.start;
        range.format = selection.format;
        selections.append(range);
    }
    layout.draw(painter, QPointF(), selections, clip);
    if (context.cursorPosition >= start && context.cursorPosition < start + length)
        layout.drawCursor(painter, QPointF(), context.cursorPosition - start, cursorWidth);
}

std::vector<PreviewDocumentLayout::LineSpan> PreviewDocumentLayout::lineSpans(const QTextBlock& block) const {
    std::vector<LineSpan> spans;
    const int index = block.blockNumber();
    if (index < 0 || size_t(index) >= m_boxes.size())
        return spans;
    placeBlocks();
    const auto add = [&spans](const QTextLayout& layout, int lineCount, int offset) {
        for (int i = 0; i < lineCount; ++i) {
            const QTextLine line = layout.lineAt(i);
            spans.push_back(
                {offset + line.textStart(), line.textLength(), line.rect().translated(layout.position())});
        }
    };
    const Box& box = m_boxes[size_t(index)];
    if (box.inPieces) {
        for (const Piece& piece : box.pieces)
            add(*piece.layout, piece.shownLines, piece.start);
    } else if (block.layout()) {
        add(*block.layout(), block.layout()->lineCount(), 0);
    }
    return spans;
}

QRectF PreviewDocumentLayout::lineRect(int position) const {
    const QTextBlock block = document()->findBlock(position);
    const int index = block.blockNumber();
    if (!block.isValid() || size_t(index) >= m_boxes.size())
        return QRectF();
    const int offset = position - block.position();
    Box& box = m_boxes[size_t(index)];
    // Down to the piece that holds the position (a piece at a time), or the whole block.
    while (!box.isLaidOut && (!box.inPieces || box.pieces.empty() || box.nextPieceStart <= offset))
        ensureLaidOut(block, Limit{box.height});
    placeBlocks();
    const QTextLayout* layout = block.layout();
    int lineCount = layout->lineCount();
    int start = 0;
    if (box.inPieces) {
        const auto after =
            std::upper_bound(box.pieces.cbegin(), box.pieces.cend(), offset,
                             [](int value, const Piece& piece) { return value < piece.start; });
        if (after == box.pieces.cbegin())
            return QRectF();
        layout = (after - 1)->layout.get();
        lineCount = (after - 1)->shownLines;
        start = (after - 1)->start;
    }
    const QTextLine line = layout->lineForTextPosition(offset - start);
    if (!line.isValid() || line.lineNumber() >= lineCount)
        return QRectF();
    return line.rect().translated(layout->position());
}

const PreviewDocumentLayout::Piece* PreviewDocumentLayout::pieceAt(const Box& box, qreal y) const {
    if (box.pieces.empty())
        return nullptr;
    // The last piece whose lines start at or above y.
    const auto after = std::upper_bound(box.pieces.cbegin(), box.pieces.cend(), y,
                                        [](qreal value, const Piece& piece) { return value < piece.top; });
    return &*(after == box.pieces.cbegin() ? after : after - 1);
}

QTextLine PreviewDocumentLayout::firstLine(const QTextBlock& block) const {
    const int index = block.blockNumber();
    if (index < 0 || size_t(index) >= m_boxes.size())
        return QTextLine();
    const Box& box = m_boxes[size_t(index)];
    if (!box.pieces.empty())
        return box.pieces.front().layout->lineAt(0);
    return block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineAt(0) : QTextLine();
}

int PreviewDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    if (m_boxes.empty())
        return -1;
    placeBlocks();
    QTextBlock block = document()->findBlockByNumber(boxIndexAt(point.y()));
    // Down to the point: a long block's lines below it are not needed. On the main thread within
    // the turn's budget: a point below the lines laid out so far is below anything drawn.
    const Box& box = m_boxes[size_t(block.blockNumber())];
    ensureLaidOut(block, Limit{point.y() - box.top, isMainThread() ? turnClock() : nullptr, m_turnBudgetMs});
    if (m_pending > 0 && isMainThread() && !m_slices->isActive())
        m_slices->start();
    placeBlocks();
    const QTextLayout* layout = block.layout();
    int lineCount = layout ? layout->lineCount() : 0;
    int offset = 0; // of the layout's text in the block
    if (const Piece* piece = pieceAt(box, point.y() - box.top)) {
        layout = piece->layout.get();
        lineCount = piece->shownLines;
        offset = piece->start;
    }
    if (!layout || lineCount == 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    const QPointF local = point - layout->position();
    // The line at that height, or the nearest one.
    QTextLine line = layout->lineAt(lineCount - 1);
    for (int i = 0; i < lineCount; ++i) {
        if (local.y() < layout->lineAt(i).rect().bottom()) {
            line = layout->lineAt(i);
            break;
        }
    }
    if (accuracy == Qt::ExactHit) {
        const QRectF text = line.naturalTextRect();
        if (local.y() < line.y() || local.y() > line.rect().bottom() || local.x() < text.left() ||
            local.x() > text.right())
            return -1;
    }
    const int position =
        line.xToCursor(local.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                           : QTextLine::CursorBetweenCharacters);
    return block.position() + offset + position;
}

QSizeF PreviewDocumentLayout::documentSize() const {
    placeBlocks();
    return m_size;
}

QRectF PreviewDocumentLayout::frameBoundingRect(QTextFrame* frame) const {
    if (frame != document()->rootFrame())
        return QRectF();
    placeBlocks();
    return QRectF(QPointF(0, 0), m_size);
}

QRectF PreviewDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid() || block.document() != document())
        return QRectF();
    if (isMainThread()) {
        // Within the turn's budget: a long block's rectangle grows as its later lines come.
        ensureLaidOut(block, Limit{std::numeric_limits<qreal>::infinity(), turnClock(), m_turnBudgetMs});
        if (m_pending > 0 && !m_slices->isActive())
            m_slices->start();
    } else {
        ensureLaidOut(block);
    }
    placeBlocks();
    const QTextLayout* layout = block.layout();
    const int index = block.blockNumber();
    const bool inPieces = index >= 0 && size_t(index) < m_boxes.size() && m_boxes[size_t(index)].inPieces;
    // As Qt's layout measures it: the lines' bounding rectangle, moved to the layout's position.
    QRectF rect = inPieces ? m_boxes[size_t(index)].linesRect : layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}
