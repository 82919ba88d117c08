#pragma once

#include <QDialog>
#include <QList>
#include <QString>

// The built-in guide: five sections of short tips between a fixed header and footer. Texts are
// shown exactly as written (the Markdown markers in them are meant to be read, not rendered).
class AppHelpSheet : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString icon;
        QString name;
        QString desc;
    };
    struct Section {
        QString title;
        QString symbol;
        QList<Row> rows;
    };
    static const QList<Section>& sections();

    explicit AppHelpSheet(QWidget* parent = nullptr);

    void closeAction() { accept(); }

private:
    QWidget* helpSection(const Section& section, QWidget* parent);
    QWidget* helpRow(const Row& row, QWidget* parent);
};
