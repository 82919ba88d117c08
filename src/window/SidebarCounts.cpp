#include "window/SidebarCounts.h"

#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/LocalDayWatch.h"
#include "store/EntryChange.h"

#include <QFutureWatcher>

#include <algorithm>
#include <utility>

SidebarCounts::SidebarCounts(QObject* parent) : QObject(parent) {
    // "Today" moves on at midnight, and every local day moves with the zone: counted again, for
    // the journals last asked about.
    const auto countAgain = [this] {
        const std::optional<Request>& last = m_waiting ? m_waiting : m_lastRequest;
        if (last)
            refresh(last->container, Clock::now(), last->journalIDs);
    };
    connect(&LocalDayWatch::instance(), &LocalDayWatch::zoneChanged, this, countAgain);
    connect(&LocalDayWatch::instance(), &LocalDayWatch::dayChanged, this, countAgain);
}

// A count still running stops where it reads; its watcher goes with this object, so its result
// has nowhere to go.
SidebarCounts::~SidebarCounts() {
    m_running.cancel();
}

std::optional<int> SidebarCounts::journalCount(const QUuid& journalID,
                                               const NavigationState& navState) const {
    if (!m_hasShown)
        return std::nullopt;
    auto counted = m_shown.initialJournalCounts.constFind(journalID);
    if (counted != m_shown.initialJournalCounts.cend())
        return counted.value();
    if (auto rows = navState.journalRows(journalID))
        return static_cast<int>(rows->size());
    return 0;
}

void SidebarCounts::refresh(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                            const QList<QUuid>& journalIDs) {
    if (!container)
        return;
    m_waiting = Request{container, now, journalIDs};
    if (!m_isCounting)
        startWaiting();
    else
        m_running.cancel(); // its numbers are out of date: it stops where it reads, and the new one starts
}

void SidebarCounts::noteLeftTheTrash(qsizetype count) {
    if (count <= 0 || m_counts.trashedCount == 0)
        return;
    m_counts.trashedCount = int(std::max<qsizetype>(0, m_counts.trashedCount - count));
    announce();
}

void SidebarCounts::startWaiting() {
    Request request = std::move(*m_waiting);
    m_waiting.reset();
    m_lastRequest = request;
    m_isCounting = true;
    auto* watcher = new QFutureWatcher<SidebarCountsResult>(this);
    connect(watcher, &QFutureWatcher<SidebarCountsResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_isCounting = false;
        if (m_waiting) {
            startWaiting(); // this result is older than what was asked for since
            return;
        }
        SidebarCountsResult counts = watcher->result();
        const auto changed = std::exchange(m_changedWhileCounting, {});
        // Its snapshot may have been read before some of them: each is moved to what it is now.
        if (counts.ledger)
            SidebarTally::follow(counts, changed);
        if (!counts.ledger && !changed.empty() && m_lastRequest) {
            // Nothing to follow them from: counted again, after them.
            m_waiting = m_lastRequest;
            startWaiting();
            return;
        }
        publish(counts);
    });
    m_running = CancellationToken();
    watcher->setFuture(BackgroundWork::run(m_running, [request = std::move(request)] {
        return compute(request.container, request.now, request.journalIDs);
    }));
    emit countStarted();
}

bool SidebarCounts::follow(const EntryChange& change, const QDateTime& now) {
    if (change.isEverything() || !m_hasCounts || !m_counts.ledger ||
        now.toLocalTime().date() != m_counts.ledger->today ||
        LocalDayWatch::currentZoneID() != m_counts.ledger->zoneID)
        return false;
    if (m_isCounting)
        m_changedWhileCounting.insert(m_changedWhileCounting.end(), change.entries().begin(),
                                      change.entries().end());
    const bool changed = SidebarTally::follow(m_counts, change.entries());
    if (changed)
        announce();
    return true;
}

void SidebarCounts::publish(const SidebarCountsResult& counts) {
    // A count that finds the numbers already shown (they followed every change) changes nothing
    // on screen.
    const bool same = m_hasCounts && counts.todayMatchesCount == m_counts.todayMatchesCount &&
                      counts.trashedCount == m_counts.trashedCount &&
                      counts.initialJournalCounts == m_counts.initialJournalCounts &&
                      counts.auditCounts == m_counts.auditCounts;
    m_counts = counts;
    m_hasCounts = true;
    if (!same)
        announce();
}

void SidebarCounts::announce() {
    if (m_holds > 0) {
        m_keptBack = true;
        return;
    }
    m_keptBack = false;
    m_shown = m_counts;
    m_shown.ledger.reset(); // only the numbers are read from what is shown
    m_hasShown = m_hasCounts;
    emit countsChanged();
}

void SidebarCounts::hold() {
    ++m_holds;
}

void SidebarCounts::release() {
    if (m_holds > 0 && --m_holds == 0 && m_keptBack)
        announce();
}
