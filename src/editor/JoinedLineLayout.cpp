#include "editor/JoinedLineLayout.h"

#include "editor/RawPlainText.h"

#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace {

// What the view repaints after a change that reaches a row two blocks share: the row lies outside
// the joined block's rectangle, which is all Qt would repaint.
const QRectF everything(0., -1e9, 1e9, 2e9);

} // namespace

JoinedLineLayout::JoinedLineLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

bool JoinedLineLayout::sharesRow(const QTextBlock& block) {
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    // Every other first line starts at the block's top.
    return layout && layout->lineCount() > 0 && layout->lineAt(0).y() < 0;
}

QRectF JoinedLineLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid())
        return QRectF();
    if (block.layout()->lineCount() == 0 && RawPlainText::hasJoins(*document()))
        ensureLaidOut(block);
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    // A joined block that lies all on the row of the block before it takes no height of its own.
    rect.setBottom(std::max(rect.top(), rect.bottom()));
    return rect;
}

void JoinedLineLayout::ensureLaidOut(const QTextBlock& block) const {
    // A joined block goes on from the last row of the block before it. Until that block is laid
    // out (it lies above what is shown: a line of megabytes is not laid out whole for the rows in
    // view) it is laid out as a paragraph of its own, as Qt does, and again once that row is known.
    bool sizeChanged = false;
    if (goesOnFromLaidOutRow(block))
        sizeChanged = layOutJoined(block);
    else
        QPlainTextDocumentLayout::blockBoundingRect(block); // Qt lays it out
    if (sizeChanged)
        announceSize();
    if (dropStaleNext(block))
        emit const_cast<JoinedLineLayout*>(this)->update(everything);
}

bool JoinedLineLayout::goesOnFromLaidOutRow(const QTextBlock& block) {
    return RawPlainText::isJoined(block) && block.previous().layout()->lineCount() > 0;
}

void JoinedLineLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    const QTextDocument* doc = document();
    const QTextBlock first = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(std::max(0, from + charsRemoved + charsAdded - 1));
    const bool withinOneBlock = first.isValid() && first == last && doc->blockCount() == m_blockCount;
    if (withinOneBlock && first.length() > 0 && goesOnFromLaidOutRow(first)) {
        // Qt would lay it out as a paragraph of its own, to be laid out again here: once, here.
        const bool wasLaidOut = first.layout()->lineCount() > 0;
        const bool sharedBefore = sharesRow(first);
        const qreal heightBefore = wasLaidOut ? blockBoundingRect(first).height() : -1;
        if (layOutJoined(first))
            announceSize();
        const bool dropped = dropStaleNext(first);
        // As Qt's layout tells of a block laid out again, unless the change reaches the row above.
        if (wasLaidOut && !sharedBefore && !sharesRow(first) && !dropped &&
            blockBoundingRect(first).height() == heightBefore)
            emit updateBlock(first);
        else
            emit update(everything);
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    m_blockCount = doc->blockCount();
    if (withinOneBlock && first.layout()->lineCount() > 0 && dropStaleNext(first))
        emit update(everything);
}

JoinedLineLayout::Continuation JoinedLineLayout::continuationOf(const QTextBlock& block) const {
    Continuation continuation;
    const qreal margin = document()->documentMargin();
    continuation.position.setX(margin);
    // The row the blocks before end with: the last line of the block before, and before it those
    // of the blocks that lie all on that row.
    QString row;
    qreal used = 0; // the row's advance so far
    const QTextBlock before = block.previous();
    for (QTextBlock part = before; part.isValid(); part = part.previous()) {
        const QTextLayout* layout = part.layout();
        if (layout->lineCount() == 0)
            ensureLaidOut(part);
        if (layout->lineCount() == 0)
            return continuation;
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        row.prepend(part.text().mid(last.textStart(), last.textLength()));
        used += last.horizontalAdvance();
        if (part == before) {
            // From this block's top: the block before ends where this one starts.
            const qreal height = std::max<qreal>(0, layout->boundingRect().bottom());
            continuation.position.setY(last.y() - height);
        }
        if (last.lineNumber() > 0 || !sharesRow(part)) {
            continuation.available = last.width(); // a line of a whole row
            break;
        }
    }
    if (continuation.available <= 0 || row.isEmpty())
        return continuation;

    // Laid out as one, the row and the start of this block: what of the block the row takes.
    const QString text = block.text();
    const QTextOption option = document()->defaultTextOption();
    qsizetype head = std::min<qsizetype>(text.size(), row.size() + 64);
    for (;;) {
        const QString probed = row + text.left(head);
        QTextLayout probe(probed, document()->defaultFont(), paintDevice());
        probe.setTextOption(option);
        probe.beginLayout();
        QTextLine line = probe.createLine();
        line.setLineWidth(continuation.available);
        const int onRow = line.textLength();
        probe.endLayout();
        if (onRow >= probed.size() && head < text.size()) {
            head = std::min<qsizetype>(text.size(), head * 2);
            continue; // the row may take more of the block than was laid out
        }
        if (onRow <= row.size())
            return continuation; // the row is full: the block starts a row of its own
        break;
    }
    continuation.shared = true;
    continuation.width = continuation.available - used;
    // Right to left, the rest of the row lies left of its start.
    if (block.textDirection() != Qt::RightToLeft)
        continuation.position.setX(margin + used);
    return continuation;
}

bool JoinedLineLayout::layOutJoined(const QTextBlock& block) const {
    const Continuation continuation = continuationOf(block);
    const qreal margin = document()->documentMargin();
    QTextLayout* layout = block.layout();
    layout->setTextOption(document()->defaultTextOption());
    layout->beginLayout();
    qreal height = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        if (line.lineNumber() == 0 && continuation.shared) {
            line.setLineWidth(continuation.width);
            line.setPosition(continuation.position);
            continue;
        }
        line.setLineWidth(continuation.available);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += qCeil(line.leading());
    }
    layout->endLayout();
    const int lines = document()->lineCount();
    QTextBlock(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
    return document()->lineCount() != lines;
}

bool JoinedLineLayout::dropStaleNext(const QTextBlock& block) const {
    QTextBlock next = block.next();
    if (!next.isValid() || !RawPlainText::isJoined(next) || next.layout()->lineCount() == 0)
        return false;
    const Continuation expected = continuationOf(next);
    const QTextLine first = next.layout()->lineAt(0);
    const bool same = expected.shared == sharesRow(next) &&
                      first.width() == (expected.shared ? expected.width : expected.available) &&
                      (!expected.shared || first.position() == expected.position);
    if (same)
        return false;
    next.clearLayout();
    return true;
}

void JoinedLineLayout::announceSize() const {
    // As Qt's layout does when it lays a block out on demand, but never from inside the view's own
    // answer to an announcement (Qt's layout is told to hold it then; this one is not).
    if (m_isAnnouncing)
        return;
    m_isAnnouncing = true;
    auto* self = const_cast<JoinedLineLayout*>(this);
    emit self->documentSizeChanged(documentSize());
    m_isAnnouncing = false;
}
