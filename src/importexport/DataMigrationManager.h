#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class ModelContext;

// The media-link repair run: makes every attachment of every live entry appear in the entry's
// Markdown body ("![](<file name>)" appended for one the body names neither by id nor by file
// name) and removes the plain references of an attachment that the body already names by id.
// A second run changes nothing: the id test passes over the attachment's own plain references
// (a file named after its id), and a nameless attachment is linked once by "![]()".
// One shared object holds the run's progress for the repair sheet; main thread only.
//
// The run goes in steps (SteppedEntryRepair): it reads in chunks of 25 entries and gives the
// event loop a turn before every 25th entry and the last, so the sheet redraws its progress. It
// writes nothing while it reads: at its end it applies the repairs in batches of 200, each repair
// computed again from the entry's body at that moment (an entry edited meanwhile is repaired as
// it now reads; one deleted meanwhile is passed over), each batch one transaction whose disk
// syncs run on a worker. A failed save takes that batch's changes back and says so; the batches
// before it stay stored (each is a finished repair).
class DataMigrationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMigrating READ isMigrating NOTIFY isMigratingChanged)
    Q_PROPERTY(int currentProgress READ currentProgress NOTIFY currentProgressChanged)
    Q_PROPERTY(int totalEntries READ totalEntries NOTIFY totalEntriesChanged)
    Q_PROPERTY(int updatedCount READ updatedCount NOTIFY updatedCountChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY isFinishedChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
public:
    static constexpr int chunkSize = 25;
    // Repaired entries saved per turn of the event loop at the end of a run.
    static constexpr std::size_t saveBatchSize = 200;

    static DataMigrationManager& shared();
    explicit DataMigrationManager(QObject* parent = nullptr);

    bool isMigrating() const { return m_isMigrating; }
    int currentProgress() const { return m_currentProgress; }
    int totalEntries() const { return m_totalEntries; }
    int updatedCount() const { return m_updatedCount; }
    bool isFinished() const { return m_isFinished; }
    QString statusMessage() const { return m_statusMessage; }

    // The setting that marks a run a crash or a quit cut short (see SteppedEntryRepair).
    static constexpr const char* unfinishedKey = "unfinishedMediaLinkRepair";
    // Runs the repair over the context's live entries. While a run is under way a second call
    // does nothing (two runs would write the same fields and the same entries).
    QCoro::Task<> repairMediaTags(ModelContext& context);

    struct AttachmentLink {
        QUuid id;
        QString filename;
    };
    // The body with the entry's attachments linked, or none when it needs no change.
    static std::optional<QString> repairedBody(const QString& body,
                                               const std::vector<AttachmentLink>& attachments);

signals:
    void isMigratingChanged(bool value);
    void currentProgressChanged(int value);
    void totalEntriesChanged(int value);
    void updatedCountChanged(int value);
    void isFinishedChanged(bool value);
    void statusMessageChanged(const QString& value);

private:
    void setIsMigrating(bool value);
    void setCurrentProgress(int value);
    void setTotalEntries(int value);
    void setUpdatedCount(int value);
    void setIsFinished(bool value);
    void setStatusMessage(const QString& value);

    bool m_isMigrating = false;
    int m_currentProgress = 0;
    int m_totalEntries = 0;
    int m_updatedCount = 0;
    bool m_isFinished = false;
    QString m_statusMessage = QStringLiteral("Ready to start repair...");
};
