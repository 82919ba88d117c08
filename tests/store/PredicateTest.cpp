/*
 * Three entries are saved at noon on consecutive days and fetched back by title, once through a
 * day range joined with AND and once through its complement joined with OR.
 */
#include "support/StoreFixture.h"

// Conditions joined by AND/OR bind their values in the order the SQL names them.
class PredicateTest : public StoreFixture {};

TEST_F(PredicateTest, JoinedConditionsBindTheirValuesInOrder) {
    auto journal = addJournal();
    const QDate day(2019, 3, 5);
    addEntry(journal, QStringLiteral("before"), QString(), QDateTime(day.addDays(-1), QTime(12, 0)));
    addEntry(journal, QStringLiteral("inside"), QString(), QDateTime(day, QTime(12, 0)));
    addEntry(journal, QStringLiteral("after"), QString(), QDateTime(day.addDays(1), QTime(12, 0)));
    context().save();

    // The range is half-open: midnight starting 5 March is in, midnight starting 6 March is out.
    // Were the two bounds bound in swapped order, this predicate would match nothing and the OR
    // form below would match all three entries.
    const Predicate inside = Predicate::isNull(QStringLiteral("trashedDate")) &&
                             Predicate::greaterOrEqual(QStringLiteral("creationDate"), day.startOfDay()) &&
                             Predicate::less(QStringLiteral("creationDate"), day.addDays(1).startOfDay());
    const Predicate outside =
        Predicate::less(QStringLiteral("creationDate"), day.startOfDay()) ||
        Predicate::greaterOrEqual(QStringLiteral("creationDate"), day.addDays(1).startOfDay());
    ModelContext reader(container); // reads the store, not the pending objects
    const auto titles = [&](const Predicate& predicate) {
        QStringList list;
        // Sorting by creationDate keeps "before" ahead of "after", which the exact list comparison
        // needs.
        for (const auto& entry :
             reader.fetch(FetchDescriptor<JournalEntry>(predicate, {{QStringLiteral("creationDate"), true}})))
            list << entry->title();
        return list;
    };
    EXPECT_EQ(titles(inside), QStringList{QStringLiteral("inside")});
    EXPECT_EQ(titles(outside), (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
}
