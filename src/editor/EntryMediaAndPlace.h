#pragma once

#include "editor/EntryMetadataRow.h"
#include "editor/PendingGeotag.h"
#include "editor/PlaceSearchModel.h"
#include "platform/Gazetteer.h"
#include "platform/KeyboardPlace.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Attachment;
class EntryDetailState;
class EntryDetailView;
class JournalEntry;
class MediaImporter;
class MediaViewerOverlayWrapper;
class ModelContext;
class PlaceSearchPopover;

// The entry editor's media, place and weather, plugged into the places EntryDetailView leaves
// for them: the metadata row (date, place, templates) with the "Geotag Entry" popover, the
// "Add Photo" file dialog and the media import it starts, the preview's media tiles, the removal
// of an attachment, and the full-size viewer over the editor.
//
// Every place operation writes the entry at once, marks the drafts dirty and announces the
// change; picking a search result and removing the place also save. The import appends its
// references to the body draft (or to the stored body of the entry it started for, when the
// editor has moved on); the removal strips them from the draft.
//
// Lives as long as its editor (it is the editor's child). Main thread only.
class EntryMediaAndPlace : public QObject {
    Q_OBJECT
public:
    using StartFill = EntryMetadataRow::StartFill;

    struct Services {
        // The application's importer when null. Imports outlive the editor that started them.
        MediaImporter* importer = nullptr;
        StartFill startFill;                  // the shared location and weather service when empty
        PlaceSearchModel::Search placeSearch; // the gazetteer's name query when empty
    };

    explicit EntryMediaAndPlace(EntryDetailView* view);
    EntryMediaAndPlace(EntryDetailView* view, Services services);
    ~EntryMediaAndPlace() override;

    // Equips an editor with the shared services.
    static EntryMediaAndPlace* equip(EntryDetailView* view);

    // --- The editor's operations ---

    // Opens the file dialog (images and movies, several at once); choosing starts the import
    // for the entry shown when it opened.
    void presentMediaPicker();
    // Copies the files into the media folder and attaches them to `entry` (the current one when
    // null); ends with importFinished().
    QCoro::Task<> importMedia(QStringList paths, std::shared_ptr<JournalEntry> entry = nullptr);
    void deleteAttachment(const std::shared_ptr<Attachment>& attachment);
    // The place popover's and metadata row's place operations.
    void applySearchResult(const Gazetteer::PlaceMatch& match);
    void clearLocation();
    void useCurrentLocationAndWeather();

    // The place read from the first geotagged photo of the last import. Kept; nothing shows it.
    const std::optional<PendingGeotag>& pendingGeotag() const { return m_pendingGeotag; }
    bool isShowingGeotagPrompt() const { return m_isShowingGeotagPrompt; }

    EntryMetadataRow* metadataRow() const { return m_row; }
    // The place popover's content, made when first asked for (the popover opens).
    PlaceSearchPopover* placePopover();
    PlaceSearchModel* placeSearch() const { return m_search; }
    MediaImporter* importer() const { return m_importer; }
    MediaViewerOverlayWrapper* viewer() const;
    QFileDialog* mediaPicker() const { return m_picker; }

    // What the file dialog offers: "*.jpg *.png …" for the images the program can decode and the
    // movies it plays.
    static QStringList mediaNameFilters();

signals:
    void importFinished();

private:
    void followEntry();
    void showViewer();
    bool entryHasPlaceName() const;

    EntryDetailView* m_view;
    EntryDetailState* m_state;
    ModelContext& m_context;
    StartFill m_startFill;
    MediaImporter* m_importer;
    PlaceSearchModel* m_search;
    PlaceSearchPopover* m_popover = nullptr;
    EntryMetadataRow* m_row;
    QPointer<MediaViewerOverlayWrapper> m_viewer;
    // Where the keyboard was when the viewer took it.
    KeyboardPlace m_keyboardBeforeViewer;
    QPointer<QFileDialog> m_picker;
    QList<QMetaObject::Connection> m_entryConnections;
    std::optional<PendingGeotag> m_pendingGeotag;
    bool m_isShowingGeotagPrompt = false;
};
