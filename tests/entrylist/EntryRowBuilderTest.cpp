/*
 * Checks how stored journal entries become list rows and how the filter then searches those rows.
 * Rows come from three routes: a read of a whole journal, a read of only its newest rows, and a
 * build from a single entry in memory. Most tests add entries through the fixture's context, save,
 * read through the container, and compare the rows with the entries or with the rows of another
 * route. The two tests of the filter alone need no store, since they fill their rows by hand.
 */
#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryFilter.h"
#include "markdown/PreviewSnippet.h"
#include "platform/SpilledTexts.h"
#include "platform/TextFolding.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"

namespace {

// Adds to the store fixture a whole read of one journal. Tests that also care about row order, or
// expect a failure, call the builder themselves.
class EntryRowBuilderTest : public StoreFixture {
protected:
    // The rows a background read gives, keyed by entry id.
    QHash<QUuid, EntryListDTORef> fetched(const std::shared_ptr<Journal>& journal) {
        // The read is given the container and a journal id, not the context's objects, so what the
        // test has added is saved first.
        context().save();
        const auto result = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
        // An ASSERT cannot stand in a function that returns a value, so after a failed read the
        // test goes on with whatever map came back. Callers therefore check the size or each
        // pointer before using a row.
        EXPECT_FALSE(result.failure);
        return result.rowByUuid;
    }
};

} // namespace

// The cases expect a PDF to be the thumbnail only when an entry has nothing else, and otherwise
// the earlier added of the other media. In "mixed" the PDF comes first but the video is chosen,
// ahead of the later photo; "pdfs" falls back to the first of its two.
TEST_F(EntryRowBuilderTest, ThumbnailChoiceCountsAndTags) {
    auto journal = addJournal();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto none = addEntry(journal, QStringLiteral("none"), QString(), now);
    auto mixed = addEntry(journal, QStringLiteral("mixed"), QString(), now.addSecs(-1));
    addAttachment(mixed, QStringLiteral("doc.pdf"), AttachmentType::pdf);
    auto video = addAttachment(mixed, QStringLiteral("clip.mov"), AttachmentType::video);
    addAttachment(mixed, QStringLiteral("pic.jpg"), AttachmentType::photo);
    auto pdfs = addEntry(journal, QStringLiteral("pdfs"), QString(), now.addSecs(-2));
    auto firstPdf = addAttachment(pdfs, QStringLiteral("one.pdf"), AttachmentType::pdf);
    addAttachment(pdfs, QStringLiteral("two.pdf"), AttachmentType::pdf);
    auto gif = addEntry(journal, QStringLiteral("gif"), QString(), now.addSecs(-3));
    auto anim = addAttachment(gif, QStringLiteral("anim.gif"));
    // The raw type is overwritten after the helper has made the attachment with its default type,
    // so the row must carry the text "gif" as it stands.
    anim->setTypeRaw(QStringLiteral("gif"));
    addAttachment(gif, QStringLiteral("later.jpg"));
    // Tags keep the order in which they were linked, not their names' order.
    mixed->addTag(Tag::findOrCreate(context(), QStringLiteral("zeta")));
    mixed->addTag(Tag::findOrCreate(context(), QStringLiteral("alpha")));

    const auto rows = fetched(journal);
    ASSERT_EQ(rows.size(), 4);
    // The count covers attachments of every type, also those passed over for the thumbnail:
    // "mixed" has 3 although its PDF could not be chosen.
    const struct {
        std::shared_ptr<JournalEntry> entry;
        qint64 count;
        std::shared_ptr<Attachment> thumbnail;
    } expectations[] = {{none, 0, nullptr}, {mixed, 3, video}, {pdfs, 2, firstPdf}, {gif, 2, anim}};
    for (const auto& e : expectations) {
        SCOPED_TRACE(e.entry->title().toStdString());
        // The store read and the one-entry build agree field for field.
        const EntryListDTORef built = EntryRowBuilder::makeEntryListDTO(*e.entry);
        // Both routes are held to the same expectations, so a rule changed in only one of them
        // fails here. An id missing from the map gives a null row, which the ASSERT stops before
        // it is dereferenced.
        for (const EntryListDTORef& r : {rows.value(e.entry->id()), built}) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->attachmentCount, e.count);
            // No thumbnail means an absent value, not a null id or an empty name.
            EXPECT_EQ(r->attachmentID, e.thumbnail ? std::optional(e.thumbnail->id()) : std::nullopt);
            EXPECT_EQ(r->attachmentFilename,
                      e.thumbnail ? std::optional(e.thumbnail->filename()) : std::nullopt);
            EXPECT_EQ(r->attachmentTypeRaw,
                      e.thumbnail ? std::optional(e.thumbnail->typeRaw()) : std::nullopt);
            EXPECT_EQ(r->id, e.entry->persistentModelID());
        }
        // Row equality leaves out the attachment's file name and the persistent id, as the
        // EntryListDTO test in EntryRowsTest.cpp shows, so the loop above has to compare those two
        // by themselves.
        EXPECT_EQ(*built, *rows.value(e.entry->id()));
    }
    EXPECT_EQ(rows.value(mixed->id())->tagNames, (QStringList{"zeta", "alpha"}));
    EXPECT_TRUE(rows.value(none->id())->tagNames.isEmpty());
}

TEST_F(EntryRowBuilderTest, SnippetAndWordCountComeFromTheCurrentBody) {
    auto journal = addJournal();
    const QString body = QStringLiteral("# Day\n\nA **bold** walk ![](photo:a.jpg)");
    auto entry = addEntry(journal, QStringLiteral("t"), body);
    // The stored snippet is set to a text this body cannot give, so a row that copied it instead
    // of working from the body would fail.
    entry->setPreviewSnippet(QStringLiteral("stale"));
    entry->setLocationName(QStringLiteral("Lisbon"));
    entry->setWeatherSummary(QStringLiteral("Sunny"));
    const auto r = fetched(journal).value(entry->id());
    ASSERT_TRUE(r);
    // Snippet and word count are expected through the same functions that define them. The test
    // fixes which text they are taken from, not their own rules.
    EXPECT_EQ(r->previewSnippet(), makePreviewSnippet(body));
    EXPECT_EQ(r->wordCount, countWords(body));
    EXPECT_EQ(r->locationName, QStringLiteral("Lisbon"));
    EXPECT_EQ(r->weatherSummary, QStringLiteral("Sunny"));
}

// A row holds no whole body nor its search form in memory: the start of the snippet a row shows
// (never half a character), a hash that tells snippets apart further on, and the search forms in
// a file of their own.
TEST_F(EntryRowBuilderTest, ARowKeepsTheStartOfItsSnippetAndItsSearchFormsOnDisk) {
    auto journal = addJournal();
    // One unit short of the limit, so that the cut falls inside the pair that follows. Were the
    // limit 100, the letters would fill units 0 to 98 and the face units 99 and 100; keeping the
    // first 100 units would leave half a face, so the row must stop after 99.
    const QString start = QString(EntryListDTO::shownSnippetLength - 1, QLatin1Char('a'));
    // The character at the cut is a pair of UTF-16 units (a face): it is kept whole or not at all.
    const QString face = QStringLiteral("\U0001F600");
    auto one = addEntry(journal, QStringLiteral("one"), start + face + QStringLiteral(" and an end"));
    auto two = addEntry(journal, QStringLiteral("two"), start + face + QStringLiteral(" and another end"));
    auto brief = addEntry(journal, QStringLiteral("brief"), QStringLiteral("A *short* day."));
    context().save();
    const auto rows = fetched(journal);
    // A lookup with value() returns a shared pointer by value; binding it to a const reference
    // keeps that temporary alive to the end of the test.
    const auto& a = rows.value(one->id());
    const auto& b = rows.value(two->id());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->previewSnippet(), start);
    EXPECT_TRUE(a->snippetContinues);
    // Both rows keep the same start and both continue, so only the hash can show that their
    // snippets part further on.
    EXPECT_NE(a->snippetHash, b->snippetHash);
    EXPECT_FALSE(*a == *b);
    // The two rows also have different titles, so their being unequal says nothing about the
    // snippet. A copy of the first row with only its snippet exchanged singles that out.
    auto sameAsA = std::make_shared<EntryListDTO>(*a);
    sameAsA->setSnippet(makePreviewSnippet(two->bodyText()));
    EXPECT_FALSE(*a == *sameAsA) << "snippets that differ beyond the start differ";
    // Giving the copy its first snippet again makes the rows equal, so what setSnippet stores
    // depends on the text alone and nothing is left of the snippet set in between.
    sameAsA->setSnippet(makePreviewSnippet(one->bodyText()));
    EXPECT_EQ(*a, *sameAsA);
    EXPECT_EQ(rows.value(brief->id())->previewSnippet(), QStringLiteral("A short day."));
    EXPECT_FALSE(rows.value(brief->id())->snippetContinues);
    ASSERT_TRUE(a->searchForms);
    EXPECT_TRUE(a->searchForms->isOnDisk());
    // The words lie beyond the start the row keeps, so they can only be found through the search
    // forms. The other entry ends in "and another end", which nowhere holds "an end".
    EXPECT_TRUE(EntryFilter::matches(*a, QStringLiteral("AN END"), std::nullopt));
    EXPECT_FALSE(EntryFilter::matches(*b, QStringLiteral("an end"), std::nullopt));
    EXPECT_TRUE(EntryFilter::matches(*b, QStringLiteral("TWO"), std::nullopt)); // the title
}

// A row rebuilt after a change keeps its search text itself: the old words go with the old row,
// and no shared file keeps them readable or grows with every change.
TEST_F(EntryRowBuilderTest, ARebuiltRowsSearchTextGoesWithTheRow) {
    auto entry = addEntry(addJournal(), QStringLiteral("Walk"), QStringLiteral("secret harbour words"));
    context().save();
    EntryListDTORef before = EntryRowBuilder::makeEntryListDTO(*entry);
    ASSERT_TRUE(before->searchForms);
    EXPECT_TRUE(EntryFilter::matches(*before, QStringLiteral("harbour"), std::nullopt));
    // A weak pointer watches the old texts without keeping them alive, which is what lets the last
    // check tell whether the row was their only owner.
    const std::weak_ptr<const SpilledTexts> oldForms = before->searchForms;
    // No save follows the change: the rebuild works from the entry object, so the new body shows
    // at once.
    entry->setBodyText(QStringLiteral("plain words"));
    const EntryListDTORef after = EntryRowBuilder::makeEntryListDTO(*entry);
    // The old row is still alive here, so its texts still hold their address and a different
    // pointer really means different texts.
    EXPECT_NE(after->searchForms, before->searchForms);
    // A row built from one entry holds its forms in memory, while those of a whole read, tested
    // above, are on disk.
    EXPECT_FALSE(after->searchForms->isOnDisk());
    EXPECT_FALSE(EntryFilter::matches(*after, QStringLiteral("harbour"), std::nullopt));
    EXPECT_TRUE(EntryFilter::matches(*after, QStringLiteral("plain"), std::nullopt));
    // Releasing the old row must free its texts. If the new row or the builder still held them,
    // the old words would outlive the change.
    before.reset();
    EXPECT_TRUE(oldForms.expired());
}

TEST_F(EntryRowBuilderTest, OnlyLiveEntriesOfTheJournalNewestFirst) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    const QDateTime noon = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    auto first = addEntry(journal, QStringLiteral("first of the tie"), QString(), noon);
    auto second = addEntry(journal, QStringLiteral("second of the tie"), QString(), noon);
    auto older = addEntry(journal, QStringLiteral("older"), QString(), noon.addDays(-1));
    auto trashed = addEntry(journal, QStringLiteral("trashed"), QString(), noon);
    // The trashed entry shares its date with the tie and was stored after both, so it would head
    // the list if it were not left out.
    trashed->setTrashedDate(noon);
    addEntry(other, QStringLiteral("elsewhere"), QString(), noon);
    context().save();
    const auto result = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
    QStringList titles;
    for (const auto& r : result.rows)
        titles << r->title;
    // Equal dates: the later-stored entry first, as a fetch by date, newest first, gives them.
    EXPECT_EQ(titles, (QStringList{"second of the tie", "first of the tie", "older"}));
    EXPECT_EQ(result.rowByUuid.size(), 3);
    // An unknown journal id simply gives no rows.
    EXPECT_TRUE(EntryRowBuilder::fetchEntryDTOs(container, QUuid::createUuid()).rows.isEmpty());
}

// Each row of the short read must equal the row at the same index of the whole read, so a list
// that shows the newest rows first can be completed without any of them moving or changing.
TEST_F(EntryRowBuilderTest, TheNewestRowsAreTheStartOfTheWholeRead) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    const QDateTime noon = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // Ties on the date, media, tags, a trashed entry and another journal's entries in between.
    for (int i = 0; i < 12; ++i) {
        // Integer division puts two entries on each day: 0 and 1 at noon, 2 and 3 a day earlier,
        // and so on. As the later stored comes first in a tie, the list runs 1, 0, 3, 2, 5, 4, and
        // a count of 1 or 5 cuts through a pair.
        auto entry = addEntry(journal, QStringLiteral("entry %1").arg(i),
                              QStringLiteral("body **%1**").arg(i), noon.addDays(-(i / 2)));
        if (i % 3 == 0)
            addAttachment(entry, QStringLiteral("pic%1.jpg").arg(i));
        // Entries 0, 4 and 8 are tagged, and since 8 % 8 is 0 the first and last of them share one
        // tag.
        if (i % 4 == 0)
            entry->addTag(Tag::findOrCreate(context(), QStringLiteral("tag %1").arg(i % 8)));
        addEntry(other, QStringLiteral("elsewhere %1").arg(i), QString(), noon.addDays(-(i / 2)));
    }
    addEntry(journal, QStringLiteral("trashed"), QString(), noon)->setTrashedDate(noon);
    context().save();
    const auto whole = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
    ASSERT_EQ(whole.rows.size(), 12);
    // One row, a cut within a tie, exactly all rows, and more than there are: a count of 200 must
    // give the 12 that exist.
    for (const int count : {1, 5, 12, 200}) {
        SCOPED_TRACE(count);
        const auto newest = EntryRowBuilder::fetchNewestEntryDTOs(container, journal->id(), count);
        // The result is optional: without a value the short read gives no answer, and the caller
        // has to turn to the whole read. That differs from a value with no rows, which an unknown
        // journal gives further down.
        ASSERT_TRUE(newest);
        EXPECT_FALSE(newest->failure);
        ASSERT_EQ(newest->rows.size(), std::min(count, 12));
        for (qsizetype i = 0; i < newest->rows.size(); ++i)
            EXPECT_EQ(*newest->rows.at(i), *whole.rows.at(i)) << i;
        EXPECT_EQ(newest->rowByUuid.size(), newest->rows.size());
    }
    EXPECT_TRUE(EntryRowBuilder::fetchNewestEntryDTOs(container, QUuid::createUuid(), 5)->rows.isEmpty());

    // Two journals with one id: their newest rows are not read on their own.
    other->setId(journal->id());
    context().save();
    EXPECT_FALSE(EntryRowBuilder::fetchNewestEntryDTOs(container, journal->id(), 5));
    // The whole read takes the live entries of both journals that now share the id: 12 and 12,
    // without the trashed one.
    EXPECT_EQ(EntryRowBuilder::fetchEntryDTOs(container, journal->id()).rows.size(), 24);
}

TEST_F(EntryRowBuilderTest, AnUnreadableStoreIsAFailureNotAnEmptyJournal) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("x"));
    context().save();
    // The entry is saved and has no tags, yet the read needs the table that links entries to tags,
    // so dropping it makes the read fail while the entry is still stored.
    context().database().exec(QStringLiteral("DROP TABLE JournalEntry_tags"));
    const auto result = EntryRowBuilder::fetchEntryDTOs(container, journal->id());
    // The rows are empty after a failure just as for an empty journal, so a caller must look at
    // the failure before it believes the list.
    EXPECT_TRUE(result.failure);
    EXPECT_TRUE(result.rows.isEmpty());
    // The newest rows alone say nothing: the whole read tells of the failure.
    EXPECT_FALSE(EntryRowBuilder::fetchNewestEntryDTOs(container, journal->id(), 5));
}

TEST(EntryFilter, SearchAndTagRules) {
    // Makes a row without search forms, so the filter has only the row's own title and snippet to
    // search. All rows share one date and one place, which leaves title, snippet and tag to tell
    // them apart.
    auto make = [](const QString& title, const QString& snippet, QStringList tags) {
        auto r = std::make_shared<EntryListDTO>();
        r->uuid = QUuid::createUuid();
        r->title = title;
        r->setSnippet(snippet);
        r->tagNames = std::move(tags);
        r->creationDate = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        r->locationName = QStringLiteral("Paris");
        return r;
    };
    const auto cafe = make(QStringLiteral("Café"), QStringLiteral("coffee"), {QStringLiteral("Food")});
    const auto walk = make(QStringLiteral("Walk"), QStringLiteral("by the river"), {QStringLiteral("food")});
    const auto tagged = make(QStringLiteral("Notes"), QString(), {QStringLiteral("river")});
    const EntryListRows rows{cafe, walk, tagged};
    // Gives the titles that pass, in row order. Leaving out the tag means no tag filter at all.
    const auto kept = [&](const QString& q, std::optional<QString> tag = std::nullopt) {
        QStringList out;
        for (const auto& r : rows) {
            if (EntryFilter::matches(*r, q, tag))
                out << r->title;
        }
        return out;
    };
    EXPECT_EQ(kept(QString()), (QStringList{"Café", "Walk", "Notes"}));
    EXPECT_EQ(kept(QStringLiteral("café")), QStringList{"Café"});  // letter case aside
    EXPECT_EQ(kept(QStringLiteral("cafe")), QStringList());        // accents count
    EXPECT_EQ(kept(QStringLiteral(" ")), QStringList{"Walk"});     // never trimmed
    EXPECT_EQ(kept(QStringLiteral("RIVER")), QStringList{"Walk"}); // not the tag name
    EXPECT_EQ(kept(QStringLiteral("paris")), QStringList());       // not the place
    // Unlike the search text, a tag must match in letter case too: "food" keeps Walk but not the
    // row tagged "Food". When both are given, as in the next check, a row has to pass both.
    EXPECT_EQ(kept(QString(), QStringLiteral("food")), QStringList{"Walk"});
    EXPECT_EQ(kept(QStringLiteral("c"), QStringLiteral("Food")), QStringList{"Café"});

    const auto result =
        EntryFilter::filterAndGroup(rows, QStringLiteral("walk"), std::nullopt, QTimeZone::utc());
    ASSERT_EQ(result.sections.size(), 1);
    // The lists hold shared pointers, so equality here means the section contains the very row
    // that was passed in, not a copy.
    EXPECT_EQ(result.sections[0].dtos, EntryListRows{walk});
    EXPECT_TRUE(result.media.isEmpty());
}

TEST_F(EntryRowBuilderTest, SearchFindsTitlesAndSnippetsHoweverTheyWereTyped) {
    auto journal = addJournal();
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0));
    // Accents typed as a letter of their own (e and a combining acute) and capitals beyond ASCII.
    addEntry(journal, QStringLiteral("Cafe\u0301 notes"), QString(), noon);
    addEntry(journal, QStringLiteral("Walk"), QStringLiteral("Down the GROSSE STRASSE"), noon.addDays(-1));
    addEntry(journal, QStringLiteral("Cafe"), QStringLiteral("plain"), noon.addDays(-2));
    context().save();
    const EntryListRows built = EntryRowBuilder::fetchEntryDTOs(container, journal->id()).rows;
    // The same rows made without their search forms (as a row made in a hurry would be).
    EntryListRows bare;
    // The rows are shared with the first list, so each is copied before its forms are dropped;
    // otherwise both passes below would run without forms.
    for (const EntryListDTORef& row : built) {
        auto copy = std::make_shared<EntryListDTO>(*row);
        copy->searchForms.reset();
        bare.append(copy);
    }
    // Search and text must be brought to one form before they are compared. In the first title the
    // accent is a unit of its own after a plain e, so comparing raw units would find "cafe" there
    // and miss the composed "café". Likewise ß has to match SS.
    const std::pair<QString, QStringList> searches[] = {
        {QStringLiteral("caf\u00e9"), {QStringLiteral("Cafe\u0301 notes")}},
        {QStringLiteral("CAF\u00c9 NOTES"), {QStringLiteral("Cafe\u0301 notes")}},
        {QStringLiteral("stra\u00dfe"), {QStringLiteral("Walk")}},
        {QStringLiteral("gro\u00dfe stra\u00dfe"), {QStringLiteral("Walk")}},
        {QStringLiteral("cafe"), {QStringLiteral("Cafe")}}, // the accent still counts
    };
    for (const EntryListRows& rows : {built, bare}) {
        for (const auto& [search, titles] : searches) {
            QStringList kept;
            // The entries lie on three days around the turn of a month and may fall into more than
            // one section, so the titles are gathered over all of them.
            for (const MonthSectionDTO& section :
                 EntryFilter::filterAndGroup(rows, search, std::nullopt, QTimeZone::utc()).sections) {
                for (const EntryListDTORef& row : section.dtos)
                    kept << row->title;
            }
            EXPECT_EQ(kept, titles) << search.toStdString();
        }
    }
}

// Rows whose search forms come from many reads (each new row of a change from a read of its own),
// in no order: a pass keeps a few readers and still finds what each row holds.
TEST(EntryFilter, RowsFromManyReadsAreSearchedEachInItsOwn) {
    EntryListRows rows;
    QStringList expected;
    std::vector<std::shared_ptr<SpilledTexts>> reads;
    for (int i = 0; i < 20; ++i)
        reads.push_back(SpilledTexts::createInMemory());
    for (int i = 0; i < 400; ++i) {
        auto row = std::make_shared<EntryListDTO>();
        row->uuid = QUuid::createUuid();
        row->title = (i % 3 == 0 ? QStringLiteral("harbour %1") : QStringLiteral("field %1")).arg(i);
        row->creationDate = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addSecs(-i);
        // As 7 and 20 have no common factor, every 20 rows in a row visit all 20 reads: rows 0, 1,
        // 2 and 3 use reads 0, 7, 14 and 1. Neighbours never share one, so a reader kept from the
        // row before is always the wrong one.
        const auto& read = reads[size_t((i * 7) % int(reads.size()))];
        const QString form = TextFolding::searchForm(row->title);
        row->searchForms = read;
        // A place belongs to the texts it was appended to, so row, texts and place are set
        // together. Looked up in another read, it could give some other row's words.
        row->searchPlace = read->append(form);
        // The length is that of the folded form as stored, not of the title as typed. Here it
        // spans the whole form, as there is no snippet.
        row->searchTitleLength = qint32(form.size());
        rows.append(row);
        if (i % 3 == 0)
            expected << row->title;
    }
    QStringList found;
    for (const EntryListDTORef& row : EntryFilter::passing(rows, QStringLiteral("harbour"), std::nullopt))
        found << row->title;
    // Every third row passes, 134 of 400, in the order the rows were given.
    EXPECT_EQ(found, expected);
}
