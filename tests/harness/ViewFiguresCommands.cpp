// qn-harness rows, mood-year, stats and history: what the entry column, the mood review, the
// statistics and This Day in History compute, as one JSON document each, through the code the
// window runs. The time zone is the process's (TZ); "today" is --now where given.
#include "HarnessCommand.h"

#include "entrylist/EntryFilter.h"
#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryTableRows.h"
#include "insights/HistoryListModel.h"
#include "insights/HistoryLoad.h"
#include "insights/JournalStatistics.h"
#include "insights/LibraryStatistics.h"
#include "insights/MoodStatistics.h"
#include "insights/MoodYearLoader.h"
#include "platform/Clock.h"
#include "platform/DateStyle.h"
#include "platform/LocalCalendar.h"
#include "store/Journal.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "ui/MoodStyle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// The options a command takes after its fixed arguments: "--name value" pairs.
struct Options {
    // Arguments that do not begin with "--", in the order given. The commands test their exact
    // number, so a surplus one is a usage error and is not ignored.
    QStringList positional;
    // Keyed by the option with its dashes, as "--now". An option given twice keeps the later
    // value, since insert replaces the earlier one.
    QHash<QString, QString> named;
    // Empty when the whole line was read. Otherwise the other two fields hold only what came
    // before the fault, so callers test this first.
    QString error;
};

// Reads the line once from left to right and stops at the first fault. Options may stand before,
// between or after the positional arguments: "data --now X 2026" gives the positionals "data" and
// "2026". A single dash does not make an option, so "-5" is positional.
Options parse(const QStringList& arguments, const QStringList& known) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--"))) {
            options.positional << argument;
            continue;
        }
        if (!known.contains(argument)) {
            options.error = QStringLiteral("unknown option ") + argument;
            return options;
        }
        // Tested before the value is read, because at() must not be called with an index past the
        // end.
        if (i + 1 >= arguments.size()) {
            options.error = argument + QStringLiteral(" needs a value");
            return options;
        }
        // The increment steps over the value, so the loop does not take it for a positional
        // argument. The value is not examined: "--search --tag" searches for the text "--tag".
        options.named.insert(argument, arguments.at(++i));
    }
    return options;
}

// Returns the exit status so that a caller can write "return usage(...)". Both texts go in through
// one arg() call, which fills the markers in a single pass; a "%2" typed by the user and quoted in
// the reason therefore stays as it is.
int usage(const char* command, const char* arguments, const QString& why) {
    Harness::err(QStringLiteral("qn-harness %1: %2").arg(QLatin1String(command), why));
    Harness::err(
        QStringLiteral("usage: qn-harness %1 %2").arg(QLatin1String(command), QLatin1String(arguments)));
    return 1;
}

// "--now YYYY-MM-DDTHH:MM", a local clock reading, fixes the program's clock; without it the
// clock runs as usual. None when the text is no such reading.
std::optional<QDateTime> nowFrom(const Options& options) {
    // An absent option and an empty value both read as an empty text here, and both leave the
    // running clock in place.
    const QString text = options.named.value(QStringLiteral("--now"));
    if (text.isEmpty())
        return Clock::now();
    // The date and the time are read apart: a local date-time read whole is invalid in a
    // clock-change gap, where the program's own rule moves the reading forward instead.
    const qsizetype separator = text.indexOf(QLatin1Char('T'));
    // The shape is fixed: ten characters of date, the T at index 10 and five of time make 16, as
    // in "2026-03-08T02:30". Seconds or a zone suffix make the text longer, so it is refused.
    if (separator != 10 || text.size() != 16)
        return std::nullopt;
    // A text of the right shape can still name no date, as "2026-02-30T10:00" does. fromString
    // then gives an invalid QDate, and the check on the combined instant below is the one that
    // answers for both halves.
    const QDate day = QDate::fromString(text.left(separator), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(separator + 1), QStringLiteral("HH:mm"));
    const QDateTime now = LocalCalendar::fromLocal(day, time);
    if (!now.isValid())
        return std::nullopt;
    // Set only once the reading has proved valid, so a refused text leaves the clock alone. The
    // lambda holds its own copy of the instant, which therefore outlives this call, and the source
    // gives that same instant at each reading. The commands call this before they open the store
    // or compute anything, so later readings of the clock agree with the value returned.
    Clock::setSource([now] { return now; });
    return now;
}

// QUuid writes lower-case digits within braces by default; the documents carry upper case without
// them.
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A date as ISO 8601 writes it, for any year: four digits from 0000 to 9999 (1 BC is 0000, as ISO
// counts years), else signed and expanded ("+10000-01-01", "-0001-12-31" for 2 BC). Qt writes
// nothing for a year it cannot put in four digits, and a local date of an instant the store keeps
// (the years 0001 to 9999 in UTC) can lie just beyond them.
QString isoDate(const QDate& date) {
    // The year, month and day of an invalid date all read 0, so without this it would come out as
    // "0000-00-00".
    if (!date.isValid())
        return QString();
    // QDate has no year 0: its -1 is 1 BC and its -2 is 2 BC. Adding one to the negative years
    // closes that gap, so -1 becomes 0 and -2 becomes -1, while positive years stay.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    // The sign is left out here because the padding would count it towards the four places. Four
    // is a minimum width: 33 gives "0033" and 10000 keeps its five digits.
    const QString digits = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    // Chosen from the shifted year, so 1 BC, now 0, gets no sign.
    const QString sign = year < 0 ? QStringLiteral("-") : year > 9999 ? QStringLiteral("+") : QString();
    return QStringLiteral("%1%2-%3-%4")
        .arg(sign, digits)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// An instant as local ISO 8601 with its offset: "2026-03-08T03:30:00-04:00" (seconds in the offset
// only where the zone's has them: "+09:18:59", Tokyo's in the year 1).
QString localText(const QDateTime& instant) {
    // The offset is read after the conversion, so it is the one in force at that instant, summer
    // time included.
    const QDateTime local = instant.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written apart and the parts are taken from the magnitude, or each part would
    // carry its own minus. An offset of -12600 seconds gives 12600, then 3 hours and 210 % 60 = 30
    // minutes: "-03:30".
    const int magnitude = std::abs(offset);
    QString zone = QStringLiteral("%1%2:%3")
                       .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                       .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                       .arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'));
    // For 33539 seconds the hours are 9, the minutes 558 % 60 = 18 and the rest 59, so ":59" is
    // added. An offset in whole minutes keeps the usual short form.
    if (magnitude % 60 != 0)
        zone += QStringLiteral(":%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return isoDate(local.date()) + QLatin1Char('T') + local.time().toString(QStringLiteral("HH:mm:ss")) +
           zone;
}

// Writes one line of UTF-8. QJsonObject keeps its keys sorted, so the order in which a command
// lists its members does not show in the output; where order matters the commands use arrays.
void print(const QJsonObject& document) {
    const QByteArray json = QJsonDocument(document).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The live journal of that name (the first by sort order when several share it).
std::shared_ptr<Journal> journalNamed(ModelContainer& container, const QString& name) {
    // Both callers run this inside their try block, since the fetch can end in a StoreError. No
    // match is not an error here: it returns null, and the caller words the message.
    FetchDescriptor<Journal> descriptor(Predicate::equal(QStringLiteral("name"), name),
                                        {{QStringLiteral("sortOrder"), true}});
    const auto journals = container.mainContext().fetch(descriptor);
    return journals.empty() ? nullptr : journals.front();
}

// An array of pairs keeps the order of the counts; an object keyed by name would sort them.
QJsonArray namedCounts(const std::vector<std::pair<QString, qint64>>& counts) {
    QJsonArray list;
    for (const auto& [name, count] : counts)
        list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("count"), count}});
    return list;
}

// Serves both the usage message and the registration at the end of the file. A new option must be
// added here and to the list given to parse.
constexpr const char* rowsArguments = "<data folder> <journal name> [--search TEXT] [--tag NAME]";

// The command line is checked before the store is opened, and the document is printed only after
// all reading and filtering is done. Standard output therefore gets no part of a document when a
// step fails.
int runRows(const QStringList& arguments) {
    const Options options = parse(arguments, {QStringLiteral("--search"), QStringLiteral("--tag")});
    if (!options.error.isEmpty())
        return usage("rows", rowsArguments, options.error);
    if (options.positional.size() != 2)
        return usage("rows", rowsArguments, QStringLiteral("a data folder and a journal name are needed"));
    auto container = Harness::openStore(options.positional.at(0));
    if (!container)
        return 1;
    try {
        const auto journal = journalNamed(*container, options.positional.at(1));
        if (!journal) {
            Harness::err(QStringLiteral("No journal is named \"%1\".").arg(options.positional.at(1)));
            return 1;
        }
        // This read reports trouble in its result, while the journal lookup above throws. Both
        // ways have to be handled, and both end with status 1.
        const EntryRowBuilder::JournalRows read = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
        if (read.failure) {
            Harness::err(QStringLiteral("Cannot read the store: ") + *read.failure);
            return 1;
        }
        // The optional keeps "no --tag" apart from "--tag" with an empty text. For --search the
        // two are the same, since a missing option reads as an empty string.
        const std::optional<QString> tag = options.named.contains(QStringLiteral("--tag"))
                                               ? std::optional(options.named.value(QStringLiteral("--tag")))
                                               : std::nullopt;
        // The zone passed is the one toLocalTime uses in localText, so the grouping and the
        // printed dates work from the same local time.
        const EntryFilter::Result result = EntryFilter::filterAndGroup(
            read.rows, options.named.value(QStringLiteral("--search")), tag, QTimeZone::systemTimeZone());
        QJsonArray sections;
        for (const MonthSectionDTO& section : result.sections) {
            QJsonArray rows;
            for (const EntryListDTORef& row : section.dtos)
                rows.append(QJsonObject{{QStringLiteral("id"), uuidText(row->uuid)},
                                        {QStringLiteral("title"), row->title},
                                        {QStringLiteral("date"), localText(row->creationDate)}});
            sections.append(QJsonObject{{QStringLiteral("title"), EntryTableRows::monthTitle(section.date)},
                                        {QStringLiteral("rows"), rows}});
        }
        // When nothing matches, this is still a document, {"sections":[]}, with status 0.
        print(QJsonObject{{QStringLiteral("sections"), sections}});
        return 0;
    } catch (const StoreError& error) {
        Harness::err(QStringLiteral("Cannot read the store: ") + error.description());
    }
    return 1;
}

constexpr const char* moodYearArguments = "<data folder> <year> [--now YYYY-MM-DDTHH:MM]";

// Has no try block: the load tells of a failure through its failed flag. The year passes two
// tests, that it is a number and that the review shows it, before the clock is set or the store
// opened.
int runMoodYear(const QStringList& arguments) {
    const Options options = parse(arguments, {QStringLiteral("--now")});
    if (!options.error.isEmpty())
        return usage("mood-year", moodYearArguments, options.error);
    if (options.positional.size() != 2)
        return usage("mood-year", moodYearArguments, QStringLiteral("a data folder and a year are needed"));
    // toInt gives 0 for a text that is no number, so only this flag tells "abc" from a typed 0.
    bool isNumber = false;
    const int year = options.positional.at(1).toInt(&isNumber);
    if (!isNumber)
        return usage("mood-year", moodYearArguments,
                     QStringLiteral("not a year: ") + options.positional.at(1));
    if (!MoodYearLoader::isShownYear(year))
        return usage(
            "mood-year", moodYearArguments,
            QStringLiteral("the mood review shows the years %1 to %2, not %3")
                .arg(DateStyle::year(MoodYearLoader::firstYear), DateStyle::year(MoodYearLoader::lastYear))
                .arg(year));
    const std::optional<QDateTime> now = nowFrom(options);
    if (!now)
        return usage("mood-year", moodYearArguments, QStringLiteral("--now takes YYYY-MM-DDTHH:MM"));
    auto container = Harness::openStore(options.positional.at(0));
    if (!container)
        return 1;
    // The local day, not the UTC one: 23:30 on 8 March at -04:00 is already 9 March in UTC, but
    // today must stay the 8th.
    const QDate today = now->toLocalTime().date();
    const MoodYear loaded = MoodYearLoader::load(container, year, today);
    if (loaded.failed) {
        Harness::err(QStringLiteral("Cannot read the moods of %1.").arg(year));
        return 1;
    }
    // Keyed by date. Since the keys are sorted as text, years of four digits come out in calendar
    // order.
    QJsonObject days;
    // An iterator is used because a range-based loop over a Qt map yields the values without their
    // keys.
    for (auto it = loaded.moodMap.cbegin(); it != loaded.moodMap.cend(); ++it)
        days.insert(isoDate(it.key()), QJsonObject{{QStringLiteral("id"), uuidText(it->entryID)},
                                                   {QStringLiteral("mood"), MoodRaw::rawValue(it->mood)}});
    QJsonArray shares;
    for (const MoodStatistics::DistributionEntry& entry : MoodStatistics::distributionEntries(loaded.moodMap))
        shares.append(
            QJsonObject{{QStringLiteral("mood"), MoodRaw::rawValue(entry.mood)},
                        {QStringLiteral("days"), entry.count},
                        {QStringLiteral("percent"), MoodStatistics::truncatedPercentage(entry.fraction)}});
    // Empty when there is no top mood, which is printed as null. The streak below takes the map
    // and earlierRun from one load, with the same today that load was given.
    const std::optional<Mood> top = MoodStatistics::mostFrequentMood(loaded.moodMap);
    print(QJsonObject{
        {QStringLiteral("days"), days},
        {QStringLiteral("trackedDays"), loaded.moodMap.size()},
        {QStringLiteral("topMood"), top ? QJsonValue(MoodRaw::rawValue(*top)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("currentStreak"),
         MoodStatistics::moodStreak(loaded.moodMap, loaded.earlierRun, today)},
        {QStringLiteral("shares"), shares}});
    return 0;
}

constexpr const char* statsArguments = "<data folder> [--journal NAME] [--now YYYY-MM-DDTHH:MM]";

// Prints one of two documents: a journal's figures with --journal, the whole library's without it.
// Their members differ, so a reader of the output must know which was asked for.
int runStats(const QStringList& arguments) {
    const Options options = parse(arguments, {QStringLiteral("--journal"), QStringLiteral("--now")});
    if (!options.error.isEmpty())
        return usage("stats", statsArguments, options.error);
    if (options.positional.size() != 1)
        return usage("stats", statsArguments, QStringLiteral("a data folder is needed"));
    const std::optional<QDateTime> now = nowFrom(options);
    if (!now)
        return usage("stats", statsArguments, QStringLiteral("--now takes YYYY-MM-DDTHH:MM"));
    auto container = Harness::openStore(options.positional.at(0));
    if (!container)
        return 1;
    try {
        // Tests that the option is there, not that it has text: an empty name is looked up as a
        // journal name and does not fall back to the library.
        if (options.named.contains(QStringLiteral("--journal"))) {
            // The journal page: its figures come from the journal's rows.
            const QString name = options.named.value(QStringLiteral("--journal"));
            const auto journal = journalNamed(*container, name);
            if (!journal) {
                Harness::err(QStringLiteral("No journal is named \"%1\".").arg(name));
                return 1;
            }
            const auto read = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
            if (read.failure) {
                Harness::err(QStringLiteral("Cannot read the store: ") + *read.failure);
                return 1;
            }
            // The figures, the entry count and the dates all come from the one set of rows read
            // above, so they describe the same state of the journal.
            const JournalStatistics::Figures figures =
                JournalStatistics::calculateStats(JournalStatistics::snapshotsOf(read.rows), *now);
            const auto range = JournalStatistics::dateRangeText(read.rows);
            // The first row is taken as the last entry, which relies on the order fetchEntryDTOs
            // returns. The test for an empty list must stay before front(), which needs at least
            // one row.
            print(QJsonObject{
                {QStringLiteral("journal"), journal->name()},
                {QStringLiteral("totalEntries"), read.rows.size()},
                {QStringLiteral("totalWords"), figures.totalWords},
                {QStringLiteral("currentStreak"), figures.currentStreak},
                {QStringLiteral("longestStreak"), figures.longestStreak},
                {QStringLiteral("photos"), figures.totalPhotos},
                {QStringLiteral("lastEntry"),
                 read.rows.isEmpty() ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(DateStyle::abbreviated(
                                           read.rows.front()->creationDate.toLocalTime().date()))},
                {QStringLiteral("dateRange"), range ? QJsonValue(*range) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("topTags"), namedCounts(figures.topTags)}});
            return 0;
        }
        // The library sheet: every live entry of every journal. With none it shows no figures
        // at all, and so the document is null; a store it cannot read is a failure, as the
        // sheet says it.
        const LibraryStatistics::LoadResult loaded = LibraryStatistics::loadStats(container, *now);
        // Must come before the test for absent figures, or a store that could not be read might be
        // printed as null with status 0.
        if (loaded.failure) {
            Harness::err(QStringLiteral("Cannot read the store: ") + loaded.failureDetail);
            return 1;
        }
        if (!loaded.stats) {
            // Written by hand because print takes an object, and an empty one would appear as {}.
            std::fputs("null\n", stdout);
            std::fflush(stdout);
            return 0;
        }
        const LibraryStatistics::CalculatedStats& stats = *loaded.stats;
        QJsonArray years;
        for (const LibraryStatistics::YearCount& year : stats.yearlyBreakdown)
            years.append(
                QJsonObject{{QStringLiteral("year"), year.year}, {QStringLiteral("count"), year.count}});
        // namedCounts takes pairs, as the journal's figures already hold them, so the library's
        // own tag type is copied over in the same order.
        std::vector<std::pair<QString, qint64>> tags;
        for (const LibraryStatistics::TagCount& tag : stats.topTags)
            tags.emplace_back(tag.tag, tag.count);
        print(QJsonObject{{QStringLiteral("totalEntries"), stats.totalEntries},
                          {QStringLiteral("totalWords"), stats.totalWords},
                          {QStringLiteral("avgWordsPerEntry"), stats.avgWordsPerEntry},
                          {QStringLiteral("currentStreak"), stats.currentStreak},
                          {QStringLiteral("longestStreak"), stats.longestStreak},
                          {QStringLiteral("photos"), stats.totalPhotos},
                          {QStringLiteral("videos"), stats.totalVideos},
                          {QStringLiteral("busiestDayOfWeek"), stats.busiestDayOfWeek},
                          {QStringLiteral("busiestMonth"), stats.busiestMonth},
                          {QStringLiteral("entriesByYear"), years},
                          {QStringLiteral("topTags"), namedCounts(tags)}});
        return 0;
    } catch (const StoreError& error) {
        Harness::err(QStringLiteral("Cannot read the store: ") + error.description());
    }
    return 1;
}

constexpr const char* historyArguments = "<data folder> [--now YYYY-MM-DDTHH:MM]";

// Follows the order of the other commands: arguments, clock, store, then one document. A day
// without entries still prints its date and an empty list, unlike the null of stats.
int runHistory(const QStringList& arguments) {
    const Options options = parse(arguments, {QStringLiteral("--now")});
    if (!options.error.isEmpty())
        return usage("history", historyArguments, options.error);
    if (options.positional.size() != 1)
        return usage("history", historyArguments, QStringLiteral("a data folder is needed"));
    const std::optional<QDateTime> now = nowFrom(options);
    if (!now)
        return usage("history", historyArguments, QStringLiteral("--now takes YYYY-MM-DDTHH:MM"));
    auto container = Harness::openStore(options.positional.at(0));
    if (!container)
        return 1;
    try {
        // Only the month and day are passed on: 2026-03-08 asks for month 3, day 8. The result has
        // no failure field, so a failed read is reported by the catch below.
        const QDate today = now->toLocalTime().date();
        const std::vector<HistoryDTO> records =
            HistoryLoad::entriesOnDay(container, today.month(), today.day());
        QJsonArray entries;
        for (const HistoryDTO& record : records)
            entries.append(QJsonObject{
                {QStringLiteral("id"), uuidText(record.uuid)},
                {QStringLiteral("title"), record.title},
                {QStringLiteral("year"), DateStyle::year(record.creationDate.toLocalTime().date().year())},
                {QStringLiteral("words"), record.wordCount}});
        // Computed from the same records as the list, so the totals belong to the entries printed
        // beside them.
        const HistorySummary summary = HistorySummary::of(records);
        print(QJsonObject{{QStringLiteral("date"), DateStyle::monthAndDay(today)},
                          {QStringLiteral("entries"), entries},
                          {QStringLiteral("entryCount"), summary.entryCount},
                          {QStringLiteral("yearCount"), summary.yearCount},
                          {QStringLiteral("wordTotal"), summary.wordTotal},
                          {QStringLiteral("yearSpan"), summary.yearSpan}});
        return 0;
    } catch (const StoreError& error) {
        Harness::err(QStringLiteral("Cannot read the store: ") + error.description());
    }
    return 1;
}

} // namespace

// The functions and argument texts are local to this file, so they have to be registered here. The
// names must match those each command passes to usage.
QN_HARNESS_COMMAND("rows", rowsArguments, runRows)
QN_HARNESS_COMMAND("mood-year", moodYearArguments, runMoodYear)
QN_HARNESS_COMMAND("stats", statsArguments, runStats)
QN_HARNESS_COMMAND("history", historyArguments, runHistory)
