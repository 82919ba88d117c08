#pragma once

#include "importexport/DayOneImporter.h"
#include "support/StoreFixture.h"

#include <QImage>
#include <QImageIOHandler>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A store plus a scratch folder for exports and backups, and ways to run the async jobs.
class ImportExportFixture : public StoreFixture {
protected:
    // A path inside the scratch folder.
    QString scratch(const QString& relative = QString()) const;
    // Writes a file (and its folders) inside the scratch folder.
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    // Writes {"entries": entries} as the scratch folder's export JSON.
    void writeExport(const QJsonArray& entries,
                     const QString& relative = QStringLiteral("export/Journal.json")) const;

    // Imports the scratch folder's export (export/…) into a new journal and returns it.
    std::shared_ptr<Journal> importExport(const QString& picked = QStringLiteral("export"),
                                          DayOneImporter::ProgressCallback progress = {});
    // Imports the scratch folder's export into `journal` and returns what the import reports
    // (an import that fails throws as the importer does).
    DayOneImporter::ImportOutcome importInto(const std::shared_ptr<Journal>& journal,
                                             DayOneImporter::ProgressCallback progress = {},
                                             const QString& picked = QStringLiteral("export"));

    // JPEG bytes of a w×h picture whose stored orientation is turned by `transform`.
    static QByteArray jpeg(int width, int height,
                           QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone);
    static QString mediaFile(const QString& name);
    static QByteArray readFile(const QString& path);

    // The journal's entries in store order.
    std::vector<std::shared_ptr<JournalEntry>> entriesOf(const std::shared_ptr<Journal>& journal);
    // The tag names of an entry.
    static QStringList tagNames(const std::shared_ptr<JournalEntry>& entry);

    QTemporaryDir scratchDir;
};
