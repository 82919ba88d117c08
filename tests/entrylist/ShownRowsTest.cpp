#include "entrylist/ShownRows.h"
#include "entrylist/EntryFilter.h"
#include "entrylist/EntryRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

// One step of a change: a record's row put in (new, or in place of its earlier row), or every
// row of a record's entry taken out.
struct Op {
    enum class Kind { put, take } kind = Kind::put;
    qint64 record = 0;
    QString title;
    QDateTime date;
    bool photo = false;
    QStringList tags;
};

Op put(qint64 record, const char* title, const QDateTime& date, bool photo = false, QStringList tags = {}) {
    return Op{Op::Kind::put, record, QString::fromUtf8(title), date, photo, std::move(tags)};
}
Op take(qint64 record) {
    return Op{Op::Kind::take, record, {}, {}, false, {}};
}

QUuid entryID(qint64 record) {
    return QUuid(uint(record), 7, 7, 1, 2, 3, 4, 5, 6, 7, 8);
}

EntryListDTORef rowOf(const Op& op) {
    auto row = std::make_shared<EntryListDTO>();
    row->id = PersistentIdentifier{EntityKind::JournalEntry, op.record};
    row->uuid = entryID(op.record);
    row->title = op.title;
    row->creationDate = op.date;
    row->tagNames = op.tags;
    if (op.photo) {
        row->attachmentID = QUuid(uint(op.record), 9, 9, 1, 2, 3, 4, 5, 6, 7, 8);
        row->attachmentFilename = QStringLiteral("p%1.jpg").arg(op.record);
        row->attachmentTypeRaw = QStringLiteral("photo");
    }
    row->setSnippet(QStringLiteral("snippet of %1").arg(op.title));
    return row;
}

QDateTime utc(int month, int day, int hour = 12) {
    return QDateTime(QDate(2024, month, day), QTime(hour, 0), QTimeZone::utc());
}

struct Step {
    const char* what;
    std::vector<Op> ops;
};

struct Case {
    const char* what;
    ShownRows::Filter filter;
    std::vector<Op> start;
    std::vector<Step> steps;
};

// The rows as a read of the store lists them: newest first, of an equal date the later record
// first.
EntryListRows asRead(const std::map<qint64, EntryListDTORef>& live) {
    EntryListRows rows;
    for (const auto& [record, row] : live)
        rows.append(row);
    return EntryRows::sortNewestFirst(rows);
}

QStringList titles(const EntryListRows& rows) {
    QStringList out;
    for (const auto& row : rows)
        out << row->title;
    return out;
}

// The shown rows are the rows read from the store, and the months, the grid and the table's rows
// are what a filtering pass over them makes. (The table's rows keep the earlier model of a row
// replaced in place: the views are told of those one by one.)
void expectAsAPass(const ShownRows& shown, const std::map<qint64, EntryListDTORef>& live,
                   const ShownRows::Filter& filter, const QSet<QUuid>& replacedInPlace) {
    const EntryListRows read = asRead(live);
    ASSERT_EQ(titles(shown.all()), titles(read));
    EXPECT_TRUE(EntryListRowsEquality::sameRows(shown.all(), read));
    for (const auto& [record, row] : live)
        EXPECT_TRUE(EntryListRowsEquality::sameRow(shown.rowOf(row->uuid), row)) << row->title.toStdString();
    const EntryFilter::Result pass =
        EntryFilter::filterAndGroup(read, filter.searchText, filter.tagName, filter.zone);
    EXPECT_EQ(shown.months(), pass.sections);
    EXPECT_EQ(titles(shown.media()), titles(pass.media));
    EXPECT_TRUE(EntryListRowsEquality::sameRows(shown.media(), pass.media));
    const auto table = shown.tableRows();
    ASSERT_EQ(table->items, pass.tableRows->items);
    EXPECT_EQ(table->headerRows, pass.tableRows->headerRows);
    EXPECT_EQ(table->headerTitles, pass.tableRows->headerTitles);
    for (const auto& [record, row] : live) {
        EXPECT_EQ(table->rowOf(row->uuid), pass.tableRows->rowOf(row->uuid)) << row->title.toStdString();
        if (!replacedInPlace.contains(row->uuid)) {
            EXPECT_TRUE(EntryListRowsEquality::sameRow(table->rowModel(row->uuid),
                                                       pass.tableRows->rowModel(row->uuid)))
                << row->title.toStdString();
        }
    }
}

// Runs the case: every step applied as one change, checked against a pass over the rows a read
// would give; what apply() says it changed is checked against what did.
void run(const Case& c) {
    SCOPED_TRACE(c.what);
    std::map<qint64, EntryListDTORef> live;
    for (const Op& op : c.start)
        live[op.record] = rowOf(op);
    ShownRows shown(asRead(live));
    shown.takePass(
        EntryFilter::filterAndGroup(shown.all(), c.filter.searchText, c.filter.tagName, c.filter.zone),
        c.filter, true);
    (void)shown.tableRows(); // the table shows them: from here on they are edited
    expectAsAPass(shown, live, c.filter, {});
    QSet<QUuid> replacedInPlace;
    for (const Step& step : c.steps) {
        SCOPED_TRACE(step.what);
        ShownRows::Change change;
        std::map<qint64, EntryListDTORef> before = live;
        for (const Op& op : step.ops) {
            if (op.kind == Op::Kind::take) {
                change.taken.insert(entryID(op.record));
                live.erase(op.record);
            } else {
                const EntryListDTORef row = rowOf(op);
                change.put.append(row);
                live[op.record] = row;
            }
        }
        const QList<MonthSectionDTO> monthsBefore = shown.months();
        const EntryListRows mediaBefore = shown.media();
        const EntryListRows allBefore = shown.all();
        const ShownRows::Applied applied = shown.apply(change, c.filter.zone);
        EXPECT_FALSE(applied.passWanted);
        for (const EntryListDTORef& row : applied.replacedInPlace)
            replacedInPlace.insert(row->uuid);
        expectAsAPass(shown, live, c.filter, replacedInPlace);
        if (::testing::Test::HasFailure())
            return;
        // What it says changed, changed; what it says did not, did not.
        EXPECT_EQ(applied.allChanged, !EntryListRowsEquality::sameRows(allBefore, shown.all()) ||
                                          titles(allBefore) != titles(shown.all()));
        EXPECT_EQ(applied.monthsChanged || !applied.replacedInPlace.isEmpty(),
                  !(monthsBefore == shown.months()));
        EXPECT_EQ(applied.gridChanged, titles(mediaBefore) != titles(shown.media()) ||
                                           !EntryListRowsEquality::sameRows(mediaBefore, shown.media()));
        // Each entry whose row changed, with its row now (null when it left).
        QHash<QUuid, EntryListDTORef> expected;
        for (const auto& [record, row] : live) {
            const auto was = before.find(record);
            if (was == before.end() || !(*was->second == *row))
                expected.insert(row->uuid, row);
        }
        for (const Op& op : step.ops) {
            if (op.kind == Op::Kind::take)
                expected.insert(entryID(op.record), nullptr);
        }
        EXPECT_EQ(applied.changedRows.keys().size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            ASSERT_TRUE(applied.changedRows.contains(it.key()));
            EXPECT_TRUE(EntryListRowsEquality::sameRow(applied.changedRows.value(it.key()), it.value()));
        }
    }
}

// A journal spread over several months, with photos.
std::vector<Op> journal() {
    return {put(1, "January walk", utc(1, 10), true, {"walks"}), put(2, "February", utc(2, 3)),
            put(3, "February photo", utc(2, 14), true),          put(4, "March one", utc(3, 5)),
            put(5, "March two", utc(3, 20), false, {"walks"}),   put(6, "only in April", utc(4, 1), true)};
}

// `count` rows, one every `hours` hours back from April, records from `first` on; every third
// with a photo.
std::vector<Op> many(qint64 first, int count, int hours, const char* prefix) {
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i) {
        const QByteArray title = QByteArray(prefix) + ' ' + QByteArray::number(i);
        ops.push_back(
            put(first + i, title.constData(), utc(4, 30).addSecs(-qint64(i) * hours * 3600), i % 3 == 0));
    }
    return ops;
}

const ShownRows::Filter unfiltered{QString(), std::nullopt, QTimeZone::utc()};

} // namespace

TEST(ShownRows, ChangesLeaveTheRowsAPassWouldMake) {
    const Case cases[] = {
        {"rows put in, moved and taken out",
         unfiltered,
         journal(),
         {
             {"a new row in a new month", {put(10, "May", utc(5, 2))}},
             {"a new row at a row's date: the later record first", {put(11, "twin", utc(3, 5))}},
             {"a title changes in place", {put(4, "March one, renamed", utc(3, 5))}},
             {"a row moves to another month", {put(2, "February, moved to March", utc(3, 25))}},
             {"a row moves within its month", {put(5, "March two", utc(3, 1))}},
             {"a row gets its first photo", {put(4, "March one, renamed", utc(3, 5), true)}},
             {"a row loses its photo", {put(3, "February photo", utc(2, 14), false)}},
             {"the only row of a month leaves", {take(6)}},
             {"taken out and put in at once",
              {take(1), put(12, "June", utc(6, 6), true), put(3, "now in May", utc(5, 9))}},
             {"one record twice: the later row counts",
              {put(13, "first word", utc(1, 2)), put(13, "last word", utc(7, 1))}},
             {"a row that shows nothing new changes nothing", {put(10, "May", utc(5, 2))}},
             {"an entry not listed leaves: nothing changes", {take(999)}},
             {"rows of records older than the rows of their date",
              {put(0, "oldest record", utc(5, 2)), put(-1, "older", utc(5, 2))}},
         }},
        {"a large batch is merged in",
         unfiltered,
         many(100, 300, 7, "read"),
         {
             {"200 rows between the others", many(1000, 200, 11, "synced")},
             {"100 rows move, 50 leave",
              [] {
                  std::vector<Op> ops;
                  for (int i = 0; i < 100; ++i)
                      ops.push_back(put(100 + i, "moved", utc(3, 1).addSecs(-qint64(i) * 5000), i % 2 == 0));
                  for (int i = 0; i < 50; ++i)
                      ops.push_back(take(1000 + i * 2));
                  return ops;
              }()},
         }},
        {"with a search",
         ShownRows::Filter{QStringLiteral("walk"), std::nullopt, QTimeZone::utc()},
         journal(),
         {
             {"a matching and another row",
              {put(20, "evening walk", utc(4, 20), true), put(21, "no match", utc(4, 21))}},
             {"a hidden row now matches", {put(2, "February walk", utc(2, 3))}},
             {"a shown row no longer matches, at another date", {put(1, "January", utc(1, 11), true)}},
             {"a hidden row leaves", {take(21)}},
         }},
        {"with a tag filter",
         ShownRows::Filter{QString(), QStringLiteral("walks"), QTimeZone::utc()},
         journal(),
         {
             {"a row given the tag", {put(4, "March one", utc(3, 5), false, {"walks"})}},
             {"a tagged row moves to another month", {put(5, "March two", utc(8, 8), false, {"walks"})}},
             {"a row loses the tag and moves", {put(1, "January walk", utc(1, 12), true)}},
         }},
        {"months of a zone far from UTC",
         ShownRows::Filter{QString(), std::nullopt, QTimeZone("Pacific/Auckland")},
         {put(1, "end of February in UTC", QDateTime(QDate(2024, 2, 29), QTime(23, 0), QTimeZone::utc())),
          put(2, "mid March", utc(3, 15))},
         {
             {"a row that is March there",
              {put(3, "late evening", QDateTime(QDate(2024, 2, 29), QTime(20, 0), QTimeZone::utc()))}},
             {"a row moves across the month's start",
              {put(1, "moved back", QDateTime(QDate(2024, 2, 29), QTime(6, 0), QTimeZone::utc()))}},
         }},
    };
    for (const Case& c : cases)
        run(c);
}

// A row replaced at its date stays where the months and the grid show it, whether or not it still
// passes the filters: a row being written in does not vanish from under the search that found it.
TEST(ShownRows, AShownRowReplacedAtItsDateStaysWhereItIsUntilAPass) {
    const ShownRows::Filter walks{QStringLiteral("walk"), std::nullopt, QTimeZone::utc()};
    std::map<qint64, EntryListDTORef> live;
    for (const Op& op : journal())
        live[op.record] = rowOf(op);
    ShownRows shown(asRead(live));
    shown.takePass(EntryFilter::filterAndGroup(shown.all(), walks.searchText, walks.tagName, walks.zone),
                   walks, true);
    ASSERT_EQ(shown.months().size(), 1);
    ASSERT_EQ(titles(shown.media()), QStringList{"January walk"});
    ShownRows::Change change;
    const EntryListDTORef renamed = rowOf(put(1, "January", utc(1, 10), true));
    change.put.append(renamed);
    const ShownRows::Applied applied = shown.apply(change, QTimeZone::utc());
    EXPECT_FALSE(applied.monthsChanged);
    ASSERT_EQ(applied.replacedInPlace.size(), 1);
    EXPECT_EQ(applied.replacedInPlace.front(), renamed);
    EXPECT_EQ(titles(shown.months().front().dtos), QStringList{"January"});
    EXPECT_EQ(shown.media().front(), renamed);
    EXPECT_TRUE(applied.gridChanged);
}

// While the months cannot be placed (a pass is under way, or the zone changed since they were
// grouped), a change is kept in the rows and left to a pass; a row that left never stays on show.
TEST(ShownRows, WhatCannotBePlacedIsLeftToAPassButRowsThatLeaveGoAtOnce) {
    std::map<qint64, EntryListDTORef> live;
    for (const Op& op : journal())
        live[op.record] = rowOf(op);
    ShownRows shown(asRead(live));
    shown.takePass(EntryFilter::filterAndGroup(shown.all(), {}, std::nullopt, QTimeZone::utc()), unfiltered,
                   true);

    ShownRows::Change newRow;
    newRow.put.append(rowOf(put(7, "new", utc(5, 1))));
    ShownRows notPlacing = shown;
    const ShownRows::Applied waiting = notPlacing.apply(newRow, QTimeZone::utc(), false);
    EXPECT_TRUE(waiting.passWanted);
    EXPECT_TRUE(waiting.allChanged);
    EXPECT_FALSE(waiting.monthsChanged);
    EXPECT_EQ(notPlacing.months(), shown.months());
    EXPECT_FALSE(notPlacing.isPlaced());
    EXPECT_EQ(notPlacing.all().size(), shown.all().size() + 1);
    // Copies are values: the one placed from is as it was.
    EXPECT_TRUE(shown.isPlaced());

    ShownRows otherZone = shown;
    EXPECT_TRUE(otherZone.apply(newRow, QTimeZone("Pacific/Auckland")).passWanted);

    // Unplaced, an entry that leaves still leaves the months and the grid at once.
    ShownRows::Change leaves;
    leaves.taken.insert(entryID(6)); // only in April, with a photo
    const ShownRows::Applied left = notPlacing.apply(leaves, QTimeZone::utc(), false);
    EXPECT_TRUE(left.monthsChanged);
    EXPECT_TRUE(left.gridChanged);
    for (const MonthSectionDTO& month : notPlacing.months()) {
        for (const EntryListDTORef& row : month.dtos)
            EXPECT_NE(row->uuid, entryID(6));
    }
    for (const EntryListDTORef& row : notPlacing.media())
        EXPECT_NE(row->uuid, entryID(6));
    EXPECT_EQ(notPlacing.tableRows()->rowOf(entryID(6)), -1);

    // A pass made over rows that changed since does not count as placing them.
    const quint64 version = notPlacing.version();
    notPlacing.apply(newRow, QTimeZone::utc(), false);
    EXPECT_EQ(notPlacing.version(), version); // nothing new: the same rows
    notPlacing.takePass(EntryFilter::filterAndGroup(shown.all(), {}, std::nullopt, QTimeZone::utc()),
                        unfiltered, false);
    EXPECT_FALSE(notPlacing.isPlaced());
    ShownRows::Change another;
    another.put.append(rowOf(put(8, "another", utc(5, 3))));
    EXPECT_TRUE(notPlacing.apply(another, QTimeZone::utc()).passWanted);
}

// Changes that arrive while a large one is placed are placed together: absorbed into one, they
// leave the rows, months, grid and table rows that applying them in turn leaves. A change that
// puts back an entry the earlier one takes out is not absorbed.
TEST(ShownRows, ChangesAbsorbedIntoOneLeaveWhatTheyLeaveInTurn) {
    const auto changeOf = [](const std::vector<Op>& ops) {
        ShownRows::Change change;
        for (const Op& op : ops) {
            if (op.kind == Op::Kind::take)
                change.taken.insert(entryID(op.record));
            else
                change.put.append(rowOf(op));
        }
        return change;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Op>> changes;
        bool absorbed;
    };
    const Case cases[] = {
        {"a sync's announcements, one after another",
         {many(1000, 40, 5, "first"), many(2000, 40, 7, "second"), many(3000, 40, 3, "third")},
         true},
        {"an entry changed twice: the later row wins",
         {{put(2, "February, edited", utc(2, 3))}, {put(2, "February, moved", utc(6, 1), true)}},
         true},
        {"an entry put in, then taken out", {{put(9, "new", utc(5, 5), true)}, {take(9), take(1)}}, true},
        {"rows taken out by both", {{take(1), take(3)}, {take(3), put(4, "March one", utc(3, 6))}}, true},
        {"an entry taken out, then put back", {{take(5)}, {put(5, "March two, back", utc(3, 21))}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<qint64, EntryListDTORef> live;
        for (const Op& op : journal())
            live[op.record] = rowOf(op);
        ShownRows inTurn(asRead(live));
        inTurn.takePass(EntryFilter::filterAndGroup(inTurn.all(), {}, std::nullopt, QTimeZone::utc()),
                        unfiltered, true);
        (void)inTurn.tableRows();
        ShownRows together = inTurn;
        ShownRows::Change absorbing = changeOf(c.changes.front());
        bool absorbedAll = true;
        for (size_t i = 0; i < c.changes.size(); ++i) {
            inTurn.apply(changeOf(c.changes[i]), QTimeZone::utc());
            if (i > 0) {
                const ShownRows::Change before = absorbing;
                const bool absorbed = absorbing.absorb(changeOf(c.changes[i]));
                absorbedAll = absorbedAll && absorbed;
                if (!absorbed) {
                    EXPECT_EQ(titles(absorbing.put), titles(before.put)); // left as it was
                    EXPECT_EQ(absorbing.taken, before.taken);
                }
            }
        }
        EXPECT_EQ(absorbedAll, c.absorbed);
        if (!absorbedAll)
            continue;
        together.apply(absorbing, QTimeZone::utc());
        EXPECT_EQ(titles(together.all()), titles(inTurn.all()));
        EXPECT_EQ(together.months(), inTurn.months());
        EXPECT_EQ(titles(together.media()), titles(inTurn.media()));
        EXPECT_EQ(together.tableRows()->items, inTurn.tableRows()->items);
    }
}
