#include "Announcements.h"
#include "ImportExportFixture.h"

#include "harness/HarnessTask.h"
#include "importexport/DayOneExportReader.h"
#include "importexport/ImportExportError.h"
#include "importexport/JobLog.h"
#include "importexport/RunningJobs.h"
#include "importexport/UnfinishedJobs.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "store/BulkJobQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaFixtures.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "support/DecodeAccounts.h"
#include "support/EventLoopWait.h"
#include "support/FileSizeLimit.h"
#include "support/HostileMedia.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotask.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonObject media(const char* md5, const char* identifier = nullptr, const char* type = nullptr) {
    QJsonObject o;
    if (md5)
        o.insert(QStringLiteral("md5"), QString::fromUtf8(md5));
    if (identifier)
        o.insert(QStringLiteral("identifier"), QString::fromUtf8(identifier));
    if (type)
        o.insert(QStringLiteral("type"), QString::fromUtf8(type));
    return o;
}

QJsonObject record(const QString& text, QJsonObject extra = {}) {
    extra.insert(QStringLiteral("text"), text);
    return extra;
}

QJsonArray numberedRecords(int count) {
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(record(QStringLiteral("Entry %1").arg(i)));
    return records;
}

QStringList attachmentNames(const std::shared_ptr<JournalEntry>& entry) {
    QStringList names;
    for (const auto& attachment : entry->attachments())
        names << attachment->filename() + QLatin1Char(':') + attachment->typeRaw();
    return names;
}

QStringList mediaFolderFiles() {
    return QDir(AppPaths::mediaDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class DayOneImporterTest : public ImportExportFixture {
protected:
    qint64 storedEntries() {
        return context()
            .query(QStringLiteral("SELECT count(*) FROM JournalEntry"))
            .front()
            .at(0)
            .toLongLong();
    }
};

TEST_F(DayOneImporterTest, ReportsProgressEveryTenRecordsAndSavesEvery250) {
    struct Case {
        int records;
        QList<qint64> reported;
        QList<qint64> storedAtReport; // entries durable when each report is made
    };
    const Case cases[] = {
        {0, {}, {}},
        {1, {1}, {0}},
        {25, {1, 11, 21, 25}, {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        writeExport(numberedRecords(c.records));
        QList<qint64> reported;
        QList<qint64> stored;
        const qint64 before = storedEntries();
        importExport(QStringLiteral("export"), [&](qint64 done, qint64 total) {
            EXPECT_EQ(total, c.records);
            reported << done;
            stored << storedEntries() - before;
        });
        EXPECT_EQ(reported, c.reported) << c.records;
        EXPECT_EQ(stored, c.storedAtReport) << c.records;
        EXPECT_EQ(storedEntries() - before, c.records);
    }
}

TEST_F(DayOneImporterTest, CheckpointsFallAfterThe1st251stAnd501stRecord) {
    writeExport(numberedRecords(600));
    QHash<qint64, qint64> storedAt;
    QHash<qint64, qsizetype> heldAt; // records in memory
    importExport(QStringLiteral("export"), [&](qint64 done, qint64) {
        storedAt.insert(done, storedEntries());
        heldAt.insert(done, context().identityMapSize());
    });
    EXPECT_EQ(storedAt.value(1), 0);
    EXPECT_EQ(storedAt.value(251), 1);
    EXPECT_EQ(storedAt.value(261), 251);
    EXPECT_EQ(storedAt.value(511), 501);
    EXPECT_EQ(storedAt.value(600), 501);
    EXPECT_EQ(storedEntries(), 600);
    // What a checkpoint stored is the store's to hold: in memory are the records added since
    // (ten at 511, 99 at 600), the journal and its tags, not all that were imported.
    EXPECT_LT(heldAt.value(511), 30);
    EXPECT_LT(heldAt.value(600), 120);
}

TEST_F(DayOneImporterTest, RecordFieldsBecomeEntryFields) {
    ManualClock clock(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    writeExport(QJsonArray{
        QJsonObject{{"uuid", "U0"},
                    {"text", "# Summer trip\n\nWe went to the sea\\."},
                    {"creationDate", "2024-03-01T08:15:30.250Z"},
                    {"modifiedDate", "2024-03-05T08:15:30.250Z"},
                    {"starred", true},
                    {"isPinned", true},
                    {"creationDeviceType", "iPhone"},
                    {"location", QJsonObject{{"latitude", 51},
                                             {"longitude", -0.25},
                                             {"placeName", "Home"},
                                             {"localityName", "Town"}}},
                    {"weather", QJsonObject{{"temperatureCelsius", 21.5}}}},
        QJsonObject{{"creationDate", "2024-03-01T08:15:30Z"},
                    {"location", QJsonObject{{"localityName", "Town"}}},
                    {"weather", QJsonObject{{"temperatureCelsius", 3}, {"conditionsDescription", ""}}}},
        QJsonObject{{"creationDate", "2024-03-01"}, {"weather", QJsonObject{}}},
    });
    auto journal = importExport();
    const auto entries = entriesOf(journal);
    ASSERT_EQ(entries.size(), 3u);

    const auto& first = entries[0];
    EXPECT_EQ(first->title(), "Summer trip");
    EXPECT_EQ(first->bodyText(), "We went to the sea.");
    EXPECT_EQ(first->originalUUID(), QStringLiteral("U0"));
    EXPECT_EQ(first->creationDate(), QDateTime(QDate(2024, 3, 1), QTime(8, 15, 30, 250), Qt::UTC));
    EXPECT_FALSE(first->modifiedDate());
    EXPECT_TRUE(first->isStarred());
    EXPECT_TRUE(first->isPinned());
    EXPECT_EQ(first->deviceInfo(), QStringLiteral("iPhone"));
    EXPECT_EQ(first->latitude(), 51.0);
    EXPECT_EQ(first->longitude(), -0.25);
    EXPECT_EQ(first->locationName(), QStringLiteral("Home"));
    EXPECT_EQ(first->weatherSummary(), QStringLiteral("22°C"));
    EXPECT_FALSE(first->moodRaw());
    EXPECT_EQ(first->journal(), journal);

    const auto& second = entries[1];
    EXPECT_EQ(second->title(), "Untitled Entry");
    EXPECT_FALSE(second->originalUUID());
    EXPECT_EQ(second->creationDate(), QDateTime(QDate(2024, 3, 1), QTime(8, 15, 30), Qt::UTC));
    EXPECT_FALSE(second->isStarred() || second->isPinned());
    EXPECT_FALSE(second->latitude() || second->longitude());
    EXPECT_EQ(second->locationName(), QStringLiteral("Town"));
    EXPECT_EQ(second->weatherSummary(), QStringLiteral(""));

    const auto& third = entries[2];
    EXPECT_EQ(third->creationDate(), clock.now());
    EXPECT_FALSE(third->locationName() || third->weatherSummary());
}

TEST_F(DayOneImporterTest, TagNamesJoinStoredTagsWhateverTheirCase) {
    context().insert(Tag::make(QStringLiteral("WORK")));
    context().insert(Tag::make(QStringLiteral("home")));
    context().insert(Tag::make(QStringLiteral("Home")));
    context().save();
    writeExport(QJsonArray{
        record("a", {{"tags", QJsonArray{" Work ", "work", "", "  "}}}),
        record("b", {{"tags", QJsonArray{"Travel", "Home"}}}),
        record("c", {{"tags", QJsonArray{"travel", "home"}}}),
        record("d", {{"tags", QJsonArray{}}}),
    });
    auto journal = importExport();
    const auto entries = entriesOf(journal);
    ASSERT_EQ(entries.size(), 4u);
    reopenStore(); // what the store holds, not what is in memory
    const auto stored = context().fetch(FetchDescriptor<JournalEntry>({}, {{QStringLiteral("title"), true}}));
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(tagNames(stored[0]), QStringList{"WORK"});
    EXPECT_EQ(tagNames(stored[1]), (QStringList{"Travel", "Home"}));
    EXPECT_EQ(tagNames(stored[2]), (QStringList{"Travel", "home"}));
    EXPECT_TRUE(tagNames(stored[3]).isEmpty());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Tag>()), 4); // WORK, home, Home and the new Travel
}

TEST_F(DayOneImporterTest, MediaAreFoundCopiedThumbnailedAndLinked) {
    const QByteArray portrait = jpeg(400, 200, QImageIOHandler::TransformationRotate90);
    const QByteArray plain = jpeg(100, 60);
    writeFile("export/photos/ABCDEF.JPEG", portrait);
    writeFile("export/photos/ident1.jpeg", plain);
    writeFile("export/photos/pngbase.heic", "not really a picture");
    writeFile("export/videos/vid1.mov", "movie bytes");
    writeFile("export/videos/vidbare.jpeg", plain);
    writeFile("export/pdfs/doc1.pdf", "%PDF-1.4 document");
    writeExport(QJsonArray{
        record("A\n![](dayone-moment://abcdef) and ![](photo:abcdef) and ![x](abcdef)",
               {{"photos", QJsonArray{media("abcdef", nullptr, "jpeg")}}}),
        record("B\n![](dayone-moment://missing) ![](photo:IDENT1)",
               {{"photos", QJsonArray{media("missing", "IDENT1", "jpeg")}}}),
        record("C", {{"photos", QJsonArray{media("pngbase", nullptr, "png")}}}),
        record("D\n![](video:vid1)\n![](dayone-moment://vidbare)",
               {{"videos", QJsonArray{media("vid1", nullptr, "mov"), media("vidbare")}}}),
        record("E\n![](pdf:doc1)", {{"pdfs", QJsonArray{media("doc1", nullptr, "pdf")}}}),
        record("F\n![](dayone-moment://nothere)",
               {{"photos", QJsonArray{media(nullptr, nullptr, "jpeg"), media("nothere")}}}),
        record("G", {{"photos", QJsonArray{media("abcdef"), media("abcdef")}}, {"videos", QJsonArray{}}}),
    });
    auto journal = importExport();
    const auto entries = entriesOf(journal);
    ASSERT_EQ(entries.size(), 7u);

    EXPECT_EQ(attachmentNames(entries[0]), QStringList{"ABCDEF.JPEG:photo"});
    EXPECT_EQ(entries[0]->bodyText(), "![](ABCDEF.JPEG) and ![](ABCDEF.JPEG) and ![x](ABCDEF.JPEG)");
    EXPECT_EQ(attachmentNames(entries[1]), QStringList{"ident1.jpeg:photo"});
    EXPECT_EQ(entries[1]->bodyText(), "![](ident1.jpeg) ![](ident1.jpeg)");
    EXPECT_EQ(attachmentNames(entries[2]), QStringList{"pngbase.heic:photo"});
    EXPECT_EQ(attachmentNames(entries[3]), (QStringList{"vid1.mov:video", "vidbare.jpeg:video"}));
    EXPECT_EQ(entries[3]->bodyText(), "[Video](vid1.mov)\n![](vidbare.jpeg)");
    EXPECT_EQ(attachmentNames(entries[4]), QStringList{"doc1.pdf:pdf"});
    EXPECT_EQ(entries[4]->bodyText(), "[Document](doc1.pdf)");
    EXPECT_TRUE(entries[5]->attachments().empty());
    EXPECT_EQ(entries[5]->bodyText(), "![](dayone-moment://nothere)");
    EXPECT_EQ(attachmentNames(entries[6]), (QStringList{"ABCDEF.JPEG:photo", "ABCDEF.JPEG:photo"}));

    EXPECT_EQ(readFile(mediaFile("ABCDEF.JPEG")), portrait);
    EXPECT_EQ(readFile(mediaFile("vid1.mov")), "movie bytes");
    EXPECT_EQ(readFile(mediaFile("doc1.pdf")), "%PDF-1.4 document");
    // Photo thumbnails: JPEG, upright, longer side 160; none for what cannot be decoded, for
    // PDFs, and (for now) for videos.
    const QImage thumbnail = QImage::fromData(readFile(mediaFile("thumb_ABCDEF.JPEG")), "jpeg");
    EXPECT_EQ(thumbnail.size(), QSize(80, 160));
    EXPECT_EQ(QImage::fromData(readFile(mediaFile("thumb_ident1.jpeg")), "jpeg").size(), QSize(100, 60));
    EXPECT_EQ(mediaFolderFiles(),
              (QStringList{"ABCDEF.JPEG", "doc1.pdf", "ident1.jpeg", "pngbase.heic", "thumb_ABCDEF.JPEG",
                           "thumb_ident1.jpeg", "vid1.mov", "vidbare.jpeg"}));

    reopenStore();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 8);
}

TEST_F(DayOneImporterTest, NamesFromTheExportCannotReachOutsideTheirFolder) {
    writeFile("export/secret.jpeg", "outside the photos folder");
    writeFile("export/photos/inner/x.jpeg", "in a sub-folder");
    writeFile("outside/elsewhere.jpeg", "elsewhere");
    writeFile("export/videos/placeholder", "");
    QDir(scratch("export/photos")).mkpath(QStringLiteral("."));
    QFile::link(scratch("outside/elsewhere.jpeg"), scratch("export/photos/link.jpeg"));
    QFile::link(scratch("outside"), scratch("export/pdfs"));
    writeExport(QJsonArray{
        record("x", {{"photos", QJsonArray{media("../secret"), media("inner/x"), media(nullptr, "../secret"),
                                           media("link"), media("..", nullptr, "")}},
                     {"videos", QJsonArray{media("/etc/passwd", nullptr, "")}},
                     {"pdfs", QJsonArray{media("elsewhere", nullptr, "jpeg")}}})});
    auto journal = importExport();
    const auto entries = entriesOf(journal);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0]->attachments().empty());
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
}

TEST_F(DayOneImporterTest, FilesAlreadyInTheMediaFolderAreKept) {
    QDir().mkpath(AppPaths::mediaDirectory());
    writeFile("export/photos/taken.jpeg", "new picture");
    writeFile("export/photos/same.jpeg", "same picture");
    writeFile("export/photos/other.jpeg", "another picture");
    for (const auto& [name, bytes] : {std::pair{"taken.jpeg", "old picture"},
                                      {"taken-2.jpeg", "older picture"},
                                      {"same.jpeg", "same picture"},
                                      {"other.png", "a png of that base"}}) {
        QFile file(mediaFile(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    writeExport(QJsonArray{record("x\n![](photo:taken) ![](photo:same) ![](photo:other)",
                                  {{"photos", QJsonArray{media("taken"), media("same"), media("other")}}})});
    const auto entries = entriesOf(importExport());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(attachmentNames(entries[0]),
              (QStringList{"taken-3.jpeg:photo", "same.jpeg:photo", "other.jpeg:photo"}));
    EXPECT_EQ(entries[0]->bodyText(), "![](taken-3.jpeg) ![](same.jpeg) ![](other.jpeg)");
    EXPECT_EQ(readFile(mediaFile("taken.jpeg")), "old picture");
    EXPECT_EQ(readFile(mediaFile("taken-2.jpeg")), "older picture");
    EXPECT_EQ(readFile(mediaFile("taken-3.jpeg")), "new picture");
    EXPECT_EQ(readFile(mediaFile("other.png")), "a png of that base");
    EXPECT_EQ(readFile(mediaFile("other.jpeg")), "another picture");
    // No half-written files are left behind.
    for (const QString& name : mediaFolderFiles())
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

TEST_F(DayOneImporterTest, ExportsThatCannotBeReadChangeNothing) {
    writeFile("export/broken.json", R"({"entries": [{"starred": "yes"}]})");
    writeFile("export/notjson/Journal.json", "{ not json");
    const QString cases[] = {QStringLiteral("export/nothing-here.json"), QStringLiteral("export/broken.json"),
                             QStringLiteral("export/notjson")};
    for (const QString& picked : cases) {
        EXPECT_THROW(importExport(picked), ImportExportError) << picked.toStdString();
        EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 0);
    }
}

TEST_F(DayOneImporterTest, AFailedFinalSaveTakesOutEverythingTheImportAdded) {
    context().insert(Tag::make(QStringLiteral("Kept")));
    context().save();
    writeFile("export/photos/early.jpeg", jpeg(10, 10));
    writeFile("export/photos/late.jpeg", jpeg(10, 10));
    QJsonArray records = numberedRecords(300);
    records[0] =
        record("First", {{"photos", QJsonArray{media("early")}}, {"tags", QJsonArray{"New", "kept"}}});
    records[298] = record("Late", {{"photos", QJsonArray{media("late")}}});
    records[299] = record("boom");
    writeExport(records);
    // The store refuses the last record, which only the final save writes.
    context().database().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry "
                       "WHEN NEW.title = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    EXPECT_THROW(importInto(journal), StoreError);
    EXPECT_EQ(storedEntries(), 0); // the checkpoints' 251 entries are gone too
    EXPECT_TRUE(entriesOf(journal).empty());
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
    reopenStore();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), 1);
    const auto tags = context().fetch(FetchDescriptor<Tag>());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]->name(), "Kept");
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 0);
}

TEST_F(DayOneImporterTest, AnImportWhoseRemovalCannotBeSavedKeepsTheStoredEntriesAndTheirFiles) {
    writeFile("export/photos/early.jpeg", jpeg(10, 10));
    writeFile("export/photos/late.jpeg", jpeg(10, 10));
    QJsonArray records = numberedRecords(300);
    records[0] = record("First", {{"photos", QJsonArray{media("early")}}});
    // Kept entries that lack media: a photo not in the export, and a voice recording.
    records[100] = record(
        "Lost\n![](dayone-moment://lost)",
        {{"photos", QJsonArray{media("lost")}}, {"audios", QJsonArray{media("voice", "VOICE-ID", nullptr)}}});
    records[280] = record("Lost later", {{"photos", QJsonArray{media("later")}}}); // never stored
    records[298] = record("Late", {{"photos", QJsonArray{media("late")}}});
    records[299] = record("boom");
    writeExport(records);
    // The final save fails on the last record, and the store then refuses to delete entries.
    context().database().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry "
                       "WHEN NEW.title = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END; "
                       "CREATE TRIGGER keep BEFORE DELETE ON JournalEntry "
                       "BEGIN SELECT RAISE(ABORT, 'cannot delete'); END"));
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    Announcements announcements;
    try {
        importInto(journal);
        FAIL() << "the import reported success";
    } catch (const ImportExportError& error) {
        EXPECT_EQ(error.code(), 3);
        EXPECT_TRUE(error.description().contains("refused")) << error.description().toStdString();
        EXPECT_TRUE(error.description().contains("cannot delete")) << error.description().toStdString();
        EXPECT_FALSE(error.description().contains("DELETE FROM")) << error.description().toStdString();
        EXPECT_TRUE(error.description().contains("ask at its next start"))
            << error.description().toStdString();
        // The media the entries that stay point at and lack are named; those of entries that
        // went are not.
        EXPECT_EQ(
            error.unimportedMedia(),
            (QStringList{"lost: not in the export", "voice: an audio recording (Quillnest keeps no audio)"}));
    }
    // The 251 entries of the checkpoints stay whole, with the file of the first one; the file
    // of an entry that was never stored goes.
    EXPECT_EQ(storedEntries(), 251);
    EXPECT_EQ(entriesOf(journal).size(), 251u);
    EXPECT_FALSE(context().hasChanges());
    const auto first = entriesOf(journal).front();
    ASSERT_EQ(first->attachments().size(), 1u);
    const QString kept = first->attachments().front()->filename();
    EXPECT_TRUE(mediaFolderFiles().contains(kept));
    EXPECT_TRUE(mediaFolderFiles().contains(QStringLiteral("thumb_") + kept));
    EXPECT_EQ(mediaFolderFiles().size(), 2);
    // The views show the entries that stay (their two checkpoints announced them), and the next
    // start asks whether they go.
    EXPECT_EQ(announcements.count(), 2);
    context().database().exec(QStringLiteral("DROP TRIGGER keep"));
    const auto offered = UnfinishedJobs::recover(context());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.front().storedEntries, 251);
    EXPECT_EQ(UnfinishedJobs::removeImport(offered.front(), context()), std::nullopt);
    EXPECT_EQ(storedEntries(), 0);
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
}

TEST_F(DayOneImporterTest, AJournalDeletedWhileTheImportYieldsEndsItCleanly) {
    writeFile("export/photos/p.jpeg", jpeg(10, 10));
    QJsonArray records = numberedRecords(40);
    records[3] = record("With media", {{"photos", QJsonArray{media("p")}}, {"tags", QJsonArray{"Fresh"}}});
    writeExport(records);
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    auto progress = [&](qint64 done, qint64) {
        if (done == 11) {
            // What the sidebar does; the import notices once it resumes.
            context().remove(journal);
            context().save();
        }
    };
    try {
        importInto(journal, progress);
        FAIL() << "the import went on into a deleted journal";
    } catch (const ImportExportError& error) {
        EXPECT_TRUE(error.description().contains("removed")) << error.description().toStdString();
    }
    EXPECT_EQ(storedEntries(), 0);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Tag>()), 0);
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
    EXPECT_FALSE(context().hasChanges());
}

// Each save of the import announces the entries it stored since the last one, by themselves, so
// that the views place their rows in that turn rather than reading every journal again; an import
// that changes nothing announces nothing.
TEST_F(DayOneImporterTest, EachSaveAnnouncesTheEntriesItStoredByThemselves) {
    writeExport({record("Beach\nSand ![](dayone-moment://back)",
                        {{"uuid", "B"}, {"photos", QJsonArray{media("back")}}}),
                 record("Hills", {{"uuid", "H"}}), record("Lake", {{"uuid", "L"}})});
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    std::vector<EntryChange> changes;
    std::vector<qint64> storedWhenAnnounced;
    const auto heard = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                        [&](const EntryChange& change) {
                                            changes.push_back(change);
                                            storedWhenAnnounced.push_back(storedEntries());
                                        });
    const auto announcedEntries = [&] {
        QSet<QUuid> ids;
        for (const EntryChange& change : changes) {
            EXPECT_FALSE(change.isEverything());
            for (const auto& entry : change.entries())
                ids.insert(entry->id());
        }
        return ids;
    };

    // The first record's checkpoint, then the last save.
    importInto(journal);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].entries().size(), 1u);
    EXPECT_EQ(changes[1].entries().size(), 2u);
    EXPECT_EQ(storedWhenAnnounced, (std::vector<qint64>{1, 3}));
    QSet<QUuid> imported;
    for (const auto& entry : entriesOf(journal))
        imported.insert(entry->id());
    EXPECT_EQ(announcedEntries(), imported);

    // The photo is there now: the entry that lacked it is filled in, and named alone.
    changes.clear();
    writeFile("export/photos/back.jpeg", jpeg(12, 12));
    EXPECT_EQ(importInto(journal).mediaAdded, 1);
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_EQ(changes[0].entries().size(), 1u);
    EXPECT_EQ(changes[0].entries().front()->originalUUID(), QStringLiteral("B"));

    changes.clear();
    EXPECT_EQ(importInto(journal).skipped, 3);
    EXPECT_TRUE(changes.empty());
    QObject::disconnect(heard);
}

TEST_F(DayOneImporterTest, HeicPhotosAndVideosGetThumbnailsToo) {
    MediaFixtures::writeHeic(scratch("export/photos/IMG_1.HEIC"), QSize(320, 240));
    MediaFixtures::VideoShape shape;
    shape.seconds = 1;
    shape.rotateTag = 90;
    MediaFixtures::writeVideo(scratch("export/videos/CLIP.MOV"), shape);
    writeExport(QJsonArray{record("x", {{"photos", QJsonArray{media("img_1", nullptr, "heic")}},
                                        {"videos", QJsonArray{media("clip", nullptr, "mov")}}})});
    const auto entries = entriesOf(importExport());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(attachmentNames(entries[0]), (QStringList{"IMG_1.HEIC:photo", "CLIP.MOV:video"}));
    const QImage photo = QImage::fromData(readFile(mediaFile("thumb_IMG_1.HEIC")), "jpeg");
    EXPECT_EQ(photo.size(), QSize(160, 120));
    EXPECT_TRUE(MediaFixtures::isReddish(MediaFixtures::colorAt(photo, 0.5, 0.1)));
    // The first frame at the video's own size, turned upright.
    const QImage frame = QImage::fromData(readFile(mediaFile("thumb_CLIP.MOV")), "jpeg");
    EXPECT_EQ(frame.size(), QSize(240, 320));
}

// JPEGs laid out as cameras and editors write them (long metadata segments before the frame,
// padding between segments) get their thumbnails; only a frame known to be over the decode limit
// gets none.
TEST_F(DayOneImporterTest, JpegsOfEveryLayoutGetThumbnailsUnlessTheirFrameIsTooLarge) {
    const QList<MediaFixtures::JpegLayout> layouts = MediaFixtures::jpegLayouts();
    ASSERT_FALSE(layouts.isEmpty());
    QJsonArray records;
    for (const MediaFixtures::JpegLayout& layout : layouts) {
        const QString base = QFileInfo(layout.name).completeBaseName();
        QDir().mkpath(scratch(QStringLiteral("export/photos")));
        QFile file(scratch(QStringLiteral("export/photos/") + base + QStringLiteral(".jpeg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(layout.bytes);
        records.append(
            record(base, {{"photos", QJsonArray{media(base.toUtf8().constData(), nullptr, "jpeg")}}}));
    }
    writeExport(records);
    ASSERT_EQ(entriesOf(importExport()).size(), size_t(layouts.size()));
    for (const MediaFixtures::JpegLayout& layout : layouts) {
        SCOPED_TRACE(layout.name.toStdString());
        const QString base = QFileInfo(layout.name).completeBaseName();
        EXPECT_TRUE(QFile::exists(mediaFile(base + QStringLiteral(".jpeg"))));
        const QImage thumbnail = QImage::fromData(
            readFile(mediaFile(QStringLiteral("thumb_") + base + QStringLiteral(".jpeg"))), "jpeg");
        EXPECT_EQ(!thumbnail.isNull(), layout.shown);
    }
}

// An export holding files that make their decoder take far more than their size suggests (an MNG
// whose 16 × 16 frame holds a picture of 20,000²; JPEGs of 100,000 empty segments; a PDF whose
// content inflates to 300 MB twice) beside ordinary ones: every entry and file is imported, the
// hostile photos get no thumbnail and the hostile PDF no proxy for its row, the others do, and
// every decode stays within the decode limit by its decoder's account.
TEST_F(DayOneImporterTest, HostileMediaAreImportedWithEveryDecodeWithinTheLimit) {
    const std::vector<HostileMedia::Sample> samples = HostileMedia::samples();
    QJsonArray records;
    for (const HostileMedia::Sample& sample : samples) {
        const QFileInfo name(sample.name);
        const bool pdf = name.suffix() == QLatin1String("pdf");
        const QString base = name.completeBaseName();
        writeFile(QStringLiteral("export/%1/%2")
                      .arg(pdf ? QStringLiteral("pdfs") : QStringLiteral("photos"), sample.name),
                  sample.bytes);
        const QJsonObject file =
            media(base.toUtf8().constData(), nullptr, name.suffix().toUtf8().constData());
        records.append(record(base, {{pdf ? "pdfAttachments" : "photos", QJsonArray{file}}}));
    }
    writeExport(records);
    DecodeAccounts accounts;
    ASSERT_EQ(entriesOf(importExport()).size(), samples.size());
    for (const HostileMedia::Sample& sample : samples) {
        SCOPED_TRACE(sample.name.toStdString());
        EXPECT_EQ(readFile(mediaFile(sample.name)), sample.bytes);
        if (sample.name.endsWith(QLatin1String(".pdf"))) {
            // The row's picture of a PDF is its proxy.
            const QString served = QCoro::waitFor(LocalMediaManager::shared().proxyURL(sample.name));
            EXPECT_EQ(served.endsWith(QLatin1String("_proxy.jpeg")), sample.shown) << served.toStdString();
        } else {
            const QImage thumbnail =
                QImage::fromData(readFile(mediaFile(QStringLiteral("thumb_") + sample.name)), "jpeg");
            EXPECT_EQ(!thumbnail.isNull(), sample.shown);
        }
    }
    accounts.expectEachWithinTheLimit(qsizetype(samples.size()));
}

// A photo that cannot be brought in (too large for the room left on the disk, or not in the
// export) is named with the reason, and the import ends as incomplete; its entry keeps Day One's
// link, and nothing of the failed copy is left in the media folder.
TEST_F(DayOneImporterTest, MediaThatCannotBeCopiedAreNamedAndTheImportIsIncomplete) {
    writeFile("export/photos/small.jpeg", jpeg(10, 10));
    QByteArray large = jpeg(10, 10);
    large.append(QByteArray(300000, '\0'));
    writeFile("export/photos/large.jpeg", large);
    writeExport(
        {record("Small\n![](dayone-moment://small)", {{"photos", QJsonArray{media("small")}}}),
         record("Large\n![](dayone-moment://large)", {{"photos", QJsonArray{media("large")}}}),
         record("Gone\n![](dayone-moment://gone)", {{"photos", QJsonArray{media("gone", nullptr, "png")}}})});
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    std::optional<DayOneImporter::ImportOutcome> outcome;
    {
        FileSizeLimit nearlyFull(200000);
        outcome = importInto(journal);
    }
    EXPECT_FALSE(outcome->isComplete());
    EXPECT_EQ(outcome->imported, 3);
    ASSERT_EQ(outcome->unimportedMedia.size(), 2) << outcome->unimportedMedia.join("; ").toStdString();
    // The system's reason, not Qt's "Unknown error" (the size limit stands in for a full disk).
    EXPECT_EQ(outcome->unimportedMedia[0], QStringLiteral("large.jpeg: could not be copied (%1)")
                                               .arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_EQ(outcome->unimportedMedia[1], "gone.png: not in the export");
    const auto entries = entriesOf(journal);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->attachments().size(), 1u);
    EXPECT_TRUE(entries[1]->attachments().empty());
    EXPECT_TRUE(entries[1]->bodyText().contains("dayone-moment://large"));
    EXPECT_EQ(mediaFolderFiles(), (QStringList{"small.jpeg", "thumb_small.jpeg"}));
    EXPECT_TRUE(QDir(JobLog::folder()).entryList(QDir::Files).isEmpty());
}

// A media file that is there but is no regular file (a link, a pipe) is named as such, not as
// missing from the export.
TEST_F(DayOneImporterTest, MediaThatAreThereButNoRegularFilesAreNamedSo) {
    writeFile("outside/elsewhere.jpeg", "elsewhere");
    QDir().mkpath(scratch("export/photos"));
    ASSERT_TRUE(QFile::link(scratch("outside/elsewhere.jpeg"), scratch("export/photos/link.jpeg")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(scratch("export/photos/pipe.jpeg")).constData(), 0600), 0);
    writeExport({record("x", {{"photos", QJsonArray{media("link"), media("pipe"), media("gone")}}})});
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    const DayOneImporter::ImportOutcome outcome = importInto(journal);
    EXPECT_EQ(outcome.unimportedMedia, (QStringList{"link: not a regular file", "pipe: not a regular file",
                                                    "gone: not in the export"}));
    EXPECT_EQ(outcome.imported, 1);
}

// Importing an export again into the journal it went into adds only what is missing: after an
// import cut short and kept, the rest; after a whole one, nothing.
TEST_F(DayOneImporterTest, ARepeatedImportPassesOverEntriesAlreadyImported) {
    QJsonArray records;
    for (int i = 0; i < 30; ++i)
        records.append(
            record(QStringLiteral("Entry %1").arg(i), {{"uuid", QStringLiteral("UUID-%1").arg(i)}}));
    records.append(record("No identifier"));
    writeExport(records);
    auto journal = addJournal(QStringLiteral("Target"));
    auto other = addJournal(QStringLiteral("Other"), 1);
    // What a first import cut short left: some of the entries, one of them since trashed.
    for (int i = 0; i < 12; ++i) {
        auto entry = addEntry(journal, QStringLiteral("Entry %1").arg(i));
        entry->setOriginalUUID(QStringLiteral("UUID-%1").arg(i));
        if (i == 5)
            entry->setTrashedDate(Clock::now());
    }
    addEntry(other, QStringLiteral("Elsewhere"))->setOriginalUUID(QStringLiteral("UUID-20"));
    context().save();
    const auto first = importInto(journal);
    EXPECT_EQ(first.imported, 19); // 12 to 29, and the record without an identifier
    EXPECT_EQ(first.skipped, 12);
    EXPECT_EQ(entriesOf(journal).size(), 31u);
    QSet<QString> identifiers;
    for (const auto& entry : entriesOf(journal))
        identifiers.insert(entry->originalUUID().value_or(QStringLiteral("none")));
    EXPECT_EQ(identifiers.size(), 31);

    const auto again = importInto(journal);
    EXPECT_EQ(again.imported, 1); // only the record without an identifier cannot be recognised
    EXPECT_EQ(again.skipped, 30);
    EXPECT_EQ(entriesOf(other).size(), 1u);
}

// After an import that left a photo out, the photo put back into the export and the export
// imported again: the entries already there are passed over, the photo is added to its entry and
// linked, and the result says both. A photo whose link the user has since taken out stays out, a
// voice recording is named at the first import only (it can never be kept: an import again is
// complete without it), and a third import finds nothing to add.
TEST_F(DayOneImporterTest, ARepeatedImportAddsTheMediaItsEntriesStillLack) {
    writeFile("export/photos/here.jpeg", jpeg(10, 10));
    writeExport(
        {record("Here\n![](dayone-moment://here)", {{"uuid", "A"}, {"photos", QJsonArray{media("here")}}}),
         record("Back\n![](dayone-moment://back)", {{"uuid", "B"}, {"photos", QJsonArray{media("back")}}}),
         record("Unlinked", {{"uuid", "C"}, {"photos", QJsonArray{media("quiet")}}}),
         record("Edited\n![](dayone-moment://cut)", {{"uuid", "D"}, {"photos", QJsonArray{media("cut")}}}),
         record("Voice\n![](dayone-moment:/audio/VOICE-ID)",
                {{"uuid", "E"}, {"audios", QJsonArray{media("voice", "VOICE-ID", "m4a")}}})});
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    const auto first = importInto(journal);
    EXPECT_EQ(first.imported, 5);
    EXPECT_EQ(first.unimportedMedia,
              (QStringList{"back: not in the export", "quiet: not in the export", "cut: not in the export",
                           "voice.m4a: an audio recording (Quillnest keeps no audio)"}));
    auto entries = entriesOf(journal);
    ASSERT_EQ(entries.size(), 5u);
    // The recording's link says what it is instead of showing nothing.
    EXPECT_EQ(entries[4]->bodyText(), "[Audio recording, not imported](dayone-moment:/audio/VOICE-ID)");
    // The user took the link to the lost photo out of the fourth entry.
    entries[3]->setBodyText(QStringLiteral("No photo after all"));
    context().save();

    for (const char* name : {"back", "quiet", "cut"})
        writeFile(QStringLiteral("export/photos/%1.jpeg").arg(QLatin1String(name)), jpeg(12, 12));
    const auto second = importInto(journal);
    EXPECT_EQ(second.imported, 0);
    EXPECT_EQ(second.skipped, 5);
    EXPECT_EQ(second.mediaAdded, 2);
    EXPECT_TRUE(second.unimportedMedia.isEmpty()) << second.unimportedMedia.join(u';').toStdString();
    EXPECT_TRUE(second.isComplete());
    reopenStore();
    entries =
        entriesOf(context()
                      .fetch(FetchDescriptor<Journal>(Predicate::equal("name", QStringLiteral("Target"))))
                      .front());
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(attachmentNames(entries[0]), (QStringList{"here.jpeg:photo"}));
    EXPECT_EQ(attachmentNames(entries[1]), (QStringList{"back.jpeg:photo"}));
    EXPECT_EQ(entries[1]->bodyText(), "![](back.jpeg)");
    EXPECT_EQ(attachmentNames(entries[2]), (QStringList{"quiet.jpeg:photo"}));
    EXPECT_TRUE(entries[3]->attachments().empty());
    EXPECT_EQ(entries[3]->bodyText(), "No photo after all");
    EXPECT_TRUE(mediaFolderFiles().contains("thumb_back.jpeg"));
    EXPECT_FALSE(mediaFolderFiles().contains("cut.jpeg"));

    journal =
        context().fetch(FetchDescriptor<Journal>(Predicate::equal("name", QStringLiteral("Target")))).front();
    const auto third = importInto(journal);
    EXPECT_EQ(third.skipped, 5);
    EXPECT_EQ(third.mediaAdded, 0);
    EXPECT_TRUE(third.isComplete());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 3);
}

// Text typed into an entry while a repeated import copied its files in (written by the editor
// before the import changes the entry) stays: the import rewrites the links in the text as typed.
TEST_F(DayOneImporterTest, ARepeatedImportKeepsWhatWasTypedWhileItsFilesWereCopied) {
    writeExport({record("Beach\nSand ![](dayone-moment://back) and sea",
                        {{"uuid", "B"}, {"photos", QJsonArray{media("back")}}})});
    auto journal = addJournal(QStringLiteral("Target"));
    context().save();
    importInto(journal);
    auto entry = entriesOf(journal).front();
    writeFile("export/photos/back.jpeg", jpeg(12, 12));
    int typed = 0;
    context().bulkJobs().setUsersTypingSaver([&] {
        if (typed++ == 0) {
            entry->setBodyText(QStringLiteral("Typed meanwhile. ") + entry->bodyText());
            context().save();
        }
    });
    const auto second = importInto(journal);
    context().bulkJobs().setUsersTypingSaver({});
    EXPECT_EQ(second.mediaAdded, 1);
    EXPECT_EQ(typed, 1);
    reopenStore();
    const auto stored = context().fetch(FetchDescriptor<JournalEntry>());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->bodyText(), "Typed meanwhile. Sand ![](back.jpeg) and sea");
}

// A repeated import that fails takes back the media it added to entries that were there, with
// their links, and the files it copied for them.
TEST_F(DayOneImporterTest, AFailedRepeatedImportTakesBackTheMediaItAdded) {
    QJsonArray records = numberedRecords(300);
    records[0] =
        record("Back\n![](dayone-moment://back)", {{"uuid", "B"}, {"photos", QJsonArray{media("back")}}});
    records[299] = record("boom");
    writeExport(records);
    auto journal = addJournal(QStringLiteral("Target"));
    auto earlier = addEntry(journal, QStringLiteral("Back"));
    earlier->setOriginalUUID(QStringLiteral("B"));
    earlier->setBodyText(QStringLiteral("![](dayone-moment://back)"));
    context().save();
    writeFile("export/photos/back.jpeg", jpeg(12, 12));
    context().database().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry "
                       "WHEN NEW.title = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(importInto(journal), StoreError);
    EXPECT_EQ(storedEntries(), 1);
    EXPECT_TRUE(earlier->attachments().empty());
    EXPECT_EQ(earlier->bodyText(), "![](dayone-moment://back)");
    EXPECT_TRUE(mediaFolderFiles().isEmpty()) << mediaFolderFiles().join(", ").toStdString();
    reopenStore();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 0);
}

// Until its last save the import is noted on disk as unfinished, with its journal and the
// entries it stored: each entry reaches the log on the disk before any save of the context can
// store it, the import's own checkpoints and anyone else's save (the editor's, say) alike.
TEST_F(DayOneImporterTest, AnImportIsNotedAsUnfinishedUntilItsLastSave) {
    writeExport(numberedRecords(30));
    auto journal = addJournal(QStringLiteral("Target"));
    const auto location = DayOneImporter::resolveExportLocation(scratch("export"));
    QList<JobLog::Record> seen;
    QList<JobLog::Record> afterAnotherSave;
    qint64 storedThen = 0;
    Harness::await(DayOneImporter::importJournal(
        location.jsonFile, location.photosFolder, location.videosFolder, location.pdfsFolder, journal,
        context(),
        [&](qint64 done, qint64) {
            if (done != 21)
                return;
            seen = JobLog::unfinished();
            context().save();
            storedThen = storedEntries();
            afterAnotherSave = JobLog::unfinished();
        },
        true));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].kind, JobLog::Kind::import);
    EXPECT_EQ(seen[0].details.value("journal").toString(),
              journal->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(seen[0].details.value("journalMadeForImport").toBool());
    EXPECT_EQ(seen[0].values("entry").size(), 1) << "the first checkpoint stored one";
    EXPECT_EQ(storedThen, 21);
    ASSERT_EQ(afterAnotherSave.size(), 1);
    EXPECT_EQ(afterAnotherSave[0].values("entry").size(), 21);
    EXPECT_TRUE(JobLog::unfinished().isEmpty());
}

// The program's quit stops a running import at once and takes out all it added, the entries a
// checkpoint stored and the media files included.
TEST_F(DayOneImporterTest, QuittingStopsAnImportAndTakesItOut) {
    writeFile("export/photos/p.jpeg", jpeg(10, 10));
    QJsonArray records = numberedRecords(300);
    records[0] = record("With media", {{"photos", QJsonArray{media("p")}}, {"tags", QJsonArray{"Fresh"}}});
    writeExport(records);
    auto journal = addJournal(QStringLiteral("Target"));
    auto kept = addEntry(journal, QStringLiteral("Written before"));
    context().save();
    try {
        importInto(journal, [&](qint64 done, qint64) {
            if (done == 261) {
                ASSERT_GT(storedEntries(), 200);
                RunningJobs::stopAll();
            }
        });
        FAIL() << "the import went on";
    } catch (const ImportExportError& error) {
        EXPECT_TRUE(error.description().contains("stopped")) << error.description().toStdString();
    }
    EXPECT_EQ(storedEntries(), 1);
    EXPECT_EQ(entriesOf(journal).size(), 1u);
    EXPECT_EQ(context().fetchCount<Tag>(), 0);
    EXPECT_TRUE(mediaFolderFiles().isEmpty()) << mediaFolderFiles().join(", ").toStdString();
    EXPECT_TRUE(JobLog::unfinished().isEmpty());
    EXPECT_FALSE(kept->isDeleted());
}

// Quitting (SIGTERM, a logout) during an import into a journal made for it takes the journal out
// with its entries: nothing is left behind, and nothing is left for the next start to ask about.
TEST_F(DayOneImporterTest, QuittingAnImportIntoANewJournalTakesTheJournalOutToo) {
    writeExport(numberedRecords(300));
    auto journal = addJournal(QStringLiteral("New"));
    context().save();
    const auto location = DayOneImporter::resolveExportLocation(scratch("export"));
    EXPECT_THROW(Harness::await(DayOneImporter::importJournal(
                     location.jsonFile, location.photosFolder, location.videosFolder, location.pdfsFolder,
                     journal, context(),
                     [&](qint64 done, qint64) {
                         if (done == 261) {
                             ASSERT_GT(storedEntries(), 200);
                             RunningJobs::stopAll();
                         }
                     },
                     true)),
                 ImportExportError);
    EXPECT_TRUE(journal->isDeleted() || !journal->isLiveIn(context()));
    reopenStore();
    EXPECT_EQ(context().fetchCount<Journal>(), 0);
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 0);
    EXPECT_TRUE(JobLog::unfinished().isEmpty());
}

namespace {

// Copies a folder of tests/data into the scratch folder, leaving out the files named.
void copyFixture(const QString& fixture, const QString& destination, const QStringList& leftOut = {}) {
    const QDir source(qEnvironmentVariable("QN_TEST_DATA") + QStringLiteral("/importexport/") + fixture);
    ASSERT_TRUE(source.exists()) << source.path().toStdString();
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = source.relativeFilePath(file);
        if (leftOut.contains(relative))
            continue;
        const QString target = QDir(destination).filePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

const QString pdfName = QStringLiteral("0c1a6f3b9e2d4c5a8b7f6e5d4c3b2a19.pdf");
const QString audioNamed =
    QStringLiteral("7d2e9a41c0b35f86e1d4a7b2c9f03e58.m4a: an audio recording (Quillnest keeps no audio)");

} // namespace

// An export as Day One writes it: the entry's PDF listed under "pdfAttachments", linked from its
// text as "dayone-moment:/pdfAttachment/<identifier>" and kept as "pdfs/<md5>.pdf"; a voice
// recording (format "aac") kept as "audios/<md5>.m4a". The PDF comes over with a working link;
// without its file it is named as missing. The recording is named by the file the export holds.
TEST_F(DayOneImporterTest, RealDayOnePdfsComeOverOrAreNamedAsMissing) {
    struct Case {
        const char* folder;
        QStringList leftOut;
        QStringList attachments;
        QString body;
        QStringList unimported;
    };
    const QString audioLink = QStringLiteral("[Audio recording, not imported](dayone-moment:/audio/"
                                             "B41F6C0E9D2A4E7F8C3B5A1D0E9F8C7B)");
    const Case cases[] = {
        {"whole",
         {},
         {pdfName + ":pdf"},
         audioLink + "\n\n[Document](" + pdfName + ")\n\nKeys on Friday.",
         {audioNamed}},
        {"without-pdf",
         {"pdfs/" + pdfName},
         {},
         audioLink +
             "\n\n![](dayone-moment:/pdfAttachment/8A6C2E0B4D1F4A3C9B7E5D2F1A0C3B4E)\n\nKeys on Friday.",
         {pdfName + ": not in the export", audioNamed}},
        // Without the recording's file its name still follows its format.
        {"without-audio",
         {"audios/7d2e9a41c0b35f86e1d4a7b2c9f03e58.m4a"},
         {pdfName + ":pdf"},
         audioLink + "\n\n[Document](" + pdfName + ")\n\nKeys on Friday.",
         {audioNamed}},
    };
    for (const Case& c : cases) {
        copyFixture(QStringLiteral("DayOneRealShape"), scratch(c.folder), c.leftOut);
        auto journal = addJournal(QString::fromLatin1(c.folder));
        const auto outcome = importInto(journal, {}, QString::fromLatin1(c.folder));
        EXPECT_EQ(outcome.imported, 1) << c.folder;
        EXPECT_EQ(outcome.unimportedMedia, c.unimported) << c.folder;
        EXPECT_FALSE(outcome.isComplete()) << c.folder;
        const auto entries = entriesOf(journal);
        ASSERT_EQ(entries.size(), 1u) << c.folder;
        EXPECT_EQ(entries[0]->title(), "Lease signed");
        EXPECT_EQ(entries[0]->bodyText(), c.body) << c.folder;
        EXPECT_EQ(attachmentNames(entries[0]), c.attachments) << c.folder;
    }
    EXPECT_EQ(readFile(mediaFile(pdfName)), readFile(scratch("whole/pdfs/" + pdfName)));
    EXPECT_TRUE(readFile(mediaFile(pdfName)).startsWith("%PDF-"));
}

// Day One's links to videos and photos that name their kind are pointed at the copied files too.
TEST_F(DayOneImporterTest, DayOneLinksThatNameTheirKindArePointedAtTheFiles) {
    writeFile("export/photos/p1.jpeg", jpeg(10, 10));
    writeFile("export/videos/v1.mov", QByteArray("not really a film"));
    writeExport({record("Both\n![](dayone-moment:/photo/PHOTO-ID) ![](dayone-moment:/video/VIDEO-ID)",
                        {{"photos", QJsonArray{media("p1", "PHOTO-ID", "jpeg")}},
                         {"videos", QJsonArray{media("v1", "VIDEO-ID", "mov")}}})});
    const auto entries = entriesOf(importExport());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->bodyText(), "![](p1.jpeg) [Video](v1.mov)");
}

// An export that holds one uuid twice gave, imported again, the second record's photo to the
// first record's entry. Each record pairs with its own entry: the nth record of a uuid with the
// nth entry carrying it.
TEST_F(DayOneImporterTest, AnExportRepeatingAUuidPairsEachRecordWithItsOwnEntry) {
    writeFile("export/photos/first.jpeg", jpeg(10, 10));
    writeExport({record("One\n![](dayone-moment://first)",
                        {{"uuid", "SAME"}, {"photos", QJsonArray{media("first")}}}),
                 record("Two\n![](dayone-moment://second)",
                        {{"uuid", "SAME"}, {"photos", QJsonArray{media("second")}}})});
    auto journal = addJournal(QStringLiteral("Target"));
    const auto first = importInto(journal);
    EXPECT_EQ(first.imported, 2);
    EXPECT_EQ(first.unimportedMedia, QStringList{"second: not in the export"});

    writeFile("export/photos/second.jpeg", jpeg(12, 12));
    const auto again = importInto(journal);
    EXPECT_EQ(again.imported, 0);
    EXPECT_EQ(again.skipped, 2);
    EXPECT_EQ(again.mediaAdded, 1);
    EXPECT_TRUE(again.isComplete());
    const auto entries = entriesOf(journal);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(attachmentNames(entries[0]), QStringList{"first.jpeg:photo"});
    EXPECT_EQ(attachmentNames(entries[1]), QStringList{"second.jpeg:photo"});
    EXPECT_EQ(entries[1]->bodyText(), "![](second.jpeg)");

    // A third record of that uuid has no entry yet: it is imported.
    writeExport({record("One", {{"uuid", "SAME"}}), record("Two", {{"uuid", "SAME"}}),
                 record("Three", {{"uuid", "SAME"}})});
    const auto third = importInto(journal);
    EXPECT_EQ(third.imported, 1);
    EXPECT_EQ(third.skipped, 2);
}

// Day One hands exports out zipped: a zip archive picked as the export says to unzip it.
TEST_F(DayOneImporterTest, AZipArchiveIsRefusedWithWhatToDo) {
    writeFile("export/Export.zip", QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) + QByteArray(200, 'x'));
    auto journal = addJournal(QStringLiteral("Target"));
    try {
        importInto(journal, {}, QStringLiteral("export/Export.zip"));
        FAIL() << "a zip archive was imported";
    } catch (const ImportExportError& error) {
        EXPECT_EQ(error.description(),
                  "The export could not be read: “Export.zip” is a zip archive. Unzip it first, then choose "
                  "the folder it unpacks to (or the JSON file in that folder).");
    }
    EXPECT_TRUE(entriesOf(journal).empty());
}

namespace {

// Runs `work` on a worker and gives whether it ended within the patient wait. A worker still
// blocked on a pipe is let go by opening the pipe's other end.
bool endsWithoutBlocking(const std::function<void()>& work, const QStringList& pipes) {
    QFuture<void> running = QtConcurrent::run(work);
    const bool ended = QTest::qWaitFor([&] { return running.isFinished(); }, EventLoopWait::patienceMs);
    if (!ended) {
        for (const QString& pipe : pipes) {
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        running.waitForFinished();
    }
    return ended;
}

} // namespace

// A pipe, a link to a pipe or a device, and a file larger than any export, each named "*.json",
// are never read: the folder is looked through at once, and picking one says what it is. (Reading
// a pipe waited for a writer forever; a link to /dev/zero filled the memory.)
TEST_F(DayOneImporterTest, PipesDevicesAndHugeFilesNamedJsonAreNeverRead) {
    const QString folder = scratch("odd");
    QDir().mkpath(folder);
    const QString pipe = scratch("odd/pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(pipe, scratch("odd/link-to-pipe.json")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), scratch("odd/zero.json")));
    {
        QFile huge(scratch("odd/huge.json"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(DayOneExportReader::maximumFileSize + 1)); // sparse: takes no room
    }
    QStringList found{"not looked at"};
    EXPECT_TRUE(endsWithoutBlocking([&] { found = DayOneImporter::findExportJsons(folder); }, {pipe}));
    EXPECT_TRUE(found.isEmpty()) << found.join(", ").toStdString();

    struct Case {
        const char* file;
        const char* said;
    };
    const Case cases[] = {
        {"pipe.json", "it is not a file but a pipe, a device or a socket"},
        {"link-to-pipe.json", "it is not a file but a pipe, a device or a socket"},
        {"zero.json", "it is not a file but a pipe, a device or a socket"},
        {"huge.json", "it is larger than 4 GB, more than any journal export"},
    };
    auto journal = addJournal(QStringLiteral("Target"));
    for (const Case& c : cases) {
        std::optional<QString> failure;
        EXPECT_TRUE(endsWithoutBlocking(
            [&] {
                try {
                    DayOneExportReader::open(scratch(QStringLiteral("odd/") + c.file));
                } catch (const ImportExportError& error) {
                    failure = error.description();
                }
            },
            {pipe}))
            << c.file;
        EXPECT_EQ(failure.value_or(QString()),
                  QStringLiteral("The export file “%1” could not be read: %2.").arg(c.file, c.said));
        EXPECT_THROW(importInto(journal, {}, QStringLiteral("odd/") + c.file), ImportExportError) << c.file;
    }
    EXPECT_TRUE(entriesOf(journal).empty());
}
