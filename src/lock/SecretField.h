#pragma once

#include <QString>
#include <QWidget>

// A one-line field for a secret (the passcode, the account password) that keeps what is typed to
// itself. A QLineEdit, even in its password mode, sends every typed character to assistive
// technology (its text-inserted events carry the text, whatever it draws) and keeps it in its undo
// history. This field tells assistive technology only that a character came or went (as a dot,
// as the platform's password fields do), and offers no selection, copy, cut, undo, drag, context
// menu or input method (whose candidate window would show the text). Typing and pasting add at the
// end; Backspace takes the last character away, Ctrl+Backspace all of them.
class SecretField : public QWidget {
    Q_OBJECT
public:
    enum class Look {
        field,    // a line edit's frame with a dot per character, or the placeholder
        invisible // draws nothing: takes the keys while something else shows them (the dots)
    };

    explicit SecretField(Look look, QWidget* parent = nullptr);
    ~SecretField() override;

    // What was typed, for the field's owner only.
    QString text() const { return m_text; }
    // Replaces the whole secret (empty to clear it).
    void setText(const QString& text);
    void clear() { setText(QString()); }
    // Adds `typed` at the end, as typing or pasting it does (nothing while read-only).
    void insert(const QString& typed);
    // The number of characters held: all the field shows (as dots) and tells.
    int length() const;

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    QString placeholderText() const { return m_placeholder; }
    void setPlaceholderText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void returnPressed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The new secret, and what assistive technology is told of the change (dots only).
    void replace(const QString& text);
    void removeLastCharacter();
    // Keys this field takes itself, so no shortcut of the window acts on them.
    bool takesKey(const QKeyEvent* event) const;

    const Look m_look;
    QString m_text;
    QString m_placeholder;
    bool m_readOnly = false;
};
