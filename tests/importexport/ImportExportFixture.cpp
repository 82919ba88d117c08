/*
 * Builds export folders and pictures on disk, runs the importer over them and reads back what
 * reached the store. Tests write JSON and media under one scratch folder first, because an import
 * resolves its paths from what is picked there. The import then runs to its end in the store's
 * context, so its entries can be fetched as soon as the call returns.
 */
#include "ImportExportFixture.h"

#include "harness/HarnessTask.h"
#include "platform/AppPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonDocument>

QString ImportExportFixture::scratch(const QString& relative) const {
    return relative.isEmpty() ? scratchDir.path() : scratchDir.filePath(relative);
}

void ImportExportFixture::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString path = scratch(relative);
    // Opening a file for writing does not create its parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion leaves only this function, so the calling test goes on after a failed
    // open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void ImportExportFixture::writeExport(const QJsonArray& entries, const QString& relative) const {
    writeFile(relative, QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson());
}

std::shared_ptr<Journal> ImportExportFixture::importExport(const QString& picked,
                                                           DayOneImporter::ProgressCallback progress) {
    auto journal = addJournal(QStringLiteral("Imported"));
    // The outcome is dropped here; tests that check it call importInto themselves.
    importInto(journal, std::move(progress), picked);
    return journal;
}

DayOneImporter::ImportOutcome ImportExportFixture::importInto(const std::shared_ptr<Journal>& journal,
                                                              DayOneImporter::ProgressCallback progress,
                                                              const QString& picked) {
    const auto location = DayOneImporter::resolveExportLocation(scratch(picked));
    return Harness::await(DayOneImporter::importJournal(location.jsonFile, location.photosFolder,
                                                        location.videosFolder, location.pdfsFolder, journal,
                                                        context(), std::move(progress)));
}

QByteArray ImportExportFixture::jpeg(int width, int height, QImageIOHandler::Transformations transform) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill makes the picture's content predictable.
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to derive it from.
    QImageWriter writer(&buffer, "jpeg");
    // This must come before write. It records an orientation and leaves the pixels as they are, so
    // a 40×20 picture with a 90° turn is stored as 40×20 and shown as 20×40.
    writer.setTransformation(transform);
    writer.write(image);
    return bytes;
}

QString ImportExportFixture::mediaFile(const QString& name) {
    return QDir(AppPaths::mediaDirectory()).filePath(name);
}

QByteArray ImportExportFixture::readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<std::shared_ptr<JournalEntry>>
ImportExportFixture::entriesOf(const std::shared_ptr<Journal>& journal) {
    return context().fetch(FetchDescriptor<JournalEntry>(
        Predicate::equal(QStringLiteral("journal"), QVariant::fromValue(journal->persistentModelID()))));
}

QStringList ImportExportFixture::tagNames(const std::shared_ptr<JournalEntry>& entry) {
    QStringList names;
    for (const auto& tag : entry->tags())
        names << tag->name();
    return names;
}
