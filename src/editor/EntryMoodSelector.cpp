/*
 * Draws one capsule button per mood and keeps the row in step with the mood draft held in
 * EntryDetailState. A click goes to selectMood, which writes the draft; the state's
 * moodDraftChanged signal then runs showMood, which sets each capsule's selected flag. The
 * capsules therefore never flip themselves: the draft alone decides which of them looks chosen. A
 * capsule's width depends on that flag, so size, painting and hit test all work from the same
 * padding constants and current rectangle.
 */
#include "editor/EntryMoodSelector.h"

#include "editor/EntryDetailState.h"
#include "platform/SymbolIcon.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "ui/EditorStyle.h"
#include "ui/MoodStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 8;
constexpr int labelSpacing = 6;
constexpr int symbolSize = 20;

// The capsule group's background, drawn behind the capsules.
class CapsuleGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is taken from the palette at each paint, so a palette change shows at the next
    // repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        EditorStyle::paintCapsule(painter, rect(),
                                  EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.08));
    }
};

} // namespace

MoodCapsule::MoodCapsule(Mood mood, QWidget* parent) : QAbstractButton(parent), m_mood(mood) {
    setObjectName(QStringLiteral("moodCapsule_") + MoodRaw::rawValue(mood));
    setToolTip(MoodStyle::name(mood));
    setCursor(Qt::PointingHandCursor);
    // Tab focus alone means that a click on a capsule does not take the keyboard from the widget
    // that has it.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(MoodStyle::name(mood));
}

void MoodCapsule::setIsSelected(bool value) {
    if (value == m_isSelected)
        return;
    m_isSelected = value;
    // The size hint depends on the flag, so the layout has to ask again; a repaint alone would
    // leave the name no room.
    updateGeometry();
    QWidget::update();
}

// Unselected, a capsule is 20 + 2 * 14 = 48 wide and 20 + 2 * 8 = 36 high. Selected, it adds 6 and
// the bold width of the name: a name 50 wide gives 104.
QSize MoodCapsule::sizeHint() const {
    int width = symbolSize + 2 * horizontalPadding;
    if (m_isSelected)
        width += labelSpacing +
                 QFontMetrics(EditorStyle::caption(QFont::Bold)).horizontalAdvance(MoodStyle::name(m_mood));
    return {width, symbolSize + 2 * verticalPadding};
}

bool MoodCapsule::hitButton(const QPoint& pos) const {
    // The whole padded capsule takes clicks, its transparent parts included.
    QPainterPath capsule;
    capsule.addRoundedRect(rect(), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
}

void MoodCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = MoodStyle::color(m_mood);
    if (m_isSelected)
        EditorStyle::paintCapsule(painter, QRectF(rect()), EditorStyle::withAlpha(tint, 0.18), tint, 1.5);
    const QColor symbolColor =
        m_isSelected ? tint : EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.4);
    const QPixmap symbol =
        SymbolIcon::pixmap(MoodStyle::symbolName(m_mood), symbolSize, symbolColor, devicePixelRatioF());
    const int top = (height() - symbolSize) / 2;
    painter.drawPixmap(QRect(horizontalPadding, top, symbolSize, symbolSize), symbol);
    if (m_isSelected) {
        painter.setFont(EditorStyle::caption(QFont::Bold));
        painter.setPen(tint);
        // What remains is just the width sizeHint added for the name: 104 - 28 - 20 - 6 = 50. The
        // font has to be the one measured there, or the name is cut.
        const QRect label(horizontalPadding + symbolSize + labelSpacing, 0,
                          width() - horizontalPadding * 2 - symbolSize - labelSpacing, height());
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, MoodStyle::name(m_mood));
    }
    if (hasFocus()) {
        painter.setPen(QPen(EditorStyle::accent(palette()), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Inset by one pixel so the dotted line is not clipped: at height 36 the outline is 34
        // high with radius 17.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1,
                                height() / 2.0 - 1);
    }
}

EntryMoodSelector::EntryMoodSelector(EntryDetailState* state, std::function<void()> onMoodChanged,
                                     QWidget* parent)
    : QWidget(parent), m_state(state), m_onMoodChanged(std::move(onMoodChanged)) {
    setObjectName(QStringLiteral("EntryMoodSelector"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 2);
    outer->addStretch(1);
    m_group = new CapsuleGroup(this);
    auto* row = new QHBoxLayout(m_group);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);
    for (Mood mood : MoodRaw::allCases()) {
        auto* capsule = new MoodCapsule(mood, m_group);
        // The flag is read at the moment of the click, before the draft changes, so it tells
        // whether this click chooses or clears.
        connect(capsule, &QAbstractButton::clicked, this,
                [this, capsule] { selectMood(capsule->mood(), capsule->isSelected()); });
        row->addWidget(capsule);
        m_capsules.push_back(capsule);
    }
    outer->addWidget(m_group);
    outer->addStretch(1);
    connect(m_state, &EntryDetailState::moodDraftChanged, this, &EntryMoodSelector::showMood);
    showMood();
}

MoodCapsule* EntryMoodSelector::capsule(Mood mood) const {
    for (MoodCapsule* capsule : m_capsules) {
        if (capsule->mood() == mood)
            return capsule;
    }
    return nullptr;
}

void EntryMoodSelector::selectMood(Mood mood, bool wasSelected) {
    // An entry in the trash keeps its mood: the capsules show it as stored.
    if (const auto entry = m_state->entry();
        entry && !EntryChanges::admit(*entry, EntryChanges::Kind::mood)) {
        // The draft is untouched and the callback is not called on this path.
        showMood();
        return;
    }
    m_state->setMoodDraft(wasSelected ? std::nullopt : std::optional<Mood>(mood));
    if (m_onMoodChanged)
        m_onMoodChanged();
}

void EntryMoodSelector::showMood() {
    // With no mood chosen the empty optional equals no capsule's mood, so all of them are
    // deselected.
    const std::optional<Mood> chosen = m_state->moodDraft();
    for (MoodCapsule* capsule : m_capsules)
        capsule->setIsSelected(chosen == capsule->mood());
}
