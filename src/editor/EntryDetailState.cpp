#include "editor/EntryDetailState.h"

#include "editor/DraftKeeper.h"
#include "editor/EntryTemplate.h"
#include "editor/TrashRestore.h"
#include "markdown/PreviewSnippet.h"
#include "markdown/WordCount.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"
#include "store/TrashEmptying.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

bool hasVisibleText(const QString& text) {
    return !text.trimmed().isEmpty();
}

} // namespace

EntryDetailState::EntryDetailState(std::shared_ptr<JournalEntry> entry, ModelContext& context,
                                   NavigationState* navState, QObject* parent)
    : QObject(parent), m_entry(std::move(entry)), m_context(context), m_keeper(&DraftKeeper::of(context)),
      m_navState(navState) {
    m_parsePause.setSingleShot(true);
    m_parsePause.setInterval(parseDebounceMs);
    connect(&m_parsePause, &DelayTimer::timeout, this, &EntryDetailState::startParse);
    // A change under the editor is taken up on the next turn of the event loop, once, however
    // many fields the writer set (and not in the middle of its work).
    m_storedCheck.setSingleShot(true);
    m_storedCheck.setInterval(0);
    connect(&m_storedCheck, &QTimer::timeout, this, &EntryDetailState::followStoredValues);
    m_trashArrival.setSingleShot(true);
    m_trashArrival.setInterval(0);
    connect(&m_trashArrival, &QTimer::timeout, this, [this] {
        if (isInTrash())
            flushCurrentDraft();
    });
    m_keeper->registerEditor(this);
    watchEntry();
}

EntryDetailState::~EntryDetailState() {
    // Results of outstanding work have nowhere to go.
    m_parseCancellation.cancel();
    if (m_keeper)
        m_keeper->unregisterEditor(this);
}

void EntryDetailState::watchEntry() {
    for (auto& connection : m_storedConnections)
        disconnect(connection);
    if (!m_entry)
        return;
    const auto check = [this] { m_storedCheck.start(); };
    m_storedConnections[0] = connect(m_entry.get(), &JournalEntry::titleChanged, this, check);
    m_storedConnections[1] = connect(m_entry.get(), &JournalEntry::bodyTextChanged, this, check);
    m_storedConnections[2] = connect(m_entry.get(), &JournalEntry::moodRawChanged, this, check);
    // Moved to the trash by another hand while open (or put back): shown at once, so nothing typed
    // goes into an entry in the trash unseen.
    m_storedConnections[3] = connect(m_entry.get(), &JournalEntry::trashedDateChanged, this, [this] {
        emit trashStateChanged();
        // Text typed but not written yet when the trash came (a sync, between its stretches; keys
        // still in the editor's typing pause) goes into a live copy at once, once the change that
        // moved the entry has returned.
        if (isInTrash())
            m_trashArrival.start();
    });
}

void EntryDetailState::appear() {
    if (!m_entry)
        return;
    const bool first = !m_hasAppeared;
    m_hasAppeared = true;
    if (!first)
        return;
    loadDrafts(m_entry);
    // The body as loaded: the stored one, or drafts of it that are still waiting for a save.
    scheduleParse(m_textDraft);
}

void EntryDetailState::setEntry(std::shared_ptr<JournalEntry> entry) {
    if (!entry || entry == m_entry)
        return;
    if (!m_hasAppeared) {
        m_entry = std::move(entry);
        watchEntry();
        emit entryChanged();
        return;
    }
    // Text typed a moment ago belongs to the entry being left.
    emit aboutToUseDrafts();
    emit undoHistoryShouldClear();
    const std::shared_ptr<JournalEntry> left = m_entry;
    flushDraft(left, m_titleDraft, m_textDraft, m_moodDraft, m_isDraftDirty);
    m_entry = std::move(entry);
    watchEntry();
    emit entryChanged();
    loadDrafts(m_entry);
    // The body as loaded: the stored one, or drafts of it that are still waiting for a save.
    scheduleParse(m_textDraft);
}

void EntryDetailState::willDisappear() {
    emit undoHistoryShouldClear();
    flushCurrentDraft();
}

EntryDetailState::FlushOutcome EntryDetailState::flushCurrentDraft() {
    if (!m_hasAppeared || !m_entry)
        return FlushOutcome::skipped;
    emit aboutToUseDrafts();
    return flushDraft(m_entry, m_titleDraft, m_textDraft, m_moodDraft, m_isDraftDirty);
}

void EntryDetailState::setTitleDraft(const QString& value) {
    if (value == m_titleDraft)
        return;
    m_titleDraft = value;
    if (m_entry && value != m_baseTitle)
        markChangedField(EntryDrafts::titleField);
    else
        keepDrafts();
    emit titleDraftChanged();
}

void EntryDetailState::setTextDraft(const QString& value) {
    if (value == m_textDraft)
        return;
    m_textDraft = value;
    if (m_entry && value != m_baseBody)
        markChangedField(EntryDrafts::bodyField);
    else
        keepDrafts();
    emit textDraftChanged();
    scheduleParse(m_textDraft);
}

void EntryDetailState::setMoodDraft(const std::optional<Mood>& value) {
    if (value == m_moodDraft)
        return;
    m_moodDraft = value;
    if (m_entry && value != m_baseMood)
        markChangedField(EntryDrafts::moodField);
    else
        keepDrafts();
    emit moodDraftChanged();
}

void EntryDetailState::markDraftDirty() {
    setIsDraftDirty(true);
}

void EntryDetailState::markFieldDirty(EntryDrafts::Field field) {
    m_dirtyFields |= field;
    setIsDraftDirty(true);
    keepDrafts();
}

void EntryDetailState::markChangedField(EntryDrafts::Field field) {
    m_dirtyFields |= field;
    setIsDraftDirty(true);
    // Known to differ from where it started: no second comparison of a long body at each pause.
    keepDrafts(true);
}

EntryDrafts EntryDetailState::currentDrafts() const {
    return draftsOf(m_entry, m_titleDraft, m_textDraft, m_moodDraft);
}

EntryDrafts EntryDetailState::draftsOf(const std::shared_ptr<JournalEntry>& entry, const QString& title,
                                       const QString& text, const std::optional<Mood>& mood) const {
    EntryDrafts drafts;
    if (entry) {
        drafts.entryID = entry->id();
        if (const auto journal = entry->journal())
            drafts.journalID = journal->id();
    }
    drafts.fields = m_dirtyFields;
    drafts.title = title;
    drafts.body = text;
    drafts.mood = mood;
    drafts.baseTitle = m_baseTitle;
    drafts.baseBody = m_baseBody;
    drafts.baseMood = m_baseMood;
    return drafts;
}

void EntryDetailState::setBase(const QString& title, const QString& body, const std::optional<Mood>& mood) {
    m_baseTitle = title;
    m_baseBody = body;
    m_baseMood = mood;
}

void EntryDetailState::keepDrafts(bool knownToDiffer) {
    if (!m_hasAppeared || !m_entry || m_isDeleting)
        return;
    const EntryDrafts drafts = currentDrafts();
    if (knownToDiffer || drafts.differsFromBase()) {
        m_keeper->keep(drafts);
        m_isKeepingDrafts = true;
    } else if (m_isKeepingDrafts) {
        m_keeper->release(drafts.entryID);
        m_isKeepingDrafts = false;
    }
}

void EntryDetailState::followStoredValues() {
    if (!m_hasAppeared || !m_entry || m_isDeleting)
        return;
    // Text typed a moment ago counts as changed by the user.
    emit aboutToUseDrafts();
    const auto follows = [this](EntryDrafts::Field field, bool draftIsBase) {
        // A field the user changed keeps the user's text; the write-back keeps the other.
        return !(m_dirtyFields & field) || draftIsBase;
    };
    const QString title = m_entry->title();
    if (title != m_baseTitle && follows(EntryDrafts::titleField, m_titleDraft == m_baseTitle)) {
        m_baseTitle = title;
        m_dirtyFields &= ~EntryDrafts::titleField;
        setTitleDraft(title);
    }
    const QString body = m_entry->bodyText();
    if (body != m_baseBody && follows(EntryDrafts::bodyField, m_textDraft == m_baseBody)) {
        m_baseBody = body;
        m_dirtyFields &= ~EntryDrafts::bodyField;
        setTextDraft(body);
        // The count shown is of the text shown, not of the one it replaced.
        countWordsInBackground(body);
    }
    const std::optional<Mood> mood = m_entry->mood();
    if (mood != m_baseMood && follows(EntryDrafts::moodField, m_moodDraft == m_baseMood)) {
        m_baseMood = mood;
        m_dirtyFields &= ~EntryDrafts::moodField;
        setMoodDraft(mood);
    }
    keepDrafts();
}

void EntryDetailState::setIsDraftDirty(bool value) {
    if (value == m_isDraftDirty)
        return;
    m_isDraftDirty = value;
    emit isDraftDirtyChanged();
}

void EntryDetailState::setDisplayMode(DisplayMode mode) {
    if (mode == m_displayMode)
        return;
    // The preview shows the text typed a moment ago too.
    if (mode == DisplayMode::preview)
        emit aboutToUseDrafts();
    m_displayMode = mode;
    emit displayModeChanged();
    if (mode == DisplayMode::preview)
        scheduleParse(m_textDraft);
}

void EntryDetailState::setCurrentWordCount(qint64 value) {
    if (value == m_currentWordCount)
        return;
    m_currentWordCount = value;
    emit currentWordCountChanged();
}

void EntryDetailState::setParsedBlocks(QList<ContentBlock> blocks, std::weak_ptr<JournalEntry> entry) {
    m_parsedBlocks = std::move(blocks);
    m_parsedEntry = std::move(entry);
    emit parsedBlocksChanged();
}

void EntryDetailState::setNewTagName(const QString& value) {
    if (value == m_newTagName)
        return;
    m_newTagName = value;
    emit newTagNameChanged();
}

void EntryDetailState::setIsShowingDeleteConfirmation(bool value) {
    if (value == m_isShowingDeleteConfirmation)
        return;
    m_isShowingDeleteConfirmation = value;
    emit isShowingDeleteConfirmationChanged();
}

void EntryDetailState::setIsShowingDatePickerPopover(bool value) {
    if (value == m_isShowingDatePickerPopover)
        return;
    m_isShowingDatePickerPopover = value;
    emit isShowingDatePickerPopoverChanged();
}

void EntryDetailState::setIsShowingLocationPrompt(bool value) {
    if (value == m_isShowingLocationPrompt)
        return;
    m_isShowingLocationPrompt = value;
    emit isShowingLocationPromptChanged();
}

void EntryDetailState::setSelectedAttachmentForViewer(const std::shared_ptr<Attachment>& attachment) {
    if (attachment == m_selectedAttachmentForViewer)
        return;
    m_selectedAttachmentForViewer = attachment;
    emit selectedAttachmentForViewerChanged();
}

void EntryDetailState::loadDrafts(const std::shared_ptr<JournalEntry>& entry) {
    if (!entry)
        return;
    // A typing pause still running must not deliver its text into the drafts loaded now.
    emit aboutToUseDrafts();
    m_isDeleting = false;
    m_storedCheck.stop();
    const QString storedTitle = entry->title();
    const QString storedBody = entry->bodyText();
    // Drafts of this entry that could not be saved come back, still waiting for their save.
    const DraftKeeper::FailedSave* failed = m_keeper->failedSave(entry->id());
    const EntryDrafts unsaved = failed ? failed->drafts : EntryDrafts();
    if (failed)
        setBase(unsaved.has(EntryDrafts::titleField) ? unsaved.baseTitle : storedTitle,
                unsaved.has(EntryDrafts::bodyField) ? unsaved.baseBody : storedBody,
                unsaved.has(EntryDrafts::moodField) ? unsaved.baseMood : entry->mood());
    else
        setBase(storedTitle, storedBody, entry->mood());
    m_dirtyFields = 0;
    m_isKeepingDrafts = failed != nullptr;
    const QString title = unsaved.has(EntryDrafts::titleField) ? unsaved.title : storedTitle;
    const QString body = unsaved.has(EntryDrafts::bodyField) ? unsaved.body : storedBody;
    // Set before the drafts so that their watchers see them as the user's.
    m_dirtyFields = unsaved.fields;
    setTitleDraft(title);
    setTextDraft(body);
    setMoodDraft(unsaved.has(EntryDrafts::moodField) ? unsaved.mood : entry->mood());
    m_dirtyFields = unsaved.fields;
    setIsDraftDirty(failed != nullptr);
    setDisplayMode(hasVisibleText(title) || hasVisibleText(body) ? DisplayMode::preview : DisplayMode::edit);
    countWordsInBackground(body);
}

void EntryDetailState::countWordsInBackground(const QString& text) {
    const LatestOnly::Ticket ticket = m_wordCountGeneration.next();
    auto* watcher = new QFutureWatcher<qint64>(this);
    connect(watcher, &QFutureWatcher<qint64>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        // A count of an entry left since, or overtaken by a write-back, never lands.
        if (m_wordCountGeneration.isCurrent(ticket))
            setCurrentWordCount(watcher->result());
    });
    watcher->setFuture(BackgroundWork::start([text] { return EntryDetailState::countWords(text); }));
}

void EntryDetailState::scheduleParse(const QString& text) {
    if (m_displayMode != DisplayMode::preview)
        return;
    cancelParse();
    QList<AttachmentSnapshot> snapshots;
    if (m_entry) {
        for (const auto& attachment : m_entry->attachments())
            snapshots.append({attachment->id(), attachment->filename(), attachment->typeRaw()});
    }
    m_parseText = text;
    m_parseAttachments = std::move(snapshots);
    m_parseEntry = m_entry;
    m_isParsePending = true;
    m_parsePause.start();
}

void EntryDetailState::cancelParse() {
    m_parsePause.stop();
    m_parseGeneration.invalidate();
    m_parseCancellation.cancel();
    m_isParsePending = false;
}

void EntryDetailState::startParse() {
    const LatestOnly::Ticket ticket = m_parseGeneration.next();
    m_parseCancellation = CancellationToken();
    const CancellationToken cancellation = m_parseCancellation;
    using Result = std::optional<QList<ContentBlock>>;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, ticket, entry = m_parseEntry] {
        watcher->deleteLater();
        if (!m_parseGeneration.isCurrent(ticket))
            return; // overtaken: a newer change, a write-back or an entry switch
        m_isParsePending = false;
        Result blocks = watcher->result();
        if (blocks)
            setParsedBlocks(std::move(*blocks), entry);
    });
    watcher->setFuture(BackgroundWork::start(
        [text = std::exchange(m_parseText, QString()), attachments = std::exchange(m_parseAttachments, {}),
         cancellation] { return ContentBlock::parseBlocks(text, attachments, cancellation); }));
}

std::optional<QString> EntryDetailState::save(const char* what) {
    try {
        m_context.save();
        return std::nullopt;
    } catch (const StoreError& error) {
        printConsoleLine(
            QStringLiteral("❌ Could not save the %1: %2").arg(QLatin1String(what), error.description()));
        return EntryDraftWriteBack::failureReason(error);
    }
}

EntryDetailState::FlushOutcome EntryDetailState::flushDraft(const std::shared_ptr<JournalEntry>& entry,
                                                            const QString& title, const QString& text,
                                                            const std::optional<Mood>& mood, bool isDirty) {
    if (!isDirty || m_isDeleting || !entry)
        return FlushOutcome::skipped;
    // A parse waiting for the preview is left to run: a write-back that changes the text parses
    // it anew as the drafts take it, and one that is refused or changes nothing leaves the
    // preview needing those blocks still.
    EntryDrafts drafts = draftsOf(entry, title, text, mood);
    // Drafts handed in without being marked (a caller's own values) are all meant to be written.
    if (!m_isDraftDirty)
        drafts.fields = EntryDrafts::titleField | EntryDrafts::bodyField | EntryDrafts::moodField;
    // A write whose save failed earlier is still pending in the context: try it again. What it put
    // into the entry is the user's own text, not a change by another hand.
    const DraftKeeper::FailedSave* failed = m_keeper->failedSave(entry->id());
    const bool retry = failed != nullptr;
    const auto mark = m_context.markPendingChanges();
    const EntryDraftWriteBack::Result written =
        EntryDraftWriteBack::apply(*entry, drafts, m_context, failed ? &failed->drafts : nullptr);
    const bool isOpen = entry == m_entry;
    // An entry in the trash is never stamped or written by the editor: what it lacks went into a
    // live copy.
    const bool inTrash = !entry->isDeleted() && !EntryChanges::allows(*entry, EntryChanges::Kind::writeBack);
    if (!written.changed && !written.conflictedCopy && (entry->previewSnippet().has_value() || inTrash) &&
        !retry) {
        if (isOpen)
            followStoredValues();
        m_dirtyFields = 0;
        setIsDraftDirty(false);
        if (isOpen)
            setBase(entry->title(), entry->bodyText(), entry->mood());
        if (!isOpen || m_isKeepingDrafts)
            m_keeper->release(entry->id());
        m_isKeepingDrafts = false;
        return FlushOutcome::unchanged;
    }
    if (!written.changed && !entry->isDeleted() && !inTrash) {
        entry->setModifiedDate(Clock::now());
        entry->setPreviewSnippet(makePreviewSnippet(entry->bodyText()));
    }
    m_wordCountGeneration.invalidate();
    setCurrentWordCount(EntryDetailState::countWords(entry->bodyText()));
    if (const std::optional<QString> failure = save("entry")) {
        // The copy goes with the failed save: the next write-back makes it again, once.
        if (written.keptOutOfTheTrash)
            m_context.rollback(mark);
        // Not announced as saved; the drafts stay dirty, in their file and with the keeper, so
        // that the next write-back (or the user's "Try Again") saves them.
        m_keeper->recordFailedSave(entry, drafts, *failure);
        return FlushOutcome::saveFailed;
    }
    m_keeper->clearFailedSave(entry->id());
    if (m_context.hasWorkWaitingForSteppedSave()) {
        // Saved while a sync merge writes: stored only once the merge ends, so the recovery file
        // keeps the text until a later write-back (or the next start) finds it stored.
        m_keeper->keepUntilStored(entry, drafts);
        m_isKeepingDrafts = isOpen;
    } else {
        m_keeper->release(entry->id());
        m_isKeepingDrafts = false;
    }
    if (written.conflictedCopy)
        notifyEntryChanged(written.conflictedCopy);
    if (!written.keptOutOfTheTrash)
        notifyEntryChanged(entry);
    else
        emit keptOutOfTheTrash(entry, written.conflictedCopy);
    m_dirtyFields = 0;
    if (isOpen) {
        setBase(entry->title(), entry->bodyText(), entry->mood());
        // A draft the user had put back as it was shows the newer stored value.
        setTitleDraft(entry->title());
        setTextDraft(entry->bodyText());
        setMoodDraft(entry->mood());
    }
    setIsDraftDirty(false);
    return FlushOutcome::saved;
}

void EntryDetailState::notifyEntryChanged(std::shared_ptr<JournalEntry> entry) {
    if (!entry)
        entry = m_entry;
    EntryChanges::announce(entry);
}

bool EntryDetailState::isInTrash() const {
    return m_entry && !m_entry->isDeleted() && m_entry->trashedDate().has_value() && !m_isDeleting;
}

std::optional<QDateTime> EntryDetailState::deletedForGoodAfter() const {
    if (!isInTrash())
        return std::nullopt;
    return TrashEmptying::purgeMoment(*m_entry->trashedDate());
}

void EntryDetailState::restoreFromTrash() {
    if (!m_entry)
        return;
    const EntryChanges::Outcome outcome =
        TrashRestore::restore(m_context, m_entry, m_navState, TrashRestore::From::openEntryBanner);
    if (outcome.error)
        emit saveFailed(QStringLiteral("The entry could not be restored"),
                        EntryDraftWriteBack::failureReason(*outcome.error));
}

void EntryDetailState::confirmMoveToTrash() {
    if (!m_entry)
        return;
    // The last words go into the entry first, so restoring it from the trash gives them back.
    flushCurrentDraft();
    m_isDeleting = true;
    cancelParse();
    if (!moveToTrash(m_entry)) {
        // Still open, as it is still stored outside the trash.
        m_isDeleting = false;
        scheduleParse(m_textDraft);
    }
}

bool EntryDetailState::moveToTrash(const std::shared_ptr<JournalEntry>& entry) {
    if (!entry)
        return false;
    // Everything is written before the selection is cleared: clearing it takes the editor (and
    // this state) off the screen.
    const std::shared_ptr<JournalEntry> trashed = entry;
    NavigationState* navState = m_navState;
    const QDateTime now = Clock::now();
    const EntryChanges::Outcome outcome =
        EntryChanges::apply(m_context, trashed, EntryChanges::Kind::moveToTrash,
                            [now](JournalEntry& changed) {
                                changed.setTrashedDate(now);
                                changed.setModifiedDate(now);
                            },
                            {.stamp = false});
    if (outcome.error)
        emit saveFailed(QStringLiteral("The entry could not be moved to the trash"),
                        EntryDraftWriteBack::failureReason(*outcome.error));
    if (!outcome.isStored())
        return false;
    if (navState)
        navState->setSelectedEntryID(std::nullopt);
    return true;
}

void EntryDetailState::applyTemplate(const EntryTemplate& entryTemplate) {
    if (!m_entry || !EntryChanges::admit(*m_entry, EntryChanges::Kind::templateText))
        return;
    // Text typed within the pause is part of the body the template is appended to.
    emit aboutToUseDrafts();
    setTextDraft(entryTemplate.appendedTo(m_textDraft));
    if (m_displayMode == DisplayMode::preview)
        setDisplayMode(DisplayMode::edit);
    setIsDraftDirty(true);
    // A template is there to be filled in: the next keys go on after it, at the end of the body.
    if (m_navState && m_entry)
        m_navState->requestWriting(m_entry->id(), CaretPlacement::atEnd);
}

void EntryDetailState::submitNewTag() {
    const QString name = m_newTagName.trimmed();
    if (name.isEmpty())
        return;
    addTag(name);
}

void EntryDetailState::addTag(const QString& name) {
    if (!m_entry || !EntryChanges::admit(*m_entry, EntryChanges::Kind::tags))
        return;
    std::vector<std::shared_ptr<Tag>> allTags;
    try {
        allTags = m_context.fetch(FetchDescriptor<Tag>());
    } catch (const StoreError& error) {
        printConsoleLine(QStringLiteral("❌ Could not read the tags: ") + error.description());
        emit tagError(QStringLiteral("The tag could not be added because the tags could not be read: %1")
                          .arg(error.description()));
        return;
    }
    const QString lowered = name.toLower();
    setNewTagName(QString());
    // Tags are saved here and now; the drafts are not touched (writing them would put an older
    // text over one that arrived since). A tag the store refuses is taken back.
    const EntryChanges::Outcome outcome =
        EntryChanges::apply(m_context, m_entry, EntryChanges::Kind::tags, [&](JournalEntry& entry) {
            std::shared_ptr<Tag> chosen;
            for (const auto& tag : allTags) {
                if (tag->name().toLower() == lowered) {
                    chosen = tag;
                    break;
                }
            }
            if (!chosen) {
                chosen = Tag::make(name);
                m_context.insert(chosen);
            }
            const auto& current = entry.tags();
            const bool alreadyThere = std::any_of(current.begin(), current.end(), [&](const auto& tag) {
                return tag->name() == chosen->name();
            });
            if (!alreadyThere)
                entry.addTag(chosen);
        });
    if (outcome.error)
        emit saveFailed(QStringLiteral("The tag could not be added"),
                        EntryDraftWriteBack::failureReason(*outcome.error));
}

void EntryDetailState::removeTag(const std::shared_ptr<Tag>& tag) {
    if (!m_entry || !tag)
        return;
    const QString name = tag->name();
    const EntryChanges::Outcome outcome =
        EntryChanges::apply(m_context, m_entry, EntryChanges::Kind::tags, [&](JournalEntry& entry) {
            std::vector<std::shared_ptr<Tag>> kept;
            for (const auto& carried : entry.tags()) {
                if (carried->name() != name)
                    kept.push_back(carried);
            }
            if (kept.size() != entry.tags().size())
                entry.setTags(kept);
        });
    if (outcome.error)
        emit saveFailed(QStringLiteral("The tag could not be removed"),
                        EntryDraftWriteBack::failureReason(*outcome.error));
}

void EntryDetailState::entryDateChanged() {
    if (!m_entry || !EntryChanges::admit(*m_entry, EntryChanges::Kind::date))
        return;
    m_entry->setModifiedDate(Clock::now());
    notifyEntryChanged(m_entry);
}

void EntryDetailState::selectAttachment(const std::shared_ptr<Attachment>& attachment) {
    if (attachment && attachment->type() == AttachmentType::photo)
        setSelectedAttachmentForViewer(attachment);
}

qint64 EntryDetailState::countWords(QStringView text) {
    return countWordsBetweenBlanks(text);
}
