#include "window/SidebarCounts.h"

#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "window/AuditQueries.h"
#include "window/NavigationState.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <exception>

namespace {

// Every live-entry number that needs the entry rows themselves, in one pass over the table:
// the five audit tests (the very conditions the audit list loads with) and today's month and
// day, compared in local time as the user's calendar has it. Parameters: the blank characters
// of "No Text", then the month and day ("MM-dd").
const QString& livePassSql() {
    static const QString sql = [] {
        QString text = QStringLiteral("SELECT ");
        for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
            text += QStringLiteral("coalesce(sum(%1), 0), ").arg(AuditQueries::condition(filter));
        text += QStringLiteral("coalesce(sum(strftime('%m-%d', e.creationDate / 1000.0, 'unixepoch', "
                               "'localtime') = ?), 0) FROM JournalEntry e WHERE e.trashedDate IS NULL");
        return text;
    }();
    return sql;
}

// Live entries per journal row; journals without live entries count 0.
const QString journalCountsSql =
    QStringLiteral("SELECT j.id, count(e.pk) FROM Journal j"
                   " LEFT JOIN JournalEntry e ON e.journal = j.pk AND e.trashedDate IS NULL"
                   " GROUP BY j.pk");

} // namespace

SidebarCounts::SidebarCounts(QObject* parent) : QObject(parent) {}

SidebarCounts::~SidebarCounts() {
    // A count still running finishes on its own; its result has nowhere to go.
    m_latest.invalidate();
}

int SidebarCounts::journalCount(const QUuid& journalID, const NavigationState& navState) const {
    auto counted = m_counts.initialJournalCounts.constFind(journalID);
    if (counted != m_counts.initialJournalCounts.cend())
        return counted.value();
    if (auto rows = navState.journalRows(journalID))
        return static_cast<int>(rows->size());
    return 0;
}

void SidebarCounts::refresh(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                            const QList<QUuid>& journalIDs) {
    if (!container)
        return;
    const LatestOnly::Ticket ticket = m_latest.next();
    auto* watcher = new QFutureWatcher<SidebarCountsResult>(this);
    connect(watcher, &QFutureWatcher<SidebarCountsResult>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (m_latest.isCurrent(ticket))
            publish(watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run([container, now, journalIDs] { return compute(container, now, journalIDs); }));
}

SidebarCountsResult SidebarCounts::compute(const std::shared_ptr<ModelContainer>& container,
                                           const QDateTime& now, const QList<QUuid>& journalIDs) {
    SidebarCountsResult counts;
    std::unique_ptr<ModelContext> context;
    try {
        context = std::make_unique<ModelContext>(container);
    } catch (const std::exception&) {
        return counts;
    }

    try {
        const QString monthDay = now.toLocalTime().toString(QStringLiteral("MM-dd"));
        const auto rows = context->query(livePassSql(), {AuditQueries::blankCharacters(), monthDay});
        if (!rows.empty() && rows.front().size() == 6) {
            const QVariantList& row = rows.front();
            int column = 0;
            for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
                counts.auditCounts.insert(filter, row.at(column++).toInt());
            counts.todayMatchesCount = row.at(column).toInt();
        }
    } catch (const std::exception&) {
    }
    if (counts.auditCounts.isEmpty()) {
        // A failed pass counts as no entries.
        for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
            counts.auditCounts.insert(filter, 0);
    }

    try {
        counts.trashedCount = context->fetchCount(
            FetchDescriptor<JournalEntry>(Predicate::isNotNull(QStringLiteral("trashedDate"))));
    } catch (const std::exception&) {
        counts.trashedCount = 0;
    }

    try {
        // Journal ids are not unique: entries of every journal carrying the id count for it.
        QHash<QUuid, int> live;
        for (const QVariantList& row : context->query(journalCountsSql)) {
            const QUuid id = QUuid::fromString(row.value(0).toString());
            live[id] += row.value(1).toInt();
        }
        for (const QUuid& id : journalIDs)
            counts.initialJournalCounts.insert(id, live.value(id, 0));
    } catch (const std::exception&) {
        counts.initialJournalCounts.clear();
    }
    return counts;
}

void SidebarCounts::publish(const SidebarCountsResult& counts) {
    m_counts = counts;
    emit countsChanged();
}
