#include "entrylist/EntryTableModel.h"
#include "entrylist/MediaGridModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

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
    const auto without = [&](const EntryListDTORef& gone) {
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
        const auto made = EntryTableRows::withoutEntries(*rows, {one.gone->uuid}, {});
        ASSERT_TRUE(made);
        expectSame(*made, *EntryTableRows::build(without(one.gone)));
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
        const auto made = EntryTableRows::withoutEntries(*rows, ids, {});
        ASSERT_TRUE(made);
        expectSame(*made, *EntryTableRows::build(kept));
    }
    // Removals one after another, down to no row at all.
    std::shared_ptr<const EntryTableRows> left = rows;
    QList<MonthSectionDTO> leftSections = sections;
    for (const auto& gone : {c, twiceNew, a, f, e, b, d}) {
        left = EntryTableRows::withoutEntries(*left, {gone->uuid}, {});
        ASSERT_TRUE(left);
        for (MonthSectionDTO& section : leftSections)
            section.dtos.removeIf([&](const EntryListDTORef& r) { return r->uuid == gone->uuid; });
        leftSections.removeIf([](const MonthSectionDTO& section) { return section.dtos.isEmpty(); });
        expectSame(*left, *EntryTableRows::build(leftSections));
    }
    EXPECT_TRUE(left->items.isEmpty());

    // A row model changed since the rows were made is the one the rows keep.
    const auto renamed = row(QStringLiteral("e renamed"), e->creationDate, e->uuid);
    const auto made =
        EntryTableRows::withoutEntries(*rows, {a->uuid}, {{e->uuid, renamed}, {a->uuid, renamed}});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->rowModel(e->uuid), renamed);
    EXPECT_EQ(made->rowModel(a->uuid), nullptr);
    EXPECT_EQ(made->rowOf(a->uuid), -1);
    // A change after that one: the later rows keep the model, and the entry's row moves up.
    const auto next = EntryTableRows::withoutEntries(*made, {b->uuid}, {});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->rowModel(e->uuid), renamed);
    EXPECT_EQ(next->rowOf(e->uuid), made->rowOf(e->uuid) - 1);
    // An entry without a row: nothing to make.
    EXPECT_EQ(EntryTableRows::withoutEntries(*rows, {QUuid::createUuid()}, {}), nullptr);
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
        left = EntryTableRows::withoutEntries(*left, {gone}, replaced);
        ASSERT_TRUE(left);
        for (MonthSectionDTO& section : sections)
            section.dtos.removeIf([&](const EntryListDTORef& r) { return r->uuid == gone; });
        sections.removeIf([](const MonthSectionDTO& section) { return section.dtos.isEmpty(); });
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
