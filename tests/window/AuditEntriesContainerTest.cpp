/*
 * Checks the list of journal entries that need attention, from the stored data up to the widget.
 * The first three tests save entries through the fixture and call the loader directly, comparing
 * its rows and their grouping into journal sections. The other three build the widget, let its
 * asynchronous load finish and read back what the list, menu button, progress indicator and empty
 * state show. Entries are saved to the context before a load is asked for, and widget tests wait
 * for loading to end before they read rows.
 */
#include "window/AuditEntriesContainer.h"
#include "WidgetTestHelpers.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/EmptyStateView.h"
#include "support/StoreFixture.h"
#include "window/AuditEntriesLoader.h"
#include "window/AuditEntriesModel.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace WidgetTestHelpers;

namespace {

// Every date falls in May 2024 and is in UTC, so two calls with the same arguments give equal
// instants. The conflicted-copy test relies on that to pair a copy with its source.
QDateTime at(int day, int hour = 12) {
    return QDateTime(QDate(2024, 5, day), QTime(hour, 0), Qt::UTC);
}

QStringList titles(const QList<AuditEntryDTO>& rows) {
    QStringList result;
    for (const auto& row : rows)
        result << row.title;
    return result;
}

class AuditEntriesTest : public StoreFixture {
protected:
    // The order matters: the tester watches the list's model, and the widget was given a raw
    // pointer to the window, so they go as tester, widget, window. The base teardown comes last,
    // after settle().
    void TearDown() override {
        closePopups();
        modelTester.reset();
        audit.reset();
        window.reset();
        settle();
        StoreFixture::TearDown();
    }

    QList<AuditEntryDTO> load(AuditFilterType filter) {
        return AuditEntriesLoader::loadAuditEntries(container, filter);
    }

    // Replaces the window before the widget that points at it, so call it once per test. Save the
    // entries first, since loading is already under way when it returns.
    AuditEntriesContainer& makeAudit(AuditFilterType filter) {
        window = std::make_unique<MainWindowState>(context());
        audit = std::make_unique<AuditEntriesContainer>(filter, window.get(), &nav);
        // Fatal mode aborts the run as soon as the model breaks the item model contract, for
        // instance by announcing row changes wrongly during a reload.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            audit->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        audit->resize(420, 600);
        // The widget must be shown, because isVisible() on its children stays false while their
        // parent is hidden.
        audit->show();
        return *audit;
    }

    // What the list shows: section headers as "# name", rows as their titles.
    QStringList shown() const {
        QStringList lines;
        auto* model = audit->list()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            const bool header = index.data(AuditEntriesModel::IsHeaderRole).toBool();
            lines << (header ? QStringLiteral("# ") : QString()) + index.data().toString();
        }
        return lines;
    }

    // Triggers the first action whose text matches exactly. When there is none, ADD_FAILURE
    // records the failure but lets the test go on.
    void chooseJournal(const QString& text) {
        for (QAction* action : audit->journalMenuButton()->menu()->actions()) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }

    // Held by value and declared first, so it outlives the widget that keeps its address.
    NavigationState nav;
    std::unique_ptr<MainWindowState> window;
    std::unique_ptr<AuditEntriesContainer> audit;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};

} // namespace

TEST_F(AuditEntriesTest, FieldFiltersPickTheLiveEntriesThatFailThem) {
    auto journal = addJournal(QStringLiteral("J"));
    // Has text but no media, tags or mood, so it belongs in three of the five lists below.
    auto bare =
        addEntry(journal, QStringLiteral("Bare"), QStringLiteral("words"), at(9)); // no media, no tags
    auto full = addEntry(journal, QStringLiteral("Full"), QStringLiteral("words"), at(8));
    addAttachment(full, QStringLiteral("p.jpeg"));
    full->addTag(Tag::findOrCreate(context(), QStringLiteral("t")));
    full->setMood(Mood::epic);
    // Blanks, line breaks and a no-break space together still count as no text, so this entry is
    // expected under noText.
    auto blank = addEntry(journal, QStringLiteral("Title only"), QStringLiteral(" \n\t\u00a0\r\n"), at(7));
    blank->setMoodRaw(QString()); // the empty text is a mood
    // An image reference alone counts as text, which keeps this entry out of the noText list
    // although it shows no words.
    auto odd = addEntry(journal, QString(), QStringLiteral("![](photo:x.jpeg)"), at(6));
    odd->setMoodRaw(QStringLiteral("sleepy")); // an unknown text is a mood too
    addAttachment(odd, QStringLiteral("x.jpeg"));
    odd->addTag(Tag::findOrCreate(context(), QStringLiteral("t")));
    // This entry and the one without a journal are newer than the rest and lack media, tags and
    // text. If either were let through, it would head several of the lists.
    auto trashed = addEntry(journal, QStringLiteral("Trashed"), QString(), at(10));
    trashed->setTrashedDate(at(11));
    addEntry(nullptr, QStringLiteral("No journal"), QString(), at(12));
    context().save();

    const struct {
        AuditFilterType filter;
        QStringList expected;
    } cases[] = {
        {AuditFilterType::noMedia, {"Bare", "Title only"}},
        {AuditFilterType::noTags, {"Bare", "Title only"}},
        {AuditFilterType::noText, {"Title only"}},
        {AuditFilterType::noMood, {"Bare"}},
        {AuditFilterType::conflicted, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(load(c.filter)), c.expected) << AuditFilterTypeRaw::rawValue(c.filter).toStdString();

    const auto rows = load(AuditFilterType::noMedia);
    // Stops the test here on a wrong count, because front() on an empty list is undefined.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.front(), (AuditEntryDTO{bare->id(), QStringLiteral("Bare"), at(9), journal->id(),
                                           QStringLiteral("J"), QStringLiteral("#007AFF")}));
}

TEST_F(AuditEntriesTest, ConflictedCopiesComeWithTheirSources) {
    auto home = addJournal(QStringLiteral("Home"));
    auto work = addJournal(QStringLiteral("Work"));
    const QString copy = QStringLiteral(" (Conflicted Copy)");
    // Two copies of one source: copy, source, copy.
    addEntry(home, QStringLiteral("Walk"), QString(), at(20));
    addEntry(home, QStringLiteral("Walk") + copy, QString(), at(20));
    addEntry(home, QStringLiteral("Other title") + copy, QString(), at(20));
    // A copy of a copy is a copy and never a source.
    addEntry(home, QStringLiteral("Nested") + copy + copy, QString(), at(15));
    addEntry(home, QStringLiteral("Nested") + copy, QString(), at(15));
    // The same instant in another journal is no source.
    addEntry(work, QStringLiteral("Lonely") + copy, QString(), at(10));
    addEntry(home, QStringLiteral("Lonely"), QString(), at(10));
    // A source in the trash serves nobody.
    addEntry(work, QStringLiteral("Binned") + copy, QString(), at(5));
    addEntry(work, QStringLiteral("Binned"), QString(), at(5))->setTrashedDate(at(6));
    // Any title of the same journal and instant is the source; letter case matters for the marker.
    addEntry(work, QStringLiteral("Draft (conflicted copy)"), QString(), at(3));
    // The lower-case marker makes "Draft" an ordinary entry, so it serves as the source of "Final"
    // even though the titles have nothing in common.
    addEntry(work, QStringLiteral("Final") + copy, QString(), at(3));
    context().save();

    const QStringList rows = titles(load(AuditFilterType::conflicted));
    // Newest instant first, with a source placed right after the first copy that shares its
    // journal and instant, and listed once. On day 20 that gives the "Other title" copy, then
    // "Walk", then the "Walk" copy. "Lonely" and "Binned" appear only as copies.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Other title") + copy, QStringLiteral("Walk"),
                                 QStringLiteral("Walk") + copy, QStringLiteral("Nested") + copy,
                                 QStringLiteral("Nested") + copy + copy, QStringLiteral("Lonely") + copy,
                                 QStringLiteral("Binned") + copy, QStringLiteral("Final") + copy,
                                 QStringLiteral("Draft (conflicted copy)")}));
}

TEST_F(AuditEntriesTest, SectionsAreSortedByNameIgnoringCaseAndNarrowedByJournal) {
    auto beta = addJournal(QStringLiteral("Beta"));
    auto alpha = addJournal(QStringLiteral("alpha"));
    auto twinNewer = addJournal(QStringLiteral("Twin"));
    auto twinOlder = addJournal(QStringLiteral("Twin"));
    // The dates interleave the journals, so b1 and b2 are not neighbours in the loaded rows and
    // have to be gathered into one section.
    addEntry(beta, QStringLiteral("b1"), QString(), at(9));
    addEntry(twinNewer, QStringLiteral("t-new"), QString(), at(8));
    addEntry(alpha, QStringLiteral("a1"), QString(), at(7));
    addEntry(beta, QStringLiteral("b2"), QString(), at(6));
    addEntry(twinOlder, QStringLiteral("t-old"), QString(), at(5));
    context().save();
    const auto rows = load(AuditFilterType::noMedia);

    QStringList order;
    for (const auto& section : AuditEntriesLoader::journalSections(rows, std::nullopt))
        order << section.journalName + QLatin1Char(':') + titles(section.dtos).join(QLatin1Char(','));
    // A plain character comparison would put "Beta" before "alpha". The two journals named "Twin"
    // stay separate sections, so grouping goes by id and not by name; the one with the newer entry
    // is expected first.
    EXPECT_EQ(order, (QStringList{"alpha:a1", "Beta:b1,b2", "Twin:t-new", "Twin:t-old"}));

    const auto onlyBeta = AuditEntriesLoader::journalSections(rows, beta->id());
    ASSERT_EQ(onlyBeta.size(), 1);
    EXPECT_EQ(titles(onlyBeta.front().dtos), (QStringList{"b1", "b2"}));
    // An id that matches no journal gives no sections at all, not one empty section.
    EXPECT_TRUE(AuditEntriesLoader::journalSections(rows, QUuid::createUuid()).isEmpty());
}

TEST_F(AuditEntriesTest, ListShowsSectionsAndSelectingARowOpensTheEntry) {
    auto journal = addJournal(QStringLiteral("Notes"));
    auto first = addEntry(journal, QString(), QString(), at(9));
    addEntry(journal, QStringLiteral("   "), QString(), at(8));
    context().save();
    makeAudit(AuditFilterType::noTags);
    EXPECT_TRUE(audit->progressIndicator()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !audit->isLoading(); }));

    EXPECT_EQ(audit->title(), QStringLiteral("No Tags"));
    // Only an empty title gets the placeholder; a title of three spaces is shown as it is.
    EXPECT_EQ(shown(), (QStringList{"# Notes", "Untitled Entry", "   "}));
    // Row 0 is the section header, so row 1 is the first entry.
    QTest::mouseClick(audit->list()->viewport(), Qt::LeftButton, {},
                      audit->list()->visualRect(audit->list()->model()->index(1, 0)).center());
    EXPECT_EQ(nav.selectedEntryID(), first->id());

    // A change that makes the entry pass: the next load drops its row, the selection stays.
    first->addTag(Tag::findOrCreate(context(), QStringLiteral("done")));
    context().save();
    // Saving alone does not refresh the list; this announcement starts the reload.
    AppEvents::postJournalEntryUpdated(first);
    EXPECT_TRUE(audit->progressIndicator()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !audit->isLoading(); }));
    EXPECT_EQ(shown(), (QStringList{"# Notes", "   "}));
    EXPECT_EQ(nav.selectedEntryID(), first->id());
}

TEST_F(AuditEntriesTest, ChangingTheFilterEmptiesAtOnceAndKeepsTheJournalChoice) {
    auto home = addJournal(QStringLiteral("Home"));
    auto work = addJournal(QStringLiteral("Work"));
    addEntry(home, QStringLiteral("h"), QStringLiteral("text"), at(9));
    addEntry(work, QStringLiteral("w"), QString(), at(8));
    context().save();
    makeAudit(AuditFilterType::noTags);
    ASSERT_TRUE(waitUntil([&] { return !audit->isLoading(); }));
    EXPECT_EQ(audit->journalMenuButton()->text(), QStringLiteral("All Journals ⇕"));

    chooseJournal(QStringLiteral("Home"));
    EXPECT_EQ(audit->journalMenuButton()->text(), QStringLiteral("Home ⇕"));
    // There is no wait here: choosing a journal narrows the rows already loaded.
    EXPECT_EQ(shown(), (QStringList{"# Home", "h"}));

    audit->setFilterType(AuditFilterType::noText);
    // The old rows go before the new load ends, so they are never shown under the new filter.
    EXPECT_TRUE(audit->allDTOs().isEmpty());
    EXPECT_TRUE(audit->progressIndicator()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !audit->isLoading(); }));
    EXPECT_EQ(audit->selectedJournalFilter(), home->id());
    // Home has no entry without text: nothing found, with the filter's symbol.
    EXPECT_TRUE(audit->emptyState()->isVisible());
    EXPECT_EQ(audit->emptyState()->title(), QStringLiteral("Nothing Found"));
    EXPECT_EQ(audit->emptyState()->description(), QStringLiteral("No entries match this audit filter."));
    EXPECT_EQ(audit->emptyState()->symbolName(), QStringLiteral("doc.text"));

    chooseJournal(QStringLiteral("All Journals"));
    // The entry from Work appears without another load, so the rows held cover all journals even
    // while Home is chosen.
    EXPECT_EQ(shown(), (QStringList{"# Work", "w"}));

    // The chosen journal is deleted: the label reads "All Journals" at once, the rows stay those of
    // the last load until the announcement reloads them, and then nothing is found.
    chooseJournal(QStringLiteral("Work"));
    context().remove(work);
    context().save();
    EXPECT_EQ(audit->journalMenuButton()->text(), QStringLiteral("All Journals ⇕"));
    EXPECT_EQ(shown(), (QStringList{"# Work", "w"}));
    // Announcing with no particular entry also reloads. Home's entry has text and Work's is no
    // longer listed, so the result is empty.
    AppEvents::postJournalEntryUpdated(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !audit->isLoading(); }));
    EXPECT_TRUE(audit->emptyState()->isVisible());
}

TEST_F(AuditEntriesTest, OnlyTheNewestLoadIsApplied) {
    auto journal = addJournal(QStringLiteral("J"));
    addEntry(journal, QStringLiteral("tagless"), QStringLiteral("text"), at(9));
    context().save();
    makeAudit(AuditFilterType::noTags);
    int applied = 0;
    // Connected before the test lets events run, so that a superseded load that got applied would
    // be counted too.
    QObject::connect(audit.get(), &AuditEntriesContainer::entriesLoaded, [&] { ++applied; });
    // Three loads in flight; the last asks for a filter nothing fails.
    audit->setFilterType(AuditFilterType::noMedia);
    audit->setFilterType(AuditFilterType::noText);
    settle();
    EXPECT_EQ(applied, 1);
    // The entry has text but no tags or media, so a result from either earlier filter would leave
    // a row here.
    EXPECT_TRUE(audit->allDTOs().isEmpty());
    EXPECT_TRUE(audit->emptyState()->isVisible());
}
