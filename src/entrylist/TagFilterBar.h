#pragma once

#include <QScrollArea>

#include <vector>

class ChipButton;
class EntryColumnState;

// The row of tag chips above the entry table: "All", then "#name" for every tag of the store.
// The selected chip is tinted in the journal's colour with a bold label; a click on a tag chip
// selects it, a second click (or "All") clears the filter. Scrolls sideways (also by a vertical
// wheel), never wraps.
class TagFilterBar : public QScrollArea {
    Q_OBJECT
public:
    explicit TagFilterBar(EntryColumnState* state, QWidget* parent = nullptr);

    // "All" first, then one chip per tag, in the order of the tags.
    const std::vector<ChipButton*>& chips() const { return m_chips; }

    QSize sizeHint() const override;
    // Draws the chips again (the selection or the journal's colour changed).
    void restyle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // The bar is as high as its row of chips, whenever that row changes size.
    void followRowHeight();

    EntryColumnState* m_state;
    QWidget* m_row;
    std::vector<ChipButton*> m_chips;
};
