#pragma once

#include <QColor>
#include <QWidget>

// One 130 × 80 tile of the journal statistics page: a small symbol in the accent colour, a large
// value (shrunk to three quarters of its size, then cut, to stay on one line) and a small title,
// on a faint panel outlined in the accent colour. Texts are drawn as plain text.
class StatCardView : public QWidget {
    Q_OBJECT
public:
    StatCardView(const QString& title, const QString& value, const QString& icon, const QColor& accentColor,
                 QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString value() const { return m_value; }
    void setValue(const QString& value);
    void setAccentColor(const QColor& color);

    QSize sizeHint() const override { return {130, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_value;
    QString m_icon;
    QColor m_accentColor;
};
