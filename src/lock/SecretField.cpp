/*
 * Implements a password field that keeps the typed text in m_text and tells the screen and
 * assistive technology only how many characters it has. Keys and pastes arrive in keyPressEvent
 * and go through insert or removeLastCharacter; these and setText end in replace, which wipes the
 * old text, refills the buffer, informs assistive technology, repaints and emits textChanged.
 * Typing works at the end only, so there is no caret position or selection to keep. takesKey
 * decides both which keys beat the window's shortcuts and which are consumed, so the two stay in
 * step.
 */
#include "lock/SecretField.h"

#include "lock/ConcealedAccessibility.h"
#include "platform/SecretBuffer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>

namespace {

// Room for a long password, so typing never moves the secret to a new buffer and leaves the old
// one behind unwiped.
constexpr qsizetype reservedCharacters = 256;

// User-perceived characters: a digit with a combining mark is one dot.
int characterCount(const QString& text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder returns each boundary after the start and then -1: "1" with a combining accent
    // followed by "2" gives 2, 3, -1, so two characters.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// What stands for `count` characters wherever the field shows or tells them.
QString dots(int count) {
    return QString(count, QChar(0x2022));
}

// Typed text as opposed to a key's control code (Ctrl+letter, Tab, Escape): every character
// printable.
bool isPrintable(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // The loop sees UTF-16 units, and half of a surrogate pair is not printable by itself;
        // without the exception, characters beyond the basic plane could not be typed.
        if (!c.isPrint() && !c.isSurrogate())
            return false;
    }
    return true;
}

// What assistive technology reads of a secret field: an editable password text of so many dots,
// with no selection and no text of its own.
class SecretFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SecretFieldAccessible(SecretField* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    // QAccessibleWidget knows nothing of the text interface added here; without this branch a
    // screen reader would not find it.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name: {
            const QString name = field()->accessibleName();
            return name.isEmpty() ? field()->placeholderText() : name;
        }
        case QAccessible::Value:
            return shown();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !field()->isReadOnly();
        state.readOnly = field()->isReadOnly();
        state.passwordEdit = true;
        state.selectableText = false;
        return state;
    }

    // Text interface: the dots only.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    // The caret is always after the last character, counted in characters and not UTF-16 units, as
    // in characterCount and the offsets below.
    int cursorPosition() const override { return field()->length(); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        // With four characters typed, offsets 1 to 3 give two dots; an end before the start gives
        // none.
        return shown().mid(startOffset, qMax(0, endOffset - startOffset));
    }
    int characterCount() const override { return field()->length(); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    SecretField* field() const { return static_cast<SecretField*>(widget()); }
    QString shown() const { return dots(field()->length()); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    // Qt asks with the object's class name and then with those of its base classes. Null leaves
    // the object to other factories.
    if (className != QLatin1String("SecretField") || ConcealedAccessibility::isConcealed(object))
        return nullptr;
    auto* field = qobject_cast<SecretField*>(object);
    return field ? new SecretFieldAccessible(field) : nullptr;
}

} // namespace

SecretField::SecretField(Look look, QWidget* parent) : QWidget(parent), m_look(look) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    // An input method would show the text it composes; password fields take keys only.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAcceptDrops(false);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_text.reserve(reservedCharacters);
}

SecretField::~SecretField() {
    SecretBuffer::wipe(m_text);
}

int SecretField::length() const {
    return characterCount(m_text);
}

// Works on a read-only field too, unlike insert and removeLastCharacter. Equal text ends here
// without a signal, so a listener that writes the same text back causes no loop.
void SecretField::setText(const QString& text) {
    if (text == m_text)
        return;
    replace(text);
}

void SecretField::insert(const QString& typed) {
    if (m_readOnly || typed.isEmpty())
        return;
    QString text;
    // Room for both parts up front, so the second append does not move the text to another buffer.
    text.reserve(qMax(reservedCharacters, m_text.size() + typed.size()));
    text.append(m_text);
    text.append(typed);
    replace(text);
}

void SecretField::removeLastCharacter() {
    if (m_readOnly || m_text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    finder.toEnd();
    // For "1", "2" and a combining accent the last boundary before the end is 1, so digit and
    // accent go together and "1" is left.
    const qsizetype start = qMax<qsizetype>(0, finder.toPreviousBoundary());
    replace(m_text.left(start));
}

// Must not be passed m_text itself, which is wiped before the new text is read. The count of the
// old text and the comparisons with it are therefore taken first.
void SecretField::replace(const QString& text) {
    const int before = characterCount(m_text);
    const bool appended = text.startsWith(m_text);
    const bool cutShort = m_text.startsWith(text);
    // Overwritten in place where nobody else holds the old characters.
    SecretBuffer::wipe(m_text);
    // Appending copies the characters into this reserved buffer; an assignment would share the
    // caller's instead.
    m_text.reserve(qMax(reservedCharacters, text.size()));
    m_text.append(text);
    const int after = characterCount(m_text);
    if (QAccessible::isActive()) {
        // From "12" to "123" one dot is inserted at 2; from "12" to "1" one is removed at 1; from
        // "12" to "34" two dots are reported as replaced by two.
        if (appended) {
            QAccessibleTextInsertEvent inserted(this, before, dots(after - before));
            QAccessible::updateAccessibility(&inserted);
        } else if (cutShort) {
            QAccessibleTextRemoveEvent removed(this, after, dots(before - after));
            QAccessible::updateAccessibility(&removed);
        } else {
            QAccessibleTextUpdateEvent updated(this, 0, dots(before), dots(after));
            QAccessible::updateAccessibility(&updated);
        }
        QAccessibleTextCursorEvent caret(this, after);
        QAccessible::updateAccessibility(&caret);
    }
    update();
    // Comes last, when the field is complete again: a listener may call setText from here, as the
    // passcode view does with its filtered entry.
    emit textChanged(m_text);
}

void SecretField::setReadOnly(bool readOnly) {
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    if (QAccessible::isActive()) {
        // These bits say which states changed, not their new values, so both are set whether the
        // field became read-only or editable.
        QAccessible::State changed;
        changed.readOnly = true;
        changed.editable = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void SecretField::setPlaceholderText(const QString& text) {
    if (m_placeholder == text)
        return;
    m_placeholder = text;
    update();
}

bool SecretField::takesKey(const QKeyEvent* event) const {
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Copy) ||
        event->matches(QKeySequence::Cut) || event->matches(QKeySequence::SelectAll) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return true;
    if (event->key() == Qt::Key_Backspace)
        return true;
    const Qt::KeyboardModifiers command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // AltGr reports Control and Alt on some systems: that is typing, not a shortcut.
    const bool shortcut = command && !(event->modifiers() & Qt::AltModifier);
    // Ctrl+K is left to the window, while an at sign typed with Control and Alt reported is taken.
    return !shortcut && isPrintable(event->text());
}

bool SecretField::event(QEvent* event) {
    // Shortcuts of the window (a Backspace or a single-letter shortcut) never take a key the
    // field types with.
    if (event->type() == QEvent::ShortcutOverride && takesKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SecretField::keyPressEvent(QKeyEvent* event) {
    // Has to come before takesKey, which also claims paste but would only swallow it.
    if (event->matches(QKeySequence::Paste)) {
        // The clipboard text goes in whole and unfiltered; a limit such as four digits is up to
        // whoever listens to textChanged.
        if (const QClipboard* clipboard = QGuiApplication::clipboard())
            insert(clipboard->text(QClipboard::Clipboard));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Kept, so a default button of a dialog around does not act on the same key.
        emit returnPressed();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (event->modifiers() & Qt::ControlModifier) {
            if (!m_readOnly)
                clear();
        } else {
            removeLastCharacter();
        }
        event->accept();
        return;
    }
    if (takesKey(event)) {
        // Typed text; copy, cut, select all, undo and redo have nothing to give.
        if (isPrintable(event->text()) && !event->matches(QKeySequence::SelectAll))
            insert(event->text());
        event->accept();
        return;
    }
    // The base class ignores the key, so Escape or an arrow passes on to the parent.
    QWidget::keyPressEvent(event);
}

void SecretField::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

// The caret is drawn only with the focus, so gaining or losing it needs a repaint.
void SecretField::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SecretField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void SecretField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}

namespace {

// Shared by the size hints and paintEvent, so that the measured and the drawn frame are the same.
QStyleOptionFrame frameOption(const QWidget* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    return option;
}

} // namespace

QSize SecretField::sizeHint() const {
    if (m_look == Look::invisible)
        return QSize(1, 1);
    // Polishing can change the font, through a style sheet for example, so it has to precede the
    // measuring.
    ensurePolished();
    const QFontMetrics metrics(font());
    // As a QLineEdit measures itself, so the field lines up with line edits beside it.
    const int height = qMax(metrics.height(), 14) + 2;
    // With an x 7 pixels wide this is 7 * 17 + 4 = 123, before the style adds its frame.
    const int width = metrics.horizontalAdvance(QLatin1Char('x')) * 17 + 4;
    const QStyleOptionFrame option = frameOption(this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize SecretField::minimumSizeHint() const {
    if (m_look == Look::invisible)
        return QSize(1, 1);
    ensurePolished();
    const QFontMetrics metrics(font());
    const QStyleOptionFrame option = frameOption(this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                     QSize(metrics.maxWidth(), qMax(metrics.height(), 14) + 2), this);
}

void SecretField::paintEvent(QPaintEvent*) {
    if (m_look == Look::invisible)
        return;
    QPainter painter(this);
    const QStyleOptionFrame option = frameOption(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area.adjust(2, 1, -2, -1);
    painter.setClipRect(area);
    const QFontMetrics metrics(font());
    const int count = length();
    int caretX = area.left();
    if (count == 0) {
        if (!m_placeholder.isEmpty()) {
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(m_placeholder, Qt::ElideRight, area.width()));
        }
    } else {
        // The mask comes from the style and may differ from the dots told to assistive technology;
        // their number is the same.
        const QChar mask(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this));
        const QString shown(count, mask);
        const int width = metrics.horizontalAdvance(shown);
        // The end stays in sight, where the next character goes.
        const QRect textArea(qMin(area.left(), area.right() - width), area.top(), width, area.height());
        painter.setPen(palette().color(isEnabled() ? QPalette::Text : QPalette::PlaceholderText));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, shown);
        // With the area from 10 to 109 and text 30 wide the caret is at 40. Text 150 wide starts
        // at -41, which puts the caret at 109, the area's right edge.
        caretX = textArea.right() + 1;
    }
    if (hasFocus() && !m_readOnly && isEnabled()) {
        painter.setPen(palette().color(QPalette::Text));
        const int top = area.center().y() - metrics.height() / 2;
        painter.drawLine(caretX, top, caretX, top + metrics.height());
    }
}
