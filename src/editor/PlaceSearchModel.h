#pragma once

#include "platform/DelayTimer.h"
#include "platform/Gazetteer.h"
#include "platform/LatestOnly.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

// The place popover's search: the text typed, the places found, and the debounce between them.
// Each change of the text cancels the search waiting or under way; text that stays unchanged
// for 250 ms is searched, and only the answer to the latest text is shown. Blank text empties
// the results without searching. A failed search keeps the results there were.
//
// The text and results outlive the popover (they are shown again when it reopens), but an
// answer that arrives while the popover is closed is dropped: call popoverClosed().
class PlaceSearchModel : public QObject {
    Q_OBJECT
public:
    using Search = std::function<QFuture<QList<Gazetteer::PlaceMatch>>(const QString& text)>;

    static constexpr std::chrono::milliseconds debounce{250};

    // Searches the shared gazetteer unless told otherwise (tests count the searches).
    explicit PlaceSearchModel(Search search = {}, QObject* parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    const QList<Gazetteer::PlaceMatch>& results() const { return m_results; }

    // Forgets the text and the results (after a place was picked).
    void reset();
    // Drops the search waiting or under way.
    void popoverClosed();

    bool isSearchPending() const { return m_timer.isActive() || m_running; }

signals:
    void queryChanged(const QString& query);
    void resultsChanged();

private:
    void startSearch();
    void setResults(QList<Gazetteer::PlaceMatch> results);

    Search m_search;
    QString m_query;
    QString m_pending;
    QList<Gazetteer::PlaceMatch> m_results;
    DelayTimer m_timer;
    LatestOnly m_latest;
    bool m_running = false;
};
