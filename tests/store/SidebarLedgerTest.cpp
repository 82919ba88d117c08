#include "store/SidebarLedger.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// The ledger against a plain map of the same standings, through additions in and out of order,
// changes, and enough forgotten at once (the trash emptied) for the list to be compacted.
TEST(SidebarLedgerTest, HoldsWhatAPlainMapHolds) {
    SidebarLedger ledger;
    std::map<qint64, SidebarEntryStanding> expected;
    const auto standing = [](qint64 row) {
        SidebarEntryStanding made;
        made.journalRow = (row * 2654435761) % (qint64(1) << 24); // spread over every bit it may use
        made.trashed = row % 5 == 0;
        made.today = row % 11 == 0;
        made.withoutText = row % 2 == 0;
        made.withoutMood = row % 3 == 0;
        made.conflictedCopy = row % 13 == 0;
        made.withMedia = row % 4 == 0;
        made.withTags = row % 6 != 0;
        return made;
    };
    const auto set = [&](qint64 row, std::optional<SidebarEntryStanding> value) {
        ledger.set(row, value);
        if (value)
            expected[row] = *value;
        else
            expected.erase(row);
    };
    for (qint64 row = 2; row <= 6000; row += 2)
        set(row, standing(row)); // ascending, as read
    for (qint64 row = 5999; row >= 1; row -= 600)
        set(row, standing(row)); // between stored rows
    for (qint64 row = 2; row <= 5000; row += 2)
        set(row, std::nullopt); // most of them forgotten
    set(6000, standing(6001));  // changed
    set(40, standing(40));      // forgotten, then stored again
    set(9000, standing(9000));  // a new entry
    set(123457, std::nullopt);  // never held

    EXPECT_EQ(ledger.size(), qsizetype(expected.size()));
    for (qint64 row = 0; row <= 9001; ++row) {
        const auto found = expected.find(row);
        const std::optional<SidebarEntryStanding> wanted =
            found == expected.end() ? std::nullopt : std::optional(found->second);
        ASSERT_EQ(ledger.find(row), wanted) << "row " << row;
    }
    std::vector<SidebarEntryStanding> listed;
    ledger.forEach([&](const SidebarEntryStanding& one) { listed.push_back(one); });
    std::vector<SidebarEntryStanding> wanted;
    for (const auto& [row, one] : expected)
        wanted.push_back(one);
    EXPECT_EQ(listed, wanted);

    SidebarEntryStanding beyond;
    beyond.journalRow = qint64(1) << 24;
    EXPECT_FALSE(SidebarLedger::fits(3, beyond));
    EXPECT_FALSE(SidebarLedger::fits(qint64(1) << 32, standing(3)));
    EXPECT_TRUE(SidebarLedger::fits(3, standing(3)));
    beyond.journalRow = (qint64(1) << 24) - 1;
    ledger.set(7, beyond);
    EXPECT_EQ(ledger.find(7), beyond) << "the highest journal row keeps its flags apart";
}

// A standing that does not take the ledger's 8 bytes (a row beyond 32 bits, a journal row beyond
// 24, as a store edited by hand may hold) is kept whole beside the others, in the order of the
// rows, and moves between the two as it changes.
TEST(SidebarLedgerTest, KeepsAsideWhatDoesNotFit) {
    const qint64 farRow = qint64(1) << 40;
    SidebarEntryStanding near;
    near.journalRow = 2;
    near.withTags = true;
    SidebarEntryStanding farJournal;
    farJournal.journalRow = qint64(1) << 30;
    farJournal.today = true;
    SidebarEntryStanding trashed;
    trashed.trashed = true;

    SidebarLedger ledger;
    ledger.append(farRow, trashed);
    ledger.append(5, farJournal);
    ledger.append(3, near);
    ledger.append(9, near);
    ledger.putInOrder();
    EXPECT_EQ(ledger.size(), 4);
    EXPECT_EQ(ledger.find(farRow), trashed);
    EXPECT_EQ(ledger.find(5), farJournal);
    std::vector<SidebarEntryStanding> listed;
    ledger.forEach([&](const SidebarEntryStanding& one) { listed.push_back(one); });
    EXPECT_EQ(listed, (std::vector<SidebarEntryStanding>{near, farJournal, near, trashed}));

    ledger.set(5, near);       // fits now
    ledger.set(3, farJournal); // no longer fits
    ledger.set(farRow, std::nullopt);
    EXPECT_EQ(ledger.find(5), near);
    EXPECT_EQ(ledger.find(3), farJournal);
    EXPECT_EQ(ledger.find(farRow), std::nullopt);
    EXPECT_EQ(ledger.size(), 3);
    listed.clear();
    ledger.forEach([&](const SidebarEntryStanding& one) { listed.push_back(one); });
    EXPECT_EQ(listed, (std::vector<SidebarEntryStanding>{farJournal, near, near}));
}
