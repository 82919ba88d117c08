#pragma once

#include "editor/DisplayMode.h"
#include "editor/EntryDrafts.h"
#include "markdown/ContentBlock.h"
#include "navigation/NavigationState.h"
#include "platform/DelayTimer.h"
#include "platform/LatestOnly.h"
#include "store/ModelContext.h"
#include "store/Mood.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class Attachment;
class DraftKeeper;
class JournalEntry;
class ModelContext;
class Tag;
struct EntryTemplate;

// The state and operations of the entry editor (EntryDetailView), without any widget: the
// title, body and mood drafts beside the stored entry, when they are written back, the debounced
// background parse for the preview, the word count, tags, templates and the move to the trash.
//
// Typing never touches the store. The drafts are written in one step (flushDraft) only when the
// entry is switched, when the editor disappears or its window hides, when the application
// becomes inactive or quits, and before the entry goes to the trash. Every write is announced
// with "journalEntryUpdated" after its save.
//
// Only the fields the user changed are written, and never over a newer value unseen: the entry
// can change under the editor (a sync, an import, a repair), and a field the user has not
// changed then shows the new value at once, while one the user has changed keeps the user's
// text and the other version is kept as a conflicted copy when it is written. Until a write-back
// has saved them, the drafts also live in a recovery file and, after a failed save, in the
// store's DraftKeeper, which the editor shows with a way to try again.
//
// Widgets that hold typed text of their own for a moment (the body editor's typing pause)
// connect to aboutToUseDrafts and hand that text over synchronously: every flush, draft load and
// outside change of the body first asks for it, so a keystroke always lands in the entry it was
// typed in.
//
// Main thread only, except the parse and the load-time word count, which run on workers over
// plain copies.
class EntryDetailState : public QObject {
    Q_OBJECT
public:
    // The preview's parse waits this long after the last change.
    static constexpr int parseDebounceMs = 100;

    enum class FlushOutcome {
        skipped,   // not dirty, or the entry is going to the trash
        unchanged, // dirty, but the drafts equal the stored values: nothing written
        saved,
        saveFailed, // logged and kept by the DraftKeeper; the changes stay pending in the
                    // context and the drafts dirty
    };

    EntryDetailState(std::shared_ptr<JournalEntry> entry, ModelContext& context, NavigationState* navState,
                     QObject* parent = nullptr);
    ~EntryDetailState() override;

    std::shared_ptr<JournalEntry> entry() const { return m_entry; }
    ModelContext& modelContext() const { return m_context; }
    NavigationState* navState() const { return m_navState; }

    // Lifecycle. appear() loads the drafts the first time the editor is shown. setEntry() is the
    // entry switch: the drafts go into the entry being left, then the new entry's are loaded.
    void appear();
    void setEntry(std::shared_ptr<JournalEntry> entry);
    // The editor leaves the screen: the undo history goes, the drafts are written.
    void willDisappear();
    // Window hidden, application inactive or quitting: the drafts are written, undo stays.
    FlushOutcome flushCurrentDraft();
    bool hasAppeared() const { return m_hasAppeared; }

    // Drafts. Setting one to a value that differs from the stored one marks the drafts dirty;
    // nothing but loading and writing back clears that mark.
    QString titleDraft() const { return m_titleDraft; }
    void setTitleDraft(const QString& value);
    QString textDraft() const { return m_textDraft; }
    void setTextDraft(const QString& value);
    std::optional<Mood> moodDraft() const { return m_moodDraft; }
    void setMoodDraft(const std::optional<Mood>& value);
    bool isDraftDirty() const { return m_isDraftDirty; }
    // The formatting toolbar's and the place operations' callback: a write-back is due, without
    // saying which draft changed (that is known from the drafts themselves).
    void markDraftDirty();
    // The mood selector's callback, and any edit of one draft that bypassed its setter.
    void markFieldDirty(EntryDrafts::Field field);
    // The drafts the user changed (EntryDrafts::Field bits).
    int dirtyFields() const { return m_dirtyFields; }
    // The drafts as they stand, with the stored values they started from.
    EntryDrafts currentDrafts() const;

    DisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(DisplayMode mode);

    qint64 currentWordCount() const { return m_currentWordCount; }
    const QList<ContentBlock>& parsedBlocks() const { return m_parsedBlocks; }
    // Whether the parsed blocks came from this entry's text: right after a switch they are still
    // the previous entry's, until the new parse lands.
    bool parsedBlocksBelongTo(const std::shared_ptr<JournalEntry>& entry) const {
        return entry && m_parsedEntry.lock() == entry;
    }
    bool isDeleting() const { return m_isDeleting; }
    // A parse is waiting for its pause or running.
    bool isParsePending() const { return m_isParsePending; }

    QString newTagName() const { return m_newTagName; }
    void setNewTagName(const QString& value);

    bool isShowingDeleteConfirmation() const { return m_isShowingDeleteConfirmation; }
    void setIsShowingDeleteConfirmation(bool value);
    // The metadata row's popovers.
    bool isShowingDatePickerPopover() const { return m_isShowingDatePickerPopover; }
    void setIsShowingDatePickerPopover(bool value);
    bool isShowingLocationPrompt() const { return m_isShowingLocationPrompt; }
    void setIsShowingLocationPrompt(bool value);
    // The attachment the full-size viewer shows, if any.
    std::shared_ptr<Attachment> selectedAttachmentForViewer() const { return m_selectedAttachmentForViewer; }
    void setSelectedAttachmentForViewer(const std::shared_ptr<Attachment>& attachment);

    // Copies the entry into the drafts and picks the mode: Preview when the title or the body
    // has more than white space, else Edit. Counts the stored body's words on a worker.
    void loadDrafts(const std::shared_ptr<JournalEntry>& entry);
    // Restarts the debounced parse of `text` (only in Preview).
    void scheduleParse(const QString& text);

    // Writes the given drafts into the given entry: modified date, snippet and word count with
    // them, then saves and announces. The entry is passed in because on a switch the drafts
    // belong to the entry being left.
    FlushOutcome flushDraft(const std::shared_ptr<JournalEntry>& entry, const QString& title,
                            const QString& text, const std::optional<Mood>& mood, bool isDirty);
    // Drops the journal's cached list rows and posts "journalEntryUpdated" (the current entry
    // when none is given).
    void notifyEntryChanged(std::shared_ptr<JournalEntry> entry = nullptr);

    // Whether the entry is in the trash (opened from the trash list, or moved there by another
    // hand, a sync say, while it is open): the editor shows it and takes no typing, and its
    // "Restore Entry" takes it out again. Not while the editor moves it there itself. Drafts that
    // were not written when the trash came never go into the entry (which the trash deletes for
    // good): they are kept as a live copy of it, and keptOutOfTheTrash says so.
    bool isInTrash() const;
    // When the trash deletes the entry for good: at the first start after this moment (none when
    // it is not in the trash).
    std::optional<QDateTime> deletedForGoodAfter() const;
    // Takes the entry out of the trash: stamped as modified (so the companion app hears of it),
    // saved and announced.
    void restoreFromTrash();

    // The trash confirmation's "Delete Entry": writes the drafts, then moves the entry to the
    // trash and clears the selection. When the store refuses the move it is taken back, the
    // entry stays open and saveFailed says so; moveToTrash then answers false.
    void confirmMoveToTrash();
    bool moveToTrash(const std::shared_ptr<JournalEntry>& entry);

    // Appends the template to the body draft (one empty line between) and switches to Edit.
    void applyTemplate(const EntryTemplate& entryTemplate);

    // The tag field's submit: the trimmed name is added; a field of white space does nothing.
    void submitNewTag();
    // Links the tag of this name (an existing one whatever its letter case, else a new one),
    // stamps the entry, saves and announces. When the tags cannot be read nothing is added and
    // tagError is emitted: a second tag of an existing name would make every later save fail.
    void addTag(const QString& name);
    // Unlinks every tag of this exact name from the entry; the tag stays in the store.
    void removeTag(const std::shared_ptr<Tag>& tag);

    // The metadata row changed the entry's date (and saved it): stamps the entry as modified and
    // announces it, without saving.
    void entryDateChanged();

    // The preview's choice of a media tile: photos (animated images included) open the viewer.
    void selectAttachment(const std::shared_ptr<Attachment>& attachment);

    // Words are the runs of anything but space, tab, line feed and carriage return.
    static qint64 countWords(QStringView text);

signals:
    void entryChanged();
    // The entry went to the trash or came out of it (isInTrash).
    void trashStateChanged();
    void titleDraftChanged();
    void textDraftChanged();
    void moodDraftChanged();
    void isDraftDirtyChanged();
    void displayModeChanged();
    void currentWordCountChanged();
    void parsedBlocksChanged();
    void newTagNameChanged();
    void isShowingDeleteConfirmationChanged();
    void isShowingDatePickerPopoverChanged();
    void isShowingLocationPromptChanged();
    void selectedAttachmentForViewerChanged();
    // Emitted (synchronously) before the drafts are read or replaced: hand over typed text.
    void aboutToUseDrafts();
    // The edited entry changed or the editor leaves: undo must not cross entries.
    void undoHistoryShouldClear();
    // Drafts of `entry`, in the trash, were kept as the live entry `copy` instead (saved).
    void keptOutOfTheTrash(const std::shared_ptr<JournalEntry>& entry,
                           const std::shared_ptr<JournalEntry>& copy);
    // A tag could not be added; the text is for the user.
    void tagError(const QString& message);
    // A change of the entry made at once (a tag, the move to the trash) could not be stored and
    // was taken back: `what` failed, for `reason` (in the user's words).
    void saveFailed(const QString& what, const QString& reason);

private:
    void setIsDraftDirty(bool value);
    void setCurrentWordCount(qint64 value);
    void setParsedBlocks(QList<ContentBlock> blocks, std::weak_ptr<JournalEntry> entry);
    void cancelParse();
    void startParse();
    void countWordsInBackground(const QString& text);
    // Saves the context; on failure logs the store's words and returns the reason for the user.
    std::optional<QString> save(const char* what);
    // Saves; on failure takes back what was changed since `mark` and emits saveFailed with
    // `failureText`.
    void watchEntry();
    // The entry changed under the editor: drafts the user has not changed take the new values.
    void followStoredValues();
    // Writes the drafts' recovery file, or removes it when they hold nothing new.
    void keepDrafts(bool knownToDiffer = false);
    // A draft setter found the field changed from where it started.
    void markChangedField(EntryDrafts::Field field);
    void setBase(const QString& title, const QString& body, const std::optional<Mood>& mood);
    // These drafts of `entry`, with the marks and the values they started from.
    EntryDrafts draftsOf(const std::shared_ptr<JournalEntry>& entry, const QString& title,
                         const QString& text, const std::optional<Mood>& mood) const;

    std::shared_ptr<JournalEntry> m_entry;
    ModelContext& m_context;
    // Guarded: a store closed before its editor (in tests) takes its keeper with it.
    QPointer<DraftKeeper> m_keeper;
    // Guarded: a write-back while the window is being torn down finds it gone.
    QPointer<NavigationState> m_navState;
    bool m_hasAppeared = false;

    QString m_titleDraft;
    QString m_textDraft;
    std::optional<Mood> m_moodDraft;
    bool m_isDraftDirty = false;
    int m_dirtyFields = 0;
    // The stored values the drafts started from.
    QString m_baseTitle;
    QString m_baseBody;
    std::optional<Mood> m_baseMood;
    bool m_isKeepingDrafts = false; // the open entry's recovery file holds drafts
    QMetaObject::Connection m_storedConnections[4];
    QTimer m_storedCheck;
    QTimer m_trashArrival;
    qint64 m_currentWordCount = 0;
    QList<ContentBlock> m_parsedBlocks;
    std::weak_ptr<JournalEntry> m_parsedEntry;
    std::weak_ptr<JournalEntry> m_parseEntry; // of the parse waiting or running
    bool m_isDeleting = false;
    QString m_newTagName;
    DisplayMode m_displayMode = DisplayMode::preview;
    bool m_isShowingDeleteConfirmation = false;
    bool m_isShowingDatePickerPopover = false;
    bool m_isShowingLocationPrompt = false;
    std::shared_ptr<Attachment> m_selectedAttachmentForViewer;

    // The parse: a pause timer, then one worker run; only the newest run may publish.
    DelayTimer m_parsePause;
    QString m_parseText;
    QList<AttachmentSnapshot> m_parseAttachments;
    LatestOnly m_parseGeneration;
    CancellationToken m_parseCancellation;
    bool m_isParsePending = false;
    // The load-time word count: only the count of the entry now open may land.
    LatestOnly m_wordCountGeneration;
};
