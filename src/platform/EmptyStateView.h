#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The placeholder a column shows when it has nothing to show: a large, muted symbol, a title and
// an optional description, centred. Texts are shown as plain text.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& title, const QString& symbolName, const QString& description = QString(),
                   QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString symbolName() const { return m_symbolName; }
    QString description() const { return m_description; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateSymbol();

    QString m_title;
    QString m_symbolName;
    QString m_description;
    QLabel* m_symbol = nullptr;
};
