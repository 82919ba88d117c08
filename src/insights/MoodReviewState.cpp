/*
 * Holds the shown year, the selected day and the last loaded moods, and loads again in the
 * background when the year, an entry, the local day or the time zone changes. Each load takes a
 * ticket, and only the newest ticket's result is stored and announced with moodMapChanged; until
 * then readers see the previous moods.
 */
#include "insights/MoodReviewState.h"

#include "insights/MoodStatistics.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/LocalDayWatch.h"
#include "store/AppEvents.h"

#include <QFutureWatcher>
#include <QtConcurrent>

MoodReviewState::MoodReviewState(std::shared_ptr<ModelContainer> container, QObject* parent)
    : QObject(parent), m_container(std::move(container)),
      m_selectedYear(Clock::now().toLocalTime().date().year()) {
    // Entries removed from the trash had no mood on show.
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, [this](const EntryChange& change) {
        if (!change.onlyEmptiesTheTrash())
            loadMoods();
    });
    // The streak counts back from today, and each mood's day is a local one.
    connect(&LocalDayWatch::instance(), &LocalDayWatch::dayChanged, this, &MoodReviewState::loadMoods);
    connect(&LocalDayWatch::instance(), &LocalDayWatch::zoneChanged, this, &MoodReviewState::loadMoods);
    loadMoods();
}

MoodReviewState::~MoodReviewState() {
    // A load still running finishes on its own; its result has nowhere to go.
    m_latest.invalidate();
}

void MoodReviewState::setSelectedYear(int year) {
    if (year == m_selectedYear || !MoodYearLoader::isShownYear(year))
        return;
    m_selectedYear = year;
    emit selectedYearChanged(year);
    loadMoods();
}

void MoodReviewState::setSelectedDate(const std::optional<QDate>& day) {
    if (day == m_selectedDate)
        return;
    m_selectedDate = day;
    emit selectedDateChanged();
}

const DayMoodDTO* MoodReviewState::selectedRecord() const {
    if (!m_selectedDate)
        return nullptr;
    // The pointer leads into the current map and is good only until the next load replaces it, so
    // callers should fetch it anew after moodMapChanged.
    const auto found = m_year.moodMap.constFind(*m_selectedDate);
    return found == m_year.moodMap.constEnd() ? nullptr : &*found;
}

std::optional<Mood> MoodReviewState::mostFrequentMood() const {
    return MoodStatistics::mostFrequentMood(m_year.moodMap);
}

int MoodReviewState::moodStreak() const {
    return MoodStatistics::moodStreak(m_year.moodMap, m_year.earlierRun, Clock::now().toLocalTime().date());
}

void MoodReviewState::loadMoods() {
    const LatestOnly::Ticket ticket = m_latest.next();
    ++m_pending;
    auto* watcher = new QFutureWatcher<MoodYear>(this);
    connect(watcher, &QFutureWatcher<MoodYear>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        // Counted down before the ticket check, because an outdated load was counted too and would
        // otherwise stay pending for good.
        --m_pending;
        if (!m_latest.isCurrent(ticket))
            return;
        m_year = watcher->result();
        emit moodMapChanged();
    });
    // A newer load stops this one where it reads.
    watcher->setFuture(
        BackgroundWork::run(m_latest.cancellation(), [container = m_container, year = m_selectedYear,
                                                      today = Clock::now().toLocalTime().date()] {
            // The worker uses copies of the container pointer, year and date taken when the load
            // was started. It never reaches into this object, which may be destroyed while the
            // load runs.
            return MoodYearLoader::load(container, year, today);
        }));
}
