#pragma once

#include <QLabel>

// A plain-text label that wraps at word boundaries and, where one word is wider than the label
// (a long tag or journal name), inside the word: QLabel's word wrap never breaks a word, so a
// long name would widen the label past its sheet and be cut off. Its height follows its width.
class WrapAnywhereLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapAnywhereLabel(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in `width` pixels; returns its height.
    qreal layOut(class QTextLayout& layout, qreal width) const;
};
