#include "importexport/JournalCleaner.h"
#include "Announcements.h"
#include "harness/HarnessTask.h"
#include "importexport/DataMigrationManager.h"
#include "store/EntryChanges.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"

#include <QTimer>

using JournalCleanerTest = StoreFixture;

namespace {

// The two passes over every entry, each run to its end.
const std::function<RepairResult(ModelContext&)> passes[] = {
    [](ModelContext& context) { return Harness::await(JournalCleaner::fixDayOneLinks(context)); },
    [](ModelContext& context) { return Harness::await(JournalCleaner::fixEntryTitles(context)); },
};

} // namespace

TEST_F(JournalCleanerTest, DayOneLinksPointAtTheEntrysUnlinkedMediaInOrder) {
    struct Case {
        QString body;
        QStringList attachments;
        QString expected;
    };
    const Case cases[] = {
        // Without media nothing changes, whatever the links.
        {"![](photo:abc)", {}, "![](photo:abc)"},
        {"![](dayone-moment://A)\n![x](photo:B)", {"a.jpeg", "b.mov"}, "![](a.jpeg)\n[Video](b.mov)"},
        // More links than files; more files than links.
        {"![](photo:1) ![](photo:2) ![](photo:3)", {"a.png"}, "![](a.png) ![](photo:2) ![](photo:3)"},
        {"![](photo:1)", {"a.png", "b.png"}, "![](a.png)"},
        // A file the text already names is linked; the link is paired with the next file.
        {"![](photo:a.jpeg) ![](photo:zzz)", {"a.jpeg", "b.png"}, "![](b.png) ![](photo:zzz)"},
        // Schemes in any case, up to two slashes; other schemes do not match.
        {"![](PHOTO:x) ![](DayOne-Moment://y)", {"c.JPG", "d.HEIC"}, "![](c.JPG) ![](d.HEIC)"},
        {"![](dayone-moment:///x)", {"e.mov"}, "[Video](e.mov)"},
        {"![](http://x) ![](file:y)", {"f.jpeg"}, "![](http://x) ![](file:y)"},
        // An unrelated link before a Day One link on the same line stays as it is.
        {"![alt](http://site/p.png) and ![](photo:abc)",
         {"a.jpeg"},
         "![alt](http://site/p.png) and ![](a.jpeg)"},
        {"![alt](http://x.png) ![](video:abc)", {"v.mov"}, "![alt](http://x.png) [Video](v.mov)"},
        {"[see](https://a.b) ![a [nested] alt](pdf:z)", {"d.pdf"}, "[see](https://a.b) [Document](d.pdf)"},
        // The file's extension decides the form; the alternative text stays for pictures.
        {"![kept](pdf:1) ![](pdf:2) ![](pdf:3)",
         {"a.webp", "b.txt", "noextension"},
         "![kept](a.webp) [Document](b.txt) [Document](noextension)"},
        // A voice recording's link is no file of the entry: it stays, and the photo link after it
        // gets the file.
        {"![](dayone-moment:/audio/0851) ![](dayone-moment://AB) ![](dayone-moment:/pdfAttachment/CD)",
         {"a.jpeg", "d.pdf"},
         "![](dayone-moment:/audio/0851) ![](a.jpeg) [Document](d.pdf)"},
        // Odd file names are written so that the link reads back whole.
        {"![x](photo:1) ![](video:2)\n![](pdf:3)",
         {"we)ird (1).jpeg", "clip (2).mov", "my notes.pdf"},
         "![x](<we)ird (1).jpeg>) [Video](<clip (2).mov>)\n[Document](<my notes.pdf>)"},
    };
    std::vector<std::shared_ptr<JournalEntry>> entries;
    auto journal = addJournal();
    for (const Case& c : cases) {
        auto entry = addEntry(journal, QStringLiteral("t"), c.body);
        for (const QString& name : c.attachments)
            addAttachment(entry, name);
        entries.push_back(entry);
    }
    entries[1]->setTrashedDate(QDateTime::currentDateTime()); // trashed entries are repaired too
    context().save();

    Announcements announcements;
    const qint64 count = Harness::await(JournalCleaner::fixDayOneLinks(context())).changed;
    qint64 expectedCount = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i]->bodyText(), cases[i].expected) << cases[i].body.toStdString();
        expectedCount += cases[i].expected != cases[i].body;
    }
    EXPECT_EQ(count, expectedCount);
    EXPECT_EQ(announcements.count(), 1);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(entries[1]->modifiedDate());
}

TEST_F(JournalCleanerTest, TitlesComeFromTheFirstLineOfRealText) {
    struct Case {
        QString title;
        QString body;
        QString expectedTitle;
        QString expectedBody;
        bool counted;
    };
    const Case cases[] = {
        // The replaced title is kept at the top of the body: nothing it held is lost.
        {"![](x.jpeg)", "# Walk\nA line", "Walk", "![](x.jpeg)\nA line", true},
        {"   ", "Only line", "Only line", "", true},
        // A title given "Untitled Entry" is a change, and counts.
        {"", "![](a.jpeg)\n\n  \n![](b.jpeg)", "Untitled Entry", "![](a.jpeg)\n\n  \n![](b.jpeg)", true},
        {"", "![](a.jpeg) text after\n![alt](b.jpeg) real", "![alt](b.jpeg) real", "![](a.jpeg) text after",
         true},
        // A line of nothing but media (an image, a media file's link, a recording's placeholder, a
        // Day One link) is no title; a web link, or one with words beside its link, is.
        {"", "[Video](v.mov)\nx", "x", "[Video](v.mov)", true},
        {"", "[Audio recording, not imported](dayone-moment:/audio/AB12)\nBeach day", "Beach day",
         "[Audio recording, not imported](dayone-moment:/audio/AB12)", true},
        {"",
         " [Video](a.mov)  [Document](<my notes.pdf>) \n![see](https://x.y/p.png)\ndayone-moment:/audio/AB12",
         "Untitled Entry",
         " [Video](a.mov)  [Document](<my notes.pdf>) \n![see](https://x.y/p.png)\ndayone-moment:/audio/AB12",
         true},
        {"", "[Video](v.mov) at the beach\nx", "[Video](v.mov) at the beach", "x", true},
        {"[Grandma's lasagne recipe](https://example.com/lasagne)", "Layer the sheets with ricotta.",
         "[Grandma's lasagne recipe](https://example.com/lasagne)", "Layer the sheets with ricotta.", false},
        {"", "[Grandma's lasagne recipe](https://example.com/lasagne)\nLayer the sheets with ricotta.",
         "[Grandma's lasagne recipe](https://example.com/lasagne)", "Layer the sheets with ricotta.", true},
        {"[Ann](mailto:ann@example.com)", "Lunch", "[Ann](mailto:ann@example.com)", "Lunch", false},
        {"[notes](docs/notes.txt)", "x", "[notes](docs/notes.txt)", "x", false},
        {"Recipe: [lasagne](lasagne.pdf)", "x", "Recipe: [lasagne](lasagne.pdf)", "x", false},
        {"[Document](minutes.pdf)", "Minutes", "Minutes", "[Document](minutes.pdf)", true},
        {"dayone-moment://ABC12", "Hike\nup", "Hike", "dayone-moment://ABC12\nup", true},
        {"![view](https://x.y/p.png)", "Sunset", "Sunset", "![view](https://x.y/p.png)", true},
        // A title that is a placeholder (an earlier repair took it) is repaired again.
        {"[Audio recording, not imported](dayone-moment:/audio/AB12)", "Beach day", "Beach day",
         "[Audio recording, not imported](dayone-moment:/audio/AB12)", true},
        // The chosen line taken from the title leaves it; the rest of the title is kept.
        {"![](a)\nFrom the title", "x\nFrom the title", "From the title", "![](a)\nx", true},
        {"", "###\nnext", "", "next", true},
        {"", "Same\nmid\nSame", "Same", "mid\nSame", true},
        // Windows line ends are single breaks.
        {"", "Head\r\nline 1\r\nline 2", "Head", "line 1\nline 2", true},
        {" ![](x) ", "##  Spaced heading  \nrest", "Spaced heading", "![](x)\nrest", true},
        // A title's link to a file the body links already is not put in twice; one the body lacks
        // is.
        {"![](p10.jpg)", "Stroll\n\n![](p10.jpg)", "Stroll", "![](p10.jpg)", true},
        {"![](p10.jpg) ![](p11.jpg)", "Hike\n\n![](p10.jpg)", "Hike",
         "![](p10.jpg) ![](p11.jpg)\n![](p10.jpg)", true},
        {"", "", "Untitled Entry", "", true},
        {"Untitled Entry", "# Body heading", "Untitled Entry", "# Body heading", false},
        {"Kept", "", "Kept", "", false},
    };
    auto journal = addJournal();
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (const Case& c : cases)
        entries.push_back(addEntry(journal, c.title, c.body));
    entries[0]->setTrashedDate(QDateTime::currentDateTime());
    context().save();

    Announcements announcements;
    const qint64 count = Harness::await(JournalCleaner::fixEntryTitles(context())).changed;
    qint64 expectedCount = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i]->title(), cases[i].expectedTitle) << i;
        EXPECT_EQ(entries[i]->bodyText(), cases[i].expectedBody) << i;
        expectedCount += cases[i].counted;
    }
    EXPECT_EQ(count, expectedCount);
    EXPECT_EQ(announcements.count(), 1);
    reopenStore();
    const auto stored =
        context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal("title", QStringLiteral("Walk"))));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->bodyText(), "![](x.jpeg)\nA line");
}

// The repair sheet's steps, in either order: the media link repair and the title repair link a
// photo that only the title names once, in the body, and each says what it changed.
TEST_F(JournalCleanerTest, TheRepairStepsInEitherOrderLinkATitlesPhotoOnce) {
    const auto linkRepair = [](ModelContext& context) {
        DataMigrationManager manager;
        Harness::await(manager.repairMediaTags(context));
        return manager.statusMessage();
    };
    const auto titleRepair = [](ModelContext& context) {
        return QString::number(Harness::await(JournalCleaner::fixEntryTitles(context)).changed);
    };
    struct Case {
        const char* order;
        std::function<QString(ModelContext&)> first;
        std::function<QString(ModelContext&)> second;
        const char* secondSays; // nullptr: not looked at
    };
    const Case cases[] = {
        {"numbered: links, then titles", linkRepair, titleRepair, "1"},
        {"titles, then links", titleRepair, linkRepair, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        auto entry =
            addEntry(addJournal(), QStringLiteral("![](p10.jpg)"), QStringLiteral("Walk by the river"));
        addAttachment(entry, QStringLiteral("p10.jpg"));
        context().save();
        c.first(context());
        const QString said = c.second(context());
        EXPECT_EQ(entry->title(), QStringLiteral("Walk by the river"));
        EXPECT_EQ(entry->bodyText(), QStringLiteral("![](p10.jpg)"));
        if (c.secondSays) {
            EXPECT_EQ(said, QString::fromUtf8(c.secondSays));
        }
    }
}

TEST_F(JournalCleanerTest, EmptyStoresCountNothingAndSaveNothing) {
    addJournal(); // someone else's pending change: a pass with nothing to do does not save it
    for (auto pass : passes) {
        const RepairResult result = pass(context());
        EXPECT_EQ(result.changed, 0);
        EXPECT_FALSE(result.failed());
        EXPECT_TRUE(context().hasChanges());
    }
}

TEST_F(JournalCleanerTest, AFailedSaveTakesBackThePassAndReportsIt) {
    auto journal = addJournal();
    auto linked = addEntry(journal, QStringLiteral("t"), QStringLiteral("![](photo:x)"));
    addAttachment(linked, QStringLiteral("a.jpeg"));
    auto untitled = addEntry(journal, QString(), QStringLiteral("First line\nrest"));
    context().save();
    auto pending = addJournal(QStringLiteral("Pending")); // not the pass's to take back
    context().database().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON JournalEntry "
                                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));

    Announcements announcements;
    for (auto pass : passes) {
        const RepairResult result = pass(context());
        EXPECT_TRUE(result.failed());
        EXPECT_TRUE(result.failure.value_or(QString()).contains("disk says no"));
        EXPECT_EQ(result.changed, 0);
    }
    EXPECT_EQ(announcements.count(), 0);
    EXPECT_EQ(linked->bodyText(), "![](photo:x)");
    EXPECT_EQ(untitled->title(), "");
    EXPECT_EQ(untitled->bodyText(), "First line\nrest");
    EXPECT_FALSE(linked->hasChanges() || untitled->hasChanges());
    // Others' work is never taken back: the stepped pass stores it in a save of its own first.
    EXPECT_EQ(pending->modelContext(), &context());
    EXPECT_FALSE(pending->isDeleted());
}

TEST_F(JournalCleanerTest, LegacyDayOneLinksBecomeMediaReferences) {
    struct Case {
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"![](dayone-moment:/video/1A2B3C4D)", "[Video](1A2B3C4D.mov)"},
        {"dayone-moment://photo/ABCDEF12.heic", "![](ABCDEF12.heic)"},
        {"dayone-moment:/1A2B", "![](1A2B.jpg)"},
        {"DAYONE-MOMENT:/VIDEO/AB12", "[Video](AB12.mov)"},
        {"dayone-moment:/photo/XYZ", "dayone-moment:/photo/XYZ"},
        {"dayone-moment:/photo/ABC.", "![](ABC.jpg)."},
        // Two links in one body; a link with alternative text or as a plain link is rewritten
        // whole, and every word the user wrote stays: the link's text as the image's description
        // (or the video link's text), a title with the new target.
        {"a dayone-moment:/photo/AA b ![](dayone-moment:/video/BB)", "a ![](AA.jpg) b [Video](BB.mov)"},
        {"[Clip](dayone-moment:/video/CC) and ![x](dayone-moment:/photo/DD)",
         "[Clip](CC.mov) and ![x](DD.jpg)"},
        {"[my trip](dayone-moment:/photo/0851A2B3)", "![my trip](0851A2B3.jpg)"},
        {"![alt](dayone-moment:/photo/AB \"At the [old] pier\") after",
         "![alt](AB.jpg \"At the [old] pier\") after"},
        {"![](dayone-moment:/video/CC 'Birthday')", "[Video](CC.mov 'Birthday')"},
        {"[a [nested] text](dayone-moment://EE.png (title))", "![a [nested] text](EE.png (title))"},
        {"(see dayone-moment:/1A2B)", "(see ![](1A2B.jpg))"},
        // Kinds the repair does not know stay exactly as written, also when the kind word starts
        // with a letter that could begin a name, and so does a name that is no Day One id.
        {"![](dayone-moment:/audio/0851A2B3C4D5E6F708192A3B4C5D6E7F)",
         "![](dayone-moment:/audio/0851A2B3C4D5E6F708192A3B4C5D6E7F)"},
        {"![](dayone-moment:/Audio/0851) then ![](dayone-moment:/photo/AB)",
         "![](dayone-moment:/Audio/0851) then ![](AB.jpg)"},
        {"dayone-moment:/pdfAttachment/0851", "dayone-moment:/pdfAttachment/0851"},
        {"dayone-moment:/sketch/0851", "dayone-moment:/sketch/0851"},
        {"dayone-moment:/document/0851", "dayone-moment:/document/0851"},
        {"dayone-moment:/contact/0851", "dayone-moment:/contact/0851"},
        {"dayone-moment://deadbeef/0851", "dayone-moment://deadbeef/0851"},
        {"dayone-moment:/abc/XYZ", "dayone-moment:/abc/XYZ"},
        {"dayone-moment:/photo/0851G)", "dayone-moment:/photo/0851G)"},
        {"![](dayone-moment:/Photo/0851.HEIC)", "![](0851.HEIC)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JournalCleaner::rewriteLegacyDayOneLinks(c.before), c.after) << c.before.toStdString();

    // Over the store: trashed entries too, one count per entry, the modified date set.
    auto journal = addJournal();
    auto two = addEntry(journal, QStringLiteral("t"), cases[6].before);
    auto trashed = addEntry(journal, QStringLiteral("t"), cases[0].before);
    trashed->setTrashedDate(QDateTime::currentDateTime());
    auto plain = addEntry(journal, QStringLiteral("t"), QStringLiteral("nothing to do"));
    // A real Day One export with a voice recording: its link is not counted and not touched.
    auto audio = addEntry(journal, QStringLiteral("t"), cases[13].before);
    context().save();
    Announcements announcements;
    const RepairResult first = Harness::await(JournalCleaner::repairLegacyDayOneLinks(context()));
    EXPECT_EQ(first.changed, 2);
    EXPECT_FALSE(first.failed());
    EXPECT_EQ(announcements.count(), 1);
    EXPECT_EQ(two->bodyText(), cases[6].after);
    EXPECT_EQ(trashed->bodyText(), cases[0].after);
    EXPECT_TRUE(two->modifiedDate().has_value());
    EXPECT_FALSE(plain->modifiedDate().has_value());
    EXPECT_EQ(audio->bodyText(), cases[13].before);
    EXPECT_FALSE(audio->modifiedDate().has_value());
    EXPECT_FALSE(context().hasChanges());
    // Nothing left: no save, no notice.
    EXPECT_EQ(Harness::await(JournalCleaner::repairLegacyDayOneLinks(context())).changed, 0);
    EXPECT_EQ(announcements.count(), 1);
}

// The repair sheet's two passes over a store larger than one step: the event loop gets its turns
// while they run (the window keeps drawing), a title the user types meanwhile is kept, and every
// other entry ends as the pass in one stretch left it, in memory and on the disk.
TEST_F(JournalCleanerTest, TheSheetsRepairsGiveTheEventLoopTurnsAndRepairEveryEntry) {
    constexpr int count = 600; // several reading steps and several saved batches
    struct Expected {
        QUuid id;
        QString title;
        QString body;
    };
    std::vector<Expected> expected;
    std::vector<std::shared_ptr<JournalEntry>> entries;
    auto journal = addJournal();
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        std::shared_ptr<JournalEntry> entry;
        switch (i % 3) {
        case 0: // an imported photo for a title, a heading in the text
            entry = addEntry(journal, "![](p" + n + ".jpeg)", "# Walk " + n + "\nBy the river");
            expected.push_back({entry->id(), "Walk " + n, "![](p" + n + ".jpeg)\nBy the river"});
            break;
        case 1: // an older Day One import's link
            entry = addEntry(journal, "Day " + n, "dayone-moment:/photo/AB" + n);
            expected.push_back({entry->id(), "Day " + n, "![](AB" + n + ".jpg)"});
            break;
        default: // nothing to take a title from
            entry = addEntry(journal, QString(), QString());
            expected.push_back({entry->id(), "Untitled Entry", QString()});
            break;
        }
        if (i % 7 == 6)
            entry->setTrashedDate(QDateTime::currentDateTime()); // repaired too
        entries.push_back(entry);
    }
    context().save();
    // The user gives the first entry a title of their own while the title pass runs.
    expected[0].title = "Typed by hand";
    expected[0].body = "# Walk 0\nBy the river";

    struct Pass {
        const char* name;
        std::function<QCoro::Task<RepairResult>()> run;
        qint64 changed;
        bool userTypes;
    };
    const Pass passes[] = {
        {"Fix Import Titles", [this] { return JournalCleaner::fixEntryTitles(context()); }, 2 * count / 3 - 1,
         true},
        {"Repair Day One Links", [this] { return JournalCleaner::repairLegacyDayOneLinks(context()); },
         count / 3, false},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        bool running = true;
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!running)
                return;
            if (++turns == 3 && pass.userTypes) {
                EntryChanges::apply(
                    context(), entries[0], EntryChanges::Kind::writeBack,
                    [](JournalEntry& entry) { entry.setTitle(QStringLiteral("Typed by hand")); });
            }
        });
        ticker.start();
        Announcements announcements;
        const RepairResult result = Harness::await(pass.run());
        running = false;
        EXPECT_FALSE(result.failed());
        EXPECT_EQ(result.changed, pass.changed);
        EXPECT_EQ(announcements.count(), pass.userTypes ? 2 : 1); // the typing's own, and the pass's
        EXPECT_GE(turns, count / 25);                             // at least one turn per reading step
        EXPECT_FALSE(context().hasChanges());
    }

    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->title(), expected[i].title) << i;
        EXPECT_EQ(entries[i]->bodyText(), expected[i].body) << i;
    }
    entries.clear();
    reopenStore();
    const auto stored = context().fetch(FetchDescriptor<JournalEntry>());
    ASSERT_EQ(stored.size(), expected.size());
    for (const Expected& e : expected) {
        const auto match =
            std::find_if(stored.begin(), stored.end(),
                         [&e](const std::shared_ptr<JournalEntry>& entry) { return entry->id() == e.id; });
        ASSERT_NE(match, stored.end());
        EXPECT_EQ((*match)->title(), e.title);
        EXPECT_EQ((*match)->bodyText(), e.body);
    }
}
