/*
 * Builds a sideways scrolling row of tag pills with an input field after them, and ties both to
 * EntryDetailState. Typing and Return go to the state, and so does a click on a pill's cross; the
 * footer itself changes no tags. The pills are rebuilt from the entry whenever the entry announces
 * a tag change or the state switches to another entry. An event filter on the row, the viewport
 * and the field notices when the field may have left the visible part and scrolls it back.
 */
#include "editor/EntryTagsFooter.h"

#include "editor/EntryDetailState.h"
#include "platform/SymbolIcon.h"
#include "store/JournalEntry.h"
#include "store/Tag.h"
#include "ui/EditorStyle.h"
#include "ui/SidewaysWheel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// The tag must not be null, since text() reads its name while the label is being made. The label
// keeps that text as it was; a later rename shows only in a new pill.
TagPill::TagPill(std::shared_ptr<Tag> tag, std::function<void(std::shared_ptr<Tag>)> onRemove,
                 QWidget* parent)
    : QWidget(parent), m_tag(std::move(tag)) {
    setObjectName(QStringLiteral("tagPill"));
    const QColor accent = EditorStyle::accent(palette());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    auto* name = new QLabel(text(), this);
    name->setObjectName(QStringLiteral("tagPillName"));
    // A tag name that looks like markup, such as "<b>", is shown as typed instead of being
    // rendered.
    name->setTextFormat(Qt::PlainText);
    name->setFont(EditorStyle::caption(QFont::Medium));
    QPalette tinted = name->palette();
    tinted.setColor(QPalette::WindowText, accent);
    name->setPalette(tinted);
    row->addWidget(name);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("tagPillRemove"));
    remove->setAutoRaise(true);
    remove->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), accent));
    remove->setIconSize(QSize(8, 8));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(QStringLiteral("Remove Tag"));
    remove->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    connect(remove, &QToolButton::clicked, this, [this, onRemove] {
        if (onRemove)
            onRemove(m_tag);
    });
    row->addWidget(remove);
}

QString TagPill::text() const {
    return QStringLiteral("#") + m_tag->name();
}

void TagPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    EditorStyle::paintCapsule(painter, QRectF(rect()),
                              EditorStyle::withAlpha(EditorStyle::accent(palette()), 0.15));
}

EntryTagsFooter::EntryTagsFooter(EntryDetailState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("EntryTagsFooter"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = m_scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the viewport when there is room to spare and keeps its minimum width
    // otherwise, which is when scrolling starts.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_row = new QWidget(scroll);
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(8);
    // The tag symbol is the field's button: it puts the keyboard into the field.
    m_addTagButton = new QToolButton(m_row);
    m_addTagButton->setObjectName(QStringLiteral("addTagButton"));
    m_addTagButton->setAutoRaise(true);
    m_addTagButton->setIcon(SymbolIcon::icon(QStringLiteral("tag"), EditorStyle::secondary(palette())));
    m_addTagButton->setIconSize(QSize(14, 14));
    m_addTagButton->setCursor(Qt::PointingHandCursor);
    m_addTagButton->setToolTip(QStringLiteral("Add Tag"));
    m_addTagButton->setAccessibleName(QStringLiteral("Add Tag"));
    m_addTagButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0 4px 0 0; }"));
    m_rowLayout->addWidget(m_addTagButton);

    m_field = new QLineEdit(m_row);
    m_field->setObjectName(QStringLiteral("addTagField"));
    m_field->setPlaceholderText(QStringLiteral("Add tag..."));
    m_field->setFont(EditorStyle::caption());
    m_field->setFrame(false);
    // 80 for the text and 8 of padding on each side, as set in the style sheet below, making 96.
    m_field->setFixedWidth(80 + 16);
    const QColor fill = EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.1);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1, %2, %3, %4); border: none; "
                                          "border-radius: 9px; padding: 4px 8px; }")
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue())
                               .arg(fill.alpha()));
    m_rowLayout->addWidget(m_field);
    // Takes up the spare width, so symbol, pills and field stay together at the left.
    m_rowLayout->addStretch(1);
    scroll->setWidget(m_row);
    // Measured before any pill exists, so the symbol and the field set the height, with 4 to
    // spare; it does not change as tags come and go.
    scroll->setFixedHeight(m_row->sizeHint().height() + 4);
    outer->addWidget(scroll);
    SidewaysWheel::install(scroll);
    m_row->installEventFilter(this);
    scroll->viewport()->installEventFilter(this);
    m_field->installEventFilter(this);

    connect(m_addTagButton, &QToolButton::clicked, this, [this] { m_field->setFocus(Qt::OtherFocusReason); });
    // textEdited fires for the user's typing but not for setText, so text written by
    // showNewTagName is not sent back to the state.
    connect(m_field, &QLineEdit::textEdited, m_state, &EntryDetailState::setNewTagName);
    connect(m_field, &QLineEdit::returnPressed, m_state, &EntryDetailState::submitNewTag);
    connect(m_state, &EntryDetailState::newTagNameChanged, this, &EntryTagsFooter::showNewTagName);
    connect(m_state, &EntryDetailState::entryChanged, this, &EntryTagsFooter::watchEntry);
    // The signals report later changes only, so the present entry and draft text are shown by hand
    // once.
    watchEntry();
    showNewTagName();
}

// Pills are direct children of the row. One that rebuildPills has detached is gone from this list
// at once, even while its deletion is pending.
QList<TagPill*> EntryTagsFooter::pills() const {
    return m_row->findChildren<TagPill*>(QString(), Qt::FindDirectChildrenOnly);
}

void EntryTagsFooter::watchEntry() {
    // Without this the footer would go on rebuilding for the tags of the entry shown before.
    // Disconnecting the empty connection of the first call does no harm.
    disconnect(m_tagsConnection);
    if (const auto entry = m_state->entry())
        m_tagsConnection =
            connect(entry.get(), &JournalEntry::tagsChanged, this, &EntryTagsFooter::rebuildPills);
    rebuildPills();
}

// Drops every pill and makes new ones in the entry's tag order; without an entry the row is left
// with just the symbol and the field.
void EntryTagsFooter::rebuildPills() {
    for (TagPill* pill : pills()) {
        m_rowLayout->removeWidget(pill);
        pill->hide();
        // A pill's own button may be what led here: it goes once that click is over.
        pill->setParent(nullptr);
        pill->deleteLater();
    }
    const auto entry = m_state->entry();
    if (!entry)
        return;
    // Layout index 0 is the symbol. Two tags go in at 1 and 2, which pushes the field from 1 to 3
    // with the stretch after it.
    int index = 1; // after the symbol
    for (const auto& tag : entry->tags()) {
        auto* pill = new TagPill(
            tag, [this](std::shared_ptr<Tag> removed) { m_state->removeTag(removed); }, m_row);
        m_rowLayout->insertWidget(index++, pill);
    }
}

bool EntryTagsFooter::eventFilter(QObject* watched, QEvent* event) {
    // A new pill moves the field right, out of view, and the row grows; the field takes the
    // keyboard; the footer narrows: each time the focused field is brought into view.
    if (((watched == m_row || watched == m_scroll->viewport()) && event->type() == QEvent::Resize) ||
        (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::Move ||
                                event->type() == QEvent::KeyPress)))
        keepFieldInView();
    // The events are only observed: the base class's answer is passed on, so row, viewport and
    // field still handle them.
    return QWidget::eventFilter(watched, event);
}

void EntryTagsFooter::keepFieldInView() {
    if (!m_field->hasFocus())
        return;
    // After the scroll area has taken the row's new width into its scroll range. The whole field,
    // not only its text cursor (which is what ensureWidgetVisible would show of a line edit).
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Asked again because the focus may have moved on between queuing this call and
            // running it.
            if (!m_field->hasFocus())
                return;
            constexpr int margin = 8;
            QScrollBar* bar = m_scroll->horizontalScrollBar();
            const int left = m_field->mapTo(m_row, QPoint(0, 0)).x();
            const int right = left + m_field->width();
            const int shown = m_scroll->viewport()->width();
            // With the field from 400 to 496, a viewport 300 wide and the bar at 0, 496 + 8
            // exceeds 300 and the bar goes to 204.
            if (right + margin > bar->value() + shown)
                bar->setValue(right + margin - shown);
            // Comes second so that the left edge wins when the viewport is narrower than the
            // field: at 90 wide the step above gives 414, and this one goes back to 392.
            if (left - margin < bar->value())
                bar->setValue(left - margin);
        },
        Qt::QueuedConnection);
}

void EntryTagsFooter::showNewTagName() {
    // setText moves the cursor to the end and clears the undo history, so it is skipped when the
    // state merely echoes what was just typed.
    if (m_field->text() != m_state->newTagName())
        m_field->setText(m_state->newTagName());
}
