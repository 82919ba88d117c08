/*
 * Lays out the entry editor as one column of widgets and keeps it in step with an
 * EntryDetailState, which holds the drafts and decides when they are stored. User actions go into
 * the state, and its signals come back to refresh methods that read the state afresh. The content
 * area is a stack of text editor, rendered preview and placeholder, chosen from the display mode
 * and the body draft. The trash state cuts across all this and turns the controls off together.
 * Hiding the view, deactivating the application and quitting each ask the state to write the
 * drafts.
 */
#include "editor/EntryDetailView.h"

#include "editor/AsyncBlockRenderer.h"
#include "editor/EntryDetailState.h"
#include "editor/EntryMoodSelector.h"
#include "editor/EntryTagsFooter.h"
#include "editor/EntryTitleHeader.h"
#include "editor/MacEditorView.h"
#include "editor/MarkdownToolbar.h"
#include "platform/Clock.h"
#include "platform/DateStyle.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "platform/SymbolIcon.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "ui/ColumnWidth.h"
#include "ui/EditorStyle.h"
#include "ui/SaveFailureAlert.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A thin separator line in the secondary colour.
QWidget* divider(QWidget* parent) {
    // A plain widget one pixel high whose filled background is the line. The fill needs both the
    // auto-fill flag and a palette role set on this widget itself.
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::Window); // not the column's Base, which it would inherit
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, EditorStyle::withAlpha(EditorStyle::secondary(palette), 0.4));
    line->setPalette(palette);
    return line;
}

// Whether a text has anything but white space, without copying it.
bool hasVisibleCharacters(const QString& text) {
    // Stops at the first visible character, so a long body costs little on each change. An empty
    // text and one such as a space and a line feed both give false.
    return std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); });
}

} // namespace

// The state comes first because the title, mood, toolbar and tag widgets are handed its pointer.
// The column is built from top to bottom, then the signals are connected, and last the refresh
// methods run once by hand. showTrashState touches nearly every control, so it can run only when
// all of them exist.
EntryDetailView::EntryDetailView(std::shared_ptr<JournalEntry> entry, ModelContext& context,
                                 NavigationState* navState, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("EntryDetailView"));
    ColumnWidth{520, 700, ColumnWidth::unbounded}.applyTo(this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // Parented to the view, so the state goes with it and the lambdas below can use m_state
    // without owning it.
    m_state = new EntryDetailState(std::move(entry), context, navState, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 16);
    column->setSpacing(16);
    column->addWidget(buildTrashBanner());
    column->addWidget(buildModeRow());

    m_title = new EntryTitleHeader(m_state, this);
    column->addWidget(m_title);
    m_mood = new EntryMoodSelector(
        m_state, [this] { m_state->markDraftDirty(); }, this);
    column->addWidget(m_mood);
    // An empty slot that keeps the row's place between mood and divider. setMetadataRow fills it
    // later, and until then m_metadataRow is null.
    m_metadataSlot = new QHBoxLayout;
    m_metadataSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_metadataSlot);
    column->addWidget(divider(this));

    // The two callbacks are the editor's link to the body draft: the first reads it, the second
    // stores typed text. The textDraftChanged connection below makes the editor read again when
    // the draft changes by another way, such as a template or an entry switch.
    m_editor = new MacEditorView([this] { return m_state->textDraft(); },
                                 [this](const QString& text) { m_state->setTextDraft(text); }, this);
    m_toolbar = new MarkdownToolbar(m_state, m_editor, this);
    column->addWidget(m_toolbar);
    // Title and body are one piece of writing: Tab from the title and Shift+Tab from the body go
    // straight from one to the other; the mood and the rest come after the body in the chain.
    QWidget::setTabOrder(m_title, m_editor);

    m_renderer = new AsyncBlockRenderer(this);
    m_renderer->onSelectAttachment = [this](const std::shared_ptr<Attachment>& attachment) {
        m_state->selectAttachment(attachment);
    };
    // Both conditions are tested at the moment of the request, so a handler installed later still
    // works, and an entry that reached the trash while its preview was open loses no attachment.
    m_renderer->onDeleteAttachment = [this](const std::shared_ptr<Attachment>& attachment) {
        if (m_deleteAttachment && !m_state->isInTrash())
            m_deleteAttachment(attachment);
    };
    m_emptyPreview = new QLabel(QStringLiteral("Nothing to preview yet..."), this);
    m_emptyPreview->setObjectName(QStringLiteral("emptyPreviewLabel"));
    m_emptyPreview->setTextFormat(Qt::PlainText);
    m_emptyPreview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont italic = EditorStyle::body();
    italic.setItalic(true);
    m_emptyPreview->setFont(italic);
    QPalette tertiary = m_emptyPreview->palette();
    tertiary.setColor(QPalette::WindowText, EditorStyle::tertiary(palette()));
    m_emptyPreview->setPalette(tertiary);
    m_content = new QStackedWidget(this);
    m_content->addWidget(m_editor);
    m_content->addWidget(m_renderer);
    m_content->addWidget(m_emptyPreview);
    column->addWidget(m_content, 1);

    column->addWidget(divider(this));
    m_tags = new EntryTagsFooter(m_state, this);
    column->addWidget(m_tags);

    // The body's caret is kept per entry: back in an entry, it is where it was left there.
    const auto ownBody = [this] {
        // Without an entry the caret owner is the null id, so no real entry's caret position is
        // tied to the empty editor.
        const auto entry = m_state->entry();
        m_editor->setCaretOwner(entry ? entry->id() : QUuid());
    };
    ownBody();
    connect(m_state, &EntryDetailState::entryChanged, m_editor, ownBody);
    connect(m_state, &EntryDetailState::textDraftChanged, m_editor, &MacEditorView::updateFromBinding);
    // Has to run as a direct call, which it does because both objects live on the main thread.
    // Queued, the pending text would arrive after the state had read or replaced its drafts, and
    // could land in the next entry.
    connect(m_state, &EntryDetailState::aboutToUseDrafts, m_editor, &MacEditorView::commitPendingText);
    connect(m_state, &EntryDetailState::undoHistoryShouldClear, m_editor, &MacEditorView::clearUndoHistory);
    connect(m_state, &EntryDetailState::displayModeChanged, this, &EntryDetailView::showMode);
    connect(m_state, &EntryDetailState::textDraftChanged, this, &EntryDetailView::showPreviewContent);
    connect(m_state, &EntryDetailState::parsedBlocksChanged, this, &EntryDetailView::renderBlocks);
    connect(m_state, &EntryDetailState::entryChanged, this, &EntryDetailView::watchEntry);
    connect(m_state, &EntryDetailState::entryChanged, this, &EntryDetailView::showTrashState);
    connect(m_state, &EntryDetailState::trashStateChanged, this, &EntryDetailView::showTrashState);
    connect(m_state, &EntryDetailState::keptOutOfTheTrash, this, &EntryDetailView::tellKeptOutOfTheTrash);
    connect(m_state, &EntryDetailState::isShowingDeleteConfirmationChanged, this,
            &EntryDetailView::presentDeleteConfirmation);
    // The message is set as plain text, so any markup characters in it are displayed and not
    // interpreted.
    connect(m_state, &EntryDetailState::tagError, this, [this](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tag Not Added"), message,
                                    QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::open(box);
    });
    connect(m_state, &EntryDetailState::saveFailed, this, [this](const QString& what, const QString& reason) {
        SaveFailureAlert::show(this, what, reason);
    });
    // The drafts are written when the application stops being the active one and when it quits.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            m_state->flushCurrentDraft();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_state->flushCurrentDraft(); });
    // The signals report changes only, so the state as constructed has to be shown by hand: the
    // attachment connection for the first entry, the checked mode segment and the visible page,
    // then the trash banner and the enabled controls.
    watchEntry();
    showMode();
    showTrashState();
}

EntryDetailView::~EntryDetailView() = default;

std::shared_ptr<JournalEntry> EntryDetailView::entry() const {
    return m_state->entry();
}

// Runs before the title, the editor and the toolbar are created. It may therefore connect lambdas
// that use them later through the state, but must not touch those widgets itself.
QWidget* EntryDetailView::buildModeRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("entryToolbar"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);

    auto* picker = new QWidget(row);
    picker->setObjectName(QStringLiteral("modePicker"));
    picker->setAccessibleName(QStringLiteral("Mode"));
    picker->setFixedWidth(130);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_modes = new QButtonGroup(this);
    m_modes->setExclusive(true);
    // The button id is the mode's position in allCases(). idClicked turns it back into a mode, and
    // showMode finds the button by the same index, so both directions depend on this numbering.
    int index = 0;
    for (DisplayMode mode : DisplayModeRaw::allCases()) {
        auto* segment = new QToolButton(picker);
        segment->setObjectName(QStringLiteral("mode") + DisplayModeRaw::rawValue(mode));
        segment->setText(DisplayModeRaw::rawValue(mode));
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setCursor(Qt::PointingHandCursor);
        m_modes->addButton(segment, index++);
        segments->addWidget(segment);
    }
    const QColor accent = EditorStyle::accent(palette());
    const QColor line = EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.5);
    // The id selectors match the object names composed above from "mode" and the raw value, so a
    // changed raw value would lose its rounded corners. The second segment has no left border,
    // because the first one's right border already draws the shared edge.
    picker->setStyleSheet(
        QStringLiteral(
            "QToolButton { border: 1px solid %1; padding: 3px 6px; background: transparent; }"
            "QToolButton#modeEdit { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
            "QToolButton#modePreview { border-top-right-radius: 6px; border-bottom-right-radius: 6px; "
            "border-left: none; }"
            "QToolButton:checked { background: %2; color: %3; }")
            .arg(line.name(QColor::HexArgb), accent.name(),
                 palette().color(QPalette::HighlightedText).name()));
    // idClicked reports user clicks only. When showMode checks a segment from code it does not
    // fire, so a mode set by the state cannot loop back into setDisplayMode or pull the keyboard
    // into the body.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) {
        const DisplayMode mode = DisplayModeRaw::allCases().value(id);
        m_state->setDisplayMode(mode);
        // Edit is chosen to write: the body takes the keyboard, the caret where it was left. Once
        // the click is over: chosen with an arrow key, the picker gives the keyboard to the
        // segment after its click, which would take it back from the body.
        const auto entry = m_state->entry();
        if (mode == DisplayMode::edit && entry && m_state->navState())
            QMetaObject::invokeMethod(
                this,
                [this, id = entry->id()] {
                    // Everything is checked again because the call runs on a later turn of the
                    // event loop. If the user clicks Edit and another entry is opened before that,
                    // the ids differ and the request is dropped. The id is captured by value, so
                    // the old entry is not kept alive for it.
                    if (m_state->navState() && m_state->entry() && m_state->entry()->id() == id &&
                        m_state->displayMode() == DisplayMode::edit)
                        m_state->navState()->requestWriting(id, CaretPlacement::asLeft);
                },
                Qt::QueuedConnection);
    });
    layout->addWidget(picker);

    m_addPhoto = new QToolButton(row);
    m_addPhoto->setObjectName(QStringLiteral("addPhotoButton"));
    m_addPhoto->setText(QStringLiteral("Add Photo"));
    m_addPhoto->setIcon(SymbolIcon::icon(QStringLiteral("photo.badge.plus")));
    m_addPhoto->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addPhoto->setToolTip(QStringLiteral("Add Photos to Entry"));
    m_addPhoto->setAutoRaise(true);
    // Stays off until setPresentMediaPicker supplies an action, since a click would have nothing
    // to open.
    m_addPhoto->setEnabled(false);
    connect(m_addPhoto, &QToolButton::clicked, this, [this] {
        if (m_presentMediaPicker)
            m_presentMediaPicker();
    });
    layout->addWidget(m_addPhoto);

    m_delete = new QToolButton(row);
    m_delete->setObjectName(QStringLiteral("deleteEntryButton"));
    m_delete->setIcon(SymbolIcon::icon(QStringLiteral("trash"), EditorStyle::red()));
    m_delete->setToolTip(QStringLiteral("Delete Entry"));
    m_delete->setAccessibleName(QStringLiteral("Delete Entry"));
    m_delete->setAutoRaise(true);
    // The click only raises a flag in the state. The flag's change signal opens the alert through
    // presentDeleteConfirmation, so a request from anywhere else that sets the flag takes the same
    // path.
    connect(m_delete, &QToolButton::clicked, this, [this] { m_state->setIsShowingDeleteConfirmation(true); });
    layout->addWidget(m_delete);
    return row;
}

QWidget* EntryDetailView::buildTrashBanner() {
    m_trashBanner = new QWidget(this);
    m_trashBanner->setObjectName(QStringLiteral("trashBanner"));
    m_trashBanner->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the icon, the text and the button inside the banner
    // do not inherit the background and the rounded corners.
    m_trashBanner->setStyleSheet(
        QStringLiteral("QWidget#trashBanner { background: %1; border-radius: 8px; }")
            .arg(EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.12).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(m_trashBanner);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(12);
    auto* icon = new QLabel(m_trashBanner);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("trash"), 16, EditorStyle::secondary(palette()),
                                       devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new QLabel(m_trashBanner);
    m_trashText = text;
    text->setObjectName(QStringLiteral("trashBannerText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    m_restoreEntry = new QPushButton(QStringLiteral("Restore Entry"), m_trashBanner);
    m_restoreEntry->setObjectName(QStringLiteral("restoreEntryButton"));
    connect(m_restoreEntry, &QPushButton::clicked, this, [this] { m_state->restoreFromTrash(); });
    layout->addWidget(m_restoreEntry, 0, Qt::AlignVCenter);
    // Starts hidden and without text. showTrashState fills in the text and shows the banner when
    // the entry is in the trash.
    m_trashBanner->hide();
    return m_trashBanner;
}

// Brings every control in line with isInTrash(), in both directions, so it can be called at any
// time and repeatedly. It runs after an entry switch and after the entry enters or leaves the
// trash.
void EntryDetailView::showTrashState() {
    const bool inTrash = m_state->isInTrash();
    m_trashBanner->setVisible(inTrash);
    // The deletion moment is an optional that is empty for an entry outside the trash, so it may
    // be dereferenced only under this condition.
    if (inTrash)
        m_trashText->setText(trashBannerText(*m_state->deletedForGoodAfter(), Clock::now()));
    // An entry in the trash is shown, not changed: nothing typed goes into what the trash deletes
    // for good. "Restore Entry" makes it editable again.
    m_title->setReadOnly(inTrash);
    m_editor->setReadOnly(inTrash);
    m_toolbar->setEnabled(!inTrash);
    m_mood->setEnabled(!inTrash);
    m_tags->setEnabled(!inTrash);
    if (m_metadataRow)
        m_metadataRow->setEnabled(!inTrash);
    // Two conditions meet here: the entry must be editable and a picker action must be installed.
    // Leaving the trash alone does not enable the button. setPresentMediaPicker applies the same
    // pair, so the order of the two events does not matter.
    m_addPhoto->setEnabled(!inTrash && bool(m_presentMediaPicker));
    m_delete->setEnabled(!inTrash);
}

// Takes the current time as an argument, so the result depends on the two moments given and the
// local time zone. A moment already reached, or exactly equal to now, gets the "next time"
// wording, because naming a past date would be misleading.
QString EntryDetailView::trashBannerText(const QDateTime& deletedAfter, const QDateTime& now) {
    if (deletedAfter <= now)
        return QStringLiteral("This entry is in the Trash and is deleted for good the next time Quillnest "
                              "starts. Restore it to change it or keep it.");
    // Converted only for display; the comparison above works on absolute moments. A deadline of
    // 12:00 UTC reads as 14:00 in a zone two hours ahead.
    const QDateTime local = deletedAfter.toLocalTime();
    return QStringLiteral("This entry is in the Trash and is deleted for good at the first start of "
                          "Quillnest after %1, %2. Restore it to change it or keep it.")
        .arg(DateStyle::abbreviated(local.date()), DateStyle::shortenedTime(local.time()));
}

void EntryDetailView::tellKeptOutOfTheTrash(const std::shared_ptr<JournalEntry>& entry,
                                            const std::shared_ptr<JournalEntry>& copy) {
    if (!entry || !copy)
        return;
    // Only an empty title gets the substitute name; a title of spaces is shown as it is.
    const auto named = [](const QString& title) {
        return title.isEmpty() ? QStringLiteral("Untitled Entry") : title;
    };
    // A copy without a journal is possible here, and then the part naming the journal becomes an
    // empty string and the sentence still reads correctly.
    const auto journal = copy->journal();
    // Both values of the longer text go into a single arg call, which replaces the markers in one
    // pass. A title that itself contains "%2" is therefore left as typed and does not swallow the
    // journal's name.
    auto* box = PlainTextMessage::make(
        QMessageBox::Information, QStringLiteral("Quillnest"),
        QStringLiteral("“%1” is in the Trash.").arg(named(entry->title())),
        QStringLiteral("The text you had typed into it and not saved yet is kept in a new entry, “%1”%2, "
                       "so it is not deleted with it.")
            .arg(copy->title(), journal ? QStringLiteral(" in “%1”").arg(journal->name()) : QString()),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("keptOutOfTheTrashNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Comes with a sync, mostly while the user types: it waits its turn and keeps no key.
    NoticeGate::openKept(box);
}

// The index is a position in allCases(). An index without a button gives null, which the cast
// passes on.
QToolButton* EntryDetailView::modeButton(int index) const {
    return qobject_cast<QToolButton*>(m_modes->button(index));
}

// Nothing is refreshed here directly. The state writes the old entry's drafts, loads the new ones
// and announces the change, and the connections made in the constructor update the widgets.
void EntryDetailView::setEntry(std::shared_ptr<JournalEntry> entry) {
    m_state->setEntry(std::move(entry));
}

// Goes further than hideEvent: the undo history is dropped as well as the drafts written. A window
// that is merely hidden keeps its undo.
void EntryDetailView::viewWillDisappear() {
    m_state->willDisappear();
}

// Takes over the row by making it a child of the view, and null just empties the slot. The
// previous row is deleted later, not at once, so a replacement started from one of its own signals
// does not destroy it while it is still running. The row passed in must be a different one from
// the row already shown.
void EntryDetailView::setMetadataRow(QWidget* row) {
    if (m_metadataRow) {
        m_metadataSlot->removeWidget(m_metadataRow);
        m_metadataRow->deleteLater();
    }
    m_metadataRow = row;
    if (row) {
        row->setParent(this);
        m_metadataSlot->addWidget(row);
        // showTrashState may have run before this row existed, so the row has to pick up the
        // current trash state itself.
        row->setEnabled(!m_state->isInTrash());
    }
}

void EntryDetailView::setPresentMediaPicker(std::function<void()> action) {
    m_presentMediaPicker = std::move(action);
    m_addPhoto->setEnabled(bool(m_presentMediaPicker) && !m_state->isInTrash());
}

void EntryDetailView::setTileFactory(InlineAttachmentTileFactory factory) {
    m_renderer->setTileFactory(std::move(factory));
}

void EntryDetailView::setAttachmentDeletionHandler(
    std::function<void(const std::shared_ptr<Attachment>&)> handler) {
    m_deleteAttachment = std::move(handler);
}

// Made of the entry's id and its number of attachments, so an entry with three attachments has a
// key ending in "-3" and adding one changes it to "-4". Swapping one attachment for another leaves
// the key the same. Without an entry it is empty.
QString EntryDetailView::previewKey() const {
    const auto entry = m_state->entry();
    if (!entry)
        return QString();
    return entry->id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') +
           QString::number(entry->attachments().size());
}

// Show events come each time the window returns, but appear() loads the drafts only on the first,
// so unsaved text survives hiding and showing.
void EntryDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_state->appear();
}

void EntryDetailView::hideEvent(QHideEvent* event) {
    // Hidden with its window, or taken off the screen: what was typed is written now.
    m_state->flushCurrentDraft();
    QWidget::hideEvent(event);
}

// The old connection is cut first; otherwise attachment changes of the entry just left would keep
// redrawing the preview. On the first call the connection is still empty and disconnecting it does
// nothing. The closing render covers what the new entry already holds, for which no signal comes.
void EntryDetailView::watchEntry() {
    disconnect(m_attachmentsConnection);
    if (const auto entry = m_state->entry())
        m_attachmentsConnection =
            connect(entry.get(), &JournalEntry::attachmentsChanged, this, &EntryDetailView::renderBlocks);
    renderBlocks();
}

// The state is the source of the mode, whether it changed by a click, a template or a load, and
// the segments follow it. The buttons are exclusive, so checking one unchecks the other.
void EntryDetailView::showMode() {
    const DisplayMode mode = m_state->displayMode();
    if (QAbstractButton* segment = m_modes->button(int(DisplayModeRaw::allCases().indexOf(mode))))
        segment->setChecked(true);
    const bool editing = mode == DisplayMode::edit;
    m_toolbar->setVisible(editing);
    if (editing) {
        // Refreshed before the page is raised, so the editor appears with the current draft and
        // not with the text it last showed.
        m_editor->updateFromBinding();
        m_content->setCurrentWidget(m_editor);
    } else {
        // Changes that arrived in Edit mode were skipped by both methods, so entering Preview has
        // to run them again: one renders the latest blocks, the other chooses between them and the
        // placeholder.
        renderBlocks();
        showPreviewContent();
    }
}

void EntryDetailView::showPreviewContent() {
    if (m_state->displayMode() != DisplayMode::preview)
        return;
    // The draft decides (not the parsed blocks): text not parsed yet shows the last blocks.
    m_content->setCurrentWidget(hasVisibleCharacters(m_state->textDraft()) ? static_cast<QWidget*>(m_renderer)
                                                                           : m_emptyPreview);
}

// Reached from new parse results, attachment changes, entry switches and the change to Preview. It
// takes everything from the state on each call, so these may come in any order.
void EntryDetailView::renderBlocks() {
    // Only the preview needs a document; Edit mode builds none.
    if (m_state->displayMode() != DisplayMode::preview)
        return;
    const auto entry = m_state->entry();
    if (!entry)
        return;
    m_renderer->setScrollKey(previewKey());
    // Another entry's blocks (the new parse has not landed yet) are not shown under this one.
    const bool own = m_state->parsedBlocksBelongTo(entry);
    // With another entry's blocks still in the state, an empty list is passed along with this
    // entry's attachments. The next parsedBlocksChanged brings the call that fills the preview.
    m_renderer->setBlocks(own ? m_state->parsedBlocks() : QList<ContentBlock>(), entry->attachments());
}

void EntryDetailView::presentDeleteConfirmation() {
    // Called when the flag changes either way, so a change to false ends here. The second test
    // keeps a repeated request from stacking another alert on the open one.
    if (!m_state->isShowingDeleteConfirmation() || m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("moveToTrashAlert"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Move to Trash?"));
    box->setText(QStringLiteral("Move to Trash?"));
    box->setInformativeText(QStringLiteral("Are you sure you want to move this entry to Trash?"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* destroy = box->addButton(QStringLiteral("Delete Entry"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so the entry moves to the trash only when "Delete
    // Entry" is chosen deliberately.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, destroy](QAbstractButton* clicked) {
        // After the alert has closed: the move clears the selection, which takes this view
        // (and the alert with it) off the screen.
        if (clicked == destroy)
            QTimer::singleShot(0, this, [this] { m_state->confirmMoveToTrash(); });
    });
    connect(box, &QObject::destroyed, this, [this] { m_state->setIsShowingDeleteConfirmation(false); });
    // Lowers the flag however the alert was answered, so that the delete button can raise it
    // again. The destroyed connection above does the same for an alert that goes away without
    // finishing.
    connect(box, &QMessageBox::finished, this, [this] { m_state->setIsShowingDeleteConfirmation(false); });
    m_confirmation = box;
    NoticeGate::open(box);
}
