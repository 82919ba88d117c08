#include "entrylist/EntryTableModel.h"
#include "entrylist/EntryRows.h"
#include "entrylist/MediaGridModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

EntryListDTORef row(const QString& title, const QDateTime& date, QUuid uuid = QUuid::createUuid()) {
    auto r = std::make_shared<EntryListDTO>();
    r->uuid = uuid;
    r->title = title;
    r->creationDate = date;
    return r;
}

const QDateTime march = QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
const QDateTime february = QDateTime(QDate(2025, 2, 1), QTime(0, 0), Qt::UTC);

// The two rows find the same row and the same row model for each of `entryIDs` (none for an
// entry without a row).
void expectSameLookups(const EntryTableRows& made, const EntryTableRows& built,
                       const QList<QUuid>& entryIDs) {
    for (const QUuid& entryID : entryIDs) {
        EXPECT_EQ(made.rowOf(entryID), built.rowOf(entryID)) << entryID.toString().toStdString();
        EXPECT_EQ(made.rowModel(entryID), built.rowModel(entryID)) << entryID.toString().toStdString();
    }
}

// The first month that differs between two lists of sections: where a change of the rows of
// `before` into those of `after` starts.
// Months whose rows only have new models are the same month.
qsizetype firstChange(const QList<MonthSectionDTO>& before, const QList<MonthSectionDTO>& after) {
    const auto sameEntries = [](const MonthSectionDTO& a, const MonthSectionDTO& b) {
        return a.date == b.date &&
               std::equal(a.dtos.cbegin(), a.dtos.cend(), b.dtos.cbegin(), b.dtos.cend(),
                          [](const auto& x, const auto& y) { return x->uuid == y->uuid; });
    };
    qsizetype s = 0;
    while (s < before.size() && s < after.size() && sameEntries(before.at(s), after.at(s)))
        ++s;
    return s;
}

// The rows of `after` made from `rows` (those of `before`) once the entries of `removed` left.
std::shared_ptr<const EntryTableRows> without(const EntryTableRows& rows,
                                              const QList<MonthSectionDTO>& before,
                                              const QList<MonthSectionDTO>& after, const QSet<QUuid>& removed,
                                              const QHash<QUuid, EntryListDTORef>& replaced = {}) {
    return EntryTableRows::edited(rows, after, firstChange(before, after), removed, replaced);
}

} // namespace

TEST(EntryTableModel, HeadersThenRowsAndOnlyEntriesSelectable) {
    EntryTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto a = row(QStringLiteral("a"), march.addDays(3)), b = row(QString(), march.addDays(2)),
               c = row(QStringLiteral("c"), march.addDays(1));
    EXPECT_TRUE(model.update({{march, {a, b, c}}}));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(model.isHeader(0));
    EXPECT_EQ(model.index(0).data(Qt::SizeHintRole).toSize().height(), 32);
    EXPECT_EQ(model.index(1).data(Qt::SizeHintRole).toSize().height(), 96);
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsSelectable);
    EXPECT_EQ(model.entryID(0), std::nullopt);
    EXPECT_EQ(model.entryID(2), b->uuid);
    EXPECT_EQ(model.entryID(7), std::nullopt);
    EXPECT_EQ(model.index(2).data().toString(), QStringLiteral("Untitled Entry"));
    EXPECT_EQ(model.rowOf(c->uuid), 3);
    EXPECT_EQ(model.headerRowFor(3), 0);
}

TEST(EntryTableModel, ReloadsOnlyWhenTheRowSequenceChanges) {
    EntryTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto a = row(QStringLiteral("a"), march.addDays(3)),
               b = row(QStringLiteral("b"), february.addDays(2));
    model.update({{march, {a}}, {february, {b}}});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // The same rows in new objects, one with a new title: one redraw, no reload.
    const auto a2 = row(QStringLiteral("a2"), a->creationDate, a->uuid);
    const auto bCopy = std::make_shared<EntryListDTO>(*b);
    EXPECT_FALSE(model.update({{march, {a2}}, {february, {bCopy}}}));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(model.rowModel(1), a2);

    // A patched row redraws alone.
    const auto a3 = row(QStringLiteral("a3"), a->creationDate, a->uuid);
    model.replaceRow(a3);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(model.rowModel(1), a3);

    // A new row at the top is a new sequence.
    EXPECT_TRUE(model.update({{march, {row(QStringLiteral("new"), march.addDays(9)), a3}}, {february, {b}}}));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 5);
}

TEST(EntryTableModel, RowsAddedAtTheEndAreInsertedAndTheShownRowsStay) {
    EntryTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto a = row(QStringLiteral("a"), march.addDays(3)), b = row(QStringLiteral("b"), march.addDays(2));
    model.update({{march, {a, b}}});
    const QPersistentModelIndex shownB = model.index(2);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // The rest of the month and an older month: inserted after the shown rows; a shown row with
    // a new model is redrawn.
    const auto a2 = row(QStringLiteral("a2"), a->creationDate, a->uuid);
    const auto c = row(QStringLiteral("c"), march.addDays(1)), d = row(QStringLiteral("d"), february);
    EXPECT_TRUE(model.update({{march, {a2, b, c}}, {february, {d}}}));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserts.count(), 1);
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 3);
    EXPECT_EQ(inserts.at(0).at(2).toInt(), 5);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(shownB.row(), 2); // a selection there stays
    QStringList shown;
    for (int i = 0; i < model.rowCount(); ++i)
        shown << (model.isHeader(i) ? QStringLiteral("month") : model.index(i).data().toString());
    EXPECT_EQ(shown, (QStringList{"month", "a2", "b", "c", "month", "d"}));

    // Fewer rows, or rows in between, are a new sequence.
    EXPECT_TRUE(model.update({{march, {a2, b}}}));
    EXPECT_TRUE(model.update({{march, {a2, c, b}}}));
    EXPECT_EQ(resets.count(), 2);
}

TEST(EntryTableModel, TwoRowsOfOneEntryShowTheLaterModel) {
    EntryTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QUuid shared = QUuid::createUuid();
    const auto first = row(QStringLiteral("first"), march.addDays(2), shared);
    const auto second = row(QStringLiteral("second"), march.addDays(1), shared);
    model.update({{march, {first, second}}});
    EXPECT_EQ(model.rowModel(1), second);
    EXPECT_EQ(model.rowModel(2), second);
}

// The rows left after an entry is deleted, made from the rows before: the same as those built
// from the sections without the entry (and without a month it leaves empty).
TEST(EntryTableRows, WithoutAnEntryAreTheRowsBuiltWithoutIt) {
    const QDateTime january = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    const auto a = row(QStringLiteral("a"), march.addDays(3)), b = row(QStringLiteral("b"), march.addDays(2)),
               c = row(QStringLiteral("c"), march.addDays(1)),
               d = row(QStringLiteral("d"), february.addDays(5)),
               e = row(QStringLiteral("e"), february.addDays(4)),
               f = row(QStringLiteral("f"), january.addDays(9));
    // One entry listed twice (an older state of its date beside the new one).
    const auto twiceNew = row(QStringLiteral("twice"), march.addDays(2)),
               twiceOld = row(QStringLiteral("twice"), january.addDays(2), twiceNew->uuid);
    const QList<MonthSectionDTO> sections = {{march, {a, b, twiceNew, c}},
                                             {february, {d, e}},
                                             {january, {twiceOld}},
                                             {january.addMonths(-1), {f}}};
    const auto sectionsWithout = [&](const EntryListDTORef& gone) {
        QList<MonthSectionDTO> kept;
        for (MonthSectionDTO section : sections) {
            section.dtos.removeIf([&](const EntryListDTORef& r) { return r->uuid == gone->uuid; });
            if (!section.dtos.isEmpty())
                kept.append(section);
        }
        return kept;
    };
    const QList<QUuid> allIDs = {a->uuid, b->uuid, c->uuid, d->uuid, e->uuid, f->uuid, twiceNew->uuid};
    const auto expectSame = [&allIDs](const EntryTableRows& made, const EntryTableRows& built) {
        EXPECT_EQ(made.items, built.items);
        // As vectors: Qt 6.4 compares two empty lists of ints with memcmp even when one of them
        // never held memory (a null pointer: undefined behaviour the sanitizer stops at).
        EXPECT_EQ(std::vector<int>(made.headerRows.begin(), made.headerRows.end()),
                  std::vector<int>(built.headerRows.begin(), built.headerRows.end()));
        EXPECT_EQ(made.headerTitles, built.headerTitles);
        expectSameLookups(made, built, allIDs);
    };
    const auto rows = EntryTableRows::build(sections);
    const struct {
        const char* what;
        EntryListDTORef gone;
    } cases[] = {
        {"the first row", a},
        {"a row in the middle of a month", b},
        {"the last row of a month", c},
        {"an entry listed in two months, one of them left empty", twiceNew},
        {"the only row of the last month", f},
        {"a row of a month in the middle", d},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        const auto left = sectionsWithout(one.gone);
        const auto made = without(*rows, sections, left, {one.gone->uuid});
        ASSERT_TRUE(made);
        expectSame(*made, *EntryTableRows::build(left));
    }
    // Several entries at once (a sync that trashes many): the same as building without them all.
    const QList<EntryListDTORef> groups[] = {{b, d}, {d, e}, {f, a, twiceNew}, {a, b, c, d, e, f, twiceNew}};
    for (const QList<EntryListDTORef>& group : groups) {
        QSet<QUuid> ids;
        QList<MonthSectionDTO> kept = sections;
        for (const EntryListDTORef& gone : group) {
            ids.insert(gone->uuid);
            for (MonthSectionDTO& section : kept)
                section.dtos.removeIf([&](const EntryListDTORef& r) { return r->uuid == gone->uuid; });
        }
        kept.removeIf([](const MonthSectionDTO& section) { return section.dtos.isEmpty(); });
        SCOPED_TRACE(group.size());
        const auto made = without(*rows, sections, kept, ids);
        ASSERT_TRUE(made);
        expectSame(*made, *EntryTableRows::build(kept));
    }
    // Removals one after another, down to no row at all.
    std::shared_ptr<const EntryTableRows> left = rows;
    QList<MonthSectionDTO> leftSections = sections;
    for (const auto& gone : {c, twiceNew, a, f, e, b, d}) {
        const QList<MonthSectionDTO> before = leftSections;
        for (MonthSectionDTO& section : leftSections)
            section.dtos.removeIf([&](const EntryListDTORef& r) { return r->uuid == gone->uuid; });
        leftSections.removeIf([](const MonthSectionDTO& section) { return section.dtos.isEmpty(); });
        left = without(*left, before, leftSections, {gone->uuid});
        ASSERT_TRUE(left);
        expectSame(*left, *EntryTableRows::build(leftSections));
    }
    EXPECT_TRUE(left->items.isEmpty());

    // A row model changed since the rows were made is the one the rows keep.
    const auto renamed = row(QStringLiteral("e renamed"), e->creationDate, e->uuid);
    QList<MonthSectionDTO> withoutA = sectionsWithout(a);
    withoutA[1].dtos[1] = renamed;
    const auto made = without(*rows, sections, withoutA, {a->uuid}, {{e->uuid, renamed}, {a->uuid, renamed}});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->rowModel(e->uuid), renamed);
    EXPECT_EQ(made->rowModel(a->uuid), nullptr);
    EXPECT_EQ(made->rowOf(a->uuid), -1);
    // A change after that one: the later rows keep the model, and the entry's row moves up.
    QList<MonthSectionDTO> withoutB = withoutA;
    withoutB[0].dtos.removeAll(b);
    const auto next = without(*made, withoutA, withoutB, {b->uuid});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->rowModel(e->uuid), renamed);
    EXPECT_EQ(next->rowOf(e->uuid), made->rowOf(e->uuid) - 1);
    // An entry without a row: the same rows.
    EXPECT_EQ(without(*rows, sections, sections, {QUuid::createUuid()})->items, rows->items);
}

// Many deletions one after another, each made from the rows the one before left (past the point
// where the rows build their lookups again), some of them beside a renamed row: each time the
// same rows as those built from the sections left.
TEST(EntryTableRows, ManyDeletionsInTurnLeaveTheRowsBuiltFromTheSectionsLeft) {
    QList<MonthSectionDTO> sections;
    QList<QUuid> allIDs;
    for (int m = 0; m < 6; ++m) {
        MonthSectionDTO section{march.addMonths(-m), {}};
        for (int i = 0; i < 40; ++i) {
            section.dtos.append(
                row(QStringLiteral("%1-%2").arg(m).arg(i), section.date.addDays(27 - i % 28)));
            allIDs.append(section.dtos.constLast()->uuid);
        }
        sections.append(section);
    }
    std::shared_ptr<const EntryTableRows> left = EntryTableRows::build(sections);
    // Every third row of each month, then whole months from the end, then the rest from the top.
    QList<QUuid> order;
    for (int i = 0; i < allIDs.size(); i += 3)
        order.append(allIDs.at(i));
    for (qsizetype i = allIDs.size() - 1; i >= 0; --i) {
        if (!order.contains(allIDs.at(i)))
            order.append(allIDs.at(i));
    }
    int step = 0;
    for (const QUuid& gone : std::as_const(order)) {
        SCOPED_TRACE(step);
        QHash<QUuid, EntryListDTORef> replaced;
        if (++step % 7 == 0) {
            // A row renamed since the rows were made: the rows left hold the new model.
            for (MonthSectionDTO& section : sections) {
                for (EntryListDTORef& one : section.dtos) {
                    if (one->uuid != gone && replaced.isEmpty()) {
                        one = row(one->title + QStringLiteral(" renamed"), one->creationDate, one->uuid);
                        replaced.insert(one->uuid, one);
                    }
                }
            }
        }
        const QList<MonthSectionDTO> before = sections;
        for (MonthSectionDTO& section : sections)
            section.dtos.removeIf([&](const EntryListDTORef& r) { return r->uuid == gone; });
        sections.removeIf([](const MonthSectionDTO& section) { return section.dtos.isEmpty(); });
        left = without(*left, before, sections, {gone}, replaced);
        ASSERT_TRUE(left);
        const auto built = EntryTableRows::build(sections);
        ASSERT_EQ(left->items, built->items);
        EXPECT_EQ(std::vector<int>(left->headerRows.begin(), left->headerRows.end()),
                  std::vector<int>(built->headerRows.begin(), built->headerRows.end()));
        EXPECT_EQ(left->headerTitles, built->headerTitles);
        expectSameLookups(*left, *built, allIDs);
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_TRUE(left->items.isEmpty());
}

// Rows put in (a new entry, a sync's entries, an entry moved in or restored), taken out and
// moved to another date, alone and together, each change made from the rows the one before
// left, far past the point where the rows build their lookups again: each time the same rows as
// those built from the sections.
TEST(EntryTableRows, RowsPutInTakenOutAndMovedAreTheRowsBuiltFromTheSections) {
    const QTimeZone utc = QTimeZone::utc();
    EntryListRows all; // newest first
    QList<QUuid> allIDs;
    const auto put = [&](const EntryListDTORef& one) {
        all.insert(EntryRows::upperBound(all, one->creationDate), one);
        if (!allIDs.contains(one->uuid))
            allIDs.append(one->uuid);
    };
    const auto take = [&](const QUuid& id) { all.removeIf([&](const auto& r) { return r->uuid == id; }); };
    for (int m = 0; m < 4; ++m) {
        for (int i = 0; i < 10; ++i)
            put(row(QStringLiteral("%1-%2").arg(m).arg(i), march.addMonths(-m).addDays(i * 2)));
    }
    QList<MonthSectionDTO> sections = EntryRows::groupByMonth(all, utc);
    std::shared_ptr<const EntryTableRows> rows = EntryTableRows::build(sections);
    // One change: `removed` are the entries whose rows left or moved, `replaced` the row models
    // changed in place.
    const auto change = [&](const QSet<QUuid>& removed, const QHash<QUuid, EntryListDTORef>& replaced) {
        const QList<MonthSectionDTO> before = std::exchange(sections, EntryRows::groupByMonth(all, utc));
        rows = EntryTableRows::edited(*rows, sections, firstChange(before, sections), removed, replaced);
        const auto built = EntryTableRows::build(sections);
        ASSERT_EQ(rows->items, built->items);
        EXPECT_EQ(std::vector<int>(rows->headerRows.begin(), rows->headerRows.end()),
                  std::vector<int>(built->headerRows.begin(), built->headerRows.end()));
        EXPECT_EQ(rows->headerTitles, built->headerTitles);
        expectSameLookups(*rows, *built, allIDs);
    };
    const auto move = [&](const QUuid& id, const QDateTime& date) {
        const auto found =
            std::find_if(all.cbegin(), all.cend(), [&](const auto& r) { return r->uuid == id; });
        const auto moved = row((*found)->title, date, id);
        take(id);
        put(moved);
    };
    const auto entryAt = [&](qsizetype index) { return all.at(index)->uuid; };

    const struct {
        const char* what;
        std::function<QSet<QUuid>()> make;
    } cases[] = {
        {"a new newest row",
         [&] {
             put(row("newest", march.addDays(25)));
             return QSet<QUuid>();
         }},
        {"a row in the middle of a month",
         [&] {
             put(row("middle", march.addMonths(-1).addDays(7)));
             return QSet<QUuid>();
         }},
        {"a row of the same date as another, after it",
         [&] {
             put(row("same date", all.at(5)->creationDate));
             return QSet<QUuid>();
         }},
        {"a new newest month",
         [&] {
             put(row("May", march.addMonths(2)));
             return QSet<QUuid>();
         }},
        {"a new month between two",
         [&] {
             put(row("gap", march.addMonths(-6)));
             put(row("older", march.addMonths(-8)));
             return QSet<QUuid>();
         }},
        {"a new oldest month",
         [&] {
             put(row("oldest", march.addYears(-3)));
             return QSet<QUuid>();
         }},
        {"an entry moved to another month",
         [&] {
             const QUuid id = entryAt(3);
             move(id, march.addMonths(-2).addDays(1));
             return QSet<QUuid>{id};
         }},
        {"an entry moved within its month",
         [&] {
             const QUuid id = entryAt(8);
             move(id, all.at(8)->creationDate.addDays(-5));
             return QSet<QUuid>{id};
         }},
        {"a month emptied and given a new row at once",
         [&] {
             QSet<QUuid> gone;
             for (const auto& one : sections.last().dtos)
                 gone.insert(one->uuid);
             for (const QUuid& id : gone)
                 take(id);
             put(row("refilled", sections.last().date.addDays(3)));
             return gone;
         }},
        {"rows put in and taken out across months at once",
         [&] {
             const QSet<QUuid> gone{entryAt(0), entryAt(12), entryAt(30)};
             for (const QUuid& id : gone)
                 take(id);
             put(row("one", march.addDays(11)));
             put(row("two", march.addMonths(-3).addDays(20)));
             put(row("three", march.addMonths(-9)));
             return gone;
         }},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        change(one.make(), {});
        if (::testing::Test::HasFailure())
            return;
    }

    // Then a long run of changes of every kind, some beside a renamed row.
    std::mt19937 random(67);
    const auto pick = [&](qsizetype below) { return qsizetype(random() % quint32(below)); };
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        QSet<QUuid> removed;
        QHash<QUuid, EntryListDTORef> replaced;
        const auto someDate = [&] { return march.addMonths(-int(pick(8))).addDays(int(pick(28))); };
        switch (all.size() < 5 ? 0 : pick(4)) {
        case 0:
            for (qsizetype k = 1 + pick(3); k > 0; --k)
                put(row(QStringLiteral("added %1").arg(step), someDate()));
            break;
        case 1:
            removed.insert(entryAt(pick(all.size())));
            take(*removed.cbegin());
            break;
        case 2: {
            const QUuid id = entryAt(pick(all.size()));
            move(id, someDate());
            removed.insert(id);
            break;
        }
        default: {
            const qsizetype at = pick(all.size());
            all[at] = row(all.at(at)->title + QStringLiteral(" renamed"), all.at(at)->creationDate,
                          all.at(at)->uuid);
            replaced.insert(all.at(at)->uuid, all.at(at));
            put(row(QStringLiteral("beside %1").arg(step), someDate()));
            break;
        }
        }
        change(removed, replaced);
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(MediaGridModel, PagesInsertOtherChangesReset) {
    MediaGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EntryListRows rows;
    for (int i = 0; i < 5; ++i)
        rows << row(QString::number(i), march.addDays(-i));
    model.setRows(rows.mid(0, 3));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setRows(rows);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    model.setRows({rows[1], rows[2]});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.index(0).data(MediaGridModel::EntryIdRole).toUuid(), rows[1]->uuid);
}
