/*
 * Builds a row of buttons and menus whose commands all end in insertMarkdown, either with marks
 * from fixed tables or with a reference made from an attachment. That method reads the editor's
 * selection, puts marked text in its place, and has the editor write its text through before the
 * state is told the draft is dirty. The word count and the media menu run the other way: signals
 * from the state and from the current entry refresh them. The entry's connection is kept in a
 * member because it has to be renewed whenever the state switches entries.
 */
#include "editor/MarkdownToolbar.h"

#include "editor/EntryDetailState.h"
#include "editor/MacEditorView.h"
#include "editor/RawPlainText.h"
#include "platform/MarkdownDestination.h"
#include "platform/SymbolIcon.h"
#include "store/Attachment.h"
#include "store/JournalEntry.h"
#include "ui/EditorStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOption>
#include <QTextBlock>
#include <QToolButton>

namespace {

// One menu row. The strings must not be null: the constructor dereferences `symbol` to see whether
// it is empty.
struct FormatCommand {
    const char* label;
    const char* symbol; // empty: text only
    // The exact text "> " also switches insertMarkdown to quoting line by line; other prefixes are
    // put in once, so "- " on a selection of two lines marks only the first.
    const char* prefix;
    // Besides closing the marks, this decides the caret: with an empty suffix it goes behind the
    // inserted text even when nothing was selected.
    const char* suffix;
};

// The "Format" menu, section by section.
const std::vector<std::vector<FormatCommand>>& formatSections() {
    // Built on the first call and returned by reference afterwards. Each inner list becomes one
    // group between separators. "Rule Line" has its whole text in the prefix, so selected text
    // ends up below the rule.
    static const std::vector<std::vector<FormatCommand>> sections{
        {{"Code Span", "chevron.left.forwardslash.chevron.right", "`", "`"}},
        {{"Quote Block", "text.quote", "> ", ""},
         {"Code Block", "macwindow", "```\n", "\n```"},
         {"Rule Line", "minus", "\n---\n", ""}},
        {{"List", "list.bullet", "- ", ""},
         {"Check List", "checklist", "- [ ] ", ""},
         {"Numbered List", "list.number", "1. ", ""}},
        {{"H1  Header 1", "", "# ", ""},
         {"H2  Header 2", "", "## ", ""},
         {"H3  Header 3", "", "### ", ""},
         {"H4  Header 4", "", "#### ", ""},
         {"H5  Header 5", "", "##### ", ""},
         {"H6  Header 6", "", "###### ", ""}},
        {{"Bold", "bold", "**", "**"},
         {"Italic", "italic", "*", "*"},
         {"Highlight", "highlighter", "==", "=="},
         {"Strikethrough", "strikethrough", "~~", "~~"},
         {"Underline", "underline", "<u>", "</u>"}},
    };
    return sections;
}

QToolButton* symbolButton(const QString& symbol, const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

MarkdownToolbar::MarkdownToolbar(EntryDetailState* state, MacEditorView* editor, QWidget* parent)
    : QWidget(parent), m_state(state), m_editor(editor) {
    setObjectName(QStringLiteral("MarkdownToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(12);

    // The marks here are a second copy of those in formatSections(); a change to bold, italic or
    // list has to be made in both places.
    struct Quick {
        const char* symbol;
        const char* name;
        const char* prefix;
        const char* suffix;
    };
    for (const Quick& quick :
         {Quick{"bold", "boldButton", "**", "**"}, Quick{"italic", "italicButton", "*", "*"},
          Quick{"list.bullet", "listButton", "- ", ""}}) {
        auto* button = symbolButton(QString::fromLatin1(quick.symbol), QString::fromLatin1(quick.name), this);
        const QString prefix = QString::fromLatin1(quick.prefix);
        const QString suffix = QString::fromLatin1(quick.suffix);
        // The lambda keeps its own strings, because `quick` no longer exists when the button is
        // clicked.
        connect(button, &QToolButton::clicked, this,
                [this, prefix, suffix] { insertMarkdown(prefix, suffix); });
        row->addWidget(button);
    }

    m_formatMenu = new QMenu(this);
    m_formatMenu->setObjectName(QStringLiteral("formatMenu"));
    bool firstSection = true;
    for (const auto& section : formatSections()) {
        if (!firstSection)
            m_formatMenu->addSeparator();
        firstSection = false;
        for (const FormatCommand& command : section) {
            const QString prefix = QString::fromUtf8(command.prefix);
            const QString suffix = QString::fromUtf8(command.suffix);
            QAction* action = m_formatMenu->addAction(QString::fromUtf8(command.label));
            if (*command.symbol)
                action->setIcon(SymbolIcon::icon(QString::fromLatin1(command.symbol)));
            connect(action, &QAction::triggered, this,
                    [this, prefix, suffix] { insertMarkdown(prefix, suffix); });
        }
    }
    m_formatButton = new QToolButton(this);
    m_formatButton->setObjectName(QStringLiteral("formatButton"));
    m_formatButton->setAutoRaise(true);
    m_formatButton->setText(QStringLiteral("Format"));
    m_formatButton->setIcon(SymbolIcon::icon(QStringLiteral("textformat")));
    m_formatButton->setIconSize(QSize(16, 16));
    m_formatButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_formatButton->setPopupMode(QToolButton::InstantPopup);
    m_formatButton->setMenu(m_formatMenu);
    m_formatButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_formatButton);

    // The menu object stays the same for the toolbar's lifetime; rebuildMediaMenu() only swaps its
    // actions, and also sets the button's text and visibility.
    m_mediaMenu = new QMenu(this);
    m_mediaMenu->setObjectName(QStringLiteral("mediaMenu"));
    m_mediaButton = new QToolButton(this);
    m_mediaButton->setObjectName(QStringLiteral("mediaButton"));
    m_mediaButton->setAutoRaise(true);
    m_mediaButton->setIcon(SymbolIcon::icon(QStringLiteral("photo.badge.plus")));
    m_mediaButton->setIconSize(QSize(14, 14));
    m_mediaButton->setFont(EditorStyle::caption());
    m_mediaButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_mediaButton->setPopupMode(QToolButton::InstantPopup);
    m_mediaButton->setMenu(m_mediaMenu);
    m_mediaButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_mediaButton);

    row->addStretch(1);
    m_wordCount = new QLabel(this);
    m_wordCount->setObjectName(QStringLiteral("wordCountLabel"));
    m_wordCount->setTextFormat(Qt::PlainText);
    m_wordCount->setFont(EditorStyle::caption());
    QPalette muted = m_wordCount->palette();
    muted.setColor(QPalette::WindowText, EditorStyle::secondary(palette()));
    m_wordCount->setPalette(muted);
    row->addWidget(m_wordCount);

    connect(m_state, &EntryDetailState::currentWordCountChanged, this, &MarkdownToolbar::updateWordCount);
    connect(m_state, &EntryDetailState::entryChanged, this, &MarkdownToolbar::watchEntry);
    // The signals report only later changes, so both displays are filled once by hand. This must
    // come after the label, the media menu and its button have been created.
    updateWordCount();
    watchEntry();
}

void MarkdownToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.08));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

void MarkdownToolbar::updateWordCount() {
    m_wordCount->setText(QStringLiteral("%1 words").arg(m_state->currentWordCount()));
}

void MarkdownToolbar::watchEntry() {
    // Without this, the entry shown before would go on rebuilding the menu. On the first call the
    // connection is still empty and disconnecting it does nothing.
    disconnect(m_attachmentsConnection);
    if (const auto entry = m_state->entry())
        m_attachmentsConnection =
            connect(entry.get(), &JournalEntry::attachmentsChanged, this, &MarkdownToolbar::rebuildMediaMenu);
    rebuildMediaMenu();
}

void MarkdownToolbar::rebuildMediaMenu() {
    // Clearing deletes the actions the menu owns, and their connections go with them.
    m_mediaMenu->clear();
    const auto entry = m_state->entry();
    const std::vector<std::shared_ptr<Attachment>> attachments =
        entry ? entry->attachments() : std::vector<std::shared_ptr<Attachment>>();
    m_mediaButton->setVisible(!attachments.empty());
    m_mediaButton->setText(QStringLiteral("Media (%1)").arg(qlonglong(attachments.size())));
    qlonglong number = 0;
    for (const auto& attachment : attachments) {
        // Numbers follow the order of the entry's attachments and start at 1: three attachments
        // give "Media (3)" with tags #1 to #3.
        QAction* action = m_mediaMenu->addAction(QStringLiteral("Insert Media #%1 Tag").arg(++number));
        // A weak pointer, so an open menu does not keep an attachment alive. At the click it may
        // be gone, or still held elsewhere but deleted from the store; both cases insert nothing.
        const std::weak_ptr<Attachment> weak = attachment;
        connect(action, &QAction::triggered, this, [this, weak] {
            if (const auto chosen = weak.lock(); chosen && !chosen->isDeleted())
                insertMediaReference(chosen);
        });
    }
}

void MarkdownToolbar::insertMarkdown(const QString& prefix, const QString& suffix) {
    // The pointer turns null by itself when the editor is destroyed, so a toolbar that outlives
    // its editor takes the draft branch below.
    MacEditorView* editor = activeTextView();
    if (!editor) {
        // No editor to wrap a selection in: the marks go to the end of the draft.
        m_state->setTextDraft(m_state->textDraft() + prefix + suffix);
        m_state->markDraftDirty();
        return;
    }
    if (editor->isReadOnly()) {
        m_state->markDraftDirty();
        return;
    }
    QTextCursor cursor = editor->textCursor();
    // Taken before the insertion moves the cursor; it is the lower end of the selection whichever
    // way it was dragged.
    const int location = cursor.selectionStart();
    // The marks work on lines: block breaks as line feeds (and the joins of a long line as
    // nothing).
    const QString selected = RawPlainText::selectedText(cursor);
    QString replacement;
    if (prefix == QLatin1String("> ") && selected.contains(QLatin1Char('\n'))) {
        // "a\nb" becomes "> a\n> b". A selection ending in a break has an empty last piece, which
        // is marked too: "a\n" becomes "> a\n> ".
        QStringList lines = selected.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line.prepend(prefix);
        replacement = lines.join(QLatin1Char('\n'));
    } else {
        replacement = prefix + selected + suffix;
    }
    // One edit block: a single undo takes the whole command back.
    cursor.beginEditBlock();
    RawPlainText::insertText(cursor, replacement);
    cursor.endEditBlock();
    // Bold with nothing selected at position 10 inserts "****" and puts the caret at 12, between
    // the marks; with "word" selected there it goes to 18, behind "**word**".
    const int caret = selected.isEmpty() && !suffix.isEmpty() ? location + int(prefix.size())
                                                              : location + int(replacement.size());
    QTextCursor placed(editor->document());
    // The character count includes the final paragraph separator, so the last valid position is
    // one less. QTextCursor refuses a position beyond it and would stay at 0.
    placed.setPosition(std::min(caret, editor->document()->characterCount() - 1));
    editor->setTextCursor(placed);
    // The draft gets the new text now, not after the typing pause.
    editor->commitPendingText();
    editor->setFocus(Qt::OtherFocusReason);
    m_state->markDraftDirty();
}

// MediaImporter::strippingReferences() makes the same choice to find the reference again when the
// attachment is deleted, so the two rules must stay alike. "Clip.MOV" counts as a video even if
// its type says otherwise.
QString MarkdownToolbar::mediaReferenceKind(const Attachment& attachment) {
    const QString lowered = attachment.filename().toLower();
    if (attachment.type() == AttachmentType::video || lowered.endsWith(QLatin1String(".mov")) ||
        lowered.endsWith(QLatin1String(".mp4")))
        return QStringLiteral("video");
    return QStringLiteral("photo");
}

void MarkdownToolbar::insertMediaReference(const std::shared_ptr<Attachment>& attachment) {
    if (!attachment)
        return;
    // The whole reference is passed as the prefix, so selected text is kept and follows it: "abc"
    // becomes the reference, a blank line, then "abc", with the caret at the end.
    insertMarkdown(QStringLiteral("\n\n![](%1)\n\n")
                       .arg(MarkdownDestination::written(mediaReferenceKind(*attachment) + QLatin1Char(':') +
                                                         attachment->filename())),
                   QString());
}
