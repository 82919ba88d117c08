// qn-harness rows, mood-year, stats and history, run as a separate process in a chosen time zone
// and language, checked against the entries the test wrote.
#include "platform/LocalCalendar.h"
#include "store/SqliteDatabase.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

struct FiguresRun {
    int exitCode = -1;
    QByteArray out;
    QJsonObject json;
    QString err;
};

FiguresRun figures(const QStringList& arguments, const QString& language = QStringLiteral("en_US.UTF-8")) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
    environment.insert(QStringLiteral("LANG"), language);
    environment.insert(QStringLiteral("LC_ALL"), language);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("QN_HARNESS"), arguments);
    process.waitForFinished(60000);
    FiguresRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.json = QJsonDocument::fromJson(run.out).object();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A small library in New York: two days of moods around the spring gap of 2026, a year-old
// entry on the same day, and an entry in a second journal.
class ViewFiguresHarnessTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        const ScopedTimeZone zone("America/New_York");
        auto personal = addJournal(QStringLiteral("Personal"));
        auto work = addJournal(QStringLiteral("Work"), 1);
        walk = addEntry(personal, QStringLiteral("Walk"), QStringLiteral("A long walk by the river"),
                        LocalCalendar::fromLocal(QDate(2026, 3, 8), QTime(2, 30))); // 03:30 after the gap
        walk->setMoodRaw(QStringLiteral("good"));
        walk->addTag(Tag::findOrCreate(context(), QStringLiteral("outdoors")));
        cafe = addEntry(personal, QStringLiteral("Cafe\u0301"), QStringLiteral("Coffee"),
                        LocalCalendar::fromLocal(QDate(2026, 3, 7), QTime(20, 0)));
        cafe->setMoodRaw(QStringLiteral("epic"));
        old = addEntry(personal, QStringLiteral("Old"), QStringLiteral("one"),
                       LocalCalendar::fromLocal(QDate(2025, 3, 8), QTime(12, 0)));
        old->setMoodRaw(QStringLiteral("bad"));
        addEntry(work, QStringLiteral("Standup"), QStringLiteral("two words"),
                 LocalCalendar::fromLocal(QDate(2026, 2, 27), QTime(9, 0)));
        context().save();
        container.reset(); // the harness opens the store itself
    }
    QString dataFolder() const { return folder.path(); }

    std::shared_ptr<JournalEntry> walk, cafe, old;
};

QStringList sectionTitles(const QJsonObject& rows) {
    QStringList titles;
    for (const QJsonValue& section : rows.value("sections").toArray())
        titles << section.toObject().value("title").toString();
    return titles;
}

QStringList rowIDs(const QJsonObject& rows) {
    QStringList ids;
    for (const QJsonValue& section : rows.value("sections").toArray()) {
        for (const QJsonValue& row : section.toObject().value("rows").toArray())
            ids << row.toObject().value("id").toString();
    }
    return ids;
}

} // namespace

TEST_F(ViewFiguresHarnessTest, RowsListTheEntryColumnsSectionsWithLocalDates) {
    const FiguresRun all = figures({"rows", dataFolder(), "Personal"});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(sectionTitles(all.json), (QStringList{"March 2026", "March 2025"}));
    EXPECT_EQ(rowIDs(all.json),
              (QStringList{uuidText(walk->id()), uuidText(cafe->id()), uuidText(old->id())}));
    const QJsonObject first =
        all.json.value("sections").toArray().at(0).toObject().value("rows").toArray().at(0).toObject();
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("Walk"));
    EXPECT_EQ(first.value("date").toString(), QStringLiteral("2026-03-08T03:30:00-04:00"));

    // The search matches however the title was typed; the tag filter is exact.
    EXPECT_EQ(rowIDs(figures({"rows", dataFolder(), "Personal", "--search", "caf\u00e9"}).json),
              QStringList{uuidText(cafe->id())});
    EXPECT_EQ(rowIDs(figures({"rows", dataFolder(), "Personal", "--tag", "outdoors"}).json),
              QStringList{uuidText(walk->id())});
    EXPECT_EQ(sectionTitles(figures({"rows", dataFolder(), "Personal"}, "de_DE.UTF-8").json),
              (QStringList{"M\u00e4rz 2026", "M\u00e4rz 2025"}));
}

TEST_F(ViewFiguresHarnessTest, MoodYearGivesTheReviewsDaysAndFigures) {
    const FiguresRun year = figures({"mood-year", dataFolder(), "2026", "--now", "2026-03-08T12:00"});
    ASSERT_EQ(year.exitCode, 0) << year.err.toStdString();
    const QJsonObject days = year.json.value("days").toObject();
    EXPECT_EQ(days.keys(), (QStringList{"2026-03-07", "2026-03-08"}));
    EXPECT_EQ(days.value("2026-03-08").toObject().value("id").toString(), uuidText(walk->id()));
    EXPECT_EQ(days.value("2026-03-08").toObject().value("mood").toString(), QStringLiteral("good"));
    EXPECT_EQ(days.value("2026-03-07").toObject().value("mood").toString(), QStringLiteral("epic"));
    EXPECT_EQ(year.json.value("trackedDays").toInt(), 2);
    EXPECT_EQ(year.json.value("currentStreak").toInt(), 2);
    const QJsonArray shares = year.json.value("shares").toArray();
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(shares.at(0).toObject().value("percent").toInt(), 50);
    // Two days later the streak has ended; another year has its own days.
    EXPECT_EQ(figures({"mood-year", dataFolder(), "2026", "--now", "2026-03-10T09:00"})
                  .json.value("currentStreak")
                  .toInt(),
              0);
    const FiguresRun past = figures({"mood-year", dataFolder(), "2025"});
    EXPECT_EQ(past.json.value("days").toObject().keys(), QStringList{"2025-03-08"});
    EXPECT_EQ(past.json.value("topMood").toString(), QStringLiteral("bad"));
}

TEST_F(ViewFiguresHarnessTest, StatsGiveTheLibraryAndJournalFigures) {
    const FiguresRun library = figures({"stats", dataFolder(), "--now", "2026-03-08T12:00"});
    ASSERT_EQ(library.exitCode, 0) << library.err.toStdString();
    EXPECT_EQ(library.json.value("totalEntries").toInt(), 4);
    EXPECT_EQ(library.json.value("totalWords").toInt(), 6 + 1 + 1 + 2);
    EXPECT_EQ(library.json.value("currentStreak").toInt(), 2);
    EXPECT_EQ(library.json.value("longestStreak").toInt(), 2);
    EXPECT_EQ(library.json.value("topTags").toArray(),
              (QJsonArray{QJsonObject{{"name", "outdoors"}, {"count", 1}}}));

    const FiguresRun work =
        figures({"stats", dataFolder(), "--journal", "Work", "--now", "2026-03-08T12:00"});
    ASSERT_EQ(work.exitCode, 0) << work.err.toStdString();
    EXPECT_EQ(work.json.value("totalEntries").toInt(), 1);
    EXPECT_EQ(work.json.value("totalWords").toInt(), 2);
    EXPECT_EQ(work.json.value("currentStreak").toInt(), 0);

    // A reading in the spring gap (02:00 to 03:00) is 03:30, after the walk: the same day.
    const FiguresRun inGap = figures({"stats", dataFolder(), "--now", "2026-03-08T02:30"});
    ASSERT_EQ(inGap.exitCode, 0) << inGap.err.toStdString();
    EXPECT_EQ(inGap.json.value("currentStreak").toInt(), 2);
    EXPECT_EQ(figures({"history", dataFolder(), "--now", "2026-03-08T02:30"}).json.value("date").toString(),
              QStringLiteral("March 8"));
}

TEST_F(ViewFiguresHarnessTest, StatsOfALibraryWithNoLiveEntryAreNull) {
    openStore();
    for (const auto& entry : context().fetch(FetchDescriptor<JournalEntry>()))
        entry->setTrashedDate(QDateTime::currentDateTime());
    context().save();
    container.reset();
    const FiguresRun library = figures({"stats", dataFolder(), "--now", "2026-03-08T12:00"});
    ASSERT_EQ(library.exitCode, 0) << library.err.toStdString();
    EXPECT_EQ(library.out.trimmed(), QByteArray("null")) << "the sheet shows no figures";
    // A journal page still shows its figures: none of its entries are live.
    const FiguresRun work = figures({"stats", dataFolder(), "--journal", "Work"});
    ASSERT_EQ(work.exitCode, 0) << work.err.toStdString();
    EXPECT_EQ(work.json.value("totalEntries").toInt(), 0);
}

TEST_F(ViewFiguresHarnessTest, HistoryListsTheDayInEveryYearInTheUsersLanguage) {
    const FiguresRun history = figures({"history", dataFolder(), "--now", "2026-03-08T12:00"});
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    const QJsonArray entries = history.json.value("entries").toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toObject().value("id").toString(), uuidText(walk->id()));
    EXPECT_EQ(entries.at(0).toObject().value("year").toString(), QStringLiteral("2026"));
    EXPECT_EQ(entries.at(1).toObject().value("year").toString(), QStringLiteral("2025"));
    EXPECT_EQ(history.json.value("yearCount").toInt(), 2);
    EXPECT_EQ(history.json.value("yearSpan").toString(), QStringLiteral("2025 \u2014 2026"));
    EXPECT_EQ(history.json.value("date").toString(), QStringLiteral("March 8"));
    EXPECT_EQ(figures({"history", dataFolder(), "--now", "2026-03-08T12:00"}, "de_DE.UTF-8")
                  .json.value("date")
                  .toString(),
              QStringLiteral("8. M\u00e4rz"));
}

TEST_F(ViewFiguresHarnessTest, BadArgumentsAreRefusedWithAMessage) {
    const QStringList bad[] = {
        {"rows", dataFolder()},
        {"rows", dataFolder(), "Nobody"},
        {"rows", dataFolder(), "Personal", "--colour", "red"},
        {"mood-year", dataFolder(), "twenty"},
        {"mood-year", dataFolder(), "2147483647"},
        {"mood-year", dataFolder(), "-2147483648"},
        {"mood-year", dataFolder(), "0"},
        {"mood-year", dataFolder(), "10001"},
        {"mood-year", dataFolder(), "-2"},
        {"stats", dataFolder(), "--now", "2026-03-08 02:30"},
        {"stats", dataFolder(), "--now", "2026-03-08T02:30:00"},
        {"mood-year", dataFolder(), "2026", "--now", "8 March"},
        {"stats", dataFolder(), "--journal"},
        {"stats", dataFolder(), "--journal", "Nobody"},
        {"history"},
        {"history", dataFolder(), "--now", "2026-02-30T10:00"},
    };
    for (const QStringList& arguments : bad) {
        const FiguresRun run = figures(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.err.trimmed().isEmpty()) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.json.isEmpty()) << arguments.join(' ').toStdString();
    }
}

namespace {

// A journal of entries, one at each moment (ISO 8601), never edited; the store is closed after,
// for the harness to open.
class MomentsFixture : public StoreFixture {
protected:
    void addEntriesAt(const QString& journalName, std::initializer_list<const char*> moments) {
        auto journal = addJournal(journalName);
        for (const char* moment : moments)
            addEntry(journal, QLatin1String(moment), QString(),
                     QDateTime::fromString(QLatin1String(moment), Qt::ISODate));
        context().save();
        container.reset();
    }
};

// Entries at the ends of what the program keeps (the years 0001 to 9999 in UTC) and around 1970,
// none of them ever edited, in New York.
class EdgeDatesHarnessTest : public MomentsFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        addEntriesAt(QStringLiteral("Edges"), {"9999-12-31T23:59:00Z", "1970-01-01T00:00:00Z",
                                               "1969-12-31T23:00:00Z", "0001-01-01T00:00:00Z"});
    }
};

} // namespace

// The harness prints local dates beyond the years Qt writes (1 January 0001 in UTC is the last
// evening of 1 BC in New York, the year 0000 as ISO counts them), and its dump holds the entries
// dated at or before 1970 as a first sync sends them.
TEST_F(EdgeDatesHarnessTest, ViewsPrintEveryLocalDateAndTheDumpHoldsEveryEntry) {
    const FiguresRun rows = figures({"rows", folder.path(), "Edges"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err.toStdString();
    QStringList dates;
    for (const QJsonValue& section : rows.json.value("sections").toArray()) {
        for (const QJsonValue& row : section.toObject().value("rows").toArray())
            dates << row.toObject().value("date").toString();
    }
    EXPECT_EQ(dates, (QStringList{"9999-12-31T18:59:00-05:00", "1969-12-31T19:00:00-05:00",
                                  "1969-12-31T18:00:00-05:00", "0000-12-31T19:03:58-04:56:02"}));

    const FiguresRun dump = figures({"dump", folder.path()});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    QStringList dumped;
    for (const QJsonValue& entry : dump.json.value("entries").toArray())
        dumped << entry.toObject().value("creationDate").toString();
    dumped.sort();
    EXPECT_EQ(dumped, (QStringList{"0001-01-01T00:00:00Z", "1969-12-31T23:00:00Z", "1970-01-01T00:00:00Z",
                                   "9999-12-31T23:59:00Z"}));
}

namespace {

// Entries at instants whose local dates in New York need their era or their whole year: the first
// moment the program keeps (the last evening of 1 BC there), a day of the year 1, a day of 1500
// (before the Gregorian calendar began, counted in it all the same) and the last day of 9999.
class EraDatesHarnessTest : public MomentsFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        addEntriesAt(QStringLiteral("Ages"), {"0001-01-01T00:00:00Z", "0001-01-02T12:00:00Z",
                                              "1500-03-01T12:00:00Z", "9999-12-31T23:59:00Z"});
    }
};

} // namespace

// Every date and year the harness writes is written as the window writes it, era included.
TEST_F(EraDatesHarnessTest, DatesAndYearsCarryTheirEra) {
    const FiguresRun rows = figures({"rows", folder.path(), "Ages"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err.toStdString();
    EXPECT_EQ(sectionTitles(rows.json),
              (QStringList{"December 9999", "March 1500", "January 1 AD", "December 1 BC"}));

    const FiguresRun page =
        figures({"stats", folder.path(), "--journal", "Ages", "--now", "2026-03-08T12:00"});
    ASSERT_EQ(page.exitCode, 0) << page.err.toStdString();
    EXPECT_EQ(page.json.value("dateRange").toString(),
              QStringLiteral("December 31 1 BC \u2013 December 31 9999"));

    const FiguresRun library = figures({"stats", folder.path(), "--now", "2026-03-08T12:00"});
    ASSERT_EQ(library.exitCode, 0) << library.err.toStdString();
    QStringList years;
    for (const QJsonValue& year : library.json.value("entriesByYear").toArray())
        years << year.toObject().value("year").toString();
    EXPECT_EQ(years, (QStringList{"1 AD", "1 BC", "1500", "9999"})) << "in the order of their texts";

    const FiguresRun history = figures({"history", folder.path(), "--now", "2026-12-31T12:00"});
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    QStringList historyYears;
    for (const QJsonValue& entry : history.json.value("entries").toArray())
        historyYears << entry.toObject().value("year").toString();
    EXPECT_EQ(historyYears, (QStringList{"9999", "1 BC"}));
    EXPECT_EQ(history.json.value("yearSpan").toString(), QStringLiteral("1 BC \u2014 9999"));
}

// A store whose entries cannot be read is a failure, with its reason, never an empty library.
TEST_F(ViewFiguresHarnessTest, StatsOfAStoreThatCannotBeReadFail) {
    openStore();
    SqliteDatabase& db = context().database();
    const qint64 pageSize = db.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    // The pages of the entries' tags (the table and its indexes, one page each at this size).
    QList<qint64> pages;
    const auto roots =
        db.prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'JournalEntry_tags'"));
    while (roots->step())
        pages << roots->columnInt(0);
    roots->reset();
    // Every page in the file itself, none left in the write-ahead log.
    db.scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    container.reset();
    ASSERT_FALSE(pages.isEmpty());
    // Overwritten: the store opens, the tags cannot be read.
    QFile store(AppPaths::storeFilePath());
    ASSERT_TRUE(store.open(QIODevice::ReadWrite));
    for (qint64 page : pages) {
        ASSERT_GT(page, 1);
        ASSERT_TRUE(store.seek((page - 1) * pageSize));
        ASSERT_EQ(store.write(QByteArray(int(pageSize), '\xff')), pageSize);
    }
    store.close();

    const FiguresRun library = figures({"stats", dataFolder(), "--now", "2026-03-08T12:00"});
    EXPECT_EQ(library.exitCode, 1);
    EXPECT_TRUE(library.out.isEmpty()) << library.out.constData();
    EXPECT_TRUE(library.err.startsWith(QStringLiteral("Cannot read the store: ")))
        << library.err.toStdString();
}
