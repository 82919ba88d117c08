#pragma once

#include <QPlainTextEdit>

class EntryDetailState;

// The entry's large title field: bold, borderless, "New Entry" while empty. It grows with its
// text from one line up to five and scrolls beyond. Every change goes straight into the title
// draft; the draft reaches the entry when the editor writes its drafts back.
class EntryTitleHeader : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maximumLines = 5;

    explicit EntryTitleHeader(EntryDetailState* state, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Lines shown without scrolling (1 to 5).
    int visibleLineCount() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pushDraft();
    void textEdited();
    void updateHeight();

    EntryDetailState* m_state;
    bool m_isPushing = false;
};
