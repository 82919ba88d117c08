#pragma once

#include "editor/MacEditorView.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class Attachment;
class EntryDetailState;
class QLabel;
class QMenu;
class QToolButton;

// The strip above the body editor in Edit mode: bold, italic and list buttons, the "Format"
// menu, the "Media (n)" menu of the entry's attachments and the word count.
//
// Every command wraps the body editor's selection in Markdown marks as one undoable edit, places
// the caret, writes the body draft at once and marks the drafts dirty. It edits the editor it
// was built with and no other (never another window's); without one, the marks are appended to
// the draft.
class MarkdownToolbar : public QWidget {
    Q_OBJECT
public:
    MarkdownToolbar(EntryDetailState* state, MacEditorView* editor, QWidget* parent = nullptr);

    // One command: the selection wrapped in `prefix` and `suffix`; with the prefix "> " every
    // selected line is quoted.
    void insertMarkdown(const QString& prefix, const QString& suffix);
    // The attachment's media reference, on lines of its own, at the selection.
    void insertMediaReference(const std::shared_ptr<Attachment>& attachment);
    // "video" for a video or a file ending in .mov or .mp4, else "photo".
    static QString mediaReferenceKind(const Attachment& attachment);

    MacEditorView* activeTextView() const { return m_editor; }
    QToolButton* formatButton() const { return m_formatButton; }
    QMenu* formatMenu() const { return m_formatMenu; }
    QToolButton* mediaButton() const { return m_mediaButton; }
    QLabel* wordCountLabel() const { return m_wordCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateWordCount();
    void rebuildMediaMenu();
    void watchEntry();

    EntryDetailState* m_state;
    QPointer<MacEditorView> m_editor;
    QToolButton* m_formatButton;
    QMenu* m_formatMenu;
    QToolButton* m_mediaButton;
    QMenu* m_mediaMenu;
    QLabel* m_wordCount;
    QMetaObject::Connection m_attachmentsConnection;
};
