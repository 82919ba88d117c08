#pragma once

#include <QPlainTextDocumentLayout>
#include <QTextBlock>

// The body editor's document layout: Qt's plain-text layout, with a long line that the document
// holds as joined blocks (see RawPlainText) shown as the one paragraph it is.
//
// Qt lays every block out as a paragraph of its own, so each joined block would start a row of its
// own in the middle of its line. Here a joined block's first line goes on the last row of the
// block before it instead, after that row's text, with what of the block fits there as a layout of
// the whole line would put there (found by laying that row's text and the block's start out
// together); its other lines follow as Qt's would. The block's rectangle starts below that row, so
// the row stays the block before's for the view: the heights the view adds up and the lines its
// hit test and its keys go through are the blocks' own. (The view itself maps what Qt cannot tell
// apart on a shared row: a click on the joined block's part, and a key that moves between rows;
// see MacEditorView.)
//
// When a block's last row changes (it is typed into, or laid out at another width or font), the
// joined block after it is laid out again when it is next needed, and so on down the line. A
// joined block whose block before is not laid out yet (it lies above what is shown) is laid out
// as Qt does meanwhile: the view draws blocks from the top down, so a row two blocks share is
// drawn only once the upper one is laid out, and the lower one is then laid out again.
class JoinedLineLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit JoinedLineLayout(QTextDocument* document);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Whether the block's first line goes on the last row of the block before it.
    static bool sharesRow(const QTextBlock& block);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Where a joined block's first line goes: on the row the blocks before it end with, or not.
    struct Continuation {
        bool shared = false;
        QPointF position;    // of the first line, from the block's top left
        qreal width = 0;     // of the first line
        qreal available = 0; // the width of a whole row
    };
    // Lays the blocks before out as far as the row it goes on from needs.
    Continuation continuationOf(const QTextBlock& block) const;
    // Lays out a block that waits for its layout.
    void ensureLaidOut(const QTextBlock& block) const;
    // Whether the block is joined and the row it goes on from is laid out.
    static bool goesOnFromLaidOutRow(const QTextBlock& block);
    // True when the document's line count changed.
    bool layOutJoined(const QTextBlock& block) const;
    // The joined block after `block`, laid out against another last row, is laid out again when
    // it is next needed; true when it was.
    bool dropStaleNext(const QTextBlock& block) const;
    // Tells the view of the document's new line count.
    void announceSize() const;

    int m_blockCount = 1; // as Qt's layout last saw it
    mutable bool m_isAnnouncing = false;
};
