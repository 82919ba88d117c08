#pragma once

#include "importexport/DayOneExport.h"
#include "importexport/DayOneExportReader.h"
#include "store/AttachmentType.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class Attachment;
class ImportUndoLog;
class JobLog;
class Journal;
class JournalEntry;
class ModelContext;

// Reads a Day One export (its JSON file and its "photos", "videos" and "pdfs" folders) into a
// journal. Holds no state; everything is a function of the type and runs on the main thread.
class DayOneImporter {
public:
    // (records done, records in the file), on the main thread.
    using ProgressCallback = std::function<void(qint64 done, qint64 total)>;
    // A kind folder's items: the lower-case name and the lower-case name without its last
    // extension, each → the item's name as listed. Items whose names are not usable as media
    // names are left out.
    using FolderIndex = QHash<QString, QString>;

    // Where an export's parts are, from the folder or JSON file the user picked.
    struct ExportLocation {
        QString jsonFile;
        QString baseFolder; // the folder holding the JSON file, the media folders and any sidecar
        QString photosFolder;
        QString videosFolder;
        QString pdfsFolder;
    };
    // A folder gives its export JSON (findExportJsons; the first when several qualify, else
    // "Journal.json" in it); a file is the JSON file itself. Nothing is tested for existence.
    static ExportLocation resolveExportLocation(const QString& picked);
    // The location of an export whose JSON file is `jsonFile`, its media folders beside it.
    static ExportLocation exportLocationOf(const QString& jsonFile);
    // The export JSON files of a folder, as paths: "Journal.json" alone when the folder holds it
    // (Day One's name), else every other JSON file (the backup sidecar aside) that reads as an
    // export (DayOneExport::isExport), in name order. Empty when there is none: a folder's other
    // JSON files (a sync payload, another program's settings) are never taken for the export.
    // `hook` may stop the reading (DayOneExportReader::ReadHook).
    static QStringList findExportJsons(const QString& folder, const DayOneExportReader::ReadHook& hook = {});
    // An export JSON file of a folder and, when it does not read whole, why (the reader's words).
    struct ExportCandidate {
        QString jsonFile;
        QString problem;
        bool readable() const { return problem.isEmpty(); }
    };
    // The export JSON files of a folder (findExportJsons). When there are several, each is read
    // through (DayOneExportReader::validate) so that a choice between them can tell those that
    // can be imported from those that cannot.
    static std::vector<ExportCandidate> findExportCandidates(const QString& folder,
                                                             const DayOneExportReader::ReadHook& hook = {});
    // The JSON files of a folder other than the backup sidecar, as names, in name order: files
    // and links to files, never a pipe or a device.
    static QStringList jsonFileNames(const QString& folder);
    // Whether the file reads as an export (DayOneExport::isExport).
    static bool holdsExport(const QString& jsonFile, const DayOneExportReader::ReadHook& hook = {});

    // What an import did.
    struct ImportOutcome {
        qint64 imported = 0;   // entries added
        qint64 skipped = 0;    // records whose entry the journal had from an earlier import
        qint64 mediaAdded = 0; // media files brought into those entries, which they lacked
        // Media of the export that are not in the media folder, each "<name>: <reason>" (not in
        // the export, unreadable, not copied, a full disk say, or an audio recording, which
        // Quillnest does not keep). Their entries keep Day One's links to them. An import with
        // any is incomplete.
        QStringList unimportedMedia;

        bool isComplete() const { return unimportedMedia.isEmpty(); }
    };

    // Imports every record of the export into `journal` (which must be in `context`), in file
    // order: one entry per record with its tags, media files (copied into the media folder with
    // "thumb_" thumbnails) and media records. A record whose "uuid" an entry of the journal
    // already carries (an earlier import of the same export) is passed over, but for the media
    // its entry still lacks (its text still links to them Day One's way) and the export now
    // holds: those are brought in (mediaAdded). Reports progress
    // after the 1st, 11th, 21st… and the last record and yields to the event loop after each
    // report; saves after the 1st, 251st, 501st… record and at the end, and after each save
    // announces the entries it made or filled in since the last one, by themselves
    // ("journalEntryUpdated" with their list; none when it changed no entry), so that every view
    // takes each stretch in one turn. A failed import that announced any announces again, as a
    // change of possibly every entry, once it has taken them out.
    //
    // Until its last save the import is noted on disk as unfinished (JobLog), with the journal
    // (`journalMadeForImport`: made for this import), its entries, tags and media files, so that
    // the next start can offer to take out what an import cut short left. The program's quit
    // stops it (RunningJobs) and takes out what it added.
    //
    // One import runs at a time: a second one throws ImportExportError (code 5) and changes
    // nothing while the first goes on.
    //
    // Throws ImportExportError when the file cannot be read or decoded (nothing changed), when
    // the journal leaves the store while the import yields or the import is stopped, and
    // StoreError when the final save fails. A failed import takes out again everything it added
    // (entries, media records, new tags and media files, the checkpoints' too); a journal made for
    // the import is the caller's to remove. When the removal of the entries a checkpoint stored
    // cannot be saved either, those entries stay with their media files and the import throws
    // ImportExportError (code 3) naming both failures and, in its unimportedMedia, the media the
    // entries that stay lack.
    static QCoro::Task<ImportOutcome> importJournal(QString jsonFile, QString photosFolder,
                                                    QString videosFolder, QString pdfsFolder,
                                                    std::shared_ptr<Journal> journal, ModelContext& context,
                                                    ProgressCallback progress,
                                                    bool journalMadeForImport = false);

    // Day One's Markdown escapes undone: a backslash before one of !.?#*_-[]()"'` goes.
    static QString removeMarkdownEscapes(QString text);
    // The first line (without heading marks) and the rest, trimmed; "Untitled Entry" when the
    // first line is empty.
    static std::pair<QString, QString> splitTitleAndBody(const QString& text);
    // The conditions as written, else the rounded temperature and "°C", else none.
    static std::optional<QString> weatherSummary(const DayOneRawWeather& weather);

    static FolderIndex indexMediaFolder(const QString& folder);
    // The extensions a media file of the kind may have, the record's own type first.
    static QStringList candidateExtensions(AttachmentType kind, const std::optional<QString>& type);
    // The name of the record's regular file in `folder`, found by md5 then identifier, each
    // with the candidate extensions and bare; letter case does not matter.
    static std::optional<QString> locateMediaFile(const DayOneRawMedia& media, const FolderIndex& index,
                                                  const QString& folder, AttachmentType kind);
    // JPEG (quality 70) of the picture turned upright, its longer side at most maxPixelSize.
    static std::optional<QByteArray> makePhotoThumbnail(const QByteArray& bytes, int maxPixelSize);
    // JPEG (quality 70) of a video's first frame, upright, at the video's own size; the frame
    // is decoded on a worker. None when the file cannot be decoded.
    static QCoro::Task<std::optional<QByteArray>> makeVideoThumbnail(QString videoFile);
    // Day One's links to the media item of this md5 or identifier, as its texts write them.
    static QStringList dayOneLinksTo(const QString& key);
    // The body's link to a media file: "![](name)", "[Video](name)" or "[Document](name)".
    static QString mediaLink(const QString& name, AttachmentType kind);

    // The texts a body's links were rewritten with, in order: each (from, to) replaces every
    // occurrence of `from`. Applied again to a text typed meanwhile, they rewrite its links alike.
    using LinkRewrites = std::vector<std::pair<QString, QString>>;
    static QString rewritten(QString text, const LinkRewrites& rewrites);

    // Copies the records' files of one kind into the media folder, makes their thumbnails and
    // media records (appended to `attachments`, inserted into `context`) and points the body's
    // Day One links at them (each rewrite also added to `rewrites` when it is given). Files that
    // cannot be found, read or copied are passed over, and named with the reason in `unimported`
    // when it is given. `body`, `attachments` and `unimported` belong to the caller, who awaits
    // the call.
    static QCoro::Task<> importMedia(std::vector<DayOneRawMedia> media, const FolderIndex& index,
                                     QString folder, AttachmentType kind, std::shared_ptr<JournalEntry> entry,
                                     QString& body, std::vector<std::shared_ptr<Attachment>>& attachments,
                                     ModelContext& context, ImportUndoLog* undo = nullptr,
                                     QStringList* unimported = nullptr, LinkRewrites* rewrites = nullptr);
};
