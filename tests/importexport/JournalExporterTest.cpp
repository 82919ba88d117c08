#include "ImportExportFixture.h"
#include "SampleJournal.h"

#include "harness/HarnessTask.h"
#include "importexport/DayOneExport.h"
#include "importexport/ImportExportError.h"
#include "importexport/JobLog.h"
#include "importexport/JournalExporter.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/RunningJobs.h"
#include "store/LocalMediaManager.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

class JournalExporterTest : public ImportExportFixture {
protected:
    QString exportJournal(const std::shared_ptr<Journal>& journal, bool includeMedia = true,
                          JournalExporter::ProgressCallback progress = {}) {
        return Harness::await(JournalExporter::exportJournal(journal, scratch(QStringLiteral("backups")),
                                                             includeMedia, std::move(progress)))
            .folder;
    }
    static QJsonArray entriesIn(const QString& jsonPath) {
        return QJsonDocument::fromJson(readFile(jsonPath))
            .object()
            .value(QStringLiteral("entries"))
            .toArray();
    }
    static QStringList filesIn(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                      QDir::Name);
    }
    static QString hex(const std::shared_ptr<Attachment>& attachment) {
        return attachment->id().toString(QUuid::Id128).toUpper();
    }
};

TEST_F(JournalExporterTest, BackupNamesAreSafeFileNames) {
    struct Case {
        QString journalName;
        QString folderName;
        QString jsonFileName;
    };
    const Case cases[] = {
        {"a/b:c", "a-b-c Export", "a-b-c.json"},
        {"", " Export", ".json"},
        {QStringLiteral("x\\y\nz") + QChar(0) + QChar(0x7F), "x-y-z-- Export", "x-y-z--.json"},
        {"quillnest_metadata", "quillnest_metadata Export", "quillnest_metadata Journal.json"},
        {"Travel 2024 ✈️", "Travel 2024 ✈️ Export", "Travel 2024 ✈️.json"},
    };
    for (const Case& c : cases) {
        const auto names = JournalExporter::backupNames(c.journalName);
        EXPECT_EQ(names.folderName, c.folderName);
        EXPECT_EQ(names.jsonFileName, c.jsonFileName);
    }
    const auto longNames = JournalExporter::backupNames(QString(300, QChar(0x00E9)));
    EXPECT_TRUE(LocalMediaManager::isSafeFileName(longNames.folderName + QStringLiteral(" 99")));
    EXPECT_TRUE(longNames.folderName.endsWith(" Export"));
}

TEST_F(JournalExporterTest, WritesEveryEntryAsARecordWithItsMediaAndSidecar) {
    auto journal = SampleJournal::add(context(), QStringLiteral("a/b:c"));
    SampleJournal::add(context(), QStringLiteral("Other")); // not part of the backup
    const QString folder = exportJournal(journal);
    EXPECT_EQ(folder, scratch("backups/a-b-c Export"));
    EXPECT_EQ(filesIn(folder),
              (QStringList{"a-b-c.json", "pdfs", "photos", "quillnest_metadata.json", "videos"}));
    EXPECT_FALSE(context().hasChanges());

    const QJsonArray entries = entriesIn(QDir(folder).filePath("a-b-c.json"));
    ASSERT_EQ(entries.size(), 7);
    const QJsonObject trip = entries[0].toObject();
    EXPECT_EQ(trip.keys(),
              (QStringList{"creationDate", "creationDeviceType", "isPinned", "location", "modifiedDate",
                           "pdfs", "photos", "starred", "tags", "text", "uuid", "videos", "weather"}));
    EXPECT_EQ(trip["uuid"].toString(), "DAYONE-1");
    EXPECT_TRUE(trip["text"].toString().startsWith("# Trip\n\nDay one\n\nDay two"));
    EXPECT_EQ(trip["creationDate"].toString(), "2024-03-01T08:15:30.250Z");
    EXPECT_EQ(trip["modifiedDate"].toString(), "2024-03-02T08:15:30.999Z");
    EXPECT_EQ(trip["location"].toObject(),
              QJsonObject({{"latitude", 51.5072178}, {"longitude", -0.1275862}, {"placeName", "London"}}));
    EXPECT_EQ(trip["weather"].toObject(), QJsonObject({{"conditionsDescription", "Sunny, 21°C"}}));
    EXPECT_EQ(trip["tags"].toArray(), QJsonArray({"Travel", "Family"}));

    const auto attachments = context().fetch(
        FetchDescriptor<Attachment>(Predicate::equal("filename", QStringLiteral("pic.png")) ||
                                    Predicate::equal("filename", QStringLiteral("anim.gif")) ||
                                    Predicate::equal("filename", QStringLiteral("clip.mov")) ||
                                    Predicate::equal("filename", QStringLiteral("doc.pdf"))));
    QHash<QString, QString> hexOf;
    for (const auto& a : attachments) {
        if (a->entry()->journal() == journal)
            hexOf.insert(a->filename(), hex(a));
    }
    ASSERT_EQ(hexOf.size(), 4);
    auto mediaRecord = [](const QString& id, const char* type) {
        return QJsonObject({{"md5", id}, {"identifier", id}, {"type", type}});
    };
    EXPECT_EQ(trip["photos"].toArray(),
              QJsonArray({mediaRecord(hexOf["pic.png"], "jpeg"), mediaRecord(hexOf["anim.gif"], "jpeg")}));
    EXPECT_EQ(trip["videos"].toArray(), QJsonArray({mediaRecord(hexOf["clip.mov"], "mp4")}));
    EXPECT_EQ(trip["pdfs"].toArray(), QJsonArray({mediaRecord(hexOf["doc.pdf"], "pdf")}));
    // The bytes travel unchanged, under the record's name.
    EXPECT_EQ(readFile(QDir(folder).filePath("photos/" + hexOf["pic.png"] + ".jpeg")), SampleJournal::png());
    EXPECT_EQ(readFile(QDir(folder).filePath("photos/" + hexOf["anim.gif"] + ".jpeg")), "GIF89a animated");
    EXPECT_EQ(readFile(QDir(folder).filePath("videos/" + hexOf["clip.mov"] + ".mp4")), "movie bytes");
    EXPECT_EQ(readFile(QDir(folder).filePath("pdfs/" + hexOf["doc.pdf"] + ".pdf")), "%PDF-1.4 doc");

    // The other records: text rules, a lone coordinate, an empty weather summary, uuids.
    const QJsonObject heading = entries[1].toObject();
    EXPECT_EQ(heading["text"].toString(), "# Not a title\n\nbody");
    EXPECT_FALSE(heading.contains("location"));
    EXPECT_EQ(entries[2].toObject()["text"].toString(), "# C# tips\n\nUse `std::move`.\nSecond line");
    EXPECT_EQ(entries[2].toObject()["weather"].toObject(), QJsonObject({{"conditionsDescription", ""}}));
    EXPECT_EQ(entries[3].toObject()["text"].toString(), "Only a body");
    EXPECT_EQ(entries[4].toObject()["text"].toString(), "# Twin\n\n");
    EXPECT_EQ(entries[5].toObject()["text"].toString(), "");
    EXPECT_EQ(entries[5].toObject()["uuid"].toString().size(), 36);
    EXPECT_EQ(entries[5].toObject()["uuid"].toString(), entries[5].toObject()["uuid"].toString().toUpper());

    const auto metadata = QuillnestExportMetadata::readFromFolder(folder);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->journalName, "a/b:c");
    EXPECT_EQ(metadata->colorHex, "#34C759");
    EXPECT_EQ(metadata->iconName, QStringLiteral("airplane"));
    // One mood per uuid: of the two entries sharing "DUP", the later one's.
    EXPECT_EQ(metadata->entryMoods->value("DAYONE-1"), "good");
    EXPECT_EQ(metadata->entryMoods->value("DUP"), "epic");
    EXPECT_EQ(metadata->entryDetails->size(), 7u);
}

TEST_F(JournalExporterTest, WithoutMediaOnlyTheRecordsAreWritten) {
    auto journal = SampleJournal::add(context());
    const QString folder = exportJournal(journal, false);
    EXPECT_EQ(filesIn(folder), (QStringList{"Trips.json", "quillnest_metadata.json"}));
    const QJsonObject trip = entriesIn(QDir(folder).filePath("Trips.json"))[0].toObject();
    EXPECT_EQ(trip["photos"].toArray().size(), 2);
    EXPECT_EQ(trip["videos"].toArray().size(), 1);
    EXPECT_EQ(trip["pdfs"].toArray().size(), 1);
}

TEST_F(JournalExporterTest, MissingMediaFilesAreSkippedAndEmptyJournalsStillBackUp) {
    auto journal = addJournal(QStringLiteral("Sparse"));
    auto entry = addEntry(journal, QStringLiteral("x"));
    addAttachment(entry, QStringLiteral("gone.jpeg"));
    addAttachment(entry, QStringLiteral("../../escape.jpeg"));
    auto empty = addJournal(QStringLiteral("Empty"));
    context().save();

    const QString folder = exportJournal(journal);
    EXPECT_TRUE(QDir(QDir(folder).filePath("photos")).isEmpty());
    EXPECT_EQ(entriesIn(QDir(folder).filePath("Sparse.json"))[0].toObject()["photos"].toArray().size(), 2);

    const QString emptyFolder = exportJournal(empty);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(QDir(emptyFolder).filePath("Empty.json"))).object(),
              QJsonObject({{"entries", QJsonArray()}}));
    const auto metadata = QuillnestExportMetadata::readFromFolder(emptyFolder);
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->entryMoods);
}

TEST_F(JournalExporterTest, ReportsEveryEntryAcrossARun) {
    auto journal = addJournal(QStringLiteral("Many"));
    for (int i = 0; i < 25; ++i)
        addEntry(journal, QStringLiteral("e%1").arg(i));
    auto three = addJournal(QStringLiteral("Three"));
    auto two = addJournal(QStringLiteral("Two"));
    for (int i = 0; i < 3; ++i)
        addEntry(three, QStringLiteral("t%1").arg(i));
    for (int i = 0; i < 2; ++i)
        addEntry(two, QStringLiteral("w%1").arg(i));
    context().save();

    using Report = std::pair<qint64, qint64>;
    QList<Report> reports;
    auto record = [&reports](qint64 done, qint64 total) { reports.append({done, total}); };
    exportJournal(journal, true, record);
    ASSERT_EQ(reports.size(), 25);
    EXPECT_EQ(reports.front(), Report(1, 25));
    EXPECT_EQ(reports.back(), Report(25, 25));

    for (const qint64 total : {5, 0}) {
        reports.clear();
        JournalExporter::BackupRun run;
        run.totalCount = total;
        for (const auto& j : {three, two})
            Harness::await(JournalExporter::exportJournalWithProgress(j, scratch("run"), false, run, record));
        const qint64 shown = std::max<qint64>(total, 1);
        EXPECT_EQ(reports, (QList<Report>{{1, shown}, {2, shown}, {3, shown}, {4, shown}, {5, shown}}));
        EXPECT_EQ(run.processedCount, 5);
    }
}

TEST_F(JournalExporterTest, BackupsOfDifferentJournalsNeverShareAFolder) {
    auto slash = addJournal(QStringLiteral("a/b"));
    auto colon = addJournal(QStringLiteral("a:b"));
    auto sidecarNamed = addJournal(QStringLiteral("quillnest_metadata"));
    addEntry(slash, QStringLiteral("from a/b"));
    addEntry(colon, QStringLiteral("from a:b"));
    addEntry(sidecarNamed, QStringLiteral("from the oddly named"));
    context().save();

    JournalExporter::BackupRun run;
    QStringList folders;
    for (const auto& journal : {slash, colon, sidecarNamed})
        folders << Harness::await(JournalExporter::exportJournalWithProgress(journal, scratch("backups"),
                                                                             false, run, {}))
                       .folder;
    EXPECT_EQ(QFileInfo(folders[0]).fileName(), "a-b Export");
    EXPECT_EQ(QFileInfo(folders[1]).fileName(), "a-b 2 Export");
    EXPECT_EQ(QuillnestExportMetadata::readFromFolder(folders[0])->journalName, "a/b");
    EXPECT_EQ(QuillnestExportMetadata::readFromFolder(folders[1])->journalName, "a:b");
    EXPECT_EQ(entriesIn(QDir(folders[1]).filePath("a-b 2.json"))[0].toObject()["text"].toString(),
              "# from a:b\n\n");
    EXPECT_EQ(QuillnestExportMetadata::readFromFolder(folders[2])->journalName, "quillnest_metadata");
    EXPECT_EQ(entriesIn(QDir(folders[2]).filePath("quillnest_metadata Journal.json")).size(), 1);

    // A later run: the same journal reuses its folder name (what the earlier backup held besides
    // its own files is kept beside it), another journal whose name gives the same folder name does
    // not write into it.
    writeFile("backups/a-b Export/notes.txt", "mine");
    EXPECT_EQ(exportJournal(slash, false), folders[0]);
    EXPECT_EQ(readFile(scratch("backups/a-b Export (earlier files)/notes.txt")), "mine");
    auto dash = addJournal(QStringLiteral("a-b"));
    context().save();
    EXPECT_EQ(QFileInfo(exportJournal(dash, false)).fileName(), "a-b 3 Export");
}

// Every journal name backs up, however long: 240 letters, 80 CJK characters (240 bytes), and a
// name too long for a file name, each twice into one destination (the second time over the
// first, which holds a file of the user's), and a second journal whose shortened name is the same.
TEST_F(JournalExporterTest, LongJournalNamesBackUpAndReplaceTheirEarlierBackups) {
    const QString names[] = {QString(240, QLatin1Char('x')), QString(80, QChar(0x65E5)),
                             QString(300, QChar(0x00E9))};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto journal = addJournal(name);
        addEntry(journal, QStringLiteral("An entry"));
        context().save();
        QString folder;
        ASSERT_NO_THROW(folder = exportJournal(journal, false));
        EXPECT_TRUE(QFileInfo(folder + "/quillnest_metadata.json").isFile());
        QFile notes(folder + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.close();
        JournalExporter::BackupOutcome again;
        ASSERT_NO_THROW(
            again = Harness::await(JournalExporter::exportJournal(journal, scratch("backups"), false, {})));
        EXPECT_EQ(again.folder, folder);
        EXPECT_TRUE(QFileInfo(again.keptEarlierFiles + "/notes.txt").isFile())
            << again.keptEarlierFiles.toStdString();
        EXPECT_LE(QFileInfo(again.keptEarlierFiles).fileName().toUtf8().size(), 255);
        EXPECT_EQ(QuillnestExportMetadata::readFromFolder(folder)->journalName, name);
    }
    // Another journal whose name is cut to the same folder name takes one of its own.
    auto twin = addJournal(QString(300, QChar(0x00E9)) + QStringLiteral("!"));
    context().save();
    QString folder;
    ASSERT_NO_THROW(folder = exportJournal(twin, false));
    EXPECT_TRUE(QFileInfo(folder).fileName().endsWith(" 2 Export")) << folder.toStdString();
    EXPECT_TRUE(QDir(JobLog::folder()).entryList(QDir::Files).isEmpty());
    const QStringList hidden = QDir(scratch("backups"))
                                   .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                                   .filter(QRegularExpression("^\\."));
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(", ").toStdString();
}

// A backup over an earlier one sets the earlier folder aside whole and never goes through a link:
// a "Trips Export" that links to a folder elsewhere (here on another file system when there is
// one) keeps that folder's files as they were, and whatever the new backup does not replace is
// kept, untouched, beside it and named in the outcome.
TEST_F(JournalExporterTest, AnEarlierBackupIsReplacedWithoutFollowingALinkAndItsOtherFilesAreKept) {
    auto journal = SampleJournal::add(context());
    QTemporaryDir elsewhereRoot(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/qn-link-XXXXXX")
                                                          : scratch("elsewhere-XXXXXX"));
    ASSERT_TRUE(elsewhereRoot.isValid());
    const QString elsewhere = elsewhereRoot.path();
    const auto fill = [&] {
        QDir(elsewhere).removeRecursively();
        QDir().mkpath(elsewhere + "/photos");
        QFile notes(elsewhere + "/notes.txt");
        notes.open(QIODevice::WriteOnly);
        notes.write("my notes");
        notes.close();
        QFile keep(elsewhere + "/photos/keep.jpeg");
        keep.open(QIODevice::WriteOnly);
        keep.write("my photo");
    };
    const auto untouched = [&] {
        EXPECT_EQ(filesIn(elsewhere), (QStringList{"notes.txt", "photos"}));
        EXPECT_EQ(filesIn(elsewhere + "/photos"), (QStringList{"keep.jpeg"}));
        EXPECT_EQ(readFile(elsewhere + "/notes.txt"), "my notes");
        EXPECT_EQ(readFile(elsewhere + "/photos/keep.jpeg"), "my photo");
    };
    const QStringList backupFiles{"Trips.json", "pdfs", "photos", "quillnest_metadata.json", "videos"};
    const auto backUp = [&](const char* destination) {
        return Harness::await(JournalExporter::exportJournal(journal, scratch(destination), true, {}));
    };

    {
        SCOPED_TRACE("the folder is a link");
        fill();
        QDir().mkpath(scratch("linked"));
        ASSERT_TRUE(QFile::link(elsewhere, scratch("linked/Trips Export")));
        const JournalExporter::BackupOutcome outcome = backUp("linked");
        untouched();
        EXPECT_EQ(filesIn(scratch("linked")), (QStringList{"Trips Export", "Trips Export (earlier files)"}));
        EXPECT_FALSE(QFileInfo(scratch("linked/Trips Export")).isSymLink());
        EXPECT_EQ(filesIn(scratch("linked/Trips Export")), backupFiles);
        // The link is kept, as a link under the backup's name, in the folder of earlier files.
        const QString kept = scratch("linked/Trips Export (earlier files)");
        EXPECT_FALSE(QFileInfo(kept).isSymLink());
        EXPECT_EQ(filesIn(kept), (QStringList{"Trips Export"}));
        EXPECT_EQ(QFileInfo(kept + "/Trips Export").symLinkTarget(), elsewhere);
        EXPECT_EQ(outcome.keptEarlierFiles, kept);
        EXPECT_EQ(outcome.earlierLinkTarget, elsewhere);

        // The same link in its place again: it was kept once already, and the backup says where.
        ASSERT_TRUE(QDir(scratch("linked/Trips Export")).removeRecursively());
        ASSERT_TRUE(QFile::link(elsewhere, scratch("linked/Trips Export")));
        const JournalExporter::BackupOutcome again = backUp("linked");
        untouched();
        EXPECT_EQ(again.earlierLinkTarget, elsewhere);
        EXPECT_EQ(again.keptEarlierFiles, kept);
        EXPECT_EQ(filesIn(kept), (QStringList{"Trips Export"}));
    }
    {
        SCOPED_TRACE("an earlier backup with files of the user's and a link inside");
        fill();
        const QString earlier = backUp("mixed").folder;
        writeFile("mixed/Trips Export/notes.txt", "mine");
        ASSERT_TRUE(QFile::link(elsewhere + "/photos", earlier + "/photos/linked"));
        const QStringList photos = filesIn(earlier + "/photos");
        const JournalExporter::BackupOutcome outcome = backUp("mixed");
        EXPECT_TRUE(outcome.earlierLinkTarget.isEmpty());
        untouched();
        EXPECT_EQ(filesIn(scratch("mixed")), (QStringList{"Trips Export", "Trips Export (earlier files)"}));
        EXPECT_EQ(filesIn(earlier), backupFiles);
        EXPECT_EQ(filesIn(earlier + "/photos").size(), photos.size() - 1);
        // Only what the new backup does not replace is kept.
        const QString kept = scratch("mixed/Trips Export (earlier files)");
        EXPECT_EQ(outcome.keptEarlierFiles, kept);
        EXPECT_EQ(filesIn(kept), (QStringList{"notes.txt", "photos"}));
        EXPECT_EQ(filesIn(kept + "/photos"), (QStringList{"linked"}));
        EXPECT_EQ(readFile(kept + "/notes.txt"), "mine");
        EXPECT_EQ(QFileInfo(kept + "/photos/linked").symLinkTarget(), elsewhere + "/photos");

        // The next backup replaces this one whole; the kept folder is left alone.
        const JournalExporter::BackupOutcome again = backUp("mixed");
        EXPECT_TRUE(again.keptEarlierFiles.isEmpty()) << again.keptEarlierFiles.toStdString();
        EXPECT_EQ(filesIn(scratch("mixed")), (QStringList{"Trips Export", "Trips Export (earlier files)"}));
        EXPECT_EQ(filesIn(kept), (QStringList{"notes.txt", "photos"}));
        untouched();
    }
    EXPECT_TRUE(QDir(JobLog::folder()).entryList(QDir::Files).isEmpty());
}

// Backups that replace one another keep what each leaves behind in one folder beside them: a
// photo deleted since, or left out by a backup without media, is kept once however many backups
// follow, and a file of the user's that changed between backups is kept in each of its versions.
TEST_F(JournalExporterTest, BackupsThatReplaceEachOtherKeepTheirLeftoversInOneFolder) {
    auto journal = addJournal(QStringLiteral("Trips"));
    std::vector<std::shared_ptr<Attachment>> photos;
    for (int i = 0; i < 3; ++i) {
        auto entry = addEntry(journal, QStringLiteral("Day %1").arg(i));
        const QString name = QStringLiteral("p%1.jpeg").arg(i);
        SampleJournal::writeMedia(name, "photo " + QByteArray::number(i));
        photos.push_back(addAttachment(entry, name));
    }
    context().save();
    const QString kept = scratch("backups/Trips Export (earlier files)");
    const auto backUp = [&](bool media) {
        return Harness::await(JournalExporter::exportJournal(journal, scratch("backups"), media, {}))
            .keptEarlierFiles;
    };
    const auto writeNotes = [&](const char* text) { writeFile("backups/Trips Export/notes.txt", text); };
    const auto deletePhoto = [&](int i) {
        context().remove(photos[std::size_t(i)]);
        context().save();
    };

    EXPECT_TRUE(backUp(true).isEmpty());
    writeNotes("first");
    deletePhoto(0);
    EXPECT_EQ(backUp(true), kept);
    writeNotes("second");
    deletePhoto(1);
    EXPECT_EQ(backUp(true), kept); // the second photo and the other notes join the first
    writeNotes("first");
    EXPECT_EQ(backUp(false), kept); // the last photo joins; the notes are there already
    EXPECT_TRUE(backUp(false).isEmpty());
    EXPECT_TRUE(backUp(true).isEmpty());
    writeNotes("second");
    EXPECT_TRUE(backUp(false).isEmpty()) << "everything it left is kept already";

    EXPECT_EQ(filesIn(scratch("backups")), (QStringList{"Trips Export", "Trips Export (earlier files)"}));
    EXPECT_EQ(filesIn(kept), (QStringList{"notes (2).txt", "notes.txt", "photos"}));
    EXPECT_EQ(readFile(kept + "/notes.txt"), "first");
    EXPECT_EQ(readFile(kept + "/notes (2).txt"), "second");
    QStringList photoFiles;
    for (int i = 0; i < 3; ++i) {
        const QString file = hex(photos[std::size_t(i)]) + ".jpeg";
        photoFiles << file;
        EXPECT_EQ(readFile(kept + "/photos/" + file), "photo " + QByteArray::number(i));
    }
    photoFiles.sort();
    EXPECT_EQ(filesIn(kept + "/photos"), photoFiles);
    EXPECT_TRUE(QDir(JobLog::folder()).entryList(QDir::Files).isEmpty());
}

// A backup that fails leaves the destination as it was: no backup folder appears, no hidden
// folder or job log is left, and an earlier backup stays whole.
TEST_F(JournalExporterTest, AFailedBackupLeavesTheDestinationAsItWas) {
    auto journal = SampleJournal::add(context());
    JournalExporter::BackupRun run;
    auto exportInto = [&](const QString& destination, bool media) {
        return Harness::await(
            JournalExporter::exportJournalWithProgress(journal, scratch(destination), media, run, {}));
    };
    const auto noJobsLeft = [] { return QDir(JobLog::folder()).entryList(QDir::Files).isEmpty(); };
    // A backup whose log cannot be written does not start at all.
    constexpr rlim_t roomForTheLogOnly = 1024;

    // The destination is a file: nothing can be made.
    writeFile("file-destination", "x");
    EXPECT_THROW(exportInto("file-destination", true), ImportExportError);
    EXPECT_EQ(run.processedCount, 0);

    // A file where the backup folder should go stays as it is.
    writeFile("blocked/Trips Export", "in the way");
    EXPECT_THROW(exportInto("blocked", true), ImportExportError);
    EXPECT_EQ(filesIn(scratch("blocked")), (QStringList{"Trips Export"}));
    EXPECT_EQ(readFile(scratch("blocked/Trips Export")), "in the way");
    EXPECT_EQ(run.processedCount, 0);

    // The JSON file and the sidecar cannot be written (room for the backup's small log, none for
    // them): the error is thrown after every entry was handled, and nothing of the backup is there.
    {
        FileSizeLimit full(roomForTheLogOnly);
        try {
            exportInto("nojson", false);
            ADD_FAILURE() << "the backup went through";
        } catch (const ImportExportError& error) {
            EXPECT_TRUE(error.description().contains(".json")) << error.description().toStdString();
        }
    }
    EXPECT_EQ(run.processedCount, 7);
    EXPECT_TRUE(filesIn(scratch("nojson")).isEmpty());
    EXPECT_TRUE(noJobsLeft());

    // Over an earlier backup: a failed one leaves it whole.
    const QString earlier =
        Harness::await(JournalExporter::exportJournal(journal, scratch("again"), true, {})).folder;
    const QByteArray earlierJson = readFile(earlier + "/Trips.json");
    for (const auto& entry : journal->entries())
        entry->setTitle("Edited " + entry->title());
    {
        FileSizeLimit full(roomForTheLogOnly);
        EXPECT_THROW(Harness::await(JournalExporter::exportJournal(journal, scratch("again"), true, {})),
                     ImportExportError);
    }
    EXPECT_EQ(filesIn(scratch("again")), (QStringList{"Trips Export"}));
    EXPECT_EQ(readFile(earlier + "/Trips.json"), earlierJson);
    EXPECT_TRUE(QFileInfo::exists(earlier + "/quillnest_metadata.json"));
    EXPECT_TRUE(noJobsLeft());
}

TEST_F(JournalExporterTest, EveryMediaFileThatCannotBeWrittenIsReported) {
    auto journal = SampleJournal::add(context());
    // The picture is too large for the room left, and the movie is gone from the media folder.
    SampleJournal::writeMedia(QStringLiteral("pic.png"), QByteArray(200000, 'p'));
    QFile::remove(*LocalMediaManager::shared().mediaFilePath(QStringLiteral("clip.mov")));
    // Every entry shows the movie too: it is one file, said once.
    for (const auto& entry : journal->entries())
        addAttachment(entry, QStringLiteral("clip.mov"), AttachmentType::video);
    context().save();

    std::optional<JournalExporter::BackupOutcome> written;
    {
        FileSizeLimit nearlyFull(100000);
        written = Harness::await(JournalExporter::exportJournal(journal, scratch("media"), true, {}));
    }
    const JournalExporter::BackupOutcome& outcome = *written;
    ASSERT_EQ(outcome.unwrittenFiles.size(), 2) << outcome.unwrittenFiles.join("; ").toStdString();
    EXPECT_TRUE(outcome.unwrittenFiles.filter(QRegularExpression("^pic.png: .+")).size() == 1);
    EXPECT_TRUE(outcome.unwrittenFiles.filter(QRegularExpression("^clip.mov: .+")).size() == 1);
    // The rest of the backup is there.
    EXPECT_EQ(entriesIn(scratch("media/Trips Export/Trips.json")).size(), 7);
    EXPECT_EQ(filesIn(scratch("media/Trips Export/pdfs")).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(scratch("media/Trips Export/quillnest_metadata.json")));

    EXPECT_TRUE(
        Harness::await(JournalExporter::exportJournal(journal, scratch("text"), false, {})).isComplete());
}

// The backup folder appears only once it is whole: while the entries are written nothing but a
// hidden folder is there. The program's quit stops a backup and leaves the destination as it
// was.
TEST_F(JournalExporterTest, ABackupAppearsWholeOrNotAtAllAndQuittingStopsIt) {
    auto journal = SampleJournal::add(context());
    QStringList whileWriting;
    const QString folder =
        Harness::await(JournalExporter::exportJournal(journal, scratch("written"), true,
                                                      [&](qint64 done, qint64) {
                                                          if (done == 4)
                                                              whileWriting = filesIn(scratch("written"));
                                                      }))
            .folder;
    ASSERT_EQ(whileWriting.size(), 1);
    EXPECT_TRUE(whileWriting[0].startsWith(".Trips Export.") && whileWriting[0].endsWith(".part"))
        << whileWriting[0].toStdString();
    EXPECT_EQ(filesIn(scratch("written")), (QStringList{"Trips Export"}));
    EXPECT_EQ(filesIn(folder),
              (QStringList{"Trips.json", "pdfs", "photos", "quillnest_metadata.json", "videos"}));

    try {
        Harness::await(
            JournalExporter::exportJournal(journal, scratch("stopped"), true, [&](qint64 done, qint64) {
                if (done == 4)
                    RunningJobs::stopAll();
            }));
        FAIL() << "the backup went on";
    } catch (const ImportExportError& error) {
        EXPECT_TRUE(error.description().contains("stopped")) << error.description().toStdString();
    }
    EXPECT_TRUE(filesIn(scratch("stopped")).isEmpty())
        << filesIn(scratch("stopped")).join(", ").toStdString();
    EXPECT_TRUE(QDir(JobLog::folder()).entryList(QDir::Files).isEmpty());
}
