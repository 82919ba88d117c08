// Jobs cut short by the end of the process, put right at the next start through their logs.
#include "ImportExportFixture.h"

#include "harness/HarnessTask.h"
#include "importexport/BackupFolderSwap.h"
#include "importexport/ImportExportError.h"
#include "importexport/ImportUndoLog.h"
#include "importexport/JobLog.h"
#include "importexport/JournalExporter.h"
#include "importexport/UnfinishedJobs.h"
#include "platform/AppPaths.h"
#include "store/DeletionTombstones.h"
#include "store/LocalMediaManager.h"
#include "support/PermissionsBind.h"
#include "support/UnwritableJobsFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <functional>

namespace {

QStringList mediaFolderFiles() {
    return QDir(AppPaths::mediaDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void writeMedia(const QString& name) {
    LocalMediaManager::shared().ensureDirectory();
    QFile file(*LocalMediaManager::shared().mediaFilePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("media bytes");
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QStringList tree(const QString& folder) {
    QStringList items;
    const QDir root(folder);
    for (const QFileInfo& item :
         root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        items << item.fileName();
        if (item.isDir()) {
            for (const QString& inner : tree(item.absoluteFilePath()))
                items << item.fileName() + QLatin1Char('/') + inner;
        }
    }
    return items;
}

} // namespace

class UnfinishedJobsTest : public ImportExportFixture {
protected:
    QList<UnfinishedJobs::UnfinishedImport> recover() { return UnfinishedJobs::recover(context()); }
    bool noJobsLeft() { return QDir(JobLog::folder()).entryList(QDir::Files).isEmpty(); }
    // Every journal and media file gone: the next round of a test starts afresh.
    void clearJournalsAndMedia() {
        for (const auto& journal : context().fetch(FetchDescriptor<Journal>()))
            context().remove(journal);
        context().save();
        for (const QString& name : mediaFolderFiles())
            QFile::remove(QDir(AppPaths::mediaDirectory()).filePath(name));
    }

    // What an import killed after its first checkpoint leaves: two stored entries with a photo
    // each and a new tag, the photo of an entry never saved, and the log that names them all.
    struct KilledImport {
        std::shared_ptr<Journal> journal;
        std::vector<std::shared_ptr<JournalEntry>> entries;
    };
    KilledImport killedImport(std::shared_ptr<Journal> into = nullptr) {
        const bool made = !into;
        if (made)
            into = addJournal(QStringLiteral("Imported"));
        std::shared_ptr<JobLog> log = JobLog::start(JobLog::Kind::import, {{"journal", uuidText(into->id())},
                                                                           {"journalName", into->name()},
                                                                           {"journalMadeForImport", made}});
        KilledImport killed{into, {}};
        const bool tagIsNew = context().fetchCount(FetchDescriptor<Tag>(
                                  Predicate::equal(QStringLiteral("name"), QStringLiteral("Fresh")))) == 0;
        auto fresh = Tag::findOrCreate(context(), QStringLiteral("Fresh"));
        if (tagIsNew)
            log->note("tag", "Fresh");
        for (int i = 0; i < 3; ++i) {
            auto entry = addEntry(into, QStringLiteral("Imported %1").arg(i));
            log->note("entry", uuidText(entry->id()));
            const QString photo = QStringLiteral("imported%1.jpeg").arg(i);
            log->note("media", photo);
            log->note("media", "thumb_" + photo);
            writeMedia(photo);
            writeMedia("thumb_" + photo);
            if (i < 2) {
                entry->setTags({fresh});
                addAttachment(entry, photo);
                killed.entries.push_back(entry);
            } else {
                context().remove(entry); // never saved
            }
        }
        context().save();
        return killed; // the log is left as the process left it
    }
    // Removed, a killed import into a journal made for it leaves nothing in the store (journal,
    // entries, tags) nor in the media folder.
    void expectNothingOfTheKilledImport() {
        reopenStore();
        EXPECT_EQ(context().fetchCount<Journal>(), 0);
        EXPECT_EQ(context().fetchCount<JournalEntry>(), 0);
        EXPECT_EQ(context().fetchCount<Tag>(), 0);
        EXPECT_TRUE(mediaFolderFiles().isEmpty()) << mediaFolderFiles().join(", ").toStdString();
    }
};

// A restore cut short: its media files that no record uses go; a file a record uses, and files
// it never named, stay. One whose save reached the disk just before the end is whole, and the
// start says it was kept, not taken back.
TEST_F(UnfinishedJobsTest, TheFilesOfARestoreCutShortGoAtTheNextStart) {
    struct Case {
        const char* name;
        bool saved; // its journal and the record of its file reached the store
        QStringList files;
        const char* said;
    };
    const Case cases[] = {
        {"before its save",
         false,
         {"someone-elses.jpeg", "used.jpeg"},
         "A restore that did not finish was taken back."},
        {"after its save",
         true,
         {"restored.jpeg", "someone-elses.jpeg", "used.jpeg"},
         "A restore that was cut short after it was saved is whole: “Trips (Restored)” was kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearJournalsAndMedia();
        for (const char* name : {"restored.jpeg", "used.jpeg", "someone-elses.jpeg"})
            writeMedia(QString::fromLatin1(name));
        addAttachment(addEntry(addJournal(), QStringLiteral("Uses a file")), QStringLiteral("used.jpeg"));
        auto restored =
            Journal::make(QStringLiteral("Trips (Restored)"), QStringLiteral("#007AFF"), std::nullopt, 0);
        if (c.saved) {
            context().insert(restored);
            addAttachment(addEntry(restored, QStringLiteral("Restored")), QStringLiteral("restored.jpeg"));
        }
        context().save();
        {
            auto log = JobLog::start(JobLog::Kind::restore, {{"folder", scratch("backup")},
                                                             {"journal", uuidText(restored->id())},
                                                             {"journalName", restored->name()}});
            log->note("media", "restored.jpeg");
            log->note("media", "used.jpeg");
            log->note("media", "../outside.jpeg");
        }
        testing::internal::CaptureStdout();
        EXPECT_TRUE(recover().isEmpty());
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(printed.trimmed(), QString::fromUtf8(c.said));
        EXPECT_EQ(mediaFolderFiles(), c.files);
        EXPECT_TRUE(noJobsLeft());
    }
}

// A backup cut short leaves its destination as before it, or, when its whole folder was being
// put in place over an earlier one, as after it; what the new backup does not replace of the
// earlier one is kept beside it, and a link set aside is kept as a link (in the folder of earlier
// files), its folder untouched.
TEST_F(UnfinishedJobsTest, ABackupCutShortIsTakenBackOrPutInPlace) {
    struct Case {
        const char* name;
        bool earlier;      // an earlier backup was there
        bool ready;        // the new one was whole
        bool asideLogged;  // the earlier one was to step aside
        bool movedAside;   // and had
        bool placed;       // the new one had taken the place
        QStringList after; // what the destination holds afterwards
    };
    const QStringList earlierBackup{"Trips Export", "Trips Export/Trips.json", "Trips Export/old-only.txt"};
    const QStringList newBackup{"Trips Export", "Trips Export/Trips.json", "Trips Export/new.txt"};
    const QStringList merged{"Trips Export", "Trips Export/Trips.json", "Trips Export/new.txt",
                             "Trips Export (earlier files)", "Trips Export (earlier files)/old-only.txt"};
    const Case cases[] = {
        {"cut short while written", false, false, false, false, false, {}},
        {"cut short over an earlier backup", true, false, false, false, false, earlierBackup},
        {"whole, not yet in place", false, true, false, false, false, newBackup},
        {"whole, the earlier one not yet aside", true, true, true, false, false, earlierBackup},
        {"between the two renames", true, true, true, true, false, merged},
        {"in place, the earlier one still aside", true, true, true, true, true, merged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = scratch(QString::fromLatin1(c.name));
        const QString folder = QDir(destination).filePath("Trips Export");
        QDir().mkpath(destination);
        if (c.earlier) {
            writeFile(QString::fromLatin1(c.name) + "/Trips Export/Trips.json", "earlier");
            writeFile(QString::fromLatin1(c.name) + "/Trips Export/old-only.txt", "kept");
        }
        QString failure;
        const QString temporary = BackupFolderSwap::makeTemporaryFolder(folder, &failure);
        ASSERT_FALSE(temporary.isEmpty()) << failure.toStdString();
        writeFile(QDir(scratch()).relativeFilePath(temporary) + "/Trips.json", "new");
        writeFile(QDir(scratch()).relativeFilePath(temporary) + "/new.txt", "new");
        {
            auto log = JobLog::start(JobLog::Kind::backup, {{"folder", folder}, {"temporary", temporary}});
            const QString aside = QDir(destination).filePath(".Trips Export.Zz9Yy8.old");
            if (c.ready)
                log->note("ready", QString());
            if (c.asideLogged)
                log->note("aside", aside);
            if (c.movedAside)
                QDir().rename(folder, aside);
            if (c.placed)
                QDir().rename(temporary, folder);
        }
        testing::internal::CaptureStdout();
        EXPECT_TRUE(recover().isEmpty());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(tree(destination), c.after);
        EXPECT_TRUE(noJobsLeft());
    }
    // The earlier "Trips Export" was a link to a folder elsewhere, set aside before the end.
    const QString destination = scratch("linked");
    writeFile("elsewhere/notes.txt", "mine");
    QDir().mkpath(destination);
    const QString folder = QDir(destination).filePath("Trips Export");
    ASSERT_TRUE(QFile::link(scratch("elsewhere"), folder));
    QString failure;
    const QString temporary = BackupFolderSwap::makeTemporaryFolder(folder, &failure);
    writeFile(QDir(scratch()).relativeFilePath(temporary) + "/Trips.json", "new");
    {
        auto log = JobLog::start(JobLog::Kind::backup, {{"folder", folder}, {"temporary", temporary}});
        const QString aside = QDir(destination).filePath(".Trips Export.Aa1Bb2.old");
        log->note("ready", QString());
        log->note("aside", aside);
        QDir().rename(folder, aside);
        QDir().rename(temporary, folder);
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(recover().isEmpty());
    EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).contains("(earlier files)"));
    EXPECT_EQ(tree(scratch("elsewhere")), (QStringList{"notes.txt"}));
    EXPECT_EQ(readFile(scratch("elsewhere/notes.txt")), "mine");
    EXPECT_EQ(
        QFileInfo(QDir(destination).filePath("Trips Export (earlier files)/Trips Export")).symLinkTarget(),
        scratch("elsewhere"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"Trips.json"}));
    EXPECT_TRUE(noJobsLeft());
}

// An import cut short after a checkpoint is the user's to decide on: removing it takes out the
// journal made for it (with a tombstone for the companion app), the tags it made and all its
// media files.
TEST_F(UnfinishedJobsTest, AnImportCutShortIsOfferedAndCanBeRemoved) {
    const auto killed = killedImport();
    const QUuid journalID = killed.journal->id();
    reopenStore();
    const auto offered = recover();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].journalID, journalID);
    EXPECT_EQ(offered[0].journalName, "Imported");
    EXPECT_TRUE(offered[0].journalMadeForImport);
    EXPECT_EQ(offered[0].storedEntries, 2);
    EXPECT_EQ(recover().size(), 1) << "asked again until answered";

    EXPECT_FALSE(UnfinishedJobs::removeImport(offered[0], context()));
    expectNothingOfTheKilledImport();
    EXPECT_TRUE(DeletionTombstones::deletedJournalIDs().contains(journalID));
    EXPECT_TRUE(noJobsLeft());
    EXPECT_TRUE(recover().isEmpty());
}

// Kept, the stored entries stay with their files; the file of the entry never saved goes. Into
// an existing journal, removing takes out only the import's own entries.
TEST_F(UnfinishedJobsTest, AnImportCutShortCanBeKeptOrTakenOutOfAnExistingJournal) {
    {
        const auto killed = killedImport();
        const auto offered = recover();
        ASSERT_EQ(offered.size(), 1);
        UnfinishedJobs::keepImport(offered[0], context());
        EXPECT_EQ(entriesOf(killed.journal).size(), 2u);
        EXPECT_EQ(mediaFolderFiles(), (QStringList{"imported0.jpeg", "imported1.jpeg", "thumb_imported0.jpeg",
                                                   "thumb_imported1.jpeg"}));
        EXPECT_TRUE(noJobsLeft());
        EXPECT_TRUE(recover().isEmpty());
        context().remove(killed.journal);
        context().save();
        for (const QString& name : mediaFolderFiles())
            QFile::remove(QDir(AppPaths::mediaDirectory()).filePath(name));
    }
    auto existing = addJournal(QStringLiteral("Existing"));
    auto own = addEntry(existing, QStringLiteral("Written by hand"));
    auto fresh = Tag::findOrCreate(context(), QStringLiteral("Fresh"));
    context().save();
    const auto killed = killedImport(existing);
    ASSERT_EQ(entriesOf(existing).size(), 3u);
    const auto offered = recover();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_FALSE(offered[0].journalMadeForImport);
    EXPECT_EQ(offered[0].storedEntries, 2);
    EXPECT_FALSE(UnfinishedJobs::removeImport(offered[0], context()));
    const auto left = entriesOf(existing);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->title(), "Written by hand");
    EXPECT_EQ(context().fetchCount<Tag>(), 1) << "the tag was there before the import";
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
    EXPECT_FALSE(DeletionTombstones::deletedJournalIDs().contains(existing->id()));
    (void)fresh;
    (void)own;
}

// An import none of whose entries reached the store leaves no trace: no question, no empty
// journal made for it, no files.
TEST_F(UnfinishedJobsTest, AnImportCutShortBeforeItsFirstSaveLeavesNothing) {
    auto journal = addJournal(QStringLiteral("Made for it"));
    context().save();
    {
        auto log = JobLog::start(JobLog::Kind::import, {{"journal", uuidText(journal->id())},
                                                        {"journalName", journal->name()},
                                                        {"journalMadeForImport", true}});
        log->note("entry", uuidText(QUuid::createUuid()));
        log->note("media", "copied.jpeg");
        writeMedia("copied.jpeg");
    }
    EXPECT_TRUE(recover().isEmpty());
    EXPECT_EQ(context().fetchCount<Journal>(), 0);
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
    EXPECT_TRUE(noJobsLeft());
}

// A log whose end was cut short by the end of the process is read up to its last whole line; a
// log with a whole line that does not read is damage: it is kept aside, named, and what it
// describes is left as it is (not half put right on a guess). A log whose first line never
// became whole had not begun anything and goes.
TEST_F(UnfinishedJobsTest, ADamagedLogIsKeptAsideAndNamed) {
    const auto journal = addJournal(QStringLiteral("Imported"));
    const auto entry = addEntry(journal, QStringLiteral("Imported 0"));
    context().save();
    const QByteArray header = QJsonDocument(QJsonObject{{"kind", "import"},
                                                        {"journal", uuidText(journal->id())},
                                                        {"journalName", "Imported"},
                                                        {"journalMadeForImport", false}})
                                  .toJson(QJsonDocument::Compact) +
                              '\n';
    const QByteArray entryLine = "[\"entry\",\"" + uuidText(entry->id()).toUtf8() + "\"]\n";
    struct Case {
        const char* what;
        QByteArray content;
        bool damaged;
        qsizetype offered; // imports asked about
    };
    const Case cases[] = {
        {"a last line cut short", header + entryLine + "[\"entry\",\"12", false, 1},
        {"a step line that does not read", header + "[\"entry\",\x01\x02]\n" + entryLine, true, 0},
        {"zeros where steps were", header + QByteArray(40, '\0') + '\n' + entryLine, true, 0},
        {"a first line that does not read, steps after it", "{\"kind\":\"imp\x7f\n" + entryLine, true, 0},
        {"a first line of no known kind", "{\"kind\":\"other\"}\n", true, 0},
        {"a first line cut short", "{\"kind\":\"imp", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(JobLog::folder());
        const QString path = QDir(JobLog::folder()).filePath("import-test.log");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        QList<JobLog::DamagedLog> damaged;
        testing::internal::CaptureStdout();
        const auto offered = UnfinishedJobs::recover(context(), &damaged);
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(offered.size(), c.offered);
        ASSERT_EQ(damaged.size(), c.damaged ? 1 : 0);
        EXPECT_EQ(QFile::exists(path), c.offered > 0) << "only a log being asked about stays as it was";
        if (c.damaged) {
            EXPECT_EQ(damaged[0].path, path + ".damaged");
            EXPECT_EQ(readFile(path + ".damaged"), c.content) << "kept as it was";
            EXPECT_TRUE(printed.contains("A job log could not be read; it was kept at " + path + ".damaged"))
                << printed.toStdString();
            const QString notice = UnfinishedJobs::damagedLogNotice(damaged);
            EXPECT_TRUE(notice.contains(path + ".damaged")) << notice.toStdString();
            QFile::remove(path + ".damaged");
        }
        QFile::remove(path);
        // What the log described is left as it is.
        EXPECT_EQ(context().fetchCount<JournalEntry>(), 1);
    }
    // What the window says of a damaged import's log names the journal.
    JobLog::DamagedLog import{"/data/Jobs/import-1.log.damaged", "import", {{"journalName", "Trips"}}};
    EXPECT_TRUE(UnfinishedJobs::damagedLogNotice({import}).contains("An import into “Trips”"));
}

// A job that could not write its log would leave what it did for good if cut short: it does not
// start, says where and why, and leaves the store, the media folder and its destination as they
// were.
TEST_F(UnfinishedJobsTest, AJobThatCannotMakeItsLogDoesNotStart) {
    auto journal = addJournal(QStringLiteral("Trips"));
    addAttachment(addEntry(journal, QStringLiteral("Lake")), QStringLiteral("lake.jpeg"));
    writeMedia("lake.jpeg");
    context().save();
    const QString backup =
        Harness::await(JournalExporter::exportJournal(journal, scratch("backups"), true, {})).folder;
    writeExport(QJsonArray{QJsonObject{{"uuid", "A1"}, {"text", "# Imported\n\nbody"}}});
    const QString destination = scratch("destination");
    QDir().mkpath(destination);
    writeFile("destination/notes.txt", "mine");

    struct Job {
        const char* name;
        std::function<void()> run;
    };
    const Job jobs[] = {
        {"import", [&] { importInto(journal); }},
        {"restore", [&] { JournalExporter::restoreJournal(backup, context()); }},
        {"backup", [&] { Harness::await(JournalExporter::exportJournal(journal, destination, true, {})); }},
    };
    const QString folder = JobLog::folder();
    const QStringList media = mediaFolderFiles();
    const QStringList destinationTree = tree(destination);
    const QStringList backupsTree = tree(scratch("backups"));
    for (const UnwritableJobsFolder& failure : UnwritableJobsFolder::cases()) {
        for (const Job& job : jobs) {
            SCOPED_TRACE(std::string(failure.what) + ", " + job.name);
            failure.cause(folder);
            QString said;
            {
                const PermissionsBind asAUser; // also when the tests run as root
                try {
                    job.run();
                } catch (const ImportExportError& error) {
                    said = error.description();
                }
            }
            failure.mend(folder);
            EXPECT_TRUE(said.startsWith(QStringLiteral("The %1 did not start:").arg(job.name)))
                << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("“%1”").arg(folder))) << said.toStdString();
            EXPECT_TRUE(said.contains(failure.reason)) << said.toStdString();
            EXPECT_FALSE(context().hasChanges());
            reopenStore();
            EXPECT_EQ(context().fetchCount<Journal>(), 1);
            EXPECT_EQ(context().fetchCount<JournalEntry>(), 1);
            EXPECT_EQ(mediaFolderFiles(), media);
            EXPECT_EQ(tree(destination), destinationTree);
            EXPECT_EQ(tree(scratch("backups")), backupsTree);
            EXPECT_TRUE(noJobsLeft());
            journal = context().fetch(FetchDescriptor<Journal>()).front();
        }
    }
}

// A log damaged after its first line still names the journal made for its import, and that
// journal is the import, whatever the lines it lost: the user is asked as for a whole log (again
// at every start until answered), and removing takes the journal out with the tags and files
// the lines that read name.
TEST_F(UnfinishedJobsTest, ADamagedLogOfAnImportIntoAJournalMadeForItIsStillOffered) {
    for (const bool removing : {true, false}) {
        SCOPED_TRACE(removing ? "removed" : "kept");
        const auto killed = killedImport();
        const QStringList logs = QDir(JobLog::folder()).entryList({"*.log"}, QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        const QString path = QDir(JobLog::folder()).filePath(logs.front());
        QByteArray content = readFile(path);
        // The lines of an entry and of its photo no longer read: the photo is known only by the
        // record that uses it.
        const QByteArray entryLine =
            "[\"entry\",\"" + uuidText(killed.entries.front()->id()).toUtf8() + "\"]";
        const QByteArray mediaLine = "[\"media\",\"imported0.jpeg\"]";
        ASSERT_TRUE(content.contains(entryLine));
        ASSERT_TRUE(content.contains(mediaLine));
        content.replace(entryLine, QByteArray(entryLine.size(), '\0'));
        content.replace(mediaLine, QByteArray(mediaLine.size(), '\0'));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        reopenStore();
        QList<JobLog::DamagedLog> damaged;
        testing::internal::CaptureStdout();
        const auto offered = UnfinishedJobs::recover(context(), &damaged);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(damaged.isEmpty()) << "asked about, not only named";
        ASSERT_EQ(offered.size(), 1);
        EXPECT_EQ(offered[0].journalID, killed.journal->id());
        EXPECT_TRUE(offered[0].journalMadeForImport);
        EXPECT_TRUE(offered[0].partlyUnreadable);
        EXPECT_EQ(offered[0].storedEntries, 2);
        EXPECT_EQ(readFile(path), content) << "left as it was until answered";
        testing::internal::CaptureStdout();
        EXPECT_EQ(recover().size(), 1) << "asked again until answered";
        testing::internal::GetCapturedStdout();

        if (removing) {
            EXPECT_FALSE(UnfinishedJobs::removeImport(offered[0], context()));
            expectNothingOfTheKilledImport();
        } else {
            UnfinishedJobs::keepImport(offered[0], context());
            reopenStore();
            EXPECT_EQ(context().fetchCount<JournalEntry>(), 2);
            EXPECT_EQ(mediaFolderFiles(), (QStringList{"imported0.jpeg", "imported1.jpeg",
                                                       "thumb_imported0.jpeg", "thumb_imported1.jpeg"}));
        }
        EXPECT_TRUE(noJobsLeft());
        EXPECT_TRUE(recover().isEmpty());
        clearJournalsAndMedia();
    }
}

// A repeated import killed after it stored media it brought into entries that were there: the
// next start asks about it, Remove takes back exactly that (the records, the files and their
// thumbnails, the body's link, and nothing of the user's), and Keep keeps it.
TEST_F(UnfinishedJobsTest, MediaARepeatedImportBroughtInAreTakenBackExactly) {
    for (const bool removing : {true, false}) {
        SCOPED_TRACE(removing ? "removed" : "kept");
        auto journal = addJournal(QStringLiteral("Diary"));
        auto filled =
            addEntry(journal, QStringLiteral("Walk"), QStringLiteral("Rain ![](dayone-moment://P1)"));
        auto edited =
            addEntry(journal, QStringLiteral("Swim"), QStringLiteral("Sea ![](dayone-moment://P2)"));
        auto other = addEntry(journal, QStringLiteral("Other"), QStringLiteral("No media"));
        addAttachment(other, QStringLiteral("mine.jpeg"));
        writeMedia(QStringLiteral("mine.jpeg"));
        context().save();
        const QString filledBefore = filled->bodyText();
        {
            std::shared_ptr<JobLog> log =
                JobLog::start(JobLog::Kind::import, {{"journal", uuidText(journal->id())},
                                                     {"journalName", journal->name()},
                                                     {"journalMadeForImport", false}});
            log->syncBeforeSaves(context());
            ImportUndoLog undo;
            undo.setJobLog(log);
            for (const auto& [entry, name] : {std::pair{filled, QStringLiteral("P1.jpeg")},
                                              std::pair{edited, QStringLiteral("P2.jpeg")}}) {
                log->note("media", name);
                writeMedia(name);
                log->note("media", "thumb_" + name);
                writeMedia("thumb_" + name);
                const QString before = entry->bodyText();
                auto attachment = addAttachment(entry, name);
                const QString after = QString(before).replace("dayone-moment://" + name.left(2), name);
                undo.addFilledIn(entry, {attachment}, before, after);
                entry->setBodyText(after);
            }
            context().save();
        } // killed here: the log stays as the process left it
        edited->setBodyText(QStringLiteral("Sea, typed after the import ![](P2.jpeg)"));
        context().save();

        reopenStore();
        testing::internal::CaptureStdout();
        const auto offered = recover();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(offered.size(), 1);
        EXPECT_EQ(offered[0].storedEntries, 0);
        EXPECT_EQ(offered[0].storedFillIns, 2);
        if (removing)
            EXPECT_FALSE(UnfinishedJobs::removeImport(offered[0], context()));
        else
            UnfinishedJobs::keepImport(offered[0], context());
        reopenStore();
        const auto read = [&](const std::shared_ptr<JournalEntry>& entry) {
            return context().model<JournalEntry>(entry->persistentModelID());
        };
        EXPECT_EQ(read(filled)->bodyText(), removing ? filledBefore : QStringLiteral("Rain ![](P1.jpeg)"));
        EXPECT_EQ(read(filled)->attachments().size(), removing ? 0u : 1u);
        // A body the user changed after the import stays as written; its media record goes.
        EXPECT_EQ(read(edited)->bodyText(), QStringLiteral("Sea, typed after the import ![](P2.jpeg)"));
        EXPECT_EQ(read(edited)->attachments().size(), removing ? 0u : 1u);
        EXPECT_EQ(read(other)->attachments().size(), 1u);
        EXPECT_EQ(mediaFolderFiles(), removing ? QStringList{"mine.jpeg"}
                                               : (QStringList{"P1.jpeg", "P2.jpeg", "mine.jpeg",
                                                              "thumb_P1.jpeg", "thumb_P2.jpeg"}));
        EXPECT_TRUE(noJobsLeft());
        EXPECT_TRUE(recover().isEmpty());
        clearJournalsAndMedia();
    }
}
