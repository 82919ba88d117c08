#pragma once

#include "insights/MoodYearLoader.h"
#include "platform/LatestOnly.h"

#include <QObject>

#include <memory>
#include <optional>

class ModelContainer;

// The mood review's state: the year shown, the selected day and the loaded year of moods.
// Loads run on a worker with a context of their own; a new one starts at once for every year
// change and every "journalEntryUpdated", and only the newest load is applied. The old map stays
// until the new one arrives. Main thread only.
class MoodReviewState : public QObject {
    Q_OBJECT
public:
    // Starts at the current year, with nothing selected, and starts the first load.
    explicit MoodReviewState(std::shared_ptr<ModelContainer> container, QObject* parent = nullptr);
    ~MoodReviewState() override;

    int selectedYear() const { return m_selectedYear; }
    // Neither clears the selected day nor empties the map; a load follows.
    void setSelectedYear(int year);

    std::optional<QDate> selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const std::optional<QDate>& day);
    // The selected day's record, when the map holds one.
    const DayMoodDTO* selectedRecord() const;

    const MoodMap& moodMap() const { return m_year.moodMap; }
    int trackedDays() const { return int(m_year.moodMap.size()); }
    std::optional<Mood> mostFrequentMood() const;
    // Counted at today's date (the injectable clock's).
    int moodStreak() const;

    // The last load could not read the store: why, in the user's words (to follow a colon);
    // empty when it read. The map is then empty, and no figure of it is true.
    QString loadFailure() const { return m_year.failed ? m_year.failure : QString(); }

    // Starts a load of the selected year.
    void loadMoods();
    bool isLoading() const { return m_pending > 0; }

signals:
    void selectedYearChanged(int year);
    void selectedDateChanged();
    // A load was applied (also when the map is unchanged).
    void moodMapChanged();

private:
    std::shared_ptr<ModelContainer> m_container;
    int m_selectedYear;
    std::optional<QDate> m_selectedDate;
    MoodYear m_year;
    LatestOnly m_latest;
    int m_pending = 0;
};
