/*
 * Follows entries from the store to the cards that show what was written on one day of the year in
 * earlier and later years. Plain tests cover the record made from an entry, the query for a day,
 * and the summary figures. The container tests then fix today at 5 March 2024, open the real
 * column, and send it update events, clicks and uploads. Loading and picture decoding finish
 * later, so results are awaited through signals or by polling. Pictures go through a media folder,
 * a decode queue and a cache that are shared, which is why teardown waits for them.
 */
#include "insights/HistoryCardDelegate.h"
#include "insights/HistoryDTO.h"
#include "insights/HistoryListModel.h"
#include "insights/HistoryLoad.h"
#include "insights/HistoryThumbnails.h"
#include "insights/ThisDayInHistoryContainer.h"
#include "insights/ThisDayInHistoryView.h"
#include "navigation/NavigationState.h"
#include "platform/Clock.h"
#include "platform/DelayTimer.h"
#include "platform/EmptyStateView.h"
#include "store/AppEvents.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "support/StoreFixture.h"
#include "sync/LocalSyncServer.h"
#include "window/WidgetTestHelpers.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Base for all the tests here. It turns entries into records and writes picture files of a known
// colour, so that a test can tell by one pixel which file was shown.
class ThisDayInHistoryTest : public StoreFixture {
protected:
    void TearDown() override {
        // Picture work may still be reading media files, so it is finished before the base class
        // takes the store down.
        WidgetTestHelpers::finishThumbnailWork();
        StoreFixture::TearDown();
    }
    // Passes the image tag expression along, without which a preview taken from the body would be
    // empty.
    HistoryDTO recordOf(const std::shared_ptr<JournalEntry>& entry) {
        return makeHistoryDTO(*entry, &historyImageTagExpression());
    }
    static QStringList titles(const std::vector<HistoryDTO>& records) {
        QStringList list;
        for (const auto& record : records)
            list << record.title;
        return list;
    }
    // The picture is of one plain colour, and PNG loses nothing, so any pixel read back can be
    // compared exactly.
    static QByteArray pngBytes(const QColor& color) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Writes into the shared media folder, creating it when needed. A failed assertion leaves just
    // this helper and not the calling test. The order of calls matters to tests with ready-made
    // thumbnails, because it decides which file is newer.
    static void writeMedia(const QString& name, const QByteArray& bytes) {
        const QDir media(LocalMediaManager::shared().mediaDirectoryURL());
        ASSERT_TRUE(media.mkpath(QStringLiteral(".")));
        QFile file(media.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

} // namespace

TEST_F(ThisDayInHistoryTest, PreviewAndWordCountFollowTheirOwnRules) {
    auto journal = addJournal();
    // The words are counted in the body even when the preview comes from the snippet: the first
    // case has one word in "body", while its snippet would give two.
    struct Case {
        const char* name;
        QString body;
        std::optional<QString> snippet;
        QString preview;
        qint64 words;
    };
    const Case cases[] = {
        {"a stored snippet is used as it is", QStringLiteral("body"),
         QStringLiteral("![](photo:a.jpg) kept "), QStringLiteral("![](photo:a.jpg) kept "), 1},
        {"empty-text image tags leave a body preview, trimmed",
         QStringLiteral("![](photo:a.jpg)\n\n   an indented line  "), std::nullopt,
         QStringLiteral("an indented line"), 4},
        {"a tag with alternative text stays", QStringLiteral("![alt](photo:a.jpg) x"), QString(),
         QStringLiteral("![alt](photo:a.jpg) x"), 2},
        {"a tag whose parentheses hold a line break stays", QStringLiteral("![](photo:\na.jpg)"),
         std::nullopt, QStringLiteral("![](photo:\na.jpg)"), 2},
        {"only tags: empty preview, each tag a word", QStringLiteral("![](photo:a.jpg) ![](video:b.mov)\n"),
         std::nullopt, QString(), 2},
        {"space, tab and line feed separate words", QStringLiteral("one  two\tthree\nfour"), std::nullopt,
         QStringLiteral("one  two\tthree\nfour"), 4},
        {"a no-break space joins words", QStringLiteral("one\u00A0two"), std::nullopt,
         QStringLiteral("one\u00A0two"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = addEntry(journal, QStringLiteral("T"), c.body);
        // Set for every case, so that a case without a snippet has none and its preview has to
        // come from the body.
        entry->setPreviewSnippet(c.snippet);
        const HistoryDTO record = recordOf(entry);
        EXPECT_EQ(record.previewSnippet, c.preview);
        EXPECT_EQ(record.wordCount, c.words);
    }
    // Without the expression a body-derived preview is empty; a stored snippet is unaffected.
    auto entry = addEntry(journal, QStringLiteral("T"), QStringLiteral("text"));
    EXPECT_EQ(makeHistoryDTO(*entry, nullptr).previewSnippet, QString());
}

TEST_F(ThisDayInHistoryTest, TheCardShowsTheFirstPhotoOrVideoElseTheFirstAttachment) {
    auto journal = addJournal(QStringLiteral("Travel"));
    // The document comes first, so picking the photo shows that the order of attachments gives way
    // to their type. The video after it shows that the earlier of the two wins.
    auto mixed = addEntry(journal, QStringLiteral("Mixed"));
    addAttachment(mixed, QStringLiteral("a.pdf"), AttachmentType::pdf);
    auto photo = addAttachment(mixed, QStringLiteral("b.jpg"));
    addAttachment(mixed, QStringLiteral("c.mov"), AttachmentType::video);
    auto pdfs = addEntry(journal, QStringLiteral("Pdfs"));
    auto firstPdf = addAttachment(pdfs, QStringLiteral("a.pdf"), AttachmentType::pdf);
    addAttachment(pdfs, QStringLiteral("b.pdf"), AttachmentType::pdf);
    auto gif = addEntry(nullptr, QStringLiteral("Gif"));
    auto animated = Attachment::make(QStringLiteral("g.gif"), AttachmentType::photo);
    // The raw type is changed after creation, and the record is expected to carry "gif" unchanged.
    // This entry has no journal either, so the journal's name and colour must stay unset.
    animated->setTypeRaw(QStringLiteral("gif"));
    gif->appendAttachment(animated);

    HistoryDTO record = recordOf(mixed);
    EXPECT_EQ(record.attachmentCount, 3);
    EXPECT_EQ(record.attachmentID, photo->id());
    EXPECT_EQ(record.journalName, QStringLiteral("Travel"));
    // With neither a photo nor a video, the first document stands in.
    EXPECT_EQ(recordOf(pdfs).attachmentID, firstPdf->id());
    record = recordOf(gif);
    EXPECT_EQ(record.attachmentTypeRaw, QStringLiteral("gif"));
    EXPECT_FALSE(record.journalName);
    EXPECT_FALSE(record.journalColorHex);
    EXPECT_EQ(recordOf(addEntry(journal, QStringLiteral("None"))).attachmentCount, 0);
}

TEST_F(ThisDayInHistoryTest, LoadsLiveEntriesOfTheDayInEveryYearNewestFirst) {
    auto journal = addJournal();
    const QTime noon(12, 0);
    addEntry(journal, QStringLiteral("2019"), QString(), QDateTime(QDate(2019, 3, 5), noon));
    // Midnight and 23:59 are the two ends of the day and both belong to it; midnight of the 6th,
    // added next, does not.
    addEntry(journal, QStringLiteral("2024 early"), QString(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    addEntry(journal, QStringLiteral("2024 late"), QString(), QDateTime(QDate(2024, 3, 5), QTime(23, 59)));
    addEntry(journal, QStringLiteral("next day"), QString(), QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
    addEntry(journal, QStringLiteral("2030"), QString(), QDateTime(QDate(2030, 3, 5), noon));
    addEntry(nullptr, QStringLiteral("no journal"), QString(), QDateTime(QDate(2021, 3, 5), noon));
    addEntry(journal, QStringLiteral("trashed"), QString(), QDateTime(QDate(2022, 3, 5), noon))
        ->setTrashedDate(QDateTime::currentDateTime());
    addEntry(journal, QStringLiteral("leap"), QString(), QDateTime(QDate(2020, 2, 29), noon));
    context().save();

    // Entries are sorted by their full moment, so within 2024 the late one precedes the early one.
    // An entry without a journal is listed, and the trashed one from 2022 is not.
    EXPECT_EQ(titles(HistoryLoad::entriesOnDay(container, 3, 5)),
              (QStringList{"2030", "2024 late", "2024 early", "no journal", "2019"}));
    EXPECT_EQ(titles(HistoryLoad::entriesOnDay(container, 2, 29)), QStringList{"leap"});
    // An entry of 29 February is not moved to a neighbouring date: neither 28 February nor 1 March
    // lists it.
    EXPECT_EQ(titles(HistoryLoad::entriesOnDay(container, 2, 28)), QStringList());
    EXPECT_EQ(titles(HistoryLoad::entriesOnDay(container, 3, 1)), QStringList());
}

TEST_F(ThisDayInHistoryTest, SummaryCountsYearsWordsAndSpan) {
    auto journal = addJournal();
    std::vector<HistoryDTO> records;
    // Each body is "w " repeated 4115 times, which makes 4115 words.
    for (int year : {2024, 2019, 2021, 2021}) {
        auto entry = addEntry(journal, QStringLiteral("T"), QString(QStringLiteral("w ")).repeated(4115),
                              QDateTime(QDate(year, 3, 5), QTime(12, 0)));
        records.push_back(recordOf(entry));
    }
    // Drops the second entry of 2021 and leaves three entries from three years, with 3 times 4115,
    // or 12345, words.
    records.pop_back();
    HistorySummary summary = HistorySummary::of(records);
    EXPECT_EQ(summary.entryCount, 3);
    EXPECT_EQ(summary.yearCount, 3);
    EXPECT_EQ(summary.wordTotal, 12345);
    // The records stand in the order 2024, 2019, 2021, so the span has to come from the smallest
    // and largest year and not from the first and last record.
    EXPECT_EQ(summary.yearSpan, QStringLiteral("2019 \u2014 2024"));
    records.resize(1);
    // A single year is shown alone, without a dash, and no records give no span at all.
    EXPECT_EQ(HistorySummary::of(records).yearSpan, QStringLiteral("2024"));
    EXPECT_EQ(HistorySummary::of({}).yearSpan, QString());
}

// Adds the whole column to the fixture, with the date held still. Tests save their entries first
// and then call openColumn, which returns once the first load is done.
class ThisDayInHistoryContainerTest : public ThisDayInHistoryTest {
protected:
    // The clock is set before any column exists, because the column shows the day the clock gives.
    void SetUp() override {
        ThisDayInHistoryTest::SetUp();
        clock = std::make_unique<ManualClock>(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    }
    // Taken down in the reverse order of use: the column goes while its clock, navigation state
    // and store are still there.
    void TearDown() override {
        column.reset();
        clock.reset();
        ThisDayInHistoryTest::TearDown();
    }
    // The spy is attached before show(), so the end of the first load cannot be missed. Like any
    // assertion in a helper, a timeout ends this function but not the test that called it.
    void openColumn() {
        column = std::make_unique<ThisDayInHistoryContainer>(&nav, context());
        column->resize(420, 700);
        QSignalSpy finished(column.get(), &ThisDayInHistoryContainer::loadFinished);
        column->show();
        ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    }

    std::unique_ptr<ManualClock> clock;
    // The column is given a pointer to this, so it is declared earlier and lives longer.
    NavigationState nav;
    std::unique_ptr<ThisDayInHistoryContainer> column;
};

TEST_F(ThisDayInHistoryContainerTest, ABurstOfQualifyingChangesGivesOneLoad) {
    auto journal = addJournal();
    auto today =
        addEntry(journal, QStringLiteral("Today"), QString(), QDateTime(QDate(2019, 3, 5), QTime(12, 0)));
    auto other =
        addEntry(journal, QStringLiteral("Other"), QString(), QDateTime(QDate(2019, 4, 1), QTime(12, 0)));
    context().save();
    openColumn();
    EXPECT_FALSE(column->isLoading());
    QSignalSpy started(column.get(), &ThisDayInHistoryContainer::loadStarted);
    // Created after the column has opened, so that from here on the pause before a reload passes
    // only when the test advances it.
    ManualTimers timers;
    constexpr int pause = ThisDayInHistoryContainer::reloadDelayMs;

    // An entry of another day changes nothing.
    AppEvents::postJournalEntryUpdated(other);
    // Ten full pauses go by, so a reload that was merely delayed would have begun.
    timers.advance(10 * pause);
    EXPECT_EQ(started.count(), 0);

    // Each event comes one millisecond before the pause of the previous one runs out and must
    // start it again. Without that restart, a load would begin during the second or third round.
    // The null in the middle round names no entry and has to count as a change as well.
    for (int i = 0; i < 3; ++i) {
        AppEvents::postJournalEntryUpdated(i == 1 ? nullptr : today);
        timers.advance(pause - 1);
    }
    EXPECT_EQ(started.count(), 0); // still within 0.3 s of the third
    // The last missing millisecond completes the pause after the third event, and one load answers
    // all three.
    timers.advance(1);
    EXPECT_EQ(started.count(), 1);
    // More time passes to show that the first two events have not left loads of their own behind.
    timers.advance(10 * pause);
    EXPECT_EQ(started.count(), 1);
}

TEST_F(ThisDayInHistoryContainerTest, AListedEntryMovedOrTrashedLeavesAfterTheReload) {
    auto journal = addJournal();
    auto moved =
        addEntry(journal, QStringLiteral("Moved"), QString(), QDateTime(QDate(2019, 3, 5), QTime(12, 0)));
    auto trashed =
        addEntry(journal, QStringLiteral("Trashed"), QString(), QDateTime(QDate(2020, 3, 5), QTime(12, 0)));
    context().save();
    openColumn();
    // The entry from 2020 precedes the one from 2019, as the newest comes first.
    ASSERT_EQ(titles(column->historyDTOs()), (QStringList{"Trashed", "Moved"}));

    QSignalSpy finished(column.get(), &ThisDayInHistoryContainer::loadFinished);
    moved->setCreationDate(QDateTime(QDate(2019, 7, 1), QTime(12, 0)));
    trashed->setTrashedDate(Clock::now());
    // The changes are saved before the event is posted, since the reload reads them from the
    // store.
    context().save();
    AppEvents::postJournalEntryUpdated(moved); // its new date is not today's: listed, so reload
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    // Just the moved entry was announced, but the reload reads the whole day again, so the trashed
    // one disappears with it.
    EXPECT_TRUE(column->historyDTOs().empty());
    auto* empty = column->findChild<EmptyStateView*>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), QStringLiteral("No Memories on March 5"));
}

TEST_F(ThisDayInHistoryContainerTest, ClickingACardSelectsItsEntryWhateverItsJournal) {
    auto first = addJournal(QStringLiteral("First"));
    auto second = addJournal(QStringLiteral("Second"), 1);
    addEntry(first, QStringLiteral("A"), QStringLiteral("one two"),
             QDateTime(QDate(2022, 3, 5), QTime(12, 0)));
    auto other = addEntry(second, QStringLiteral("B"), QStringLiteral("three"),
                          QDateTime(QDate(2018, 3, 5), QTime(12, 0)));
    context().save();
    openColumn();
    ThisDayInHistoryView* view = column->view();
    // Watches the model for broken rules while the test uses it. In this mode a finding is printed
    // as a warning and does not fail the test.
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("historyDate"))->text(), QStringLiteral("March 5"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("historySpan"))->text(),
              QStringLiteral("Spanning 2018 \u2014 2022"));

    QListView* list = view->list();
    // Row 1 is the entry of 2018, which is in the second journal, since 2022 comes first.
    const QRect card = list->visualRect(view->model()->index(1));
    // Sent to the viewport because visualRect gives its rectangle in viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center());
    EXPECT_EQ(nav.selectedEntryID(), other->id());

    // The window's selection moving elsewhere clears the card's highlight.
    nav.setSelectedEntryID(QUuid::createUuid());
    // The fresh random id belongs to no listed entry, so no card may stay selected.
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
}

TEST_F(ThisDayInHistoryContainerTest, CardsStayWithinTheListOnceItScrolls) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("First"), QString(), QDateTime(QDate(2010, 3, 5), QTime(12, 0)));
    context().save();
    openColumn();
    column->resize(370, 700); // near the column's narrowest
    // Lets the layout come to rest at the new width before more cards arrive, so that the scroll
    // bar appears in a list already laid out without one.
    WidgetTestHelpers::settle();
    QListView* list = column->view()->list();
    // More cards arrive with a reload: the list now needs its vertical scroll bar.
    for (int year = 2011; year < 2024; ++year)
        addEntry(journal, QStringLiteral("Year %1").arg(year), QStringLiteral("Words of the day"),
                 QDateTime(QDate(year, 3, 5), QTime(12, 0)));
    context().save();
    QSignalSpy finished(column.get(), &ThisDayInHistoryContainer::loadFinished);
    // A null entry asks for a reload without naming which entry changed, which suits many
    // additions at once.
    AppEvents::postJournalEntryUpdated(nullptr);
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    WidgetTestHelpers::settle();
    // One card from 2010 and thirteen from 2011 to 2023.
    ASSERT_EQ(column->view()->model()->rowCount(), 14);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // A hidden scroll bar could still have a range, and the list could then be moved sideways. A
    // maximum of 0 rules that out.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    // The right edge of a QRect is its last pixel, so a card that exactly fills the viewport ends
    // at width minus 1. The width is what remains beside the vertical scroll bar.
    for (int row = 0; row < 14; ++row)
        EXPECT_LE(list->visualRect(column->view()->model()->index(row)).right(),
                  list->viewport()->width() - 1)
            << "row " << row;
}

TEST_F(ThisDayInHistoryContainerTest, ThumbnailsPreferTheReadyMadeFileAndStayInTheMediaFolder) {
    auto journal = addJournal();
    const QDateTime day(QDate(2020, 3, 5), QTime(12, 0));
    // The ready-made thumbnails are written after their media files, as the importer writes them.
    auto readyMade =
        addAttachment(addEntry(journal, QStringLiteral("R"), QString(), day), QStringLiteral("r.jpg"));
    // The file is blue and its ready-made thumbnail red, so the colour found in the cache tells
    // which of the two was read.
    writeMedia(QStringLiteral("r.jpg"), pngBytes(Qt::blue));
    writeMedia(QStringLiteral("thumb_r.jpg"), pngBytes(Qt::red));
    auto own = addAttachment(addEntry(journal, QStringLiteral("O"), QString(), day), QStringLiteral("o.jpg"));
    writeMedia(QStringLiteral("o.jpg"), pngBytes(Qt::green));
    auto emptyReadyMade =
        addAttachment(addEntry(journal, QStringLiteral("E"), QString(), day), QStringLiteral("e.jpg"));
    writeMedia(QStringLiteral("e.jpg"), pngBytes(Qt::blue));
    // An empty thumbnail file beside a good picture: no picture is expected, so the full file is
    // not used in its place.
    writeMedia(QStringLiteral("thumb_e.jpg"), QByteArray());
    // The name leads out of the media folder, and no picture may come of it.
    auto escaping = addAttachment(addEntry(journal, QStringLiteral("X"), QString(), day),
                                  QStringLiteral("../outside.jpg"));
    context().save();

    HistoryThumbnails thumbnails;
    QSignalSpy loaded(&thumbnails, &HistoryThumbnails::thumbnailLoaded);
    for (const auto& attachment : {readyMade, own, emptyReadyMade, escaping}) {
        // Filled by hand with the attachment's id, file name and type, which is all that the
        // lookup needs here.
        HistoryDTO record;
        record.attachmentID = attachment->id();
        record.attachmentFilename = attachment->filename();
        record.attachmentTypeRaw = attachment->typeRaw();
        // The first request finds nothing in the cache and returns at once; the picture is
        // announced later through the signal.
        EXPECT_FALSE(thumbnails.image(record));
    }
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 2; }));
    // Two pictures have arrived, but a third could still be on its way. Emptying the queue and
    // handling the waiting events first gives the second count its meaning.
    ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
    WidgetTestHelpers::settle();
    EXPECT_EQ(loaded.count(), 2);
    // The cache is keyed by the attachment's id and not by the file name.
    EXPECT_EQ(ThumbnailCache::shared().object(readyMade->id())->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(ThumbnailCache::shared().object(own->id())->pixelColor(0, 0), QColor(Qt::green));
    EXPECT_FALSE(ThumbnailCache::shared().object(emptyReadyMade->id()));
    EXPECT_FALSE(ThumbnailCache::shared().object(escaping->id()));
}

// A media file written anew since its ready-made thumbnail was made (the phone sent it again): the
// card shows the file as it is now, not the old thumbnail.
TEST_F(ThisDayInHistoryContainerTest, AReadyMadeThumbnailOlderThanItsFileIsPassedOver) {
    auto attachment = addAttachment(
        addEntry(addJournal(), QStringLiteral("R"), QString(), QDateTime(QDate(2020, 3, 5), QTime(12, 0))),
        QStringLiteral("r.jpg"));
    writeMedia(QStringLiteral("thumb_r.jpg"), pngBytes(Qt::red));
    QFile old(LocalMediaManager::shared().mediaFilePath(QStringLiteral("thumb_r.jpg")).value());
    // Opened for reading and writing because setFileTime needs an open file, and opening it for
    // writing alone would empty the thumbnail.
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // Set back a whole hour, so the difference is clear even where file times are coarse.
    ASSERT_TRUE(
        old.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    writeMedia(QStringLiteral("r.jpg"), pngBytes(Qt::blue));
    context().save();

    HistoryThumbnails thumbnails;
    QSignalSpy loaded(&thumbnails, &HistoryThumbnails::thumbnailLoaded);
    HistoryDTO record;
    record.attachmentID = attachment->id();
    record.attachmentFilename = attachment->filename();
    record.attachmentTypeRaw = attachment->typeRaw();
    EXPECT_FALSE(thumbnails.image(record));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    // Blue is the colour of the media file itself; red would mean the older thumbnail had been
    // used.
    EXPECT_EQ(ThumbnailCache::shared().object(attachment->id())->pixelColor(0, 0), QColor(Qt::blue));
}

// The phone sends a photo again while the view is open: its card shows the new picture at once,
// not the one it had scaled from the old file.
TEST_F(ThisDayInHistoryContainerTest, ACardShowsAPhotoReplacedWhileTheViewIsOpen) {
    auto attachment = addAttachment(
        addEntry(addJournal(), QStringLiteral("P"), QString(), QDateTime(QDate(2020, 3, 5), QTime(12, 0))),
        QStringLiteral("p.jpg"));
    writeMedia(QStringLiteral("p.jpg"), pngBytes(Qt::red));
    context().save();
    openColumn();
    auto* list = column->findChild<QListView*>();
    ASSERT_TRUE(list);
    // Inside the card's picture, clear of the year drawn at its foot.
    const auto pictureColor = [&] {
        const QRect card = list->visualRect(list->model()->index(0, 0));
        return list->viewport()->grab().toImage().pixelColor(card.topLeft() + QPoint(58, 40));
    };
    // Leaves room for small changes of colour from scaling and drawing, while red and blue cannot
    // both match.
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.blue() < 60; };
    const auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60; };
    // The red picture has to be on the card first. Otherwise the upload could arrive before
    // anything was read, and the old picture would never be put to the test.
    ASSERT_TRUE(waitUntil([&] { return isRed(pictureColor()); })) << pictureColor().name().toStdString();

    SyncHttpRequest upload = SyncHttpRequest::withBody(QStringLiteral("/media/p.jpg"), pngBytes(Qt::blue));
    // Goes through the server's own upload handler and not through writeMedia. The test posts no
    // event itself, so the card has to learn of the new file from what the upload sets off.
    ASSERT_EQ(LocalSyncServer::handlePostMedia(upload, &context()).status, 200);
    EXPECT_TRUE(waitUntil([&] { return isBlue(pictureColor()); })) << pictureColor().name().toStdString();
}

TEST_F(ThisDayInHistoryContainerTest, APictureNoCardWantsAfterThePauseIsNotRead) {
    auto journal = addJournal();
    auto attachment = addAttachment(addEntry(journal, QStringLiteral("R")), QStringLiteral("w.jpg"));
    writeMedia(QStringLiteral("w.jpg"), pngBytes(Qt::red));
    context().save();
    HistoryThumbnails thumbnails;
    // Answers that no card wants any picture, as when cards have been scrolled out of sight before
    // the pause ends.
    thumbnails.setIsWanted([](const QUuid&) { return false; });
    HistoryDTO record;
    record.attachmentID = attachment->id();
    record.attachmentFilename = attachment->filename();
    record.attachmentTypeRaw = attachment->typeRaw();
    // Has to exist before the request below, which starts the pause that the test then advances by
    // hand.
    ManualTimers timers;
    thumbnails.image(record);
    timers.advance(HistoryThumbnails::loadDelayMs);
    // Without waiting here, an empty cache could just mean that the picture was not decoded yet.
    ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
    WidgetTestHelpers::settle();
    EXPECT_FALSE(ThumbnailCache::shared().object(attachment->id()));
}

// A store that cannot be read is said as such, never shown as a day without memories with
// figures of nothing; the next read that succeeds shows the day again.
TEST_F(ThisDayInHistoryContainerTest, AFailedReadIsSaidInTheColumn) {
    addEntry(addJournal(), QStringLiteral("Today"), QStringLiteral("words"),
             QDateTime(QDate(2019, 3, 5), QTime(12, 0)));
    context().save();
    // The entry is already saved, so there is a memory to show and an empty day would be a wrong
    // answer. Renaming the table makes the read fail.
    context().query(QStringLiteral("ALTER TABLE Attachment RENAME TO Gone"));
    // Catches what the failed read prints, to keep it out of the test's output; the text itself is
    // not checked.
    testing::internal::CaptureStdout();
    // Relies on loadFinished being sent after a failed read too; otherwise it would wait until it
    // timed out.
    openColumn();
    testing::internal::GetCapturedStdout();
    auto* failure = column->findChild<EmptyStateView*>(QStringLiteral("historyFailure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->title(), QStringLiteral("The Memories Could Not Be Read"));
    for (QWidget* card : column->findChildren<QWidget*>(QStringLiteral("historyStatCard")))
        EXPECT_FALSE(card->isVisible()) << "no figures of a read that failed";

    // Puts the table back under its old name, so the next read can succeed. The null event then
    // asks for that read.
    context().query(QStringLiteral("ALTER TABLE Gone RENAME TO Attachment"));
    QSignalSpy finished(column.get(), &ThisDayInHistoryContainer::loadFinished);
    AppEvents::postJournalEntryUpdated(nullptr);
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    // The failure notice has to be gone from the column, not merely hidden, as findChild would
    // find a hidden one too.
    EXPECT_EQ(column->findChild<EmptyStateView*>(QStringLiteral("historyFailure")), nullptr);
    EXPECT_EQ(column->historyDTOs().size(), 1u);
}
