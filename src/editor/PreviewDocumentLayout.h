#pragma once

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <limits>
#include <memory>
#include <vector>

class QTimer;

// The layout of a preview document: its blocks one under the other, each wrapped to the page
// width.
//
// Qt's own document layout starts over whenever the page size is set, even to the width it has,
// and spreads that work over the main thread in steps that grow to a fifth of a long document.
// This one is laid out completely on the thread that sets the page size first (the worker that
// built the document), and keeps that layout when the text view sets the same width again. A new
// width on the main thread lays out the blocks drawn or asked for at once and the others a slice
// at a time between events.
//
// Every step of that work ends what it begins: no QTextLayout is left between beginLayout() and
// endLayout() for a later turn. Qt may drop an open layout's work in between (drawing a layout
// frees its shaped text unless it caches it; a change of a block's text or formats frees it all,
// and within an edit block before the layout is told), and going on with it read freed memory. A
// block of up to a few thousand characters is laid out whole in one step. A longer paragraph is
// laid out in pieces, a piece or more a step, each piece a QTextLayout of the layout's own over its
// own copy of a few thousand characters of the paragraph, laid out completely: its lines down to
// what is drawn first, the rest in the slices that follow, its height growing as they go. What a
// later step goes on from is that copy and those pieces, never Qt's state; a change of the block
// in between begins it again from the new text. The pieces keep their shaped text, so drawing a
// part of a long paragraph does not shape all of it again.
//
// On the main thread, the layout work of one turn of the event loop stops after sliceMs all
// together: a slice and what drawing, hit testing and the blocks' rectangles ask for in that turn
// share the one budget (each taking its own would add up to several slices in one paint).
//
// Laying a long paragraph out in pieces also keeps a new width cheap: Qt itemizes and finds the
// break opportunities of a layout's whole text before its first line, which for a paragraph of a
// megabyte keeps the main thread for a fifth of a second. Each piece starts where the last line of
// the piece before it started (that line, which the end of the piece may have cut short, is not
// shown), so the lines are the ones a layout of the whole paragraph has. Drawing, hit testing,
// selections and the block's rectangle go through the pieces; the block's own layout holds no
// lines. (A paragraph whose lines depend on more than a piece holds, an inline object or explicit
// bidirectional embeddings, is laid out whole in one step.)
//
// It lays out what preview documents hold: blocks of the root frame with margins, indents,
// alignment, line heights and inline objects; no tables, lists or inner frames. As in Qt's
// layout, the space between two blocks is the larger of the upper one's bottom margin and the
// lower one's top margin (the first block's top margin is not used), and each block's layout is
// placed at the frame's left edge with its lines moved by the block's margins.
class PreviewDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // How long the layout may keep the main thread in one turn of its event loop.
    static constexpr int sliceMs = 8;

    explicit PreviewDocumentLayout(QTextDocument* document);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Replaces sliceMs as the budget of a turn (tests: 0 lets each turn's slice take one step and
    // what is asked for on demand meanwhile none).
    void setTurnBudgetMs(int ms) { m_turnBudgetMs = ms; }

    // Whether blocks still wait for their layout at the current width.
    bool hasPendingLayout() const { return m_pending > 0; }
    // Lays out every block still waiting, now.
    void finishLayout();
    // The first line of a block as laid out (its position relative to the block's rectangle);
    // invalid while the block has no lines.
    QTextLine firstLine(const QTextBlock& block) const;
    // A block's lines laid out so far: where each starts in the block's text, how many characters
    // it holds, and its rectangle in the document.
    struct LineSpan {
        int start = 0;
        int length = 0;
        QRectF rect;
    };
    std::vector<LineSpan> lineSpans(const QTextBlock& block) const;
    // The rectangle, in the document, of the line that holds a position, its block laid out down
    // to it; a null rectangle when there is no such line. (The text control finds lines in the
    // blocks' own layouts, which a long paragraph's are not.)
    QRectF lineRect(int position) const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // What the layout of every block depends on besides the block itself.
    struct Settings {
        qreal width = -1; // the page width; none (negative) lays lines out unwrapped
        qreal margin = 0;
        QFont font;
        QTextOption::WrapMode wrapMode = QTextOption::WordWrap;
        Qt::Alignment alignment;
        QTextOption::Flags flags;
        qreal tabStopDistance = 0;
        qreal indentWidth = 0;
        bool useDesignMetrics = false;
        bool operator==(const Settings&) const = default;
    };
    // A piece of a long paragraph laid out on its own.
    struct Piece {
        std::shared_ptr<QTextLayout> layout;
        int start = 0;      // of its text in the block's
        int shownLines = 0; // its lines that are shown: the ones before those cut off
        qreal top = 0;      // of its first line, from the block's top
        qreal bottom = 0;   // of its last shown line
    };
    struct Box {
        qreal top = 0;    // of the block's layout, in the document
        qreal height = 0; // of its lines
        qreal topMargin = 0;
        qreal bottomMargin = 0;
        qreal width = 0; // of its widest line, with the margins
        bool isLaidOut = false;
        bool inProgress = false; // a long paragraph's pieces laid out down to `height`, more to come
        // A long paragraph laid out in pieces: the pieces so far, where the next one starts, and
        // (while more are to come) the block's text and character formats.
        bool inPieces = false;
        std::vector<Piece> pieces;
        int nextPieceStart = 0;
        // A long block's text, kept while the block is unchanged (a new width lays it out again
        // without copying it out of the document), and whether it can be laid out in pieces.
        QString text;
        bool hasText = false;
        bool isPieceable = false;
        std::shared_ptr<const QList<QTextLayout::FormatRange>> formats;
        QRectF linesRect; // the shown lines' bounding rectangle, from the block's top left
    };
    // Where a layout may stop before the block's end: once its lines reach `height` (from the
    // block's top) and the clock has passed `deadlineMs`.
    struct Limit {
        qreal height = std::numeric_limits<qreal>::infinity();
        const QElapsedTimer* clock = nullptr;
        qint64 deadlineMs = 0;
        // A slice goes on with a block part-way even when its time is spent, by a step at least;
        // what is asked for on demand then leaves the block to the slices.
        bool atLeastOneStep = false;
    };

    Settings currentSettings() const;
    // Lays out a block: a short one whole; a long paragraph a piece at a time, going on from the
    // pieces an earlier call made, until the limit allows a stop or the block is done. True when
    // it is done.
    bool layOutBlock(const QTextBlock& block, Box& box, const Limit& limit) const;
    bool layOutPieces(const QTextBlock& block, Box& box, const Limit& limit) const;
    QTextOption blockOption(const QTextBlock& block, bool wraps) const;
    // Where a line of the block goes: the block's margins, indent and line height; returns the top
    // of the line after it.
    qreal placeLine(QTextLine& line, const QTextBlock& block, bool isFirst, qreal y, Box& box) const;
    qreal availableWidth(const QTextBlock& block) const;
    bool wraps(const QTextBlock& block) const;
    // The piece of a laid-out long block at a height from its top.
    const Piece* pieceAt(const Box& box, qreal y) const;
    // Draws a layout of the block's text from `start` (a document position) on, `length`
    // characters of it.
    static void drawText(QPainter* painter, const PaintContext& context, QTextLayout& layout, int start,
                         int length, const QRectF& clip, int cursorWidth);
    void ensureLaidOut(const QTextBlock& block, const Limit& limit) const;
    void ensureLaidOut(const QTextBlock& block) const; // the whole block
    void placeBlocks() const;
    int boxIndexAt(qreal y) const;
    void layOutSlice();
    // The clock of the main thread's budget for this turn of its event loop, started by the first
    // layout work of the turn.
    const QElapsedTimer* turnClock() const;
    void announce();

    Settings m_settings;
    mutable std::vector<Box> m_boxes; // by block number
    mutable int m_pending = 0;        // boxes not laid out at the current settings
    mutable bool m_needsPlacing = false;
    mutable QSizeF m_size;
    QSizeF m_announcedSize;
    size_t m_sliceStart = 0; // where the next slice looks for waiting blocks
    QTimer* m_slices;
    int m_turnBudgetMs = sliceMs;
    mutable QElapsedTimer m_turnClock; // valid while a turn's budget is being spent
    QTimer* m_turnEnd;                 // ends it at the next turn
};
