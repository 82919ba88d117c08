/*
 * Builds the small widgets that sheets are made of, with their fonts, colours and style sheets set
 * in one place. Both label makers pass through one styling helper, and captions are built on the
 * plain label. Both button makers escape their text the same way. Each widget is created with the
 * given parent, which then owns it; colours are fixed at creation.
 */
#include "platform/SheetControls.h"

#include "platform/WrapAnywhereLabel.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

namespace SheetControls {

// Read from the application palette at each call, so a label made earlier keeps the colour it was
// given.
QColor secondaryColor() {
    return QApplication::palette().color(QPalette::PlaceholderText);
}

namespace {

// Changes the label's own font and palette copies and hands the same label back. An invalid colour
// leaves the inherited text colour alone.
QLabel* styled(QLabel* label, qreal scale, QFont::Weight weight, const QColor& color) {
    QFont font = label->font();
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

QLabel* plainLabel(const QString& text, QWidget* parent, qreal scale, QFont::Weight weight,
                   const QColor& color) {
    auto* label = new QLabel(parent);
    // Keeps text that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return styled(label, scale, weight, color);
}

QLabel* wrappingLabel(const QString& text, QWidget* parent, qreal scale, QFont::Weight weight,
                      const QColor& color) {
    return styled(new WrapAnywhereLabel(text, parent), scale, weight, color);
}

// The height of wrapped text depends on the width, so the layout is asked for its height at that
// width when it supports this, and for its plain size hint otherwise. The height is then fixed:
// call it again after the content or the width changes. A sheet without a layout is left as it is.
void fitHeightToWidth(QWidget* sheet, int width) {
    if (QLayout* layout = sheet->layout(); layout && layout->hasHeightForWidth())
        sheet->setFixedHeight(layout->totalHeightForWidth(width));
    else if (layout)
        sheet->setFixedHeight(layout->totalSizeHint().height());
}

QLabel* caption(const QString& text, QWidget* parent) {
    // A 10 point font becomes 8.5 points.
    QLabel* label = plainLabel(text, parent, 0.85, QFont::Normal, secondaryColor());
    label->setWordWrap(true);
    return label;
}

// Qt takes a single "&" in a button's text as a shortcut mark and hides it; doubled, it is shown.
// "R&D" becomes "R&&D".
QString buttonText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QPushButton* prominentButton(const QString& text, const QColor& tint, QWidget* parent) {
    auto* button = new QPushButton(buttonText(text), parent);
    // A pressed button is darkened by a factor of 1.2, so a brightness of 240 drops to 200. The
    // names hold no alpha, so a translucent tint is drawn opaque.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                         "border-radius: 5px; padding: 5px 14px; font-weight: 600; }"
                                         "QPushButton:pressed { background: %2; }"
                                         "QPushButton:disabled { background: %3; color: #f0f0f0; }")
                              .arg(tint.name(), tint.darker(120).name(), QColor(0xb8, 0xb8, 0xb8).name()));
    return button;
}

QPushButton* borderedButton(const QString& text, const QColor& tint, QWidget* parent) {
    auto* button = new QPushButton(buttonText(text), parent);
    QColor soft = tint;
    // 30 of 255 is a fill of about 12 percent; the pressed state uses 80, about 31 percent. Text
    // and border take the tint itself.
    soft.setAlpha(30);
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1,%2,%3,%4); color: %5; "
                                         "border: 1px solid %5; border-radius: 5px; padding: 4px 12px; }"
                                         "QPushButton:pressed { background: rgba(%1,%2,%3,80); }"
                                         "QPushButton:disabled { color: #a0a0a0; border-color: #c8c8c8; }")
                              .arg(soft.red())
                              .arg(soft.green())
                              .arg(soft.blue())
                              .arg(soft.alpha())
                              .arg(tint.name()));
    return button;
}

QFrame* panel(const QColor& fill, QWidget* parent) {
    auto* frame = new QFrame(parent);
    // The style sheet selects by this name, so the fill and rounded corners stay off frames and
    // labels placed inside the panel. Changing the name in one place alone would lose the style.
    frame->setObjectName(QStringLiteral("sheetPanel"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#sheetPanel { background: rgba(%1,%2,%3,%4); border-radius: 8px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha()));
    return frame;
}

QProgressBar* thinProgressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // The percentage is hidden, as text would not fit a bar 8 pixels high.
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace SheetControls
