#pragma once

#include "editor/InlineAttachmentTile.h"
#include "platform/ViewLifecycle.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AsyncBlockRenderer;
class Attachment;
class EntryDetailState;
class EntryMoodSelector;
class EntryTagsFooter;
class EntryTitleHeader;
class JournalEntry;
class MacEditorView;
class MarkdownToolbar;
class ModelContext;
class NavigationState;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;

class QStackedWidget;
class QToolButton;

// The editor of one entry in the detail column. It stays while the user moves from entry to
// entry: the container hands it the newly selected entry (setEntry) instead of building another.
//
// From the top: a row with the Edit/Preview picker, "Add Photo" and the trash button; the
// title; the mood; the metadata row (date, place, templates); the formatting toolbar (Edit
// only); the body as plain text (Edit) or rendered (Preview); the tags.
//
// Its state and operations are EntryDetailState's. The drafts are written back when the entry
// is switched, when the view is about to disappear (viewWillDisappear, called by the window
// before it deletes the view or when it closes), when the window hides, when the application
// becomes inactive and when it quits. A write-back that could not be saved is shown by the window
// (UnsavedWritingBanner), wherever the user is. While the entry is in the trash (a sync moved it
// there while it was open, or it was opened from the trash list) a banner above the mode row says
// so and offers "Restore Entry".
//
// Places for the media and metadata work:
// - setMetadataRow(): the widget of the metadata row, placed under the mood (empty until set);
// - setPresentMediaPicker(): the action of "Add Photo" (the button is disabled until set);
// - setTileFactory(): the preview's media tile (a plain picture until set; see
//   InlineAttachmentTileFactory);
// - state()->selectedAttachmentForViewer(): the photo the full-size viewer should show;
// - setAttachmentDeletionHandler(): where the preview tile's onDelete goes;
// - state()->entryDateChanged(): the metadata row's onDateChanged.
class EntryDetailView : public QWidget, public DisappearingView {
    Q_OBJECT
public:
    EntryDetailView(std::shared_ptr<JournalEntry> entry, ModelContext& context, NavigationState* navState,
                    QWidget* parent = nullptr);
    ~EntryDetailView() override;

    EntryDetailState* state() const { return m_state; }
    std::shared_ptr<JournalEntry> entry() const;
    // The entry switch.
    void setEntry(std::shared_ptr<JournalEntry> entry);
    // The window is about to remove the view (or closes): the undo history goes, the drafts are
    // written.
    void viewWillDisappear() override;

    void setMetadataRow(QWidget* row);
    QWidget* metadataRow() const { return m_metadataRow; }
    void setPresentMediaPicker(std::function<void()> action);
    void setTileFactory(InlineAttachmentTileFactory factory);
    void setAttachmentDeletionHandler(std::function<void(const std::shared_ptr<Attachment>&)> handler);

    // The parts, for the window, the harness and the tests.
    EntryTitleHeader* titleHeader() const { return m_title; }
    EntryMoodSelector* moodSelector() const { return m_mood; }
    MarkdownToolbar* markdownToolbar() const { return m_toolbar; }
    MacEditorView* textEditor() const { return m_editor; }
    AsyncBlockRenderer* renderer() const { return m_renderer; }
    QLabel* emptyPreviewLabel() const { return m_emptyPreview; }
    EntryTagsFooter* tagsFooter() const { return m_tags; }
    QToolButton* modeButton(int index) const;
    QToolButton* addPhotoButton() const { return m_addPhoto; }
    QToolButton* deleteButton() const { return m_delete; }
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    // Shown while the entry is in the trash (moved there by a sync while open, or opened from the
    // trash list), with "Restore Entry".
    QWidget* trashBanner() const { return m_trashBanner; }
    QPushButton* restoreEntryButton() const { return m_restoreEntry; }
    // The banner's text for an entry the trash deletes for good at the first start after
    // `deletedAfter`.
    static QString trashBannerText(const QDateTime& deletedAfter, const QDateTime& now);
    // The preview's scroll identity: the entry id, "-", the number of attachments.
    QString previewKey() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildModeRow();
    QWidget* buildTrashBanner();
    void showTrashState();
    void tellKeptOutOfTheTrash(const std::shared_ptr<JournalEntry>& entry,
                               const std::shared_ptr<JournalEntry>& copy);
    void showMode();
    void showPreviewContent();
    void renderBlocks();
    void watchEntry();
    void presentDeleteConfirmation();

    EntryDetailState* m_state;
    EntryTitleHeader* m_title;
    EntryMoodSelector* m_mood;
    QHBoxLayout* m_metadataSlot;
    QPointer<QWidget> m_metadataRow;
    MarkdownToolbar* m_toolbar;
    MacEditorView* m_editor;
    AsyncBlockRenderer* m_renderer;
    QLabel* m_emptyPreview;
    QStackedWidget* m_content;
    EntryTagsFooter* m_tags;
    QButtonGroup* m_modes;
    QToolButton* m_addPhoto;
    QToolButton* m_delete;
    QPointer<QMessageBox> m_confirmation;
    QWidget* m_trashBanner = nullptr;
    QLabel* m_trashText = nullptr;
    QPushButton* m_restoreEntry = nullptr;
    std::function<void()> m_presentMediaPicker;
    std::function<void(const std::shared_ptr<Attachment>&)> m_deleteAttachment;
    QMetaObject::Connection m_attachmentsConnection;
};
