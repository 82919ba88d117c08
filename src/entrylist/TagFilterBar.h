#pragma once

#include <QScrollArea>

#include <vector>

class ChipButton;
class EntryColumnState;

// The row of tag chips above the entry table: "All", then "#name" for every tag of the store.
// The selected chip is tinted in the journal's colour with a bold label; a click on a tag chip
// selects it, a second click (or "All") clears the filter. Scrolls sideways, never wraps.
class TagFilterBar : public QScrollArea {
    Q_OBJECT
public:
    explicit TagFilterBar(EntryColumnState* state, QWidget* parent = nullptr);

    // "All" first, then one chip per tag, in the order of the tags.
    const std::vector<ChipButton*>& chips() const { return m_chips; }

    QSize sizeHint() const override;
    // Draws the chips again (the selection or the journal's colour changed).
    void restyle();

private:
    void rebuild();

    EntryColumnState* m_state;
    QWidget* m_row;
    std::vector<ChipButton*> m_chips;
};
