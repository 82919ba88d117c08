/*
 * Debounces typed text and lets only the newest search deliver. setQuery restarts the timer,
 * startSearch takes a ticket from m_latest, and an answer is stored only while its ticket is
 * current. An overtaken search is not stopped, only ignored; its slot returns before touching
 * m_running, so whatever invalidates the ticket also clears that flag.
 */
#include "editor/PlaceSearchModel.h"

#include <QFutureWatcher>

PlaceSearchModel::PlaceSearchModel(Search search, QObject* parent)
    : QObject(parent), m_search(search ? std::move(search) : [](const QString& text) {
          return Gazetteer::shared().searchPlaces(text);
      }) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(debounce);
    connect(&m_timer, &DelayTimer::timeout, this, &PlaceSearchModel::startSearch);
}

void PlaceSearchModel::setQuery(const QString& query) {
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged(query);
    // Whatever was waiting or running is overtaken by this text.
    m_timer.stop();
    m_latest.invalidate();
    m_running = false;
    // Only the search uses the trimmed text. m_query keeps the spaces, so "Paris " stays as typed
    // while "Paris" is searched.
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        setResults({});
        return;
    }
    m_pending = trimmed;
    m_timer.start();
}

void PlaceSearchModel::startSearch() {
    const LatestOnly::Ticket ticket = m_latest.next();
    m_running = true;
    auto* watcher = new QFutureWatcher<QList<Gazetteer::PlaceMatch>>(this);
    connect(watcher, &QFutureWatcher<QList<Gazetteer::PlaceMatch>>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (!m_latest.isCurrent(ticket))
            return;
        m_running = false;
        // This check must come before result(), which needs a result to return.
        if (watcher->future().isCanceled() || watcher->future().resultCount() == 0)
            return; // a failed search keeps what was there
        setResults(watcher->result());
    });
    watcher->setFuture(m_search(m_pending));
}

void PlaceSearchModel::setResults(QList<Gazetteer::PlaceMatch> results) {
    m_results = std::move(results);
    emit resultsChanged();
}

void PlaceSearchModel::reset() {
    m_timer.stop();
    m_latest.invalidate();
    m_running = false;
    if (!m_query.isEmpty()) {
        m_query.clear();
        emit queryChanged(m_query);
    }
    setResults({});
}

void PlaceSearchModel::popoverClosed() {
    m_timer.stop();
    m_latest.invalidate();
    m_running = false;
}
