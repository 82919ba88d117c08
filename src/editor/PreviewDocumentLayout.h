#pragma once

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFont>
#include <QTextOption>

#include <limits>
#include <vector>

class QTextLayout;
class QTimer;

// The layout of a preview document: its blocks one under the other, each wrapped to the page
// width.
//
// Qt's own document layout starts over whenever the page size is set, even to the width it has,
// and spreads that work over the main thread in steps that grow to a fifth of a long document.
// This one is laid out completely on the thread that sets the page size first (the worker that
// built the document), and keeps that layout when the text view sets the same width again. A new
// width on the main thread lays out the blocks drawn or asked for at once and the others a slice
// at a time between events. A block too long for one slice (a long paragraph) is laid out a few
// lines at a time like the document: its lines up to the bottom of what is drawn first, the rest
// in the slices that follow, its height growing as they go. A long block keeps its shaped text
// after its layout, so drawing a part of it does not shape all of it again.
//
// It lays out what preview documents hold: blocks of the root frame with margins, indents,
// alignment, line heights and inline objects; no tables, lists or inner frames. As in Qt's
// layout, the space between two blocks is the larger of the upper one's bottom margin and the
// lower one's top margin (the first block's top margin is not used), and each block's layout is
// placed at the frame's left edge with its lines moved by the block's margins.
class PreviewDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // How long one slice of a new width's layout may keep the main thread.
    static constexpr int sliceMs = 8;

    explicit PreviewDocumentLayout(QTextDocument* document);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Whether blocks still wait for their layout at the current width.
    bool hasPendingLayout() const { return m_pending > 0; }
    // Lays out every block still waiting, now.
    void finishLayout();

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
    struct Box {
        qreal top = 0;    // of the block's layout, in the document
        qreal height = 0; // of its lines
        qreal topMargin = 0;
        qreal bottomMargin = 0;
        qreal width = 0; // of its widest line, with the margins
        bool isLaidOut = false;
        bool inProgress = false; // lines laid out down to `height`, more to come
        const QTextLayout* open = nullptr; // the layout left open while in progress
    };
    // Where a layout may stop before the block's end: once its lines reach `height` (from the
    // block's top) and the clock has passed `deadlineMs`.
    struct Limit {
        qreal height = std::numeric_limits<qreal>::infinity();
        const QElapsedTimer* clock = nullptr;
        qint64 deadlineMs = 0;
    };

    Settings currentSettings() const;
    // Lays out the block's lines, going on from where an earlier call stopped, until the limit
    // allows a stop or the block is done; true when it is done.
    bool layOutBlock(const QTextBlock& block, Box& box, const Limit& limit) const;
    void ensureLaidOut(const QTextBlock& block, const Limit& limit) const;
    void ensureLaidOut(const QTextBlock& block) const; // the whole block
    // Ends the layouts left open part-way (before the blocks are laid out anew).
    void closeOpenLayouts();
    void placeBlocks() const;
    int boxIndexAt(qreal y) const;
    void layOutSlice();
    void announce();

    Settings m_settings;
    mutable std::vector<Box> m_boxes; // by block number
    mutable int m_pending = 0;        // boxes not laid out at the current settings
    mutable bool m_needsPlacing = false;
    mutable QSizeF m_size;
    QSizeF m_announcedSize;
    size_t m_sliceStart = 0; // where the next slice looks for waiting blocks
    QTimer* m_slices;
};
