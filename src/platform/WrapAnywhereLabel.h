#pragma once

#include <QLabel>
#include <QStringList>

// A plain-text label for a name the user typed, however long: it wraps at word boundaries and,
// where one word is wider than the line (a long tag or journal name), inside the word, since
// QLabel's word wrap never breaks a word and a long name would widen the label past its sheet or
// page. With a line limit it shows at most that many lines and elides the rest. Its height
// follows its width; text() is always the whole text.
class WrapAnywhereLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapAnywhereLabel(const QString& text, QWidget* parent = nullptr);

    // At most `lines` lines, the last one elided when text is left over; 0 shows every line.
    void setMaximumLines(int lines);
    int maximumLines() const { return m_maximumLines; }
    // The width the label asks for before its container decides (a long text wraps within it).
    void setPreferredWidth(int width);

    // The lines as drawn at `width`.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maximumLines = 0;
    int m_preferredWidth = 320;
};
