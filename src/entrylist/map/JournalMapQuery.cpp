/*
 * Keeps the map markers of one journal current by reading its entries' coordinates in the
 * background and grouping them. Store changes and a new journal id lead to refresh(), which starts
 * a zero-length timer; when that fires, startRead() takes a ticket and hands the read to a worker.
 * The result comes back through a watcher and is published with annotationsChanged only if its
 * ticket is still the newest and the markers differ from those held.
 */
#include "entrylist/map/JournalMapQuery.h"

#include "platform/BackgroundWork.h"
#include "store/AppEvents.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <exception>

namespace {

// Live entries of the journals with this id that carry both coordinates, through the
// entries-by-journal index.
const QString coordinatesSql = QStringLiteral(
    "SELECT e.latitude, e.longitude FROM JournalEntry e JOIN Journal j ON e.journal = j.pk "
    "WHERE j.id = ? AND e.trashedDate IS NULL AND e.latitude IS NOT NULL AND e.longitude IS NOT NULL");

} // namespace

JournalMapQuery::JournalMapQuery(std::shared_ptr<ModelContainer> container, const QUuid& journalID,
                                 QObject* parent)
    : QObject(parent), m_container(std::move(container)), m_journalID(journalID) {
    m_coalesce.setSingleShot(true);
    // At zero the timer fires from the event loop, and starting it again while it runs only
    // restarts it, so a change announced by both signals below costs one read.
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, &JournalMapQuery::startRead);
    // Entries removed from the trash had no place on the map.
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, [this](const EntryChange& change) {
        if (!change.onlyEmptiesTheTrash())
            refresh();
    });
    if (m_container)
        connect(&m_container->mainContext(), &ModelContext::didSave, this, &JournalMapQuery::refresh);
    // The first read also waits for the event loop, which gives the creator time to connect to
    // annotationsChanged.
    refresh();
}

JournalMapQuery::~JournalMapQuery() {
    // A read still running finishes on its own; its result has nowhere to go.
    m_latest.invalidate();
}

void JournalMapQuery::setJournalID(const QUuid& journalID) {
    if (journalID == m_journalID)
        return;
    m_journalID = journalID;
    // A read of the old journal still under way must not publish.
    m_latest.invalidate();
    refresh();
}

void JournalMapQuery::refresh() {
    m_coalesce.start();
}

void JournalMapQuery::startRead() {
    if (!m_container)
        return;
    const LatestOnly::Ticket ticket = m_latest.next();
    if (m_journalID.isNull()) {
        // No journal: no places, and nothing to read.
        if (m_hasResult && m_annotations.isEmpty())
            return;
        m_annotations.clear();
        m_hasResult = true;
        emit annotationsChanged();
        return;
    }
    auto* watcher = new QFutureWatcher<QList<UniqueLocationAnnotation>>(this);
    connect(watcher, &QFutureWatcher<QList<UniqueLocationAnnotation>>::finished, this,
            [this, watcher, ticket] {
                watcher->deleteLater();
                // Checked before result() is touched, since a read that was stopped may have none
                // to give.
                if (!m_latest.isCurrent(ticket))
                    return;
                QList<UniqueLocationAnnotation> annotations = watcher->result();
                // m_hasResult lets a first, empty result through, although it equals the empty
                // list held from the start.
                if (m_hasResult && annotations == m_annotations)
                    return;
                m_annotations = std::move(annotations);
                m_hasResult = true;
                emit annotationsChanged();
            });
    // A newer read stops this one.
    watcher->setFuture(
        BackgroundWork::run(m_latest.cancellation(), [container = m_container, journalID = m_journalID] {
            // Works on its own copies of the container pointer and the id, not on this object,
            // which may be destroyed while the read runs.
            return MapLocations::group(fetchCoordinates(container, journalID));
        }));
}

QList<MapEntryCoordinate> JournalMapQuery::fetchCoordinates(const std::shared_ptr<ModelContainer>& container,
                                                            const QUuid& journalID) {
    QList<MapEntryCoordinate> coordinates;
    try {
        ModelContext context(container);
        const auto rows = context.query(coordinatesSql, {storedValue(FieldType::Uuid, journalID)});
        coordinates.reserve(qsizetype(rows.size()));
        for (const QVariantList& row : rows)
            coordinates.append({row.value(0).toDouble(), row.value(1).toDouble()});
    } catch (const std::exception&) {
        // A failure part of the way through the rows gives no places at all rather than some of
        // them.
        coordinates.clear();
    }
    return coordinates;
}
