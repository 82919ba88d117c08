#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <QColorDialog>
class QPushButton;

// A labelled colour well: the label on the left, a swatch on the right that opens the colour
// chooser (no opacity control). Used by the journal sheets.
class ColorPickerButton : public QWidget {
    Q_OBJECT
public:
    ColorPickerButton(const QString& label, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QPushButton* swatch() const { return m_swatch; }
    // The chooser while it is open.
    QColorDialog* dialog() const { return m_dialog; }

signals:
    void colorChanged(const QColor& color);

private:
    void openChooser();
    void updateSwatch();

    QColor m_color;
    QPushButton* m_swatch;
    QPointer<QColorDialog> m_dialog;
};
