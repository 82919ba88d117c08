/*
 * Checks the functions that sort, merge, group and look up rows by date, and those that work out
 * what a row shows: its thumbnail's proxy name and badge and its lines of text. Rows are made in
 * memory, so no store is needed. Lists given to the lookups are newest first, either written that
 * way or sorted beforehand, and results are mostly compared by the titles that mark the rows.
 */
#include "entrylist/EntryRows.h"
#include "entrylist/EntryRowTexts.h"
#include "entrylist/ThumbnailBadge.h"
#include "entrylist/ThumbnailLoader.h"

#include <gtest/gtest.h>

namespace {

// A fixed zone makes the clock times below mean the same instants on every machine, whatever its
// own zone.
const QTimeZone berlin("Europe/Berlin");

// Text without an offset is parsed as the machine's local time, so only its date and clock time
// are taken and placed in the wanted zone. Converting the parsed value instead would shift 10:00
// by the difference between the zones.
QDateTime at(const char* isoLocal, const QTimeZone& zone = berlin) {
    return QDateTime(QDateTime::fromString(QString::fromLatin1(isoLocal), Qt::ISODate).date(),
                     QDateTime::fromString(QString::fromLatin1(isoLocal), Qt::ISODate).time(), zone);
}

// The default id is made anew on each call, so rows differ unless a test passes one. The
// persistent id is left unset, which leaves rows of an equal date without a record to order them
// by.
EntryListDTORef listRow(const QDateTime& date, const QString& title = QString(),
                        QUuid uuid = QUuid::createUuid()) {
    auto r = std::make_shared<EntryListDTO>();
    r->uuid = uuid;
    r->title = title;
    r->creationDate = date;
    return r;
}

QStringList titles(const EntryListRows& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r->title;
    return out;
}

} // namespace

// The two rows at 12:00 have no record id to decide between them, so they must keep the order they
// came in.
TEST(EntryRows, SortNewestFirstIsStable) {
    const EntryListRows rows{
        listRow(at("2024-03-05T10:00:00"), "10"), listRow(at("2024-03-05T12:00:00"), "12a"),
        listRow(at("2024-03-05T12:00:00"), "12b"), listRow(at("2024-03-05T09:00:00"), "09")};
    EXPECT_EQ(titles(EntryRows::sortNewestFirst(rows)), (QStringList{"12a", "12b", "10", "09"}));
}

// Rows of an equal date are listed as the store's read lists them, the later record first, whether
// the list is sorted, merged or a row placed into it.
TEST(EntryRows, RowsOfAnEqualDateAreListedTheLaterRecordFirst) {
    // Like listRow, but with a record number, which decides between rows of an equal date.
    const auto stored = [](const char* date, const QString& title, qint64 rowid) {
        auto row = std::make_shared<EntryListDTO>();
        row->uuid = QUuid::createUuid();
        row->title = title;
        row->creationDate = at(date);
        row->id = PersistentIdentifier{EntityKind::JournalEntry, rowid};
        return EntryListDTORef(row);
    };
    // Only "copy" and "original" share a date, so there 9 goes before 4. The other two have
    // numbers that would misplace them if the record counted for more than the date: "later" has
    // the lowest and still comes first.
    const auto copy = stored("2024-03-05T12:00:00", "copy", 9),
               original = stored("2024-03-05T12:00:00", "original", 4),
               later = stored("2024-03-06T08:00:00", "later", 2),
               earlier = stored("2024-03-01T08:00:00", "earlier", 7);
    EXPECT_EQ(titles(EntryRows::sortNewestFirst({original, earlier, copy, later})),
              (QStringList{"later", "copy", "original", "earlier"}));
    EXPECT_EQ(titles(EntryRows::merged({later, original, earlier}, {copy})),
              (QStringList{"later", "copy", "original", "earlier"}));
    const EntryListRows withoutCopy{later, original, earlier};
    // The place is the index at which to insert the row. The copy goes before the original, at 1;
    // the original goes after the copy, at 2.
    EXPECT_EQ(EntryRows::placeOf(withoutCopy, *copy), 1);
    const EntryListRows withoutOriginal{later, copy, earlier};
    EXPECT_EQ(EntryRows::placeOf(withoutOriginal, *original), 2);
}

TEST(EntryRows, GroupByMonthFollowsTheZoneAndOrdersNewestFirst) {
    // 31 March 23:30 and 1 April 00:10 Berlin time; and the same month of another year.
    const EntryListRows rows{
        listRow(at("2024-03-31T23:30:00"), "march"), listRow(at("2024-04-01T00:10:00"), "april"),
        listRow(at("2023-04-15T08:00:00"), "april-2023"), listRow(at("2024-04-20T08:00:00"), "late-april")};
    const auto sections = EntryRows::groupByMonth(rows, berlin);
    ASSERT_EQ(sections.size(), 3);
    // A section's date is the first midnight of its month in the zone used for grouping.
    EXPECT_EQ(sections[0].date, at("2024-04-01T00:00:00"));
    EXPECT_EQ(titles(sections[0].dtos), (QStringList{"late-april", "april"}));
    EXPECT_EQ(titles(sections[1].dtos), QStringList{"march"});
    EXPECT_EQ(sections[2].date, at("2023-04-01T00:00:00"));

    // In UTC the late March entry is still in March, the early April one too.
    const auto utc = EntryRows::groupByMonth(rows, QTimeZone::utc());
    // Berlin is two hours ahead of UTC by then, so 00:10 on 1 April is 22:10 on 31 March. That
    // entry moves into the March section, and the three sections are late April, March and April
    // 2023.
    ASSERT_EQ(utc.size(), 3);
    EXPECT_EQ(titles(utc[1].dtos), (QStringList{"april", "march"}));
}

// The rows monthRows finds for a month are those groupByMonth puts in it, in the same order,
// wherever the month's bounds fall: in zones whose clock goes back over midnight (Santiago), that
// skipped a whole day (Apia, December 2011), around 1970, and with a row without a valid date
// (grouped under the fallback month).
TEST(EntryRows, MonthRowsAreTheRowsGroupByMonthPutsInTheMonth) {
    EntryListRows rows;
    const QDateTime first(QDate(2011, 1, 1), QTime(0, 30), Qt::UTC);
    // Steps of five hours, 2200 of them, run from January 2011 to early April 2012, past the day
    // Apia skipped. The extra 0 to 60 minutes vary the clock time but never reverse the order.
    for (int i = 0; i < 2200; ++i)
        rows << listRow(first.addSecs(qint64(i) * 5 * 3600 + (i % 7) * 600), QString::number(i));
    for (int i = 0; i < 40; ++i) // both sides of the start of 1970, an hour apart
        rows << listRow(QDateTime::fromMSecsSinceEpoch((i - 20) * 3'600'000LL, QTimeZone::utc()),
                        QStringLiteral("1970 %1").arg(i));
    rows << listRow(QDateTime(), QStringLiteral("no date"));
    // Added before the sort, while index 5 is still the row titled "5"; this gives the list a pair
    // of equal dates.
    rows << listRow(rows.at(5)->creationDate, QStringLiteral("same instant as 5"));
    // Both functions get this one sorted list, so their results can be compared row by row.
    rows = EntryRows::sortNewestFirst(rows);
    for (const char* zoneName :
         {"UTC", "Europe/Berlin", "America/Santiago", "Pacific/Apia", "Asia/Kolkata"}) {
        const QTimeZone zone(zoneName);
        // A zone name the system does not know gives an invalid zone, in which comparing months
        // would mean nothing.
        ASSERT_TRUE(zone.isValid()) << zoneName;
        SCOPED_TRACE(zoneName);
        const QList<MonthSectionDTO> sections = EntryRows::groupByMonth(rows, zone);
        for (const MonthSectionDTO& section : sections) {
            const EntryListRows found = EntryRows::monthRows(rows, section.date, zone);
            // With both ends given, the comparison also fails when the lengths differ. The
            // elements are shared pointers, so the same row objects must appear in the same order.
            EXPECT_TRUE(std::equal(found.cbegin(), found.cend(), section.dtos.cbegin(), section.dtos.cend()))
                << section.date.toString(Qt::ISODate).toStdString() << ": " << found.size() << " rows found, "
                << section.dtos.size() << " grouped";
        }
    }
}

TEST(EntryRows, RemoveRowsAndFirstIndex) {
    const QUuid shared = QUuid::createUuid();
    const EntryListRows rows{listRow(at("2024-01-03T00:00:00"), "a", shared),
                             listRow(at("2024-01-02T00:00:00"), "b"),
                             listRow(at("2024-01-01T00:00:00"), "c", shared)};
    EXPECT_EQ(EntryRows::firstIndex(rows, shared), 0);
    EXPECT_EQ(EntryRows::firstIndex(rows, QUuid::createUuid()), std::nullopt);
    // Every row with the id goes, both the first and the last here, while firstIndex above stops
    // at the first.
    EXPECT_EQ(titles(EntryRows::removeRows(rows, shared)), QStringList{"b"});
    const EntryListRows unchanged = EntryRows::removeRows(rows, QUuid::createUuid());
    // Equal data pointers show that the returned list still shares its storage with the one passed
    // in, so a removal that finds nothing costs no copy.
    EXPECT_EQ(unchanged.constData(), rows.constData()); // the same list, not a copy
}

TEST(EntryRows, BoundsAndIndexOfRowInANewestFirstList) {
    const auto a = listRow(at("2024-01-03T00:00:00"), "a"), b1 = listRow(at("2024-01-02T00:00:00"), "b1"),
               b2 = listRow(at("2024-01-02T00:00:00"), "b2"), c = listRow(at("2024-01-01T00:00:00"), "c");
    const EntryListRows rows{a, b1, b2, c};
    // In a newest-first list the lower bound is the first row not newer than the date and the
    // upper bound the first row older than it. The two rows of 2 January lie between 1 and 3; a
    // date newer than all gives 0, one older than all gives the size, 4.
    EXPECT_EQ(EntryRows::lowerBound(rows, b1->creationDate), 1);
    EXPECT_EQ(EntryRows::upperBound(rows, b1->creationDate), 3);
    EXPECT_EQ(EntryRows::lowerBound(rows, at("2025-01-01T00:00:00")), 0);
    EXPECT_EQ(EntryRows::upperBound(rows, at("2020-01-01T00:00:00")), 4);
    // The date alone leads to b1 as well, so the row must be told apart by its id among those of
    // equal date. A row with the same date but a new id is not found.
    EXPECT_EQ(EntryRows::indexOfRow(rows, b2), 2);
    EXPECT_EQ(EntryRows::indexOfRow(rows, listRow(b2->creationDate)), std::nullopt);
}

TEST(EntryRows, GifTestAndMediaRows) {
    struct Case {
        std::optional<QString> type;
        std::optional<QString> file;
        bool gif;
    };
    // The type counts only as lower-case "gif", while the file extension counts in any letter
    // case. Either is enough, and a row with neither is no GIF.
    const Case cases[] = {
        {QStringLiteral("gif"), QStringLiteral("a.jpg"), true},
        {QStringLiteral("GIF"), QStringLiteral("a.jpeg"), false},
        {QStringLiteral("photo"), QStringLiteral("ANIM.GIF"), true},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EntryListDTO r;
        r.attachmentTypeRaw = c.type;
        r.attachmentFilename = c.file;
        EXPECT_EQ(EntryRows::isGIFAttachment(r), c.gif) << c.type.value_or("-").toStdString();
    }
    const EntryListRows plain{listRow(at("2024-01-01T00:00:00")), listRow(at("2024-01-02T00:00:00"))};
    EXPECT_TRUE(EntryRows::mediaRows(plain).isEmpty());
    // The rows with media are copies, so the plain ones stay without an attachment and can serve
    // as the row to be left out.
    auto withMedia = std::make_shared<EntryListDTO>(*plain[0]);
    withMedia->attachmentID = QUuid::createUuid();
    auto newer = std::make_shared<EntryListDTO>(*plain[1]);
    newer->attachmentID = QUuid::createUuid();
    const auto media = EntryRows::mediaRows({withMedia, plain[1], newer});
    ASSERT_EQ(media.size(), 2);
    // The rows went in oldest first, so the result has been put in newest-first order: 2 January
    // before 1 January.
    EXPECT_EQ(media[0], newer);
}

TEST(EntryListDTO, EqualityComparesWhatARowShows) {
    auto a = std::make_shared<EntryListDTO>(*listRow(at("2024-01-01T10:00:00"), "title"));
    a->attachmentFilename = QStringLiteral("a.jpg");
    a->attachmentID = QUuid::createUuid();
    auto sameContent = std::make_shared<EntryListDTO>(*a);
    // The copy keeps the row's uuid and differs only in its record and file name, neither of which
    // makes rows unequal.
    sameContent->id = PersistentIdentifier{EntityKind::JournalEntry, 99};
    sameContent->attachmentFilename = QStringLiteral("b.jpg"); // the file name takes no part
    EXPECT_TRUE(EntryListRowsEquality::sameRow(a, a));
    EXPECT_EQ(*a, *sameContent);
    auto otherDate = std::make_shared<EntryListDTO>(*a);
    otherDate->creationDate = a->creationDate.addSecs(1);
    EXPECT_FALSE(*a == *otherDate);
    auto otherTags = std::make_shared<EntryListDTO>(*a);
    otherTags->tagNames = {QStringLiteral("x")};
    EXPECT_FALSE(*a == *otherTags);
}

TEST(ThumbnailLoader, ProxyNames) {
    // The last extension gives way to "_proxy.jpeg", and a "_proxy" already in the name is taken
    // out first, even from the middle: "a_proxy_b.jpg" becomes "a_b_proxy.jpeg". So the name of a
    // proxy maps to itself.
    const std::pair<const char*, const char*> cases[] = {
        {"IMG_0001.HEIC", "IMG_0001_proxy.jpeg"},
        {"clip.mov", "clip_proxy.jpeg"},
        {"a_proxy.jpeg", "a_proxy.jpeg"},
        {"a_proxy_b.jpg", "a_b_proxy.jpeg"},
        {"notes", "notes_proxy.jpeg"},
        {"anim.gif", "anim_proxy.jpeg"},
    };
    for (const auto& [name, proxy] : cases)
        EXPECT_EQ(ThumbnailLoader::thumbnailProxyName(QString::fromLatin1(name)), QString::fromLatin1(proxy))
            << name;
}

TEST(ThumbnailBadge, Rules) {
    using Kind = ThumbnailBadge::Kind;
    struct Case {
        bool gif;
        qint64 count;
        std::optional<QString> type;
        Kind kind;
        const char* symbol;
        std::optional<qint64> number;
    };
    // A GIF badge wins over everything and shows no number, even with 3 attachments. Otherwise a
    // number appears only above 1. With a count of 0 a photo gets no badge but a video keeps its
    // symbol, and a type that is missing or not recognised, such as "GIF", gets the photo symbol.
    const Case cases[] = {
        {true, 3, QStringLiteral("gif"), Kind::gif, "", std::nullopt},
        {false, 2, QStringLiteral("GIF"), Kind::type, "photo.fill", 2},
        {false, 0, QStringLiteral("photo"), Kind::none, "", std::nullopt},
        {false, 0, QStringLiteral("video"), Kind::type, "video.fill", std::nullopt},
        {false, 1, QStringLiteral("photo"), Kind::type, "photo.fill", std::nullopt},
        {false, 1, std::nullopt, Kind::type, "photo.fill", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto badge = ThumbnailBadge::forThumbnail(c.gif, c.count, c.type);
        EXPECT_EQ(badge.kind, c.kind);
        // An empty QString equals a null one, so a badge without a symbol may hold either.
        EXPECT_EQ(badge.symbolName, QString::fromLatin1(c.symbol));
        EXPECT_EQ(badge.number, c.number);
    }
}

TEST(EntryRowTexts, LinesOfARow) {
    EntryListDTO r;
    EXPECT_EQ(EntryRowTexts::title(r), QStringLiteral("Untitled Entry"));
    r.title = QStringLiteral("   ");
    // Only an empty title is replaced; one made of spaces is shown as it is, not trimmed.
    EXPECT_EQ(EntryRowTexts::title(r), QStringLiteral("   "));

    struct Case {
        std::optional<QString> place;
        std::optional<QString> weather;
        const char* line;
    };
    // A missing part and an empty one count the same, and the comma appears only when both parts
    // have text.
    const Case cases[] = {
        {QStringLiteral("Lisbon"), std::nullopt, "Lisbon"},
        {QStringLiteral("Lisbon"), QString(), "Lisbon"},
        {std::nullopt, QStringLiteral("71°F, Sunny"), "71°F, Sunny"},
        {QStringLiteral("Lisbon"), QStringLiteral("Sunny"), "Lisbon, Sunny"},
        {QString(), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        r.locationName = c.place;
        r.weatherSummary = c.weather;
        EXPECT_EQ(EntryRowTexts::locationWeatherLine(r), QString::fromUtf8(c.line));
    }
    r.tagNames = {QStringLiteral("work"), QStringLiteral("a b")};
    EXPECT_EQ(EntryRowTexts::tagLine(r), QStringLiteral("#work #a b"));

    // The default locale applies to the whole process. It is set before the date checks so that
    // "TUE" does not depend on the machine's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Noon in the machine's own zone, so the local day is 5 March wherever the test runs. The day
    // number is padded to two digits.
    const QDateTime march5 = QDateTime(QDate(2024, 3, 5), QTime(12, 0)); // local time
    EXPECT_EQ(EntryRowTexts::weekday(march5), QStringLiteral("TUE"));
    EXPECT_EQ(EntryRowTexts::day(march5), QStringLiteral("05"));
}
