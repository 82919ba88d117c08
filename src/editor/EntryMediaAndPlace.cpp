#include "editor/EntryMediaAndPlace.h"

#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/EntryPlaceEditing.h"
#include "editor/EntryTemplate.h"
#include "editor/InlineAttachmentView.h"
#include "editor/LocationWeatherManager.h"
#include "editor/MediaImporter.h"
#include "editor/MediaViewerOverlay.h"
#include "editor/PlaceSearchPopover.h"
#include "platform/Clock.h"
#include "platform/KeyboardPlace.h"
#include "platform/NoticeGate.h"
#include "store/Attachment.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "store/MediaImageReader.h"

#include <QFileDialog>
#include <QVBoxLayout>

#include <algorithm>

EntryMediaAndPlace::EntryMediaAndPlace(EntryDetailView* view) : EntryMediaAndPlace(view, Services()) {}

EntryMediaAndPlace::EntryMediaAndPlace(EntryDetailView* view, Services services)
    : QObject(view), m_view(view), m_state(view->state()), m_context(view->state()->modelContext()),
      m_startFill(services.startFill ? std::move(services.startFill)
                                     : StartFill(&LocationWeatherManager::startFetchLocationAndWeather)) {
    m_importer = services.importer ? services.importer : &MediaImporter::shared();

    // The place popover's content is made when it first opens (placePopover()).
    m_search = new PlaceSearchModel(std::move(services.placeSearch), this);

    QList<EntryMetadataRow::TemplateItem> templates;
    for (const EntryTemplate& entryTemplate : EntryTemplate::builtInTemplates())
        templates.append({entryTemplate.name, entryTemplate.iconName});
    m_row = new EntryMetadataRow(
        m_context, [this] { return placePopover(); }, templates);
    m_row->setObjectName(QStringLiteral("entryMetadataRow"));
    m_row->startFill = m_startFill;
    m_row->onApplyTemplate = [this](int index) {
        const auto& all = EntryTemplate::builtInTemplates();
        if (index >= 0 && index < all.size())
            m_state->applyTemplate(all[index]);
    };
    m_row->onClearLocation = [this] { clearLocation(); };
    // A new date is stored and announced by the row itself, through the entry's door.
    // The two popovers follow the editor's flags, and the user's dismissal clears them.
    connect(m_row, &EntryMetadataRow::showingDatePickerPopoverChanged, m_state,
            &EntryDetailState::setIsShowingDatePickerPopover);
    connect(m_row, &EntryMetadataRow::showingLocationPromptChanged, this, [this](bool showing) {
        m_state->setIsShowingLocationPrompt(showing);
        if (!showing)
            m_search->popoverClosed(); // an answer arriving now is not shown
    });
    connect(m_state, &EntryDetailState::isShowingDatePickerPopoverChanged, m_row,
            [this] { m_row->setShowingDatePickerPopover(m_state->isShowingDatePickerPopover()); });
    connect(m_state, &EntryDetailState::isShowingLocationPromptChanged, m_row,
            [this] { m_row->setShowingLocationPrompt(m_state->isShowingLocationPrompt()); });
    m_view->setMetadataRow(m_row);

    m_view->setPresentMediaPicker([this] { presentMediaPicker(); });
    m_view->setTileFactory([](const std::shared_ptr<Attachment>& attachment, std::function<void()> onSelect,
                              std::function<void()> onDelete, QWidget* parent) -> QWidget* {
        return new InlineAttachmentView(attachment, std::move(onSelect), std::move(onDelete), parent);
    });
    m_view->setAttachmentDeletionHandler(
        [this](const std::shared_ptr<Attachment>& attachment) { deleteAttachment(attachment); });

    connect(m_state, &EntryDetailState::selectedAttachmentForViewerChanged, this,
            &EntryMediaAndPlace::showViewer);
    connect(m_state, &EntryDetailState::entryChanged, this, &EntryMediaAndPlace::followEntry);
    followEntry();
}

EntryMediaAndPlace::~EntryMediaAndPlace() {
    for (const auto& connection : m_entryConnections)
        disconnect(connection);
}

MediaViewerOverlayWrapper* EntryMediaAndPlace::viewer() const {
    return m_viewer;
}

EntryMediaAndPlace* EntryMediaAndPlace::equip(EntryDetailView* view) {
    return view ? new EntryMediaAndPlace(view) : nullptr;
}

PlaceSearchPopover* EntryMediaAndPlace::placePopover() {
    if (m_popover)
        return m_popover;
    // 300 wide, its own padding; the metadata row's popover takes it in.
    m_popover = new PlaceSearchPopover(m_search);
    m_popover->setHasPlaceName(entryHasPlaceName());
    connect(m_popover, &PlaceSearchPopover::useCurrentLocationRequested, this,
            &EntryMediaAndPlace::useCurrentLocationAndWeather);
    connect(m_popover, &PlaceSearchPopover::resultPicked, this, [this](const Gazetteer::PlaceMatch& match) {
        applySearchResult(match);
        m_state->setIsShowingLocationPrompt(false);
        m_search->reset();
    });
    connect(m_popover, &PlaceSearchPopover::removeLocationRequested, this, [this] {
        clearLocation();
        m_state->setIsShowingLocationPrompt(false);
    });
    return m_popover;
}

bool EntryMediaAndPlace::entryHasPlaceName() const {
    const auto entry = m_state->entry();
    const std::optional<QString> name = entry ? entry->locationName() : std::nullopt;
    return name && !name->isEmpty();
}

void EntryMediaAndPlace::followEntry() {
    for (const auto& connection : m_entryConnections)
        disconnect(connection);
    m_entryConnections.clear();
    const auto entry = m_state->entry();
    m_row->setEntry(entry);
    auto updateRemoveSection = [this] {
        if (m_popover)
            m_popover->setHasPlaceName(entryHasPlaceName());
    };
    if (entry)
        m_entryConnections << connect(entry.get(), &JournalEntry::locationNameChanged, this,
                                      updateRemoveSection);
    updateRemoveSection();
    // The viewer shows one of the entry's own attachments: it does not outlive a switch.
    m_state->setSelectedAttachmentForViewer(nullptr);
}

// --- Media ---

QStringList EntryMediaAndPlace::mediaNameFilters() {
    // Every picture the media store decodes, HEIC included (Qt's own plugins read none).
    QStringList images;
    for (const QString& suffix : MediaImageReader::readableImageSuffixes())
        images << QStringLiteral("*.") + suffix;
    // The movies the program treats as videos (anything else would be imported as a picture
    // that no decoder can show).
    const QStringList movies{QStringLiteral("*.mp4"), QStringLiteral("*.mov"), QStringLiteral("*.m4v")};
    // Upper-case names too: file dialogs on Linux match patterns by case.
    QStringList all = images + movies;
    const QStringList lowered = all;
    for (const QString& pattern : lowered) {
        const QString upper = pattern.toUpper();
        if (upper != pattern)
            all << upper;
    }
    all.removeDuplicates();
    return {QStringLiteral("Images and Movies (%1)").arg(all.join(QLatin1Char(' ')))};
}

void EntryMediaAndPlace::presentMediaPicker() {
    if (m_picker) {
        m_picker->raise();
        m_picker->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(m_view);
    dialog->setObjectName(QStringLiteral("mediaPicker"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::ShowDirsOnly, false);
    dialog->setNameFilters(mediaNameFilters());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The files go to the entry shown now, even when the editor moves on while the dialog is open.
    const std::weak_ptr<JournalEntry> entry = m_state->entry();
    connect(dialog, &QFileDialog::filesSelected, this, [this, entry](const QStringList& files) {
        if (const auto target = entry.lock(); target && !files.isEmpty())
            importMedia(files, target);
    });
    m_picker = dialog;
    NoticeGate::open(dialog);
}

QCoro::Task<> EntryMediaAndPlace::importMedia(QStringList paths, std::shared_ptr<JournalEntry> entry) {
    if (!entry)
        entry = m_state->entry();
    if (!entry)
        co_return;
    QPointer<EntryMediaAndPlace> self(this);
    MediaImporter::Host host;
    host.takeIntoDraft = [self](const std::shared_ptr<JournalEntry>& target, const QString& markdown,
                                const std::optional<PendingGeotag>& geotag) {
        if (!self || self->m_state->entry() != target)
            return false;
        EntryDetailState* state = self->m_state;
        // What was typed a moment ago comes first; the references follow it.
        emit state->aboutToUseDrafts();
        state->setTextDraft(MediaImporter::appendingReferences(state->textDraft(), markdown));
        if (geotag) {
            self->m_pendingGeotag = geotag;
            self->m_isShowingGeotagPrompt = true;
        }
        state->markDraftDirty();
        return true;
    };
    // The import holds only the entry's identity and goes on when this editor goes away.
    co_await m_importer->importMedia(std::move(paths), std::move(entry), m_context, std::move(host));
    if (self)
        emit self->importFinished();
}

void EntryMediaAndPlace::deleteAttachment(const std::shared_ptr<Attachment>& attachment) {
    const auto entry = m_state->entry();
    if (!attachment || !entry)
        return;
    if (m_state->selectedAttachmentForViewer() == attachment)
        m_state->setSelectedAttachmentForViewer(nullptr);
    emit m_state->aboutToUseDrafts();
    // Refused for an entry in the trash: its record, its text and its dates stay as they are.
    const std::optional<QString> text =
        MediaImporter::deleteAttachment(attachment, entry, m_context, m_state->textDraft());
    if (!text)
        return;
    m_state->setTextDraft(*text);
    m_state->markDraftDirty();
}

void EntryMediaAndPlace::showViewer() {
    const std::shared_ptr<Attachment> attachment = m_state->selectedAttachmentForViewer();
    if (m_viewer && (!attachment || m_viewer->attachmentID() != attachment->id())) {
        // Not deleted at once: this may run inside one of the viewer's own handlers.
        m_viewer->hide();
        m_viewer->deleteLater();
        m_viewer = nullptr;
        // The keyboard goes back where it was before the viewer took it.
        std::exchange(m_keyboardBeforeViewer, KeyboardPlace()).giveBack();
    }
    if (!attachment || m_viewer)
        return;
    m_keyboardBeforeViewer = KeyboardPlace::inWindow(m_view->window());
    const std::weak_ptr<Attachment> viewed = attachment;
    std::function<void()> onDelete;
    // An entry in the trash is shown read-only: its photos are looked at, not deleted.
    if (const auto entry = m_state->entry();
        entry && EntryChanges::allows(*entry, EntryChanges::Kind::mediaRemoved))
        onDelete = [this, viewed] {
            m_state->setSelectedAttachmentForViewer(nullptr);
            if (const auto target = viewed.lock())
                deleteAttachment(target);
        };
    auto* viewer = new MediaViewerOverlayWrapper(
        attachment, [this] { m_state->setSelectedAttachmentForViewer(nullptr); }, std::move(onDelete),
        m_view);
    viewer->setObjectName(QStringLiteral("mediaViewer"));
    m_viewer = viewer;
    viewer->show();
    viewer->raise();
    viewer->setFocus();
}

// --- Place ---

void EntryMediaAndPlace::applySearchResult(const Gazetteer::PlaceMatch& match) {
    const auto entry = m_state->entry();
    if (!entry)
        return;
    if (EntryPlaceEditing::applySearchResult(entry, m_context, match))
        m_state->markDraftDirty();
}

void EntryMediaAndPlace::clearLocation() {
    const auto entry = m_state->entry();
    if (!entry)
        return;
    if (EntryPlaceEditing::clearLocation(entry, m_context))
        m_state->markDraftDirty();
}

void EntryMediaAndPlace::useCurrentLocationAndWeather() {
    const auto entry = m_state->entry();
    if (!entry || !EntryChanges::admit(*entry, EntryChanges::Kind::placeAndWeatherFill))
        return;
    // Not awaited: the fill saves and announces by itself when it has a location.
    m_startFill(entry, m_context);
    entry->setModifiedDate(Clock::now());
    m_state->setIsShowingLocationPrompt(false);
    m_state->markDraftDirty();
    m_state->notifyEntryChanged(entry);
}
