/*
 * Checks that a backup folder turns back into a journal with its entries, tags and media, and that
 * a restore which is refused, fails or is dropped leaves the store and the media folder as they
 * were. Tests lay out a folder of JSON, sidecar and media files under the scratch directory, then
 * restore it in one call or drive a JournalRestore by hand. Driven by hand, the order is fixed:
 * restoreNext() until atEnd(), then either finish(), or beginSave(), saveStep() until it returns
 * true, commitSave() and savedToDisk(). Where a result must be on the disk, the store is reopened
 * before it is looked at, so that objects still in memory cannot answer for it.
 */
#include "Announcements.h"
#include "ImportExportFixture.h"
#include "JournalSnapshot.h"
#include "SampleJournal.h"

#include "harness/HarnessTask.h"
#include "importexport/ImportExportError.h"
#include "importexport/JobLog.h"
#include "importexport/JournalExporter.h"
#include "importexport/JournalRestore.h"
#include "importexport/RunningJobs.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/WriteAheadLog.h"
#include "support/EventLoopWait.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives bytes, the type a test case holds, so that a case can put malformed text or no sidecar at
// all where a valid one would stand.
QByteArray sidecar(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

} // namespace

class JournalRestoreTest : public ImportExportFixture {
protected:
    // The folder is taken relative to the scratch directory; a test that already has a full path
    // calls restoreJournal() itself. Exceptions pass through, which the tests of refused folders
    // rely on.
    std::shared_ptr<Journal> restore(const QString& relative = QStringLiteral("backup")) {
        return JournalExporter::restoreJournal(scratch(relative), context());
    }
    // One record per text, restored; the entries in file order.
    std::vector<std::shared_ptr<JournalEntry>> restoreRecords(const QJsonArray& records) {
        // Goes into the folder that restore() reads by default, so media and sidecar files a test
        // wants read must be written under "backup/" before this call.
        writeExport(records, QStringLiteral("backup/Trip.json"));
        return entriesOf(restore());
    }
    // Counts through the fixture's own context. A restore that runs in another context shows up
    // here only once it is committed.
    int journalCount() { return context().fetchCount(FetchDescriptor<Journal>()); }
    static QStringList mediaFolderFiles() {
        // Hidden files are listed too, so a dot file left behind by a copy would fail the tests
        // that expect an empty or exact list. Sorting by name lets the result be compared with a
        // literal list.
        return QDir(AppPaths::mediaDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(JournalRestoreTest, FindsTheJsonFileBesideTheSidecar) {
    const QJsonArray one{QJsonObject{{"text", "x"}}};
    struct Case {
        QString file;
        bool restores;
    };
    // The suffix is matched without regard to case ("NOTES.JSON"), the sidecar's name with regard
    // to it. The two refused cases hold a lone sidecar and a file with another suffix, neither of
    // which counts as a backup's JSON.
    const Case cases[] = {
        {"Trip.json", true},
        {"NOTES.JSON", true},
        {"Quillnest_Metadata.json", true}, // only the exact sidecar name is the sidecar
        {".json", true},                   // the backup of a journal with an empty name
        {"quillnest_metadata.json", false},
        {"Trip.txt", false},
    };
    for (const Case& c : cases) {
        // The loop variable has to stay a reference: its address minus the start of the array is
        // the index, so the second case gets "case-1". With a folder for each case, no file of one
        // case can be picked up by another.
        const QString folder = QStringLiteral("case-%1").arg(&c - cases);
        writeExport(one, folder + QLatin1Char('/') + c.file);
        if (c.restores) {
            EXPECT_EQ(entriesOf(restore(folder)).size(), 1u) << c.file.toStdString();
            continue;
        }
        try {
            restore(folder);
            // Reached only when the restore returns instead of throwing, which would otherwise
            // pass without a word.
            ADD_FAILURE() << c.file.toStdString();
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.domain(), "JournalExporter");
            // Code 3 means that no single journal file could be chosen in the folder, whether
            // there was none or too many. A backup that was found but is not whole gets code 4, as
            // ABackupThatIsNotWholeIsRefused checks.
            EXPECT_EQ(error.code(), 3);
            EXPECT_EQ(error.description(), "Export JSON not found in this folder.");
        }
    }
    // With no other JSON file, "Journal.json" is the one read.
    writeExport(one, QStringLiteral("plain/Journal.json"));
    // Puts a second JSON file in the folder, which must not make the choice ambiguous: the sidecar
    // is no candidate.
    writeFile("plain/quillnest_metadata.json", "{}");
    EXPECT_EQ(entriesOf(restore("plain")).size(), 1u);
}

// A folder that holds other JSON files beside the backup (a sync payload saved there, say)
// restores the backup's own file, and a folder that holds no backup is refused with nothing
// written.
TEST_F(JournalRestoreTest, ReadsTheBackupsOwnJsonAndRefusesAFolderWithoutOne) {
    // Sync entries carry "id" and "bodyText" where a backup's records carry "uuid" and "text". The
    // payload also has an "entries" array, so the presence of that key cannot be what tells the
    // two kinds of file apart.
    const QJsonObject syncEntry{{"id", "0A1B2C3D-0000-4000-8000-000000000001"},
                                {"bodyText", "from the phone"},
                                {"creationDate", "2024-01-01T00:00:00Z"}};
    QJsonArray syncEntries;
    // Fifty entries against the backup's two: the size of the restored journal then shows which
    // file was read.
    for (int i = 0; i < 50; ++i)
        syncEntries.append(syncEntry);
    const QByteArray syncPayload = QJsonDocument(QJsonObject{{"journals", QJsonArray{}},
                                                             {"entries", syncEntries},
                                                             {"tags", QJsonArray{}},
                                                             {"attachments", QJsonArray{}}})
                                       .toJson();
    // With no entries there is no record whose keys could give the file away, so this one has to
    // be turned down by its other contents.
    const QByteArray emptySync =
        QJsonDocument(QJsonObject{{"journals", QJsonArray{}}, {"entries", QJsonArray{}}}).toJson();
    const QJsonArray two{QJsonObject{{"uuid", "U1"}, {"text", "one"}},
                         QJsonObject{{"uuid", "U2"}, {"text", "two"}}};

    // The backup's own name (from its folder and its sidecar), listed after the payload.
    writeExport(two, QStringLiteral("Diary Export/Diary.json"));
    writeFile("Diary Export/quillnest_metadata.json",
              sidecar({{"journalName", "Diary"}, {"colorHex", "#FF9500"}}));
    writeFile("Diary Export/A sync payload.json", syncPayload);
    EXPECT_EQ(entriesOf(restore(QStringLiteral("Diary Export"))).size(), 2u);
    // A renamed folder without a sidecar: the one file that reads as a backup.
    writeExport(two, QStringLiteral("renamed/zz.json"));
    writeFile("renamed/aa.json", syncPayload);
    writeFile("renamed/ab.json", emptySync);
    writeFile("renamed/ac.json", "{\"settings\": true}");
    EXPECT_EQ(entriesOf(restore(QStringLiteral("renamed"))).size(), 2u);
    // The two restores above succeeded and are stored, so the baseline is 2 here, not 0. It has to
    // be taken after them and before the refusals.
    const int journals = journalCount();

    struct Refused {
        QString folder;
        QString why;
    };
    writeFile("payload only/sync.json", syncPayload);
    writeExport(two, QStringLiteral("two backups/a.json"));
    writeExport(two, QStringLiteral("two backups/b.json"));
    // In the second case both files are valid backups, but neither "a" nor "b" matches the
    // folder's name and there is no sidecar to decide, so the restore refuses instead of picking
    // one. The message lists the files it found, so the user can see what to move away.
    const Refused refused[] = {
        {"payload only", "Its JSON files (“sync.json”) are not journal backups."},
        {"two backups",
         "It holds several journal files (“a.json”, “b.json”), and none is named by the backup."},
    };
    for (const Refused& r : refused) {
        try {
            restore(r.folder);
            ADD_FAILURE() << r.folder.toStdString();
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.code(), 3);
            EXPECT_TRUE(error.description().contains(r.why)) << error.description().toStdString();
        }
    }
    EXPECT_EQ(journalCount(), journals);
    // Unsaved inserts would not have to show in the stored count, so the context is checked for
    // pending changes as well, and the count is read again from the reopened store.
    EXPECT_FALSE(context().hasChanges());
    reopenStore();
    EXPECT_EQ(journalCount(), journals);
}

TEST_F(JournalRestoreTest, TheSidecarNamesAndColoursTheJournal) {
    struct Case {
        QByteArray sidecar;
        QString name;
        QString color;
        QString icon;
    };
    // The sidecar is taken whole or not at all. A missing "colorHex" or an "entryMoods" that is
    // not an object costs the journal its name too, which falls back to "Restored Journal" in the
    // default colour. A missing "iconName" only brings the default icon, and an unknown key such
    // as "future" is ignored. The colour is kept as text without being checked, so "not a colour"
    // comes through unchanged.
    const Case cases[] = {
        {sidecar({{"journalName", "Trip"}, {"colorHex", "#FF9500"}}), "Trip (Restored)", "#FF9500",
         "book.closed.fill"},
        {sidecar({{"journalName", "Trip"},
                  {"colorHex", "not a colour"},
                  {"iconName", "airplane"},
                  {"future", 1}}),
         "Trip (Restored)", "not a colour", "airplane"},
        {sidecar({{"journalName", "Trip"}}), "Restored Journal", "#007AFF", "book.closed.fill"},
        {sidecar({{"journalName", "Trip"}, {"colorHex", "#FF9500"}, {"entryMoods", "x"}}), "Restored Journal",
         "#007AFF", "book.closed.fill"},
        {"not json", "Restored Journal", "#007AFF", "book.closed.fill"},
        {QByteArray(), "Restored Journal", "#007AFF", "book.closed.fill"},
    };
    for (const Case& c : cases) {
        const QString folder = QStringLiteral("case-%1").arg(&c - cases);
        // A backup without records is valid and gives an empty journal.
        writeExport({}, folder + QStringLiteral("/Trip.json"));
        // A null array stands for no sidecar file at all. The test is isNull() and not isEmpty(),
        // so a case with an empty but non-null array would write an empty file.
        if (!c.sidecar.isNull())
            writeFile(folder + QStringLiteral("/quillnest_metadata.json"), c.sidecar);
        const auto journal = restore(folder);
        EXPECT_EQ(journal->name(), c.name);
        EXPECT_EQ(journal->colorHex(), c.color);
        EXPECT_EQ(journal->iconName(), c.icon);
        // Stays 0 for each journal, also for the sixth, when five restored ones are already in the
        // store.
        EXPECT_EQ(journal->sortOrder(), 0);
        EXPECT_TRUE(entriesOf(journal).empty());
    }
    reopenStore();
    // One journal for each case, although four share the name "Restored Journal" and two "Trip
    // (Restored)": a restore adds a journal and does not merge by name.
    EXPECT_EQ(journalCount(), 6);
}

TEST_F(JournalRestoreTest, RecordsBecomeEntries) {
    // Fixes the current time before the restore runs, so that entries without a usable date can be
    // compared with an exact value.
    ManualClock clock(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // Stored before the restore, so the record's "travel" and "TRAVEL" have an existing tag to
    // join.
    context().insert(Tag::make(QStringLiteral("Travel")));
    context().save();
    // Moods are looked up by the record's uuid. Only "good" is a value the restore accepts: "Good"
    // fails on its capital and "happy" is unknown, and both are dropped without spoiling the rest
    // of the sidecar.
    writeFile("backup/quillnest_metadata.json",
              sidecar({{"journalName", "Trip"},
                       {"colorHex", "#FF9500"},
                       {"entryMoods", QJsonObject{{"U1", "good"}, {"U2", "Good"}, {"U3", "happy"}}}}));
    const auto entries = restoreRecords(QJsonArray{
        QJsonObject{
            {"uuid", "U1"},
            {"text", "# Trip\n\nDay one\n\nDay two"},
            {"creationDate", "2024-03-01T08:15:30.250Z"},
            {"modifiedDate", "2024-03-02T08:15:30Z"},
            {"starred", true},
            {"isPinned", true},
            {"creationDeviceType", "Mac"},
            {"tags", QJsonArray{"travel", "TRAVEL", "Work"}},
            {"location", QJsonObject{{"latitude", 1.5}, {"longitude", 2}, {"localityName", "ignored"}}},
            {"weather", QJsonObject{{"temperatureCelsius", 20}, {"conditionsDescription", "Fog"}}}},
        QJsonObject{{"uuid", "U2"},
                    {"text", "# Trip\nDay one"},
                    {"creationDate", "2024-03-01T08:15:30Z"},
                    {"tags", QJsonArray{"work"}}},
        QJsonObject{{"uuid", "U3"}, {"text", "# A # B\n\nx"}, {"creationDate", "2024-03-01"}},
        QJsonObject{{"text", "# C# tips\n\nbody"}},
        QJsonObject{{"text", "Dear diary"}},
        QJsonObject{},
    });
    ASSERT_EQ(entries.size(), 6u);
    struct Expected {
        QString title;
        QString body;
    };
    // A title is taken only from a "# " heading that a blank line follows. "# Trip\n\nDay one"
    // splits into title and body, while "# Trip\nDay one" stays whole as the body under the
    // default title. An empty record still becomes an entry, with an empty body.
    const Expected texts[] = {
        {"Trip", "Day one\n\nDay two"},
        {"Untitled Entry", "# Trip\nDay one"},
        {"A # B", "x"}, // only the heading mark the backup adds goes
        {"C# tips", "body"},
        {"Untitled Entry", "Dear diary"},
        {"Untitled Entry", ""},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->title(), texts[i].title) << i;
        EXPECT_EQ(entries[i]->bodyText(), texts[i].body) << i;
    }
    const auto& first = entries[0];
    EXPECT_EQ(first->creationDate(), QDateTime(QDate(2024, 3, 1), QTime(8, 15, 30, 250), Qt::UTC));
    EXPECT_EQ(first->modifiedDate(), QDateTime(QDate(2024, 3, 2), QTime(8, 15, 30), Qt::UTC));
    EXPECT_TRUE(first->isStarred() && first->isPinned());
    EXPECT_EQ(first->deviceInfo(), QStringLiteral("Mac"));
    EXPECT_EQ(first->originalUUID(), QStringLiteral("U1"));
    EXPECT_EQ(first->latitude(), 1.5);
    // Written as the integer 2 in the JSON and read as a floating-point number all the same.
    EXPECT_EQ(first->longitude(), 2.0);
    // "localityName" is not carried over to the location's name.
    EXPECT_FALSE(first->locationName());
    // The summary is the condition text alone; the 20 degrees given beside it do not appear in it.
    EXPECT_EQ(first->weatherSummary(), QStringLiteral("Fog"));
    EXPECT_EQ(first->moodRaw(), QStringLiteral("good"));
    // Three names become two tags: "travel" and "TRAVEL" both join the stored "Travel", which
    // keeps its spelling, and "Work" is new.
    EXPECT_EQ(tagNames(first), (QStringList{"Travel", "Work"}));
    // "work" joins the "Work" that the first record introduced in this same restore, so names are
    // matched against new tags as well as those stored before.
    EXPECT_EQ(tagNames(entries[1]), QStringList{"Work"});
    EXPECT_FALSE(entries[1]->moodRaw() || entries[2]->moodRaw());
    EXPECT_EQ(entries[1]->creationDate(), QDateTime(QDate(2024, 3, 1), QTime(8, 15, 30), Qt::UTC));
    // "2024-03-01" has no time of day and is not accepted as a date, so the entry gets the current
    // time, just like the record that has no date at all.
    EXPECT_EQ(entries[2]->creationDate(), clock.now());
    EXPECT_EQ(entries[5]->creationDate(), clock.now());
    EXPECT_FALSE(entries[5]->trashedDate() || entries[5]->previewSnippet() || entries[5]->latitude());
    // "Travel" and "Work". A third would mean that a name differing only in case had made a tag of
    // its own.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Tag>()), 2);
}

TEST_F(JournalRestoreTest, MediaAreReadFromTheirKindFoldersOnly) {
    writeFile("backup/photos/abc.jpeg", "photo abc");
    writeFile("backup/photos/p2.png", "photo two");
    writeFile("backup/videos/clip7.mov", "clip");
    writeFile("backup/pdfs/doc.pdf", "pdf");
    writeFile("backup/X.jpeg", "outside the kind folders");
    writeFile("backup/photos/X.jpeg", "has an empty md5 in front of it");
    writeFile("outside.jpeg", "far outside");
    // A file's name is built from "md5", or from "identifier" when there is no "md5" key, plus the
    // type or a default suffix: "abc" gives photos/abc.jpeg, "p2" with type png gives
    // photos/p2.png. An empty "md5" does not fall back to the identifier, so photos/X.jpeg stays
    // out although it exists. "../X" would lead to backup/X.jpeg and "../../outside" to
    // outside.jpeg; both files exist, so only the refusal of such names keeps them out.
    const auto entries = restoreRecords(QJsonArray{
        QJsonObject{{"text", "x"},
                    {"photos", QJsonArray{QJsonObject{{"md5", "abc"}}, QJsonObject{{"md5", "missing"}},
                                          QJsonObject{{"md5", ""}, {"identifier", "X"}},
                                          QJsonObject{{"md5", "../X"}}, QJsonObject{{"md5", "../../outside"}},
                                          QJsonObject{{"identifier", "p2"}, {"type", "png"}}}},
                    {"videos", QJsonArray{QJsonObject{{"identifier", "clip7"}, {"type", "mov"}}}},
                    {"pdfs", QJsonArray{QJsonObject{{"md5", "doc"}}}}}});
    ASSERT_EQ(entries.size(), 1u);
    QStringList attachments;
    // Attachments come in the order photos, videos, pdfs, and within a kind in the order of the
    // record.
    for (const auto& a : entries[0]->attachments())
        attachments << a->filename() + ":" + a->typeRaw();
    EXPECT_EQ(attachments, (QStringList{"abc.jpeg:photo", "p2.png:photo", "clip7.mov:video", "doc.pdf:pdf"}));
    // The exact list also proves that no rejected file was copied and then merely left unattached.
    EXPECT_EQ(mediaFolderFiles(), (QStringList{"abc.jpeg", "clip7.mov", "doc.pdf", "p2.png"}));
    EXPECT_EQ(readFile(mediaFile("abc.jpeg")), "photo abc");
}

TEST_F(JournalRestoreTest, DocumentsThatDoNotDecodeChangeNothing) {
    const qint64 journals = journalCount();
    // Valid JSON, but without the records a backup has to hold, so it fails in decoding and not in
    // parsing.
    writeFile("backup/Trip.json", R"({"journal": []})");
    EXPECT_THROW(restore(), ImportExportError);
    EXPECT_EQ(journalCount(), journals);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(JournalRestoreTest, ARestoreThatFailsMidWayLeavesTheStoreAsItWas) {
    // Saved beforehand, so that taking the restore back has something to spare: this tag must
    // survive while the restore's own tag goes.
    context().insert(Tag::make(QStringLiteral("Kept")));
    context().save();
    writeFile("backup/photos/new.jpeg", "new photo");
    QJsonArray records;
    for (int i = 0; i < 20; ++i)
        records.append(QJsonObject{{"text", QStringLiteral("# Entry %1\n\nbody").arg(i)}});
    // Comes well before the refused record and brings a media file, a new tag and a link to an old
    // one, so there is something of each sort to undo.
    records[2] = QJsonObject{{"text", "# With media\n\n![](new.jpeg)"},
                             {"tags", QJsonArray{"Fresh", "kept"}},
                             {"photos", QJsonArray{QJsonObject{{"md5", "new"}}}}};
    records[12] = QJsonObject{{"text", "# boom\n\nthe store refuses this one"}};
    writeExport(records, QStringLiteral("backup/Trip.json"));
    // Makes SQLite itself refuse the entry titled "boom", the title taken from the heading of
    // record 12. ABORT undoes only the failing statement and leaves the transaction open, so the
    // rows written before it disappear only if the restore rolls back.
    context().database().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry "
                       "WHEN NEW.title = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    {
        Announcements announcements;
        // The store's own error reaches the caller and is not turned into an ImportExportError.
        EXPECT_THROW(restore(), StoreError);
        EXPECT_EQ(announcements.count(), 0);
    }
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(journalCount(), 0);
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
    reopenStore();
    EXPECT_EQ(journalCount(), 0);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 0);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 0);
    // One tag is left: "Fresh" went with the restore, and "Kept" was not renamed by the record
    // that spelled it "kept".
    const auto tags = context().fetch(FetchDescriptor<Tag>());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]->name(), "Kept");
}

TEST_F(JournalRestoreTest, RestoredInSlicesAndDroppedPartWayLeavesNothingBehind) {
    context().insert(Tag::make(QStringLiteral("Kept")));
    context().save();
    writeFile("backup/photos/new.jpeg", "new photo");
    QJsonArray records;
    for (int i = 0; i < 10; ++i)
        records.append(QJsonObject{{"text", QStringLiteral("# Entry %1\n\nbody").arg(i)},
                                   {"tags", QJsonArray{"Fresh", "kept"}}});
    // Placed within the first four records, so that the single slice restored below already copies
    // a file.
    records[1] = QJsonObject{{"text", "# With media\n\n![](new.jpeg)"},
                             {"photos", QJsonArray{QJsonObject{{"md5", "new"}}}}};
    writeExport(records, QStringLiteral("backup/Trip.json"));
    {
        Announcements announcements;
        JournalRestore restore(scratch(QStringLiteral("backup")), context());
        // The total is known right after construction, so the backup is read and decoded before
        // the first slice.
        EXPECT_EQ(restore.total(), 10);
        restore.restoreNext(4);
        EXPECT_EQ(restore.done(), 4);
        EXPECT_FALSE(restore.atEnd());
        // A slice leaves its entries unsaved in the context but copies its media at once. Dropping
        // the restore therefore has two things to take back: the pending changes and the file.
        EXPECT_TRUE(context().hasChanges());
        EXPECT_EQ(mediaFolderFiles(), QStringList{"new.jpeg"});
        // Dropped here, as when the window goes away mid-restore.
        EXPECT_EQ(announcements.count(), 0);
    }
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(mediaFolderFiles().isEmpty());
    reopenStore();
    EXPECT_EQ(journalCount(), 0);
    const auto tags = context().fetch(FetchDescriptor<Tag>());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]->name(), "Kept");

    // The same backup read in uneven slices comes back whole.
    JournalRestore again(scratch(QStringLiteral("backup")), context());
    // Ten records in slices of 3 go 3, 3, 3, 1, so a slice may ask for more than is left.
    while (!again.atEnd())
        again.restoreNext(3);
    // Nothing is stored until this call. Without it the restore would be taken back when "again"
    // goes out of scope, like the first one.
    ASSERT_TRUE(again.finish());
    reopenStore();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 10);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Tag>()), 2); // "Kept" joined by "kept", "Fresh" new
    EXPECT_EQ(mediaFolderFiles(), QStringList{"new.jpeg"});
}

TEST_F(JournalRestoreTest, ABackupComesBackAsItWentOut) {
    auto journal = SampleJournal::add(context());
    // Taken before the export, so the comparison is with the journal as it was and not with what
    // export or restore made of it.
    const auto original = snapshotJournal(context(), journal);
    const QString backup =
        Harness::await(JournalExporter::exportJournal(journal, scratch("out"), true, {})).folder;

    std::shared_ptr<Journal> again;
    {
        Announcements announcements;
        again = JournalExporter::restoreJournal(backup, context());
        // One announcement for the whole restore, not one for each entry.
        EXPECT_EQ(announcements.count(), 1);
    }
    // The restored name differs from the original's, so it is checked here, apart from the
    // snapshots, which compare equal.
    EXPECT_EQ(again->name(), "Trips (Restored)");
    EXPECT_EQ(again->colorHex(), journal->colorHex());
    EXPECT_EQ(again->iconName(), journal->iconName());
    reopenStore();
    // "again" came from the context used before the store was reopened. Its persistent ID stays
    // valid across that and finds the stored journal in the new context.
    const auto stored = context().model<Journal>(again->persistentModelID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(snapshotJournal(context(), stored), original);
    // Identical media files already in the media folder are shared, not copied again.
    EXPECT_EQ(mediaFolderFiles(), (QStringList{"anim.gif", "clip.mov", "doc.pdf", "pic.png"}));

    // Into another installation: the files come back under their own names.
    container.reset();
    {
        // The store is closed before the data folder changes and opened after, so that it is
        // created in the new place. The backup lies in the scratch directory and can still be read
        // from there.
        TempDataFolder elsewhere;
        openStore();
        const auto restored = JournalExporter::restoreJournal(backup, context());
        reopenStore();
        EXPECT_EQ(snapshotJournal(context(), context().model<Journal>(restored->persistentModelID())),
                  original);
        EXPECT_EQ(mediaFolderFiles(), (QStringList{"anim.gif", "clip.mov", "doc.pdf", "pic.png"}));
        // The store has to be closed before the block ends and its data folder goes.
        container.reset();
    }
    // Leaves the fixture with an open store again, in its own data folder.
    openStore();
}

TEST_F(JournalRestoreTest, MediaNamedLikeADifferentFileAreRenamedAndRelinked) {
    auto journal = SampleJournal::add(context());
    const QString backup =
        Harness::await(JournalExporter::exportJournal(journal, scratch("out"), true, {})).folder;
    // Written after the export, so the backup's pic.png and the one in the media folder now share
    // a name but not their contents.
    SampleJournal::writeMedia(QStringLiteral("pic.png"), "someone else's picture");
    const auto restored = JournalExporter::restoreJournal(backup, context());
    const auto entries = entriesOf(restored);
    const auto trip =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e->title() == "Trip"; });
    // Checked before the iterator is used: it must not be dereferenced when no entry has that
    // title.
    ASSERT_NE(trip, entries.end());
    EXPECT_EQ((*trip)->attachments().front()->filename(), "pic-2.png");
    // The link in the text follows the new file name. clip.mov is identical in both places, so it
    // is shared and its link stays as it was.
    EXPECT_TRUE((*trip)->bodyText().contains("![](pic-2.png) [Video](clip.mov)"));
    // The file that was there first is left untouched; the newcomer takes the free name.
    EXPECT_EQ(readFile(mediaFile("pic.png")), "someone else's picture");
    EXPECT_EQ(readFile(mediaFile("pic-2.png")), SampleJournal::png());
}

// A backup cut short while it was written is refused with the reason, before anything is
// restored: one without its sidecar (the JSON written, the sidecar not), one whose sidecar
// belongs to another backup, and the hidden folder of a backup being written. A Day One export,
// which has no sidecar, still restores.
TEST_F(JournalRestoreTest, ABackupThatIsNotWholeIsRefused) {
    auto journal = SampleJournal::add(context());
    const QString whole =
        Harness::await(JournalExporter::exportJournal(journal, scratch("whole"), true, {})).folder;
    const QString noSidecar =
        Harness::await(JournalExporter::exportJournal(journal, scratch("nosidecar"), true, {})).folder;
    QFile::remove(noSidecar + "/quillnest_metadata.json");
    const QString mixed =
        Harness::await(JournalExporter::exportJournal(journal, scratch("mixed"), false, {})).folder;
    // Added after the first three exports, so the JSON and sidecar of "newer" describe a different
    // state of the journal than those of "mixed".
    const auto added = addEntry(journal, QStringLiteral("Written later"));
    context().save();
    const QString newer =
        Harness::await(JournalExporter::exportJournal(journal, scratch("newer"), false, {})).folder;
    // QFile::copy() does not overwrite an existing file, so the old JSON has to go first. What
    // results is a sidecar from one backup beside the JSON of another.
    QFile::remove(mixed + "/Trips.json");
    QFile::copy(newer + "/Trips.json", mixed + "/Trips.json");
    // Comes after the copy above, which still needs the folder under its old name. The contents
    // are complete, so it is the name alone that gets this folder refused.
    QDir().rename(newer, scratch("newer/.Trips Export.a1B2c3.part"));
    writeExport({QJsonObject{{"text", "From Day One"}}}, QStringLiteral("dayone/Journal.json"));

    const int journalsBefore = journalCount();
    const struct {
        QString folder;
        const char* says;
    } refused[] = {
        {noSidecar, "“quillnest_metadata.json” is missing or cut short"},
        {mixed, "were written by different backups"},
        {scratch("newer/.Trips Export.a1B2c3.part"), "still being written"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.folder.toStdString());
        try {
            JournalExporter::restoreJournal(c.folder, context());
            ADD_FAILURE() << "restored";
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.code(), 4);
            EXPECT_TRUE(error.description().startsWith("This backup is not whole: "))
                << error.description().toStdString();
            EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.says)))
                << error.description().toStdString();
        }
        EXPECT_EQ(journalCount(), journalsBefore);
        EXPECT_FALSE(context().hasChanges());
    }
    // "whole" was exported before "Written later" was added, so that entry is not among the seven.
    EXPECT_EQ(entriesOf(JournalExporter::restoreJournal(whole, context())).size(), 7u);
    // Has no sidecar either, and yet it restores: a missing sidecar is held against a folder only
    // when its JSON is one of the program's own backups.
    EXPECT_EQ(entriesOf(restore("dayone")).size(), 1u);
    EXPECT_FALSE(added->isDeleted());
}

// The program's quit takes back a restore that is under way: nothing of it is stored and its
// media files go, also when the restore goes on being awaited.
TEST_F(JournalRestoreTest, QuittingTakesBackARestoreUnderWay) {
    auto journal = SampleJournal::add(context());
    const QString backup =
        Harness::await(JournalExporter::exportJournal(journal, scratch("out"), true, {})).folder;
    // Journal and media are removed after the export, so whatever is in the media folder later was
    // put there by the restore. Identical files left in place would be shared and not copied.
    context().remove(journal);
    context().save();
    for (const QString& name : mediaFolderFiles())
        QFile::remove(QDir(AppPaths::mediaDirectory()).filePath(name));
    const int journalsBefore = journalCount();

    JournalRestore restore(backup, context());
    // Five of the backup's seven records, so the restore is still under way when it is stopped.
    restore.restoreNext(5);
    EXPECT_FALSE(mediaFolderFiles().isEmpty());
    EXPECT_EQ(JobLog::unfinished().size(), 1);
    RunningJobs::stopAll();
    // Checked while the restore object still exists: stopping it takes its work back at once and
    // does not wait for its destructor.
    EXPECT_TRUE(restore.isStopped());
    EXPECT_TRUE(mediaFolderFiles().isEmpty()) << mediaFolderFiles().join(", ").toStdString();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(journalCount(), journalsBefore);
    EXPECT_TRUE(JobLog::unfinished().isEmpty());
}

// Blank tag names ("", spaces, a tab) are no tags: the importer and the tag manager refuse them,
// and so does the restore. The other names of the record are kept.
TEST_F(JournalRestoreTest, BlankTagNamesAreNoTags) {
    const auto entries = restoreRecords(
        QJsonArray{QJsonObject{{"uuid", "U1"}, {"text", "x"}, {"tags", QJsonArray{"", "  ", "\t", "Kept"}}}});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(tagNames(entries[0]), QStringList{"Kept"});
    const auto tags = context().fetch(FetchDescriptor<Tag>());
    // Shows that the blank names were not stored either, not just left off the entry.
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]->name(), "Kept");
}

// A pipe named as the backup's JSON file or as its sidecar is never opened: the restore says
// what is missing at once instead of waiting for a writer.
TEST_F(JournalRestoreTest, PipesInABackupFolderAreNeverRead) {
    // One folder has a good JSON file and a pipe for its sidecar, the other has nothing but a pipe
    // for its JSON, so each of the two reads is tried separately.
    writeExport(QJsonArray{QJsonObject{{"uuid", "U1"}, {"text", "x"}}}, QStringLiteral("sidecar/Trip.json"));
    QDir().mkpath(scratch("json"));
    const QStringList pipes{scratch("sidecar/quillnest_metadata.json"), scratch("json/Journal.json")};
    for (const QString& pipe : pipes)
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Runs on another thread because opening a pipe for reading blocks until somebody writes to
    // it; on the test's own thread a failure would hang instead of being reported. read() takes
    // only the folder, so no context is used off its thread.
    QFuture<QStringList> restoring = QtConcurrent::run([this] {
        QStringList said;
        for (const char* folder : {"sidecar", "json"}) {
            try {
                JournalRestore::read(scratch(QString::fromLatin1(folder)));
                said << QStringLiteral("read");
            } catch (const ImportExportError& error) {
                said << error.description();
            }
        }
        return said;
    });
    const bool ended = QTest::qWaitFor([&] { return restoring.isFinished(); }, EventLoopWait::patienceMs);
    if (!ended) {
        for (const QString& pipe : pipes) { // let a reader blocked on a pipe go
            // Opening for writing without blocking succeeds only if a reader has the pipe open or
            // is waiting in open(). Closing it again then gives that reader an end of file. With
            // no reader the call fails at once and there is nothing to close.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    ASSERT_TRUE(ended) << "a pipe was opened for reading";
    // A pipe in place of the sidecar counts as no sidecar, and the journal is read. A pipe in
    // place of the JSON is not a JSON file at all.
    EXPECT_EQ(restoring.result(), (QStringList{"read", "Export JSON not found in this folder."}));
}

// A media file a restore cannot bring back (missing from the backup, not a regular file, a copy
// that fails) never stops it: every entry comes back, and each file left out is named with why.
TEST_F(JournalRestoreTest, MediaNotBroughtBackAreNamedAndEveryEntryIsRestored) {
    struct Case {
        const char* spoiled;
        // Called on a complete backup, which it damages in one place. An ASSERT inside it ends
        // only the lambda, not the test.
        std::function<void(const QString& backup)> spoil;
        QStringList expected;
    };
    const Case cases[] = {
        {"a photo missing",
         [](const QString& backup) { QFile::remove(backup + "/photos/bad.jpeg"); },
         {"photos/bad.jpeg: missing"}},
        {"a video that is a pipe",
         [](const QString& backup) {
             // mkfifo() fails on a path that exists, so the regular file goes first.
             QFile::remove(backup + "/videos/clip.mp4");
             ASSERT_EQ(::mkfifo(QFile::encodeName(backup + "/videos/clip.mp4").constData(), 0600), 0);
         },
         {"videos/clip.mp4: not a regular file"}},
        {"a photo that is a link",
         [](const QString& backup) {
             QFile::remove(backup + "/photos/bad.jpeg");
             // The link leads to a readable photo in the same backup and is still left out: links
             // are not followed, wherever they point.
             ASSERT_TRUE(QFile::link(backup + "/photos/good.jpeg", backup + "/photos/bad.jpeg"));
         },
         {"photos/bad.jpeg: not a regular file"}},
        {"a copy that fails (the size limit stands in for a full disk)",
         [](const QString& backup) {
             // 300000 bytes is above the 200000 allowed during the restore, so this copy fails
             // while the 10 bytes of good.jpeg get through. The file is written here, before the
             // limit applies. The expected text comes from strerror() because its wording depends
             // on the system.
             QFile file(backup + "/photos/bad.jpeg");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(300000, 'x'));
         },
         {QStringLiteral("photos/bad.jpeg: could not be copied (%1)")
              .arg(QString::fromLocal8Bit(std::strerror(EFBIG)))}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoiled);
        const QString folder = QStringLiteral("backup%1").arg(++n);
        writeExport(QJsonArray{QJsonObject{{"text", "# Beach\n\nSand"},
                                           {"photos", QJsonArray{QJsonObject{{"md5", "good"}},
                                                                 QJsonObject{{"md5", "bad"}}}}},
                               QJsonObject{{"text", "# Clip\n\nWaves"},
                                           {"videos", QJsonArray{QJsonObject{{"md5", "clip"}}}}},
                               QJsonObject{{"text", "# Plain\n\nNo media"}}},
                    folder + "/Trip.json");
        writeFile(folder + "/photos/good.jpeg", "good photo");
        writeFile(folder + "/photos/bad.jpeg", "bad photo");
        writeFile(folder + "/videos/clip.mp4", "clip");
        c.spoil(scratch(folder));

        QStringList unrestored;
        std::shared_ptr<Journal> journal;
        {
            // Limits only the restore: it ends with this block, before the results are looked at.
            FileSizeLimit nearlyFull(200000);
            ASSERT_NO_THROW(journal =
                                JournalExporter::restoreJournal(scratch(folder), context(), {}, &unrestored));
        }
        const auto entries = entriesOf(journal);
        QStringList titles;
        for (const auto& entry : entries)
            titles << entry->title();
        // The entry whose file was left out is here too, in its place in the file.
        EXPECT_EQ(titles, (QStringList{"Beach", "Clip", "Plain"}));
        EXPECT_EQ(unrestored, c.expected);
        // What came back is attached; what did not, is not.
        qsizetype attached = 0;
        for (const auto& entry : entries)
            attached += qsizetype(entry->attachments().size());
        // The backup names three media files (good, bad, clip), and each one left out is one
        // attachment fewer: 3 - 1 = 2.
        EXPECT_EQ(attached, 3 - unrestored.size());
        // Only the first line of the text is compared; the rest is cut off at the line break.
        EXPECT_EQ(
            JournalRestore::incompleteText(3, journal->name(), unrestored).section('\n', 0, 0),
            QStringLiteral("Restore incomplete: 3 entries were restored into “Restored Journal”, but %1 "
                           "could not be brought back:")
                .arg(unrestored.size() == 1 ? QStringLiteral("1 media file")
                                            : QStringLiteral("%1 media files").arg(unrestored.size())));
    }

    // A backup of the text only (no media folder at all) says so, for every file its entries show.
    writeExport(
        QJsonArray{
            QJsonObject{{"text", "# Beach\n\nSand"}, {"photos", QJsonArray{QJsonObject{{"md5", "good"}}}}},
            QJsonObject{{"text", "# Clip\n\nWaves"}, {"videos", QJsonArray{QJsonObject{{"md5", "clip"}}}}}},
        "textonly/Trip.json");
    QStringList unrestored;
    const auto journal = JournalExporter::restoreJournal(scratch("textonly"), context(), {}, &unrestored);
    // The reason differs from the plain "missing" of the first case above. There the photos folder
    // still existed with another file in it; here there is no media folder, so the backup as a
    // whole is taken to be made without media.
    EXPECT_EQ(unrestored,
              (QStringList{"photos/good.jpeg: not in the backup, which was made without media files",
                           "videos/clip.mp4: not in the backup, which was made without media files"}));
    EXPECT_EQ(
        JournalRestore::incompleteText(2, journal->name(), unrestored).section('\n', 0, 0),
        QStringLiteral("Restore incomplete: 2 entries were restored into “Restored Journal”; the backup was "
                       "made without media files, so 2 media files could not be brought back:"));
}

// The save in steps is one transaction: until its commit, nothing of the restore is in the store
// for anyone else; the commit stores all of it. Ended between two steps (the program's quit, or
// the restore dropped after a failed step), it leaves the store, the media folder and the job
// records as they were.
TEST_F(JournalRestoreTest, TheSaveInStepsStoresAllOfTheRestoreOrNoneOfIt) {
    QJsonArray records;
    // Each photo has contents of its own, so six separate files must arrive. The tag is the same
    // for all, so several entries refer to one new tag.
    for (int i = 0; i < 6; ++i) {
        records.append(
            QJsonObject{{"text", QStringLiteral("# Day %1\n\n![](p%1.jpeg)").arg(i)},
                        {"tags", QJsonArray{"Trip"}},
                        {"photos", QJsonArray{QJsonObject{{"md5", QStringLiteral("p%1").arg(i)}}}}});
        writeFile(QStringLiteral("backup/photos/p%1.jpeg").arg(i),
                  QByteArray("photo ") + QByteArray::number(i));
    }
    writeExport(records, QStringLiteral("backup/Trip.json"));
    enum class End { committed, quit, dropped };
    // The committed run has to come last: the two before it must leave the store empty, and it
    // then expects exactly one journal.
    for (const End end : {End::quit, End::dropped, End::committed}) {
        SCOPED_TRACE(int(end));
        {
            // A context of its own, as the window's restore has: the fixture's context reads the
            // store through another connection.
            ModelContext restoring(container);
            // Declared after its context and so destroyed before it: a restore dropped at the end
            // of the block can still take its changes out of a living context.
            JournalRestore restore(scratch(QStringLiteral("backup")), restoring);
            while (!restore.atEnd())
                restore.restoreNext(4);
            restore.beginSave();
            int steps = 0;
            // A budget of 0 ms makes each call do the least it can, which gives the loop as many
            // points as possible to look at the store between steps. The call returns true once
            // everything is written, though not yet committed.
            while (!restore.saveStep(std::chrono::milliseconds(0))) {
                ++steps;
                EXPECT_EQ(journalCount(), 0);
                EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 0);
                // By the third step rows have been written inside the open transaction, so ending
                // here really does need a rollback.
                if (end != End::committed && steps == 3)
                    break;
            }
            EXPECT_GE(steps, 3); // one record a step at the least
            // The media files are in place before the commit, so entries never become visible
            // ahead of the files they refer to. It also means that an unfinished save has files to
            // remove.
            EXPECT_EQ(mediaFolderFiles().size(), 6);
            EXPECT_EQ(JobLog::unfinished().size(), 1);
            if (end == End::quit) {
                RunningJobs::stopAll();
                EXPECT_TRUE(restore.isStopped());
            }
            if (end == End::committed) {
                Announcements announcements;
                restore.commitSave();
                EXPECT_EQ(JobLog::unfinished().size(), 1); // until the commit is known to be on the disk
                // Waits for the sync to end; an empty result means that it reported no error. Only
                // then may the restore be told that it is on the disk, which is what closes its
                // job record.
                EXPECT_TRUE(WriteAheadLog::syncCommitted(container->storePath()).result().isEmpty());
                restore.savedToDisk(true);
                EXPECT_EQ(announcements.count(), 1);
            }
        }
        reopenStore();
        if (end != End::committed) {
            EXPECT_EQ(journalCount(), 0);
            EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 0);
            EXPECT_EQ(context().fetchCount(FetchDescriptor<Tag>()), 0);
            EXPECT_TRUE(mediaFolderFiles().isEmpty()) << mediaFolderFiles().join(", ").toStdString();
            EXPECT_TRUE(JobLog::unfinished().isEmpty());
            continue;
        }
        ASSERT_EQ(journalCount(), 1);
        const auto entries = entriesOf(context().fetch(FetchDescriptor<Journal>()).front());
        ASSERT_EQ(entries.size(), 6u);
        for (const auto& entry : entries) {
            ASSERT_EQ(entry->attachments().size(), 1u);
            // The heading has become the title, so only the link is left as the body, and it must
            // name the file the entry really has attached: "# Day 0\n\n![](p0.jpeg)" becomes
            // "![](p0.jpeg)".
            EXPECT_EQ(entry->bodyText(), QStringLiteral("![](%1)").arg(entry->attachments()[0]->filename()));
        }
        EXPECT_EQ(mediaFolderFiles().size(), 6);
        EXPECT_TRUE(JobLog::unfinished().isEmpty());
    }
}
