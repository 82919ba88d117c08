#pragma once

#include "entrylist/map/UniqueLocationAnnotation.h"
#include "platform/LatestOnly.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <memory>

class ModelContainer;
class ModelContext;

// The journal map's live query: the places of a journal's live entries that have both
// coordinates, grouped into markers. Reads run in the background on a context of their own and
// follow the store: every "journalEntryUpdated" and every save of the main context starts a new
// read (several in one event-loop turn make one), and only the newest read publishes.
class JournalMapQuery : public QObject {
    Q_OBJECT
public:
    JournalMapQuery(std::shared_ptr<ModelContainer> container, const QUuid& journalID,
                    QObject* parent = nullptr);
    ~JournalMapQuery() override;

    QUuid journalID() const { return m_journalID; }
    // Follows another journal; the markers of the old one stay until the new read publishes.
    void setJournalID(const QUuid& journalID);

    const QList<UniqueLocationAnnotation>& annotations() const { return m_annotations; }
    // Whether a read has published since the query was made.
    bool hasResult() const { return m_hasResult; }

    // The places of one journal's live entries with both coordinates, in store order; entries of
    // every journal carrying the id (ids are not unique). Empty when the store cannot be read.
    static QList<MapEntryCoordinate> fetchCoordinates(const std::shared_ptr<ModelContainer>& container,
                                                      const QUuid& journalID);

public slots:
    // Schedules a read for the next event-loop turn.
    void refresh();

signals:
    // A read published markers that differ from the previous ones (or the first read finished).
    void annotationsChanged();

private:
    void startRead();

    std::shared_ptr<ModelContainer> m_container;
    QUuid m_journalID;
    QList<UniqueLocationAnnotation> m_annotations;
    bool m_hasResult = false;
    LatestOnly m_latest;
    QTimer m_coalesce;
};
