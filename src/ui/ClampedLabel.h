#pragma once

#include <QLabel>

// A plain-text label for a name the user typed, however long: it wraps at word boundaries or,
// for a word longer than the line, anywhere, shows at most `maximumLines` lines and elides the
// rest. It never asks for more width than one short word, so a 500-character name cannot push
// the page it sits on wider than the window. text() is the whole text.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int maximumLines, QWidget* parent = nullptr);

    int maximumLines() const { return m_maximumLines; }
    // The lines as drawn at `width` (the last one elided when text is left over).
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maximumLines;
};
