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

// Blocks longer than this keep their shaped text after their layout (Qt's layout drops it and
// shapes the whole block again to draw any part of it).
constexpr int longBlockLength = 4096;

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
    : QAbstractTextDocumentLayout(document), m_slices(new QTimer(this)) {
    m_slices->setSingleShot(true);
    m_slices->setInterval(0);
    connect(m_slices, &QTimer::timeout, this, &PreviewDocumentLayout::layOutSlice);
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
    if (!(settings == m_settings) || blockCount != m_boxes.size()) {
        // Everything again.
        closeOpenLayouts();
        m_settings = settings;
        m_boxes.assign(blockCount, Box());
        m_pending = int(blockCount);
        m_sliceStart = 0;
        m_needsPlacing = true;
    } else if (from == 0 && charsRemoved == 0 && charsAdded == doc->characterCount()) {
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
            if (box.inProgress) {
                block.layout()->endLayout();
                box.inProgress = false;
                box.open = nullptr;
            }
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
    QElapsedTimer clock;
    clock.start();
    if (m_sliceStart >= m_boxes.size())
        m_sliceStart = 0;
    QTextBlock block = document()->findBlockByNumber(int(m_sliceStart));
    const Limit slice{std::numeric_limits<qreal>::infinity(), &clock, sliceMs};
    while (m_pending > 0 && clock.elapsed() < sliceMs) {
        if (!block.isValid()) {
            block = document()->begin();
            m_sliceStart = 0;
        }
        ensureLaidOut(block, slice);
        if (!m_boxes[size_t(block.blockNumber())].isLaidOut)
            break; // a long block, to be gone on with in the next slice
        block = block.next();
        ++m_sliceStart;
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

void PreviewDocumentLayout::closeOpenLayouts() {
    for (size_t index = 0; index < m_boxes.size(); ++index) {
        if (!m_boxes[index].inProgress)
            continue;
        // Only while the block is still the one whose layout was left open (blocks that came or
        // went before it have moved the numbers).
        const QTextBlock block = document()->findBlockByNumber(int(index));
        if (block.isValid() && block.layout() == m_boxes[index].open)
            block.layout()->endLayout();
        m_boxes[index].inProgress = false;
        m_boxes[index].open = nullptr;
    }
}

bool PreviewDocumentLayout::layOutBlock(const QTextBlock& block, Box& box, const Limit& limit) const {
    const QTextBlockFormat format = block.blockFormat();
    QTextLayout* layout = block.layout();
    const Qt::LayoutDirection direction = block.textDirection();
    const bool wraps = m_settings.width >= 0 && !format.nonBreakableLines();

    const qreal indent = format.indent() * m_settings.indentWidth;
    const qreal left = format.leftMargin() + (direction == Qt::RightToLeft ? 0 : indent);
    const qreal right = format.rightMargin() + (direction == Qt::RightToLeft ? indent : 0);
    const qreal available =
        wraps ? std::max<qreal>(0, m_settings.width - 2 * m_settings.margin - left - right) : unwrappedWidth;
    const int heightType = format.lineHeightType();
    const bool setHeight =
        heightType == QTextBlockFormat::FixedHeight || heightType == QTextBlockFormat::MinimumHeight;

    if (!box.inProgress) {
        QTextOption option = document()->defaultTextOption();
        option.setTextDirection(direction);
        option.setTabs(format.tabPositions());
        option.setAlignment(visualAlignment(direction, format.hasProperty(QTextFormat::BlockAlignment)
                                                           ? format.alignment()
                                                           : option.alignment()));
        if (!wraps)
            option.setWrapMode(QTextOption::ManualWrap);
        layout->setTextOption(option);
        layout->setCacheEnabled(block.length() > longBlockLength);
        box.topMargin = format.topMargin();
        box.bottomMargin = format.bottomMargin();
        box.width = 0;
        box.height = 0;
        layout->beginLayout();
        box.inProgress = true;
        box.open = layout;
    }
    // Going on below the lines an earlier call laid out.
    qreal y = box.height;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        const qreal textIndent = line.lineNumber() == 0 ? format.textIndent() : 0;
        line.setLineWidth(std::max<qreal>(0, available - textIndent));
        // A line is as high as its text (rounded up), then as the block's line height says.
        const qreal textHeight = qCeil(line.ascent() + line.descent() + line.leading());
        const qreal height = format.lineHeight(textHeight, 1);
        // A set height keeps the text's baseline about four fifths down the line.
        const qreal adjustment =
            setHeight ? line.ascent() + std::max<qreal>(line.leading(), 0) - height * 4 / 5 : 0;
        line.setPosition(QPointF(left + (direction == Qt::RightToLeft ? 0 : textIndent), y - adjustment));
        y += height;
        box.width = std::max(box.width, left + textIndent + line.naturalTextWidth() + right);
        box.height = y;
        // The layout stays open: the next call goes on with the next line.
        if (y >= limit.height || (limit.clock && limit.clock->elapsed() >= limit.deadlineMs))
            return false;
    }
    layout->endLayout();
    box.inProgress = false;
    box.open = nullptr;
    box.height = y;
    // Off the main thread the layout holds font engines of this thread; the main thread draws with
    // its own (setting the same font drops them).
    if (!isMainThread())
        layout->setFont(layout->font());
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
    // is laid out down to the clip's bottom, for a slice's time at most: the lines it still lacks
    // come with the next slices.
    QElapsedTimer clock;
    clock.start();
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
            ensureLaidOut(block, Limit{clip.bottom() - box.top, &clock, sliceMs});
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
        const int start = block.position();
        const int length = block.length();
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
        QTextLayout* layout = block.layout();
        layout->draw(painter, QPointF(), selections, clip);
        if (context.cursorPosition >= start && context.cursorPosition < start + length)
            layout->drawCursor(painter, QPointF(), context.cursorPosition - start, cursorWidth);
    }
}

int PreviewDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    if (m_boxes.empty())
        return -1;
    placeBlocks();
    QTextBlock block = document()->findBlockByNumber(boxIndexAt(point.y()));
    // Down to the point: a long block's lines below it are not needed.
    ensureLaidOut(block, Limit{point.y() - m_boxes[size_t(block.blockNumber())].top});
    placeBlocks();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    const QPointF local = point - layout->position();
    // The line at that height, or the nearest one.
    QTextLine line = layout->lineAt(layout->lineCount() - 1);
    for (int i = 0; i < layout->lineCount(); ++i) {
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
    const int offset =
        line.xToCursor(local.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                           : QTextLine::CursorBetweenCharacters);
    return block.position() + offset;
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
        // For a slice's time at most: a long block's rectangle grows as its later lines come.
        QElapsedTimer clock;
        clock.start();
        ensureLaidOut(block, Limit{std::numeric_limits<qreal>::infinity(), &clock, sliceMs});
        if (m_pending > 0 && !m_slices->isActive())
            m_slices->start();
    } else {
        ensureLaidOut(block);
    }
    placeBlocks();
    const QTextLayout* layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}
