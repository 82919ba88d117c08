/*
 * Keeps a strip of chips in step with the column state: a new tag list makes the chips anew, while
 * a change of selection or journal only restyles those already there. Clicks go to the state, and
 * the look follows from the state's signals. The chips run parallel to the state's tags, shifted
 * by one for "All". The bar takes its height from the row, which may be wider than the bar and is
 * then scrolled.
 */
#include "entrylist/TagFilterBar.h"

#include "entrylist/ChipButton.h"
#include "entrylist/EntryColumnState.h"
#include "store/ColorHex.h"
#include "store/Journal.h"
#include "store/Tag.h"
#include "ui/ListViewSupport.h"
#include "ui/SidewaysWheel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>

TagFilterBar::TagFilterBar(EntryColumnState* state, QWidget* parent)
    : QScrollArea(parent), m_state(state), m_row(new QWidget(this)) {
    setObjectName(QStringLiteral("tagFilterBar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    // The scroll area does not resize the row (setWidgetResizable(false)), so the layout has to
    // hold it at its size hint as chips come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    m_row->installEventFilter(this);
    SidewaysWheel::install(this);
    connect(m_state, &EntryColumnState::allTagsChanged, this, &TagFilterBar::rebuild);
    connect(m_state, &EntryColumnState::selectedTagFilterChanged, this, &TagFilterBar::restyle);
    connect(m_state, &EntryColumnState::activeJournalChanged, this, &TagFilterBar::restyle);
    rebuild();
}

QSize TagFilterBar::sizeHint() const {
    return QSize(QScrollArea::sizeHint().width(), m_row->sizeHint().height());
}

void TagFilterBar::rebuild() {
    for (ChipButton* chip : m_chips)
        delete chip;
    m_chips.clear();
    auto* all = new ChipButton(m_row);
    all->setCheckable(true);
    all->setLabel(tr("All"));
    connect(all, &ChipButton::clicked, this, [this] { m_state->setSelectedTagFilter(nullptr); });
    m_chips.push_back(all);
    for (const auto& tag : m_state->allTags()) {
        auto* chip = new ChipButton(m_row);
        chip->setCheckable(true);
        chip->setLabel(QLatin1Char('#') + tag->name());
        // The chip holds its tag weakly: it neither keeps a removed tag alive nor toggles one that
        // is gone.
        connect(chip, &ChipButton::clicked, this, [this, weak = std::weak_ptr<Tag>(tag)] {
            if (const auto tag = weak.lock())
                m_state->toggleTagFilter(tag);
        });
        m_chips.push_back(chip);
    }
    for (ChipButton* chip : m_chips) {
        m_row->layout()->addWidget(chip);
        // Shown now, not on the layout's later turn: a hidden chip takes no room, and the bar's
        // height is taken from the row below.
        chip->show();
    }
    restyle();
    m_row->adjustSize();
    followRowHeight();
}

void TagFilterBar::followRowHeight() {
    const int height = std::max(m_row->height(), m_row->sizeHint().height());
    // An unchanged height is not set again, which would start another round of layout. The minimum
    // is checked too, since the bar may stand at the right height without being fixed to it.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

bool TagFilterBar::eventFilter(QObject* watched, QEvent* event) {
    // A chip that is shown, restyled or renamed after the rebuild (a font that arrives with the
    // window's style, say) grows the row later: the bar grows with it instead of cutting it.
    if (watched == m_row && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        followRowHeight();
    return QScrollArea::eventFilter(watched, event);
}

void TagFilterBar::restyle() {
    const auto journal = m_state->activeJournal();
    const QColor tint = ColorHex::fromHex(journal ? journal->colorHex() : QString());
    const auto& tags = m_state->allTags();
    for (size_t i = 0; i < m_chips.size(); ++i) {
        // Chip 0 is "All", selected while no filter is set; chip 3 stands for tags.at(2). The
        // chips must therefore have been made from the same tag list.
        const bool selected = i == 0 ? !m_state->selectedTagFilter() : m_state->isTagSelected(tags.at(i - 1));
        ChipButton* chip = m_chips[i];
        QFont font = ListViewSupport::captionFont(this->font());
        font.setBold(selected);
        chip->setFont(font);
        chip->setPadding(10, 4);
        chip->setBackground(selected ? tint : QColor(142, 142, 147, int(0.2 * 255)));
        // The active group's colour is named outright, so the label keeps it when the window is
        // inactive.
        chip->setForeground(selected ? QColor(Qt::white)
                                     : palette().color(QPalette::Active, QPalette::WindowText));
        chip->setChecked(selected);
        // A bold label is wider than a plain one, so the layout must ask for the chip's size again
        // before the row is fitted below.
        chip->updateGeometry();
    }
    m_row->adjustSize();
}
