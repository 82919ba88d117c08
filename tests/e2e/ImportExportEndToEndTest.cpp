// The import, backup and restore through qn-harness, checked in the store it leaves behind.
#include "importexport/JournalSnapshot.h"
#include "importexport/SampleJournal.h"
#include "platform/AppPaths.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"
#include "sync/SyncPayload.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct HarnessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

HarnessRun runHarness(const QStringList& arguments, const QString& workingDirectory = QString()) {
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(qEnvironmentVariable("QN_HARNESS"), arguments);
    HarnessRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("timed out");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The whole store as `qn-harness dump` prints it.
SyncPayload dump(const QString& dataFolder) {
    QProcess process;
    process.start(qEnvironmentVariable("QN_HARNESS"), {QStringLiteral("dump"), dataFolder});
    process.waitForFinished(120000);
    return SyncPayload::decoded(process.readAllStandardOutput());
}

QString lastLine(const QString& text) {
    return text.trimmed().split(QLatin1Char('\n')).last();
}

QByteArray jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

} // namespace

// The store is closed while the harness runs (it holds the store's lock) and opened to check.
class ImportExportEndToEndTest : public StoreFixture {
protected:
    void SetUp() override {}
    QString dataFolder() const { return folder.path(); }
    void writeFile(const QString& relative, const QByteArray& bytes) {
        const QString path = scratch.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    std::shared_ptr<Journal> journalNamed(const QString& name) {
        const auto found = context().fetch(FetchDescriptor<Journal>(Predicate::equal("name", name)));
        return found.size() == 1 ? found.front() : nullptr;
    }
    static QStringList mediaFiles() {
        return QDir(AppPaths::mediaDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    static QByteArray mediaBytes(const QString& name) {
        QFile file(QDir(AppPaths::mediaDirectory()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir scratch;
};

TEST_F(ImportExportEndToEndTest, ImportsADayOneExportWithPhotosAVideoAndAPdf) {
    const QByteArray photo = jpeg(640, 480);
    writeFile("export/photos/F00D.jpeg", photo);
    writeFile("export/photos/beef.JPG", jpeg(50, 300));
    writeFile("export/videos/CAFE.mov", "not decoded, only copied");
    writeFile("export/pdfs/d0c.pdf", "%PDF-1.4 minimal");
    writeFile("export/secret.jpeg", "must stay out");
    const QJsonArray entries{
        QJsonObject{
            {"uuid", "E1"},
            {"text", "# Holiday\\!\n\n![](dayone-moment://F00D)\n![](dayone-moment://cafe-id)"},
            {"creationDate", "2023-07-01T10:00:00.000Z"},
            {"starred", true},
            {"tags", QJsonArray{"Summer", "summer "}},
            {"photos", QJsonArray{QJsonObject{{"md5", "f00d"}, {"identifier", "F00D"}, {"type", "jpeg"}}}},
            {"videos", QJsonArray{QJsonObject{{"md5", "cafe"}, {"identifier", "cafe-id"}, {"type", "mov"}}}},
            {"audios", QJsonArray{QJsonObject{{"md5", "a1"}}}}},
        QJsonObject{{"uuid", "E2"},
                    {"text", "Notes\n![](photo:BEEF) ![](pdf:D0C) ![](photo:missing)"},
                    {"creationDate", "2023-07-02T10:00:00Z"},
                    {"photos", QJsonArray{QJsonObject{{"identifier", "BEEF"}, {"type", "jpg"}},
                                          QJsonObject{{"md5", "../secret"}, {"type", "jpeg"}},
                                          QJsonObject{{"md5", "missing"}}}},
                    {"pdfs", QJsonArray{QJsonObject{{"md5", "D0C"}, {"type", "pdf"}}}}},
        QJsonObject{{"text", "Third"}, {"weather", QJsonObject{{"temperatureCelsius", 18.6}}}},
    };
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());

    const HarnessRun run =
        runHarness({"import-dayone", dataFolder(), scratch.filePath("export"), "--journal", "Day One"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Imported 1 of 3 entries"));
    EXPECT_EQ(lastLine(run.out), "Imported 3 entries into \"Day One\"");

    const SyncPayload store = dump(dataFolder());
    ASSERT_EQ(store.journals.size(), 1);
    EXPECT_EQ(store.journals[0].name, "Day One");
    ASSERT_EQ(store.entries.size(), 3);
    QHash<QString, SyncEntryDTO> byTitle;
    for (const SyncEntryDTO& entry : store.entries) {
        EXPECT_EQ(entry.journalID, store.journals[0].id);
        byTitle.insert(entry.title, entry);
    }
    const SyncEntryDTO holiday = byTitle.value("Holiday!");
    EXPECT_EQ(holiday.bodyText, "![](F00D.jpeg)\n[Video](CAFE.mov)");
    EXPECT_EQ(holiday.creationDate, QDateTime(QDate(2023, 7, 1), QTime(10, 0), Qt::UTC));
    EXPECT_TRUE(holiday.isStarred);
    EXPECT_EQ(holiday.tagNames, QStringList{"Summer"});
    EXPECT_EQ(byTitle.value("Notes").bodyText, "![](beef.JPG) [Document](d0c.pdf) ![](photo:missing)");
    EXPECT_EQ(byTitle.value("Third").weatherSummary, QStringLiteral("19°C"));
    ASSERT_EQ(store.tags.size(), 1);
    EXPECT_EQ(store.tags[0].name, "Summer");

    QStringList attachments;
    for (const SyncAttachmentDTO& attachment : store.attachments) {
        const auto owner = std::find_if(store.entries.begin(), store.entries.end(),
                                        [&](const SyncEntryDTO& e) { return e.id == attachment.entryID; });
        ASSERT_NE(owner, store.entries.end());
        attachments << owner->title + ":" + attachment.filename + ":" + attachment.typeRaw;
    }
    attachments.sort();
    EXPECT_EQ(attachments, (QStringList{"Holiday!:CAFE.mov:video", "Holiday!:F00D.jpeg:photo",
                                        "Notes:beef.JPG:photo", "Notes:d0c.pdf:pdf"}));
    EXPECT_EQ(mediaFiles(), (QStringList{"CAFE.mov", "F00D.jpeg", "beef.JPG", "d0c.pdf", "thumb_F00D.jpeg",
                                         "thumb_beef.JPG"}));
    EXPECT_EQ(mediaBytes("F00D.jpeg"), photo);
    EXPECT_EQ(QImage::fromData(mediaBytes("thumb_F00D.jpeg")).size(), QSize(160, 120));
    const QSize tall = QImage::fromData(mediaBytes("thumb_beef.JPG")).size();
    EXPECT_EQ(tall.height(), 160);
    EXPECT_NEAR(tall.width(), 27, 1);
}

TEST_F(ImportExportEndToEndTest, NamesTheNewJournalAfterTheSidecarOrTheFile) {
    const QByteArray oneEntry =
        QJsonDocument(QJsonObject{{"entries", QJsonArray{QJsonObject{{"text", "x"}}}}}).toJson();
    writeFile("backup/Trip.json", oneEntry);
    writeFile("backup/quillnest_metadata.json",
              QJsonDocument(QJsonObject{{"journalName", "Summer 2023"}, {"colorHex", "#FF2D55"}}).toJson());
    writeFile("plain/My Export.json", oneEntry);
    ASSERT_EQ(runHarness({"import-dayone", dataFolder(), scratch.filePath("backup")}).exitCode, 0);
    ASSERT_EQ(runHarness({"import-dayone", dataFolder(), scratch.filePath("plain/My Export.json")}).exitCode,
              0);
    QStringList journals;
    for (const SyncJournalDTO& journal : dump(dataFolder()).journals)
        journals << journal.name + " " + journal.colorHex;
    journals.sort();
    EXPECT_EQ(journals, (QStringList{"My Export #FF9500", "Summer 2023 #FF2D55"}));
}

TEST_F(ImportExportEndToEndTest, AnExportThatCannotBeReadFailsAndLeavesNoJournal) {
    writeFile("broken/Journal.json", R"({"entries": [{"text": "fine"}, {"starred": "yes"}]})");
    const HarnessRun broken = runHarness({"import-dayone", dataFolder(), scratch.filePath("broken")});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.err.startsWith("Import failed: ")) << broken.err.toStdString();
    EXPECT_TRUE(broken.err.contains("entries[1].starred")) << broken.err.toStdString();
    const HarnessRun missing = runHarness({"import-dayone", dataFolder(), scratch.filePath("nowhere")});
    EXPECT_EQ(missing.exitCode, 1);
    const SyncPayload store = dump(dataFolder());
    EXPECT_TRUE(store.journals.isEmpty());
    EXPECT_TRUE(store.entries.isEmpty());
}

// Compared in the store itself: the dump carries neither the source ids nor the media bytes.
TEST_F(ImportExportEndToEndTest, ABackupRestoresFieldByField) {
    openStore();
    const auto original = snapshotJournal(context(), SampleJournal::add(context()));
    container.reset();

    const HarnessRun exported = runHarness({"export", dataFolder(), "Trips", scratch.filePath("backups")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const QString backup = scratch.filePath("backups/Trips Export");
    EXPECT_EQ(lastLine(exported.out), QStringLiteral("Exported \"Trips\" to %1").arg(backup));

    const HarnessRun restored = runHarness({"restore", dataFolder(), backup});
    ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(lastLine(restored.out), "Restored 7 entries into \"Trips (Restored)\"");
    openStore();
    const auto copy = journalNamed("Trips (Restored)");
    ASSERT_TRUE(copy);
    EXPECT_EQ(snapshotJournal(context(), copy), original);
    EXPECT_EQ(snapshotJournal(context(), journalNamed("Trips")), original);
    container.reset();

    // Into an empty installation.
    TempDataFolder elsewhere;
    ASSERT_EQ(runHarness({"restore", elsewhere.path(), backup}).exitCode, 0);
    openStore();
    EXPECT_EQ(snapshotJournal(context(), journalNamed("Trips (Restored)")), original);
    EXPECT_EQ(mediaFiles(), (QStringList{"anim.gif", "clip.mov", "doc.pdf", "pic.png"}));
    container.reset();
}

TEST_F(ImportExportEndToEndTest, ARestoreThatFailsMidWayLeavesTheStoreUnchanged) {
    openStore();
    SampleJournal::add(context());
    container.reset();
    ASSERT_EQ(runHarness({"export", dataFolder(), "Trips", scratch.filePath("backups")}).exitCode, 0);

    const SyncPayload before = dump(dataFolder());
    openStore();
    // The store refuses one of the entries in the middle of the backup.
    context().database().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry "
                       "WHEN NEW.title = 'C# tips' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const QStringList files = mediaFiles();
    QDir(AppPaths::mediaDirectory()).remove("pic.png"); // so the restore has a file of its own to write
    container.reset();

    const HarnessRun run = runHarness({"restore", dataFolder(), scratch.filePath("backups/Trips Export")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("Restore failed: ")) << run.err.toStdString();
    const SyncPayload after = dump(dataFolder());
    EXPECT_EQ(after.journals.size(), before.journals.size());
    EXPECT_EQ(after.entries.size(), before.entries.size());
    EXPECT_EQ(after.attachments.size(), before.attachments.size());
    EXPECT_EQ(after.tags.size(), before.tags.size());
    QStringList withoutPic = files;
    withoutPic.removeAll("pic.png");
    EXPECT_EQ(mediaFiles(), withoutPic);
}

TEST_F(ImportExportEndToEndTest, ExportNamesTheJournalItCannotFind) {
    const HarnessRun run = runHarness({"export", dataFolder(), "Nope", scratch.filePath("out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("Export failed")) << run.err.toStdString();
    EXPECT_EQ(runHarness({"export", dataFolder()}).exitCode, 2);
}

TEST_F(ImportExportEndToEndTest, ARelativeDataFolderIsTakenFromTheWorkingDirectory) {
    writeFile("export/photos/F00D.jpeg", jpeg(64, 64));
    const QJsonArray entries{QJsonObject{
        {"uuid", "E1"},
        {"text", "![](dayone-moment://F00D)"},
        {"creationDate", "2023-07-01T10:00:00Z"},
        {"photos", QJsonArray{QJsonObject{{"md5", "f00d"}, {"identifier", "F00D"}, {"type", "jpeg"}}}}}};
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    const QFileInfo data(dataFolder());

    const HarnessRun run =
        runHarness({"import-dayone", data.fileName(), scratch.filePath("export")}, data.absolutePath());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(dump(dataFolder()).entries.size(), 1);
    EXPECT_TRUE(mediaFiles().contains(QStringLiteral("F00D.jpeg")));
}
