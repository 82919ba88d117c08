#pragma once

#include <QWidget>

// A row of four circles showing how many passcode characters have been typed: the first
// `filled` in the accent colour, the rest in the secondary colour at 30% opacity.
class PasscodeDots : public QWidget {
    Q_OBJECT
public:
    PasscodeDots(int diameter, int spacing, QWidget* parent = nullptr);

    int filled() const { return m_filled; }
    void setFilled(int count);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    int m_spacing;
    int m_filled = 0;
};
