#include "importexport/JournalCleaner.h"
#include "Announcements.h"
#include "support/StoreFixture.h"

using JournalCleanerTest = StoreFixture;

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
    const qint64 count = JournalCleaner::fixDayOneLinks(context());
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
        {"![](x.jpeg)", "# Walk\nA line", "Walk", "A line", true},
        {"   ", "Only line", "Only line", "", true},
        {"", "![](a.jpeg)\n\n  \n![](b.jpeg)", "Untitled Entry", "![](a.jpeg)\n\n  \n![](b.jpeg)", false},
        {"", "![](a.jpeg) text after\n![alt](b.jpeg) real", "![alt](b.jpeg) real", "![](a.jpeg) text after",
         true},
        {"", "[Video](v.mov)\nx", "[Video](v.mov)", "x", true},
        {"![](a)\nFrom the title", "x\nFrom the title", "From the title", "x", true},
        {"", "###\nnext", "", "next", true},
        {"", "Same\nmid\nSame", "Same", "mid\nSame", true},
        // Windows line ends are single breaks.
        {"", "Head\r\nline 1\r\nline 2", "Head", "line 1\nline 2", true},
        {" ![](x) ", "##  Spaced heading  \nrest", "Spaced heading", "rest", true},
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
    const qint64 count = JournalCleaner::fixEntryTitles(context());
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
    EXPECT_EQ(stored[0]->bodyText(), "A line");
}

TEST_F(JournalCleanerTest, EmptyStoresAreSavedAndCountNothing) {
    addJournal(); // a pending change the single save stores
    EXPECT_EQ(JournalCleaner::fixDayOneLinks(context()), 0);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(JournalCleaner::fixEntryTitles(context()), 0);
}
