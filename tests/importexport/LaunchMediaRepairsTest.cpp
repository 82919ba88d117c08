/*
 * Tests the repairs of media references and attachment records that run at launch, singly through
 * run() and together through runPending(). The tests build entries in the fixture's store, save
 * them, run a repair to its end and check the printed line, the notices, the settings flags and
 * the bodies. Where a check must see what was stored and not what is in memory, reopenStore()
 * comes first and the entries are looked up again by id. Refused saves are staged with SQLite
 * triggers that abort one kind of statement, and an interrupted start by destroying the window
 * object during a save.
 */
#include "importexport/LaunchMediaRepairs.h"
#include "importexport/DataMigrationManager.h"
#include "importexport/JournalCleaner.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "store/AppEvents.h"
#include "store/DeletionTombstones.h"
#include "store/LocalMediaManager.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

// The fixture's clock is set to this time, so a modifiedDate equal to it shows that the repair
// stamped the entry.
const QDateTime repairTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);

// Counts the update notices in posts; postedWithEntry stays true once a notice has carried an
// entry. Neither is reset between runs, so a test with two runs compares running totals.
class MediaRepairs : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal();
        context().save();
        connection = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                      [this](const std::shared_ptr<JournalEntry>& entry) {
                                          ++posts;
                                          postedWithEntry = postedWithEntry || entry != nullptr;
                                      });
    }
    void TearDown() override {
        // AppEvents is shared beyond one test and the lambda holds this, so the connection must
        // end before the fixture is destroyed.
        QObject::disconnect(connection);
        StoreFixture::TearDown();
    }

    // Runs a repair to its end and returns what it printed.
    template <class Repair> std::string run(Repair repair, MediaRepairOutcome* outcome = nullptr) {
        // Output is captured only around the repair. waitFor turns the event loop until the
        // coroutine has finished, so the text is complete when it is read.
        testing::internal::CaptureStdout();
        const MediaRepairOutcome result = QCoro::waitFor(repair(context(), nullptr, {}));
        if (outcome)
            *outcome = result;
        return testing::internal::GetCapturedStdout();
    }
    // The launch's run of the pending repairs, to its end; what it printed.
    std::string runPending() {
        testing::internal::CaptureStdout();
        QCoro::waitFor(runPendingMediaRepairs(context()));
        return testing::internal::GetCapturedStdout();
    }
    // Opens the settings anew for each read; a key that was never set reads as false, like one
    // stored as false.
    static bool flag(const QString& key) { return AppPaths::openSettings()->value(key, false).toBool(); }

    // Adds an entry, with one attachment if a filename is given. With a null id the attachment
    // keeps the id it was created with, so references that name U don't match it. Nothing is saved
    // here: the caller does that.
    std::shared_ptr<JournalEntry> entryWith(const QString& body, const QString& filename = QString(),
                                            AttachmentType type = AttachmentType::photo, QUuid id = QUuid()) {
        auto entry = addEntry(journal, QStringLiteral("Entry"), body);
        if (!filename.isEmpty()) {
            auto attachment = addAttachment(entry, filename, type);
            if (!id.isNull())
                attachment->setId(id);
        }
        return entry;
    }

    ManualClock clock{repairTime};
    std::shared_ptr<Journal> journal;
    QMetaObject::Connection connection;
    int posts = 0;
    bool postedWithEntry = false;
};

// One id in the spellings a body may hold: upper case, lower case, and 32 hex digits without
// hyphens.
const QUuid U = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
const QString upper = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const QString lower = upper.toLower();
const QString plain = QStringLiteral("0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D");

// Ids the cleaning repair is expected to know, the first two as png and the third as jpeg. They
// serve both as file names in tags and as ids of attachment records.
const char* const brokenPng = "FCE5A354-DC5D-44B2-BD83-8063EA3648B8";
const char* const brokenPng2 = "289F0D8E-A98E-4ECD-8C40-B3425C7E61F9";
const char* const brokenJpeg = "C3F66556-5963-40E4-BAC9-E0724CFEE73D";

QString tagOf(const char* id, const char* extension) {
    return QStringLiteral("![](photo:%1.%2)").arg(QLatin1String(id), QLatin1String(extension));
}

} // namespace

// Each case is an entry whose one attachment has the id U. A reference to that id takes on the
// attachment's file name, whatever extension the link had: a video link ending in .heic becomes
// ![](photo:IMG_2.heic).
TEST_F(MediaRepairs, LegacyReferencesToOwnMediaBecomeTheCurrentForm) {
    struct Case {
        QString before;
        QString filename;
        AttachmentType type;
        QString after;
    };
    const Case cases[] = {
        {"See [Photo](photo:" + upper + ".jpeg)", upper + ".jpeg", AttachmentType::photo,
         "See ![](photo:" + upper + ".jpeg)"},
        {"[video](" + lower + ".mov)", upper + ".mov", AttachmentType::video, "![](video:" + upper + ".mov)"},
        // The kind follows the attachment, not the link; a video file name makes a video.
        {"[Photo](" + upper + ".mov)", upper + ".mov", AttachmentType::video, "![](video:" + upper + ".mov)"},
        {"![](photo:" + upper + ")", "clip.M4V", AttachmentType::photo, "![](video:clip.M4V)"},
        {"![](" + plain + ")", "IMG_1.png", AttachmentType::photo, "![](photo:IMG_1.png)"},
        {"[photo](video:" + plain + ".heic)", "IMG_2.heic", AttachmentType::photo, "![](photo:IMG_2.heic)"},
        // Two references in one body: one changed entry.
        {"a [Photo](" + upper + ") b ![](" + lower + ") c", "x.jpeg", AttachmentType::photo,
         "a ![](photo:x.jpeg) b ![](photo:x.jpeg) c"},
        // The file name is spliced in as text: "$1" and "\\1" are no back-references.
        {"![](" + upper + ")", "cash$1\\1$&.png", AttachmentType::photo, "![](photo:cash$1\\1$&.png)"},
    };
    // The eight cases and the trashed entry below make the 9 entries the repair reports; the body
    // with two references counts once.
    const int changing = int(std::size(cases));
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (const Case& c : cases)
        entries.push_back(entryWith(c.before, c.filename, c.type, U));
    // Left alone: the current form, an id that is not the entry's own, an empty body.
    const QString current = "![](photo:" + upper + ".jpeg)";
    auto untouched = entryWith(current, upper + ".jpeg", AttachmentType::photo, U);
    auto foreign = entryWith("![](" + upper + ")", QStringLiteral("other.jpeg"));
    auto empty = entryWith(QString(), upper + ".jpeg", AttachmentType::photo, U);
    auto trashed = entryWith("[Photo](" + upper + ")", QStringLiteral("t.jpeg"), AttachmentType::photo, U);
    trashed->setTrashedDate(repairTime.addDays(-1)); // trashed entries are repaired too
    context().save();

    MediaRepairOutcome outcome;
    EXPECT_EQ(
        run(standardizeMediaTags, &outcome),
        QStringLiteral("✅ Standardized media tags across %1 entries.\n").arg(changing + 1).toStdString());
    EXPECT_EQ(outcome.entries, changing + 1);
    // One notice stands for all 9 entries, and it carries no entry.
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(postedWithEntry);

    reopenStore();
    auto stored = [&](const std::shared_ptr<JournalEntry>& entry) {
        return context().model<JournalEntry>(entry->persistentModelID());
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].before.toStdString());
        auto entry = stored(entries[i]);
        EXPECT_EQ(entry->bodyText(), cases[i].after);
        EXPECT_EQ(entry->modifiedDate(), repairTime);
    }
    EXPECT_EQ(stored(trashed)->bodyText(), QStringLiteral("![](photo:t.jpeg)"));
    EXPECT_EQ(stored(untouched)->bodyText(), current);
    EXPECT_FALSE(stored(untouched)->modifiedDate().has_value());
    EXPECT_EQ(stored(foreign)->bodyText(), "![](" + upper + ")");
    EXPECT_FALSE(stored(foreign)->modifiedDate().has_value());
    EXPECT_TRUE(stored(empty)->bodyText().isEmpty());

    // Its own output needs nothing: no save, no notice, no line.
    EXPECT_EQ(run(standardizeMediaTags, &outcome), "");
    EXPECT_FALSE(outcome.changedSomething());
    EXPECT_EQ(posts, 1);
}

// Tags and records are handled apart: tags are cut out of the bodies, records are deleted by id
// even if no body refers to them, and the image file stays in the media folder.
TEST_F(MediaRepairs, KnownBrokenImagesLeaveBodiesAndRecordsButNotTheDisk) {
    const QString a = tagOf(brokenPng, "png");
    const QString b = tagOf(brokenPng2, "png");
    // Cutting the tag leaves A, four line feeds and B; the four close up to two.
    auto gap = entryWith("A\n\n" + a + "\n\nB");
    auto twoRows = entryWith(a + " and " + b + "\n\n\n\nend\n\n\n");
    auto lookalike = entryWith(QStringLiteral("![](PHOTO:%1.png)").arg(QLatin1String(brokenPng)));
    // Row 1's record exists; row 2's is already gone; row 4's is referenced nowhere.
    auto owner =
        entryWith(QStringLiteral("keeps its text"), QStringLiteral("%1.png").arg(QLatin1String(brokenPng)),
                  AttachmentType::photo, QUuid::fromString(QLatin1String(brokenPng)));
    auto other = entryWith(QStringLiteral("x"), QStringLiteral("%1.jpeg").arg(QLatin1String(brokenJpeg)),
                           AttachmentType::photo, QUuid::fromString(QLatin1String(brokenJpeg)));
    auto keep = addAttachment(other, QStringLiteral("fine.jpeg"));
    context().save();
    auto& media = LocalMediaManager::shared();
    media.ensureDirectory();
    QFile brokenFile(
        QDir(media.mediaDirectoryURL()).filePath(QStringLiteral("%1.png").arg(QLatin1String(brokenPng))));
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.close();

    // What a process ended right after the deletions were saved leaves on the disk: their
    // tombstones too.
    QByteArray settingsAtTheSave;
    // Reads the file itself, since a QSettings may hold values that are not written yet. Each save
    // overwrites the copy, so after the run it shows the state at the last save, the one that
    // deletes the records.
    QObject::connect(&context(), &ModelContext::didSave, [&] {
        QFile settings(QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("settings.ini")));
        if (settings.open(QIODevice::ReadOnly))
            settingsAtTheSave = settings.readAll();
    });
    MediaRepairOutcome outcome;
    // gap counts once, twoRows once per row it holds.
    EXPECT_EQ(run(cleanKnownBrokenAttachments, &outcome),
              "✅ Cleaned 3 entries and deleted 2 known-broken attachments.\n");
    EXPECT_EQ(posts, 1);

    reopenStore();
    auto stored = [&](const std::shared_ptr<JournalEntry>& entry) {
        return context().model<JournalEntry>(entry->persistentModelID());
    };
    // Runs of line feeds close up to one empty line, wherever they are.
    EXPECT_EQ(stored(gap)->bodyText(), QStringLiteral("A\n\nB"));
    EXPECT_EQ(stored(twoRows)->bodyText(), QStringLiteral(" and \n\nend\n\n"));
    EXPECT_EQ(stored(gap)->modifiedDate(), repairTime);
    EXPECT_EQ(stored(lookalike)->bodyText(), lookalike->bodyText()); // the match is exact
    EXPECT_TRUE(stored(owner)->attachments().empty());
    ASSERT_EQ(stored(other)->attachments().size(), 1u);
    EXPECT_EQ(stored(other)->attachments().front()->filename(), QStringLiteral("fine.jpeg"));

    const QList<QUuid> tombstones = DeletionTombstones::deletedAttachmentIDs();
    EXPECT_TRUE(tombstones.contains(QUuid::fromString(QLatin1String(brokenPng))));
    EXPECT_TRUE(tombstones.contains(QUuid::fromString(QLatin1String(brokenJpeg))));
    // brokenPng2 had no record to delete, so it gets no tombstone.
    EXPECT_EQ(tombstones.size(), 2);
    EXPECT_TRUE(settingsAtTheSave.contains(QByteArray(brokenPng).toUpper()))
        << settingsAtTheSave.toStdString();
    EXPECT_TRUE(settingsAtTheSave.contains(QByteArray(brokenJpeg).toUpper()))
        << settingsAtTheSave.toStdString();
    EXPECT_TRUE(QFileInfo::exists(
        QDir(media.mediaDirectoryURL()).filePath(QStringLiteral("%1.png").arg(QLatin1String(brokenPng)))));

    EXPECT_EQ(run(cleanKnownBrokenAttachments), "");
    EXPECT_EQ(posts, 1);
}

TEST_F(MediaRepairs, EachRepairRunsOnceAcrossLaunches) {
    entryWith("[Photo](" + upper + ")", QStringLiteral("one.jpeg"), AttachmentType::photo, U);
    entryWith(tagOf(brokenJpeg, "jpeg"));
    context().save();

    const std::string first = runPending();
    EXPECT_NE(first.find("✅ Standardized media tags across 1 entries."), std::string::npos);
    // No attachment record has the id in the broken tag, hence 1 entry but 0 deletions.
    EXPECT_NE(first.find("✅ Cleaned 1 entries and deleted 0 known-broken attachments."), std::string::npos);
    EXPECT_TRUE(flag(QStringLiteral("hasStandardizedMediaTagsV1")));
    EXPECT_TRUE(flag(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1")));

    // Next launch: work for both repairs is there again, yet neither runs.
    reopenStore();
    auto later = addEntry(addJournal(QStringLiteral("Later"), 1), QStringLiteral("Later"),
                          "[Photo](" + upper + ") " + tagOf(brokenJpeg, "jpeg"));
    addAttachment(later, QStringLiteral("two.jpeg"))->setId(U);
    context().save();
    EXPECT_EQ(runPending(), "");
    EXPECT_EQ(later->bodyText(), "[Photo](" + upper + ") " + tagOf(brokenJpeg, "jpeg"));
}

// A save the store refuses must be undone in memory and leave the flag unset, so that the next
// launch tries again. Work pending from elsewhere must survive that.
TEST_F(MediaRepairs, ARefusedSaveIsNeitherCelebratedNorMarkedDone) {
    auto entry = entryWith("[Photo](" + upper + ")", QStringLiteral("one.jpeg"), AttachmentType::photo, U);
    context().save();
    // Only updates of entries are refused: the pending journal can still be inserted, while
    // writing a repaired body fails.
    context().database().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON JournalEntry "
                                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    // Left unsaved, so that the repair starts with foreign changes in the context. In one save
    // with the repair's edit they would be refused along with it.
    auto pending = addJournal(QStringLiteral("Pending")); // someone else's work

    const std::string printed = runPending();
    EXPECT_EQ(printed.find("✅ Standardized"), std::string::npos);
    EXPECT_NE(printed.find("❌ Standardized media tags could not be saved: "), std::string::npos) << printed;
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(flag(QStringLiteral("hasStandardizedMediaTagsV1")));
    // The other repair had nothing to do and is marked done as usual.
    EXPECT_TRUE(flag(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1")));
    // The repair's own edit is taken back; the other work was stored in a save of its own first.
    EXPECT_EQ(entry->bodyText(), "[Photo](" + upper + ")");
    EXPECT_FALSE(entry->hasChanges());
    EXPECT_FALSE(pending->hasChanges());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), 2);
}

// The bodies are stored first; a refused deletion of the records leaves them, and no tombstone,
// and the repair runs again at the next launch, where it has only the records left to do.
TEST_F(MediaRepairs, ARefusedDeletionBringsTheRecordBackAndLeavesNoTombstone) {
    auto owner = entryWith(tagOf(brokenPng, "png"), QStringLiteral("%1.png").arg(QLatin1String(brokenPng)),
                           AttachmentType::photo, QUuid::fromString(QLatin1String(brokenPng)));
    context().save();
    // Body updates go through and only the deletion of attachment rows is refused, which separates
    // the repair's two saves.
    context().database().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON Attachment "
                                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    EXPECT_NE(runPending().find("❌ Cleaned known-broken attachments could not be saved: "),
              std::string::npos);
    EXPECT_FALSE(flag(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1")));
    EXPECT_TRUE(owner->bodyText().isEmpty());
    EXPECT_EQ(owner->attachments().size(), 1u);
    EXPECT_FALSE(context().hasChanges());
    // A tombstone for a record that is still there would claim a deletion that did not happen.
    EXPECT_TRUE(DeletionTombstones::deletedAttachmentIDs().isEmpty());
    EXPECT_EQ(posts, 1) << "the cleaned body";

    context().database().exec(QStringLiteral("DROP TRIGGER refuse"));
    // 0 entries, because the first run already stored the emptied body. The exact match also shows
    // that the other repair printed nothing.
    EXPECT_EQ(runPending(), "✅ Cleaned 0 entries and deleted 1 known-broken attachments.\n");
    EXPECT_TRUE(flag(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1")));
    EXPECT_TRUE(owner->attachments().empty());
    EXPECT_EQ(DeletionTombstones::deletedAttachmentIDs(),
              QList<QUuid>{QUuid::fromString(QLatin1String(brokenPng))});
    EXPECT_EQ(posts, 2);
}

// A start that is ended part-way (the window closes as the program quits) keeps the batches it
// stored and leaves both flags unset; the next start repairs the rest, and what the first
// repaired reads exactly as one repair made it.
TEST_F(MediaRepairs, AStartEndedPartWayKeepsWhatItStoredAndTheNextStartFinishes) {
    const int count = 450; // more than two batches
    std::vector<QUuid> entryIDs;
    for (int i = 0; i < count; ++i) {
        // Each attachment gets an id of its own, which the body names. Entry 7 starts as "Day 7
        // [Photo](id)" and must become "Day 7 ![](photo:p7.jpeg)".
        const QUuid id = QUuid::createUuid();
        auto entry =
            entryWith("Day " + QString::number(i) + " [Photo](" + id.toString(QUuid::WithoutBraces) + ")",
                      QStringLiteral("p%1.jpeg").arg(i), AttachmentType::photo, id);
        entryIDs.push_back(entry->id());
    }
    entryWith(tagOf(brokenJpeg, "jpeg") + "\n\nafter");
    context().save();
    // Counts the entries whose body is exactly the repaired one, so a reference left alone or
    // mangled by a second repair doesn't count. It calls context() afresh each time and looks up
    // by id, so it also works after reopenStore().
    const auto repairedCount = [&] {
        int repaired = 0;
        for (int i = 0; i < count; ++i) {
            const auto found = context().fetch(FetchDescriptor<JournalEntry>(
                Predicate::equal(QStringLiteral("id"), entryIDs[std::size_t(i)])));
            const QString expected =
                "Day " + QString::number(i) + QStringLiteral(" ![](photo:p%1.jpeg)").arg(i);
            if (found.size() == 1 && found.front()->bodyText() == expected)
                ++repaired;
        }
        return repaired;
    };

    // The run is given this object as its window and ends early once it is destroyed.
    auto window = std::make_unique<QObject>();
    // Connected after the set-up save, so the first didSave seen here comes from the repair. As
    // window is also the receiver, destroying it ends the connection and the lambda doesn't run
    // for a later save.
    const auto closing = QObject::connect(&context(), &ModelContext::didSave, window.get(), [&] {
        window.reset(); // right after the first batch is stored
    });
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QCoro::waitFor(runPendingMediaRepairs(context(), window.get())));
    testing::internal::GetCapturedStdout();
    QObject::disconnect(closing);
    EXPECT_FALSE(flag(QStringLiteral("hasStandardizedMediaTagsV1")));
    EXPECT_FALSE(flag(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1")));

    reopenStore();
    const int firstStart = repairedCount();
    EXPECT_GT(firstStart, 0);
    EXPECT_LT(firstStart, count);

    const std::string printed = runPending();
    // Only the rest is counted: had the first start stored 200 entries, this line would say 250.
    EXPECT_NE(printed.find(QStringLiteral("✅ Standardized media tags across %1 entries.")
                               .arg(count - firstStart)
                               .toStdString()),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("✅ Cleaned 1 entries and deleted 0 known-broken attachments."), std::string::npos);
    EXPECT_TRUE(flag(QStringLiteral("hasStandardizedMediaTagsV1")));
    EXPECT_TRUE(flag(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1")));
    reopenStore();
    EXPECT_EQ(repairedCount(), count);
    // The tag goes, but the two line feeds now at the start of the body stay.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>(
                  Predicate::equal(QStringLiteral("bodyText"), QStringLiteral("\n\nafter")))),
              1);
}

// A key left in the settings marks a sheet's job that did not finish; the next start takes it up
// and reports it once through the callback. Both jobs are tried with a store that accepts the
// repaired body and with one that refuses it.
TEST_F(MediaRepairs, ASheetsRepairCutShortIsFinishedAtTheNextStart) {
    const struct {
        const char* key;
        QString body;
        // The body expected after the run; in a refused case it equals body, as the edit is
        // undone.
        QString repaired;
        bool refused; // the store refuses the repaired bodies
        QString job;
    } cases[] = {
        {DataMigrationManager::unfinishedKey, QStringLiteral("Body"), QStringLiteral("Body\n\n![](p.jpg)"),
         false, QStringLiteral("the media link repair")},
        {JournalCleaner::unfinishedDayOneLinksKey, QStringLiteral("![](photo:AB12)"),
         QStringLiteral("![](p.jpg)"), false, QStringLiteral("Normalize Media Links")},
        {DataMigrationManager::unfinishedKey, QStringLiteral("Body"), QStringLiteral("Body"), true,
         QStringLiteral("the media link repair")},
        {JournalCleaner::unfinishedDayOneLinksKey, QStringLiteral("![](photo:AB12)"),
         QStringLiteral("![](photo:AB12)"), true, QStringLiteral("Normalize Media Links")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.refused ? " refused" : ""));
        auto entry = entryWith(c.body, QStringLiteral("p.jpg"));
        context().save();
        if (c.refused)
            context().database().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON JournalEntry "
                                                     "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
        // The launch's own repairs are done; the sheet's run was cut short.
        auto settings = AppPaths::openSettings();
        // With both launch repairs marked done, only the resumed job can change the entry. The
        // leading :: is needed because MediaRepairs alone means the fixture inside this test.
        settings->setValue(::MediaRepairs::standardizedKey, true);
        settings->setValue(::MediaRepairs::cleanedKey, true);
        settings->setValue(QLatin1String(c.key), true);
        // A QSettings writes its unsaved values when destroyed, so the handle is let go before the
        // run reads the keys.
        settings.reset();

        // What the window is told of the run that went on.
        std::vector<ResumedRepair> told;
        testing::internal::CaptureStdout();
        const bool done = QCoro::waitFor(runPendingMediaRepairs(
            context(), nullptr, {}, [&](const ResumedRepair& r) { told.push_back(r); }));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(done, !c.refused);
        EXPECT_EQ(entry->bodyText(), c.repaired);
        EXPECT_FALSE(entry->hasChanges());
        // Cleared in the refused case too: the failure is reported, and the job is not taken up
        // again at the next start.
        EXPECT_FALSE(flag(QLatin1String(c.key)));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].job, c.job);
        EXPECT_EQ(told[0].failure.has_value(), c.refused);
        if (!c.refused) {
            EXPECT_EQ(told[0].entries, 1);
        }
        // Trigger and entry must go before the next case: a second trigger of the same name could
        // not be created, and a leftover entry could be repaired and counted along with the next
        // one.
        if (c.refused)
            context().database().exec(QStringLiteral("DROP TRIGGER refuse"));
        context().remove(entry);
        context().save();
    }
    // Nothing cut short: nothing to tell.
    std::vector<ResumedRepair> told;
    QCoro::waitFor(
        runPendingMediaRepairs(context(), nullptr, {}, [&](const ResumedRepair& r) { told.push_back(r); }));
    EXPECT_TRUE(told.empty());
}
