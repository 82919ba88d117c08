// The import, backup and restore through qn-harness, checked in the store it leaves behind.
#include "importexport/JournalSnapshot.h"
#include "importexport/SampleJournal.h"
#include "platform/AppPaths.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"
#include "sync/SyncPayload.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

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

    // Writes an export of 600 records (every tenth with a photo) and imports it into "Day One" with
    // the harness, killed after its first checkpoint; false when it ended first.
    bool importKilledAfterTheFirstCheckpoint();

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
    // Two photos the export names are not in it (one only outside its folder), and an audio
    // recording is not kept: the import says so, and ends as incomplete.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains("Import incomplete: 3 media files could not be brought over: a1: an audio recording "
                         "(Quillnest keeps no audio); ../secret.jpeg: not in the export; missing: not in the "
                         "export"))
        << run.err.toStdString();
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

namespace {

// Runs the harness and kills it (SIGKILL, as a crash or power cut would end it) as soon as its
// output holds `line`. False when it ended before that.
bool runHarnessKilledAt(const QStringList& arguments, const QString& line) {
    QProcess process;
    // The harness holds once it has printed the line, so the command is killed exactly there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QN_HARNESS_HOLD_AT"), line);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("QN_HARNESS"), arguments);
    QString out;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000) {
        process.waitForReadyRead(50);
        out += QString::fromUtf8(process.readAllStandardOutput());
        if (out.contains(line)) {
            process.kill();
            process.waitForFinished();
            return true;
        }
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    process.kill();
    process.waitForFinished();
    return false;
}

// An export of `count` records, every tenth with a photo of its own.
QJsonArray exportWithPhotos(int count, const std::function<void(const QString&, const QByteArray&)>& write) {
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        QJsonObject record{{"uuid", QStringLiteral("REC-%1").arg(i)},
                           {"text", QStringLiteral("Entry %1\n\nSome text.").arg(i)},
                           {"creationDate", "2023-07-01T10:00:00Z"},
                           {"tags", QJsonArray{QStringLiteral("Tag%1").arg(i % 7)}}};
        if (i % 10 == 0) {
            const QString md5 = QStringLiteral("photo%1").arg(i);
            write(QStringLiteral("export/photos/%1.jpeg").arg(md5), jpeg(32 + i % 5, 32));
            record.insert("photos", QJsonArray{QJsonObject{{"md5", md5}, {"type", "jpeg"}}});
        }
        entries.append(record);
    }
    return entries;
}

} // namespace

bool ImportExportEndToEndTest::importKilledAfterTheFirstCheckpoint() {
    const QJsonArray entries =
        exportWithPhotos(600, [&](const QString& path, const QByteArray& bytes) { writeFile(path, bytes); });
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    return runHarnessKilledAt(
        {"import-dayone", dataFolder(), scratch.filePath("export"), "--journal", "Day One"},
        "Imported 261 of 600 entries");
}

// An import killed after its first checkpoint: the next start names it, and removing it leaves
// no journal, no entry, no tag and no media file of it.
TEST_F(ImportExportEndToEndTest, AnImportKilledPartWayIsRemovedAtTheNextStart) {
    ASSERT_TRUE(importKilledAfterTheFirstCheckpoint());
    EXPECT_GE(dump(dataFolder()).entries.size(), 251);
    EXPECT_FALSE(mediaFiles().isEmpty());

    const HarnessRun start = runHarness({"start-store", dataFolder(), "--unfinished", "remove"});
    ASSERT_EQ(start.exitCode, 0) << start.err.toStdString();
    EXPECT_TRUE(start.out.contains(
        QRegularExpression("Unfinished import: \"Day One\", 2[56][0-9] entries saved, journal "
                           "made for it")))
        << start.out.toStdString();
    EXPECT_TRUE(start.out.contains("Removed it"));
    const SyncPayload after = dump(dataFolder());
    EXPECT_TRUE(after.journals.isEmpty());
    EXPECT_TRUE(after.entries.isEmpty());
    EXPECT_TRUE(after.tags.isEmpty());
    EXPECT_TRUE(mediaFiles().isEmpty()) << mediaFiles().join(", ").toStdString();
    EXPECT_FALSE(runHarness({"start-store", dataFolder()}).out.contains("Unfinished import"));
}

// The power cut the import's checkpoints must survive: the harness is killed after the checkpoint
// that stored the first 251 entries into a journal that was there before, and every job log is
// cut back to what had reached the disk (written and synced), as the machine going off would
// leave it. Removing the import still takes out every entry it stored and every file it copied.
TEST_F(ImportExportEndToEndTest, AnImportCutByAPowerCutAfterACheckpointIsRemovedWhole) {
    writeFile(
        "first/Journal.json",
        QJsonDocument(QJsonObject{{"entries", QJsonArray{QJsonObject{{"uuid", "MINE"}, {"text", "Mine"}}}}})
            .toJson());
    ASSERT_EQ(runHarness({"import-dayone", dataFolder(), scratch.filePath("first"), "--journal", "Day One"})
                  .exitCode,
              0);
    const QJsonArray entries =
        exportWithPhotos(600, [&](const QString& path, const QByteArray& bytes) { writeFile(path, bytes); });
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    const QString synced = scratch.filePath("synced-job-logs");
    qputenv("QN_HARNESS_SYNCED_JOB_LOGS", QFile::encodeName(synced));
    const bool killed =
        runHarnessKilledAt({"import-dayone", dataFolder(), scratch.filePath("export"), "--into", "Day One"},
                           "Imported 261 of 600 entries");
    qunsetenv("QN_HARNESS_SYNCED_JOB_LOGS");
    ASSERT_TRUE(killed);
    EXPECT_GE(dump(dataFolder()).entries.size(), 252);

    // The power cut: each log as long as it was at its last sync.
    QFile record(synced);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    QHash<QString, qint64> durable;
    for (const QByteArray& line : record.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            durable.insert(QString::fromUtf8(line.mid(space + 1)), line.left(space).toLongLong());
    }
    const QDir jobs(QDir(dataFolder()).filePath("Jobs"));
    const QStringList logs = jobs.entryList({"*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = QFileInfo(jobs.filePath(logs.first())).canonicalFilePath();
    ASSERT_TRUE(durable.contains(log)) << "the log's first line is synced as it starts";
    ASSERT_TRUE(QFile::resize(log, durable.value(log)));

    const HarnessRun start = runHarness({"start-store", dataFolder(), "--unfinished", "remove"});
    ASSERT_EQ(start.exitCode, 0) << start.err.toStdString();
    EXPECT_TRUE(
        start.out.contains(QRegularExpression("Unfinished import: \"Day One\", 25[0-9] entries saved\n")))
        << start.out.toStdString();
    const SyncPayload after = dump(dataFolder());
    ASSERT_EQ(after.entries.size(), 1) << "only the entry that was there before stays";
    EXPECT_EQ(after.entries.front().title, QStringLiteral("Mine"));
    EXPECT_TRUE(after.attachments.isEmpty());
    EXPECT_TRUE(mediaFiles().isEmpty()) << mediaFiles().join(", ").toStdString();
}

// Kept instead, and the same export imported into it again: every record once, every photo there.
TEST_F(ImportExportEndToEndTest, AnImportKilledPartWayAndKeptIsCompletedByImportingAgain) {
    ASSERT_TRUE(importKilledAfterTheFirstCheckpoint());
    const HarnessRun start = runHarness({"start-store", dataFolder(), "--unfinished", "keep"});
    EXPECT_TRUE(start.out.contains("Kept it")) << start.out.toStdString();
    const int kept = int(dump(dataFolder()).entries.size());
    // Only the photos of the kept entries stay.
    EXPECT_EQ(mediaFiles().size(), 2 * ((kept + 9) / 10)) << mediaFiles().join(", ").toStdString();

    const HarnessRun again =
        runHarness({"import-dayone", dataFolder(), scratch.filePath("export"), "--into", "Day One"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Skipped %1 entries already in the journal").arg(kept)))
        << again.out.toStdString();
    const SyncPayload after = dump(dataFolder());
    EXPECT_EQ(after.entries.size(), 600);
    EXPECT_EQ(after.attachments.size(), 60);
    EXPECT_EQ(mediaFiles().size(), 120);
}

// A second backup onto a disk that has room for one: it is written whole beside the first before
// it replaces it, so it cannot be; the harness says exactly that, lists no file as missing, and
// leaves the first backup as it was. When the first backup is on another disk, with a link to it
// in its place, a full disk is no want of room beside it, and is not said so. The disk is a small
// file system of its own, mounted where only this test's shell sees it (root in a mount namespace
// of its own; skipped elsewhere).
TEST_F(ImportExportEndToEndTest, ASecondBackupWithoutRoomBesideTheFirstSaysSoAndKeepsTheFirst) {
    QJsonArray entries;
    QRandomGenerator random(43);
    for (int i = 0; i < 40; ++i) {
        QByteArray photo(50000, Qt::Uninitialized);
        for (char& byte : photo)
            byte = char(random.bounded(256));
        writeFile(QStringLiteral("export/photos/p%1.jpeg").arg(i), photo);
        entries.append(QJsonObject{
            {"uuid", QStringLiteral("P%1").arg(i)},
            {"text", QStringLiteral("Photo %1").arg(i)},
            {"photos", QJsonArray{QJsonObject{{"md5", QStringLiteral("p%1").arg(i)}, {"type", "jpeg"}}}}});
    }
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    ASSERT_EQ(runHarness({"import-dayone", dataFolder(), scratch.filePath("export"), "--journal", "Photos"})
                  .exitCode,
              0);
    const QString disk = scratch.filePath("disk");
    QDir().mkpath(disk);
    const QString script =
        QStringLiteral("mount -t tmpfs -o size=3m tmpfs \"$1\" 2>/dev/null || exit 77\n"
                       "\"$2\" export \"$3\" Photos \"$1\" >/dev/null || exit 78\n"
                       "\"$2\" export \"$3\" Photos \"$1\"; echo \"second=$?\"\n"
                       "ls -A \"$1\"; echo \"photos=$(ls \"$1/Photos Export/photos\" | wc -l)\"\n"
                       // The earlier backup on another disk, and a link to it in its place: it takes no room
                       // here, so a disk without room for the new one is said as for any backup.
                       "other=\"$1-other\"; mkdir -p \"$other\"\n"
                       "mount -t tmpfs -o size=8m tmpfs \"$other\" || exit 79\n"
                       "mv \"$1/Photos Export\" \"$other/\" || exit 79\n"
                       "ln -s \"$other/Photos Export\" \"$1/Photos Export\" || exit 79\n"
                       "head -c 2200000 /dev/zero > \"$1/filler\"; echo \"--- linked\" >&2\n"
                       "\"$2\" export \"$3\" Photos \"$1\" >/dev/null; echo \"third=$?\"\n"
                       "echo \"linked=$(ls \"$other/Photos Export/photos\" | wc -l)\"\n"
                       "echo \"hidden=$(ls -A \"$1\" | grep -c '^\\.')\"\n");
    QProcess process;
    process.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "sh", "-c", script, "sh",
                                              disk, qEnvironmentVariable("QN_HARNESS"), dataFolder()});
    const bool ran = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList errParts =
        QString::fromUtf8(process.readAllStandardError()).split(QStringLiteral("--- linked"));
    const QString err = errParts.value(0);
    const QString linkedErr = errParts.value(1);
    if (!ran || process.exitCode() == 77 || (process.exitCode() != 0 && out.isEmpty()))
        GTEST_SKIP() << "no file system of its own can be mounted here: " << err.toStdString();
    ASSERT_NE(process.exitCode(), 78) << "the first backup did not fit: " << err.toStdString();
    EXPECT_TRUE(out.contains("second=1")) << out.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("There is no room on the disk for the new backup of “Photos” beside the "
                                    "earlier one")))
        << err.toStdString();
    EXPECT_FALSE(err.contains("Export incomplete")) << err.toStdString();
    // Only the first backup, whole: nothing hidden is left beside it.
    EXPECT_TRUE(out.contains("\nPhotos Export\nphotos=40")) << out.toStdString();

    ASSERT_NE(process.exitCode(), 79) << err.toStdString();
    EXPECT_TRUE(out.contains("third=1")) << out.toStdString();
    EXPECT_FALSE(linkedErr.contains(QStringLiteral("beside the earlier one"))) << linkedErr.toStdString();
    EXPECT_TRUE(linkedErr.contains(QStringLiteral("No space left on device"))) << linkedErr.toStdString();
    EXPECT_TRUE(out.contains("linked=40\nhidden=0")) << out.toStdString();
}

// A restore killed part-way leaves no journal, and its copied media files go at the next start.
TEST_F(ImportExportEndToEndTest, ARestoreKilledPartWayLeavesNothingAfterTheNextStart) {
    const QJsonArray entries =
        exportWithPhotos(300, [&](const QString& path, const QByteArray& bytes) { writeFile(path, bytes); });
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    const QString source = scratch.filePath("source");
    ASSERT_EQ(
        runHarness({"import-dayone", source, scratch.filePath("export"), "--journal", "Trips"}).exitCode, 0);
    ASSERT_EQ(runHarness({"export", source, "Trips", scratch.filePath("backups")}).exitCode, 0);

    ASSERT_TRUE(runHarnessKilledAt({"restore", dataFolder(), scratch.filePath("backups/Trips Export")},
                                   "Restored 200 of 300 entries"));
    EXPECT_FALSE(mediaFiles().isEmpty());
    const HarnessRun start = runHarness({"start-store", dataFolder()});
    ASSERT_EQ(start.exitCode, 0) << start.err.toStdString();
    EXPECT_TRUE(dump(dataFolder()).journals.isEmpty());
    EXPECT_TRUE(mediaFiles().isEmpty()) << mediaFiles().join(", ").toStdString();
}

// A backup killed part-way never shows as a backup; restore refuses what it left, and the next
// start takes it away.
TEST_F(ImportExportEndToEndTest, ABackupKilledPartWayIsRefusedAndTakenAway) {
    const QJsonArray entries =
        exportWithPhotos(300, [&](const QString& path, const QByteArray& bytes) { writeFile(path, bytes); });
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    ASSERT_EQ(runHarness({"import-dayone", dataFolder(), scratch.filePath("export"), "--journal", "Trips"})
                  .exitCode,
              0);

    ASSERT_TRUE(runHarnessKilledAt({"export", dataFolder(), "Trips", scratch.filePath("backups")},
                                   "Exported 100 of 300 entries"));
    const QStringList left =
        QDir(scratch.filePath("backups")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].startsWith(".Trips Export.") && left[0].endsWith(".part")) << left[0].toStdString();
    const QString other = scratch.filePath("other");
    const HarnessRun refused = runHarness({"restore", other, scratch.filePath("backups/" + left[0])});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("This backup is not whole")) << refused.err.toStdString();

    ASSERT_EQ(runHarness({"start-store", dataFolder()}).exitCode, 0);
    EXPECT_TRUE(QDir(scratch.filePath("backups"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    ASSERT_EQ(runHarness({"export", dataFolder(), "Trips", scratch.filePath("backups")}).exitCode, 0);
    const HarnessRun restored = runHarness({"restore", other, scratch.filePath("backups/Trips Export")});
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(dump(other).entries.size(), 300);
}

// When the import fails and says that the entries it stored stay in their journal, the harness
// leaves them there with their journal and files, as the import sheet does.
TEST_F(ImportExportEndToEndTest, AFailedImportsKeptEntriesStayWithTheirJournal) {
    QJsonArray entries;
    for (int i = 0; i < 300; ++i)
        entries.append(QJsonObject{{"text", QStringLiteral("Entry %1").arg(i)}});
    writeFile("export/photos/early.jpeg", jpeg(10, 10));
    entries[0] = QJsonObject{{"text", "First\n![](dayone-moment://early)"},
                             {"tags", QJsonArray{"Fresh"}},
                             {"photos", QJsonArray{QJsonObject{{"md5", "early"}, {"type", "jpeg"}}}}};
    entries[299] = QJsonObject{{"text", "boom"}};
    writeFile("export/Journal.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    // The final save fails on the last record, and taking out the import's new tag is refused:
    // the import keeps what its checkpoint stored.
    openStore();
    context().database().exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry WHEN NEW.title = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END; "
        "CREATE TRIGGER keepTags BEFORE DELETE ON Tag BEGIN SELECT RAISE(ABORT, 'tags stay'); END"));
    container.reset();

    const HarnessRun run =
        runHarness({"import-dayone", dataFolder(), scratch.filePath("export"), "--journal", "Day One"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("They stay in the journal with their media files; Quillnest will ask at its "
                                 "next start whether to remove them."))
        << run.err.toStdString();
    const SyncPayload after = dump(dataFolder());
    ASSERT_EQ(after.journals.size(), 1);
    EXPECT_EQ(after.journals[0].name, "Day One");
    EXPECT_EQ(after.entries.size(), 251);
    ASSERT_EQ(after.attachments.size(), 1);
    EXPECT_TRUE(mediaFiles().contains(after.attachments[0].filename));
    // The next start asks about them; kept, they stay and it asks no more.
    const HarnessRun kept = runHarness({"start-store", dataFolder(), "--unfinished", "keep"});
    EXPECT_TRUE(kept.out.contains("Unfinished import: \"Day One\", 251 entries saved, journal made for it"))
        << kept.out.toStdString();
    EXPECT_FALSE(runHarness({"start-store", dataFolder()}).out.contains("Unfinished import"));
    EXPECT_EQ(dump(dataFolder()).entries.size(), 251);
}
