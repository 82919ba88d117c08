#pragma once

#include "store/Mood.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class EntryDetailState;

// One mood's capsule: its symbol, and its name beside it while it is the chosen mood.
class MoodCapsule : public QAbstractButton {
    Q_OBJECT
public:
    MoodCapsule(Mood mood, QWidget* parent = nullptr);

    Mood mood() const { return m_mood; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Mood m_mood;
    bool m_isSelected = false;
};

// The row of five mood capsules under the title. A tap on a capsule chooses that mood, a tap on
// the chosen one clears it; either way `onMoodChanged` is called once, after the mood draft has
// changed. It never writes the entry.
class EntryMoodSelector : public QWidget {
    Q_OBJECT
public:
    EntryMoodSelector(EntryDetailState* state, std::function<void()> onMoodChanged,
                      QWidget* parent = nullptr);

    MoodCapsule* capsule(Mood mood) const;
    void selectMood(Mood mood, bool wasSelected);

private:
    void showMood();

    EntryDetailState* m_state;
    std::function<void()> m_onMoodChanged;
    QWidget* m_group;
    std::vector<MoodCapsule*> m_capsules;
};
