#pragma once

#include <QWidget>

class QLabel;

// What a list shows when it has nothing to show: a symbol, a title and a description, centred.
class ListEmptyState : public QWidget {
    Q_OBJECT
public:
    ListEmptyState(const QString& symbolName, const QString& title, const QString& description,
                   QWidget* parent = nullptr);

    void setSymbol(const QString& symbolName);
    QString title() const;
    QString description() const;
    QString symbolName() const { return m_symbolName; }

private:
    QString m_symbolName;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_description;
};
