#pragma once

#include "editor/PendingGeotag.h"
#include "platform/Cancellation.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class Attachment;
class Gazetteer;
class JournalEntry;
class ModelContext;

// Brings picked photos and movies into the media folder and attaches them to an entry, and
// takes attachments away again.
//
// An import copies each file on a worker thread, streamed in chunks (never read whole), under
// a new name "<UPPER-CASE UUID>.<extension as picked>", first under a hidden name
// (MediaCopy::stageInMediaFolder); the copies appear under their names together with their
// records, once those are stored, so a process that ends during the copies leaves no file without
// a record (the next start removes the hidden ones). While copying it reads the GPS position of
// the first photo that has one. The
// result is bound to the entry the import started for: its records always go to that entry,
// and its references go to the editor's body draft when the editor still shows that entry,
// else straight into that entry's stored body (saved), so no entry ever gets another's media
// and no copied file is left without its record. When that entry is gone by then, the copies
// are removed again.
//
// Main thread, except the copying.
class MediaImporter : public QObject {
    Q_OBJECT
public:
    struct ImportedFile {
        QString filename;
        bool isVideo = false;
    };

    // What a finished copy run hands to the main thread.
    struct CopyResult {
        QList<ImportedFile> files; // in pick order, only the files that were copied
        QString markdown;          // one reference per copied file
        std::optional<PendingGeotag> geotag;
    };

    // What the editor does with a finished import.
    struct Host {
        // When the editor shows `entry` now: appends the references to its body draft, keeps the
        // geotag, stamps the entry's modified date, marks its drafts dirty and returns true.
        // Otherwise returns false and does nothing.
        std::function<bool(const std::shared_ptr<JournalEntry>& entry, const QString& markdown,
                           const std::optional<PendingGeotag>& geotag)>
            takeIntoDraft;
        // Told once the media are stored and announced ("journalEntryUpdated", through the
        // entry's door).
        std::function<void(const std::shared_ptr<JournalEntry>& entry)> notifyEntryChanged;
    };

    explicit MediaImporter(Gazetteer& gazetteer, QObject* parent = nullptr);
    ~MediaImporter() override;

    // The application's importer, over the shared gazetteer. It lives until the application
    // object goes, so an import outlives the editor that started it; at the end the copy under
    // way stops and its file is removed.
    static MediaImporter& shared();

    // Copies the files for `entry` and finishes the import as described above.
    QCoro::Task<> importMedia(QStringList paths, std::shared_ptr<JournalEntry> entry, ModelContext& context,
                              Host host);

    // Removes an attachment from `entry`, through the entry's door: takes the record out of the
    // entry's list, records the removal for the companion app, deletes the record, stamps the
    // entry, saves and announces. The media file stays. Returns `text` without the attachment's
    // references; none when nothing changed (an entry in the trash is read-only, a save that
    // failed is taken back), and `text` is then to stay as it is.
    static std::optional<QString> deleteAttachment(const std::shared_ptr<Attachment>& attachment,
                                                   const std::shared_ptr<JournalEntry>& entry,
                                                   ModelContext& context, const QString& text);

    // Gives the entry back the records of media an import copied for it whose records never
    // reached the store (a crash before their save): a reference in its body, on a line of its own
    // as the import writes it, to a file of the media folder that no record names gets a new
    // record of the reference's kind. Returns them (inserted, not saved). Throws StoreError when
    // the records cannot be read.
    static std::vector<std::shared_ptr<Attachment>> attachUnrecorded(JournalEntry& entry,
                                                                     ModelContext& context);

    // How many imports are copying now, and the bytes copied so far of the bytes picked.
    int importsRunning() const { return m_running; }
    qint64 bytesCopied() const { return m_bytesCopied.load(); }
    qint64 bytesTotal() const { return m_bytesTotal.load(); }

    // --- The rules, for the editor and tests ---

    // "mp4", "mov" and "m4v" in any case.
    static bool isVideoExtension(const QString& extension);
    // A new "<UUID>.<extension>" for a picked file; "<UUID>." when it has no extension.
    static QString newFileName(const QString& sourcePath);
    // "\n![](photo:<name>)\n" or "\n![](video:<name>)\n".
    static QString reference(const QString& filename, bool isVideo);
    // The draft with the references appended after a line break when it does not end in one.
    static QString appendingReferences(const QString& text, const QString& markdown);
    // The text without "![](<kind>:<name>)" and "![](<name>)" of this attachment, where kind is
    // "video" for a video record or a name ending in ".mp4" or ".mov", else "photo".
    static QString strippingReferences(const QString& text, const Attachment& attachment);

    // The blocking copy run (worker thread): each copy waits under its hidden name, put in place by
    // MediaCopy::placeStaged once its record is stored. Exposed for tools and benchmarks.
    static CopyResult copyFiles(const QStringList& paths, Gazetteer& gazetteer,
                                std::atomic<qint64>* bytesCopied = nullptr,
                                const CancellationToken& cancellation = {});

signals:
    void importFinished();

private:
    Gazetteer& m_gazetteer;
    QThreadPool m_pool;
    int m_running = 0;
    std::atomic<qint64> m_bytesCopied{0};
    std::atomic<qint64> m_bytesTotal{0};
    CancellationToken m_shutdown;
};
