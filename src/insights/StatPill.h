#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A capsule with one statistic of the mood review's header: a symbol, a caption and a value.
class StatPill : public QWidget {
    Q_OBJECT
public:
    StatPill(const QString& title, const QString& value, const QString& icon, const QColor& iconColor,
             QWidget* parent = nullptr);

    QString title() const;
    QString value() const;
    QString icon() const { return m_icon; }
    void setValue(const QString& value);
    // Another symbol and colour (the top mood changes with the map).
    void setIcon(const QString& icon, const QColor& iconColor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_value;
};
