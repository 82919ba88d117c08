#include "editor/EntryDetailView.h"
#include "editor/AsyncBlockRenderer.h"
#include "editor/DraftKeeper.h"
#include "editor/EntryDetailState.h"
#include "editor/EntryMoodSelector.h"
#include "editor/EntryTagsFooter.h"
#include "editor/EntryTemplate.h"
#include "editor/EntryTitleHeader.h"
#include "editor/MacEditorView.h"
#include "editor/MarkdownToolbar.h"
#include "editor/RawPlainText.h"
#include "editor/UnsavedWritingBanner.h"
#include "navigation/NavigationState.h"
#include "platform/DateStyle.h"
#include "platform/DelayTimer.h"
#include "store/SqliteDatabase.h"
#include "store/TrashEmptying.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"
#include "window/WidgetTestHelpers.h"

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

using namespace WidgetTestHelpers;

namespace {

class EntryDetailViewTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal();
        context().save();
    }
    void TearDown() override {
        closePopups();
        view.reset();
        settle();
        StoreFixture::TearDown();
    }

    std::shared_ptr<JournalEntry> savedEntry(const QString& title, const QString& body) {
        auto entry = addEntry(journal, title, body);
        entry->setPreviewSnippet(body);
        context().save();
        return entry;
    }
    EntryDetailView& open(const std::shared_ptr<JournalEntry>& entry) {
        nav.setSelectedEntryID(entry->id());
        view = std::make_unique<EntryDetailView>(entry, context(), &nav);
        view->resize(720, 800);
        view->show();
        QApplication::processEvents();
        return *view;
    }
    void edit() {
        QTest::mouseClick(view->modeButton(0), Qt::LeftButton);
        ASSERT_EQ(view->state()->displayMode(), DisplayMode::edit);
    }
    // "Walk", last changed an hour ago (a phone's change of it just now is the newer), open in
    // Edit mode.
    std::shared_ptr<JournalEntry> openHourOldEntry() {
        auto entry = savedEntry(QStringLiteral("Walk"), QStringLiteral("by the river"));
        entry->setModifiedDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
        context().save();
        open(entry);
        edit();
        return entry;
    }
    // The entry as the companion app sends it back, changed just now.
    SyncEntryDTO phoneRecord(const std::shared_ptr<JournalEntry>& entry) const {
        SyncEntryDTO record;
        record.id = entry->id();
        record.title = entry->title();
        record.bodyText = entry->bodyText();
        record.creationDate = entry->creationDate();
        record.modifiedDate = QDateTime::currentDateTimeUtc();
        record.journalID = journal->id();
        return record;
    }
    // A POST /sync carrying the record.
    void applyFromPhone(const SyncEntryDTO& record) {
        SyncPayload payload;
        payload.serverTimestamp = QDateTime::currentDateTimeUtc();
        payload.entries.append(record);
        SyncManager::shared().applyPayload(payload, context());
        QApplication::processEvents();
    }
    // The body as stored, read through a fresh store.
    QString storedBody(const QUuid& id) {
        auto entries =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return entries.empty() ? QStringLiteral("<missing>") : entries.front()->bodyText();
    }

    NavigationState nav;
    std::shared_ptr<Journal> journal;
    std::unique_ptr<EntryDetailView> view;
};

TEST_F(EntryDetailViewTest, KeysTypedJustBeforeASwitchLandInTheirOwnEntry) {
    auto a = savedEntry(QStringLiteral("A"), QStringLiteral("alpha"));
    auto b = savedEntry(QStringLiteral("B"), QStringLiteral("beta"));
    open(a);
    edit();
    MacEditorView* editor = view->textEditor();
    ManualTimers timers;
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" typed"));
    ASSERT_TRUE(editor->isTyping()); // still inside the typing pause
    view->setEntry(b);

    EXPECT_EQ(a->bodyText(), QStringLiteral("alpha typed"));
    EXPECT_EQ(b->bodyText(), QStringLiteral("beta"));
    timers.advance(MacEditorView::typingPauseMs); // the pause that was running changes nothing
    EXPECT_EQ(view->state()->textDraft(), QStringLiteral("beta"));
    EXPECT_EQ(b->bodyText(), QStringLiteral("beta"));
    EXPECT_FALSE(view->state()->isDraftDirty());
    EXPECT_FALSE(editor->document()->isUndoAvailable()); // B's undo starts empty
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("beta"));

    reopenStore();
    EXPECT_EQ(storedBody(a->id()), QStringLiteral("alpha typed"));
    EXPECT_EQ(storedBody(b->id()), QStringLiteral("beta"));
}

// Typing that goes on without a pause reaches the recovery file within a second all the same,
// so a crash in the middle of it loses at most the last second.
TEST_F(EntryDetailViewTest, TypingWithoutAPauseReachesTheRecoveryFile) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
    open(entry);
    edit();
    MacEditorView* editor = view->textEditor();
    DraftKeeper& keeper = DraftKeeper::of(context());
    const QString file = DraftKeeper::recoveryFilePath(keeper.recoveryFolder(), entry->id());
    ManualTimers timers;
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QString typed;
    for (int i = 0; i < 30; ++i) { // a key every 40 ms for 1.2 s
        QTest::keyClicks(editor, QStringLiteral("x"));
        typed += QLatin1Char('x');
        timers.advance(40);
    }
    ASSERT_TRUE(editor->isTyping()) << "no pause has ended";
    keeper.waitUntilWritten();
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const auto drafts = EntryDrafts::fromJson(kept.readAll());
    ASSERT_TRUE(drafts);
    EXPECT_EQ(drafts->body, QStringLiteral("start") + typed.left(25)); // the keys of the first second
    EXPECT_EQ(entry->bodyText(), QStringLiteral("start")) << "kept in its file, not yet written back";
}

TEST_F(EntryDetailViewTest, KeysTypedJustBeforeQuittingAreSaved) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("last"));
    open(entry);
    edit();
    QTest::keyClick(view->textEditor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view->textEditor(), QStringLiteral(" words"));
    // Quitting ends the event loop; the editor writes before the store closes.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    view.reset();
    reopenStore();
    EXPECT_EQ(storedBody(entry->id()), QStringLiteral("last words"));
}

// A body with a very long line (held in the editor as joined blocks) is stored byte for byte as
// typed: keys at a join, Enter in the long line, its CR LF breaks kept.
TEST_F(EntryDetailViewTest, ALongLineIsSavedExactlyAsTyped) {
    QString line;
    for (int i = 0; line.size() < 60000; ++i)
        line += QStringLiteral("Sentence %1 has some words in it, and then it ends. ").arg(i);
    const QString body = QStringLiteral("first\r\n") + line + QStringLiteral("\r\nlast");
    auto entry = savedEntry(QStringLiteral("T"), body);
    open(entry);
    edit();
    MacEditorView* editor = view->textEditor();
    QTextBlock join = editor->document()->begin();
    while (join.isValid() && !RawPlainText::isJoined(join))
        join = join.next();
    ASSERT_TRUE(join.isValid());
    const int offset = int(body.indexOf(join.text().left(40))); // of the join in the body
    ASSERT_EQ(body.at(offset - 1), QLatin1Char(' '));
    QTextCursor caret(join);
    editor->setTextCursor(caret);
    QTest::keyClicks(editor, QStringLiteral("typed"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace); // the space before "typed"
    QTest::keyClick(editor, Qt::Key_Return);
    QString expected = body;
    expected.replace(offset - 1, 1, QStringLiteral("\r\ntyped"));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    view.reset();
    reopenStore();
    const QString stored = storedBody(entry->id());
    EXPECT_EQ(stored.size(), expected.size());
    EXPECT_TRUE(stored.toUtf8() == expected.toUtf8()) << "the stored body differs from the typed one";
}

// Tests share one process: running the application's loop to its end and then closing the last
// window must leave the loops of later tests running until they are ended.
TEST(TestProcess, LoopsAfterTheApplicationLoopEndedStillRun) {
    auto window = std::make_unique<QWidget>();
    window->show();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    window.reset();
    QCoreApplication::processEvents();
    QEventLoop later;
    QTimer::singleShot(1, &later, [&later] { later.exit(7); });
    EXPECT_EQ(later.exec(), 7);
}

TEST_F(EntryDetailViewTest, HidingTheWindowWritesAndApplyingATemplateKeepsTypedText) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
    open(entry);
    edit();
    QTest::keyClick(view->textEditor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view->textEditor(), QStringLiteral("ed"));
    view->state()->applyTemplate(EntryTemplate::builtInTemplates().at(0));
    EXPECT_TRUE(view->state()->textDraft().startsWith(QStringLiteral("started\n\n### ")));
    EXPECT_EQ(view->textEditor()->currentText(), view->state()->textDraft());
    view->hide();
    EXPECT_EQ(entry->bodyText(), view->state()->textDraft());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(EntryDetailViewTest, MoodTapTogglesAndCallsBackOnce) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("b"));
    EntryDetailState state(entry, context(), &nav);
    state.appear();
    int calls = 0;
    EntryMoodSelector selector(&state, [&] { ++calls; });
    selector.show();
    QTest::mouseClick(selector.capsule(Mood::epic), Qt::LeftButton);
    EXPECT_EQ(state.moodDraft(), Mood::epic);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(selector.capsule(Mood::epic)->isSelected());
    QTest::mouseClick(selector.capsule(Mood::bad), Qt::LeftButton);
    EXPECT_EQ(state.moodDraft(), Mood::bad);
    EXPECT_FALSE(selector.capsule(Mood::epic)->isSelected());
    QTest::mouseClick(selector.capsule(Mood::bad), Qt::LeftButton);
    EXPECT_EQ(state.moodDraft(), std::nullopt);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(entry->moodRaw().has_value()); // the selector never writes the entry
    for (Mood mood : MoodRaw::allCases())
        EXPECT_FALSE(selector.capsule(mood)->toolTip().isEmpty());
    EXPECT_EQ(selector.capsule(Mood::terrible)->toolTip(), QStringLiteral("Terrible"));
}

TEST_F(EntryDetailViewTest, TitleAndMoodReachTheEntryOnlyWhenWrittenBack) {
    auto entry = savedEntry(QString(), QString());
    open(entry);
    EXPECT_EQ(view->state()->displayMode(), DisplayMode::edit); // a blank entry opens in Edit
    EXPECT_TRUE(view->markdownToolbar()->isVisible());
    EXPECT_EQ(view->titleHeader()->placeholderText(), QStringLiteral("New Entry"));
    QTest::keyClicks(view->titleHeader(), QStringLiteral("Morning"));
    QTest::keyClick(view->titleHeader(), Qt::Key_Return); // no new line in a title
    QTest::mouseClick(view->moodSelector()->capsule(Mood::good), Qt::LeftButton);
    EXPECT_EQ(view->state()->titleDraft(), QStringLiteral("Morning"));
    EXPECT_EQ(entry->title(), QString());
    view->viewWillDisappear();
    EXPECT_EQ(entry->title(), QStringLiteral("Morning"));
    EXPECT_EQ(entry->moodRaw(), QStringLiteral("good"));
}

TEST_F(EntryDetailViewTest, TagFieldReusesAStoredTagWhateverItsCase) {
    Tag::findOrCreate(context(), QStringLiteral("Work"));
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("b"));
    open(entry);
    QLineEdit* field = view->tagsFooter()->addField();
    QTest::keyClicks(field, QStringLiteral(" work "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(entry->tags().size(), 1u);
    EXPECT_EQ(entry->tags().front()->name(), QStringLiteral("Work"));
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Tag>()), 1);
    EXPECT_EQ(field->text(), QString());
    QApplication::processEvents();
    const auto pills = view->tagsFooter()->pills();
    ASSERT_EQ(pills.size(), 1);
    EXPECT_EQ(pills.front()->text(), QStringLiteral("#Work"));

    QTest::mouseClick(pills.front()->findChild<QToolButton*>(QStringLiteral("tagPillRemove")),
                      Qt::LeftButton);
    EXPECT_TRUE(entry->tags().empty());
    QApplication::processEvents();
    EXPECT_TRUE(view->tagsFooter()->pills().isEmpty());
}

// Tags added one after another until they overflow the footer: the field being typed in stays
// on screen, and the pills scroll back into view by wheel.
TEST_F(EntryDetailViewTest, TheAddTagFieldStaysInViewWhenTheTagsOverflow) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("b"));
    open(entry);
    view->resize(420, 800);
    settle();
    EntryTagsFooter* footer = view->tagsFooter();
    QLineEdit* field = footer->addField();
    QScrollArea* scroll = footer->scrollArea();
    QApplication::setActiveWindow(view.get());
    field->setFocus();
    const auto fieldOnScreen = [&] {
        const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        return scroll->viewport()->rect().contains(shown);
    };
    for (int i = 0; i < 12; ++i) {
        QTest::keyClicks(field, QStringLiteral("a longer tag %1").arg(i));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        ASSERT_TRUE(field->hasFocus());
        EXPECT_TRUE(fieldOnScreen()) << "after tag " << i;
    }
    ASSERT_EQ(entry->tags().size(), 12u);
    ASSERT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), scroll->horizontalScrollBar()->maximum());
    // Typing goes where the user sees it.
    QTest::keyClicks(field, QStringLiteral("seen"));
    EXPECT_TRUE(fieldOnScreen());
    EXPECT_EQ(field->text(), QStringLiteral("seen"));

    // A wheel turned up over the row brings the first pills back.
    QWheelEvent wheel(QPointF(10, 10), QPointF(scroll->viewport()->mapToGlobal(QPoint(10, 10))), QPoint(),
                      QPoint(0, 120 * 40), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
}

TEST_F(EntryDetailViewTest, TrashAsksFirstAndCancelLeavesTheEntry) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("body"));
    open(entry);
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    QMessageBox* alert = openAlert(view.get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Move to Trash?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Are you sure you want to move this entry to Trash?"));
    QTest::mouseClick(alertButton(alert, QStringLiteral("Cancel")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(entry->trashedDate().has_value());
    EXPECT_FALSE(view->state()->isShowingDeleteConfirmation());

    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    alert = openAlert(view.get());
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(alertButton(alert, QStringLiteral("Delete Entry")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return entry->trashedDate().has_value(); }));
    EXPECT_FALSE(nav.selectedEntryID().has_value());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(EntryDetailViewTest, PreviewNeverShowsTheEntryLeftBehind) {
    auto a = savedEntry(QStringLiteral("A"), QStringLiteral("alpha text"));
    auto b = savedEntry(QStringLiteral("B"), QStringLiteral("beta text"));
    open(a);
    AsyncBlockRenderer* renderer = view->renderer();
    ASSERT_TRUE(
        waitUntil([&] { return renderer->document()->toPlainText() == QStringLiteral("alpha text"); }));
    view->setEntry(b);
    QApplication::processEvents();
    EXPECT_FALSE(renderer->document()->toPlainText().contains(QStringLiteral("alpha")));
    EXPECT_TRUE(
        waitUntil([&] { return renderer->document()->toPlainText() == QStringLiteral("beta text"); }));
}

// The user's steps: the companion app's edit of the open entry arrives (POST /sync), then a tag is
// added in the editor; with typing in between, both versions are kept.
TEST_F(EntryDetailViewTest, ASyncEditOfTheOpenEntryIsShownAndSurvivesATagChange) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed before the sync" : "no typing");
        auto entry = savedEntry(QStringLiteral("Walk"), QStringLiteral("by the river"));
        entry->setModifiedDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
        context().save();
        auto other = savedEntry(QStringLiteral("Other"), QStringLiteral("x"));
        open(entry);
        edit();
        MacEditorView* editor = view->textEditor();
        QTextCursor caret = editor->textCursor();
        caret.setPosition(3);
        editor->setTextCursor(caret);
        if (typed) {
            QTest::keyClicks(editor, QStringLiteral("quietly "));
            caret = editor->textCursor();
        }

        SyncEntryDTO record = phoneRecord(entry);
        record.bodyText = QStringLiteral("Down by the river");
        applyFromPhone(record);
        if (!typed) {
            // Shown at once, the caret where it was in the text: before "the".
            EXPECT_EQ(editor->currentText(), QStringLiteral("Down by the river"));
            EXPECT_EQ(editor->textCursor().position(), 8);
        } else {
            EXPECT_EQ(editor->currentText(), QStringLiteral("by quietly the river"));
            EXPECT_EQ(editor->textCursor().position(), caret.position());
        }

        QLineEdit* field = view->tagsFooter()->addField();
        QTest::keyClicks(field, QStringLiteral("outdoors"));
        QTest::keyClick(field, Qt::Key_Return);
        view->setEntry(other);

        reopenStore();
        const auto stored = [&](const QString& title) {
            return context().fetch(
                FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), title)));
        };
        const auto walks = stored(QStringLiteral("Walk"));
        ASSERT_EQ(walks.size(), 1u);
        const auto copies = stored(QStringLiteral("Walk (Conflicted Copy)"));
        ASSERT_EQ(walks.front()->tags().size(), 1u);
        if (!typed) {
            EXPECT_EQ(walks.front()->bodyText(), QStringLiteral("Down by the river"));
            EXPECT_TRUE(copies.empty());
        } else {
            EXPECT_EQ(walks.front()->bodyText(), QStringLiteral("by quietly the river"));
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies.front()->bodyText(), QStringLiteral("Down by the river"));
        }
        view.reset();
        for (const auto& e : context().fetch(FetchDescriptor<JournalEntry>()))
            context().remove(e);
        context().save();
        journal = context().fetch(FetchDescriptor<Journal>()).front();
    }
}

// A change from outside to the open entry (a repair writing the entry, a phone's sync) keeps the
// caret at the same place in the text the user sees, in the body and in the title: what is typed
// next lands in the word it was typed in. The word count is of the text shown.
TEST_F(EntryDetailViewTest, AChangeFromOutsideKeepsTheCaretInItsWordAndRecountsTheWords) {
    enum class Path { repair, sync };
    const struct {
        const char* name;
        Path path;
        bool inTitle;
        QString before; // `|` is the caret
        QString after;
        QString typedAfter; // what " MORE" typed then leaves
    } cases[] = {
        {"a repair of the body", Path::repair, false,
         QStringLiteral("Fir st body line.\nSecond| body line here."),
         QStringLiteral("First body line.\nSecond body line here."),
         QStringLiteral("First body line.\nSecond MORE body line here.")},
        {"a sync of the body", Path::sync, false, QStringLiteral("one two| three"),
         QStringLiteral("zero one two three four"), QStringLiteral("zero one two MORE three four")},
        {"a repair of the title", Path::repair, true, QStringLiteral("Hello  world l|ine."),
         QStringLiteral("Hello world line."), QStringLiteral("Hello world l MOREine.")},
        {"a sync of the title", Path::sync, true, QStringLiteral("Walk| by the river"),
         QStringLiteral("A Walk by the river"), QStringLiteral("A Walk MORE by the river")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString before = c.before;
        const qsizetype caretAt = before.indexOf(QLatin1Char('|'));
        before.remove(QLatin1Char('|'));
        const QString otherField = QStringLiteral("Fir st body line.\nSecond body line here.");
        auto entry = savedEntry(c.inTitle ? before : QStringLiteral("Walk"), c.inTitle ? otherField : before);
        entry->setModifiedDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
        context().save();
        open(entry);
        edit();
        EntryDetailState* state = view->state();
        const auto bodyWords = [&](const QString& body) { return EntryDetailState::countWords(body); };
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return state->currentWordCount() == bodyWords(entry->bodyText()); }));
        QPlainTextEdit* field = c.inTitle ? static_cast<QPlainTextEdit*>(view->titleHeader())
                                          : static_cast<QPlainTextEdit*>(view->textEditor());
        field->setFocus();
        QTextCursor caret = field->textCursor();
        caret.setPosition(int(caretAt));
        field->setTextCursor(caret);

        if (c.path == Path::repair) {
            if (c.inTitle)
                entry->setTitle(c.after);
            else
                entry->setBodyText(c.after);
            context().save();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return (c.inTitle ? state->titleDraft() : state->textDraft()) == c.after; }));
        } else {
            SyncEntryDTO record = phoneRecord(entry);
            (c.inTitle ? record.title : record.bodyText) = c.after;
            applyFromPhone(record);
        }
        ASSERT_EQ(c.inTitle ? view->titleHeader()->toPlainText() : view->textEditor()->currentText(),
                  c.after);
        QTest::keyClicks(field, QStringLiteral(" MORE"));
        view->textEditor()->commitPendingText();
        EXPECT_EQ(c.inTitle ? state->titleDraft() : state->textDraft(), c.typedAfter);
        if (!c.inTitle) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return state->currentWordCount() == bodyWords(c.after); }))
                << "the count is of the text shown: " << state->currentWordCount();
        }
        view.reset();
        for (const auto& e : context().fetch(FetchDescriptor<JournalEntry>()))
            context().remove(e);
        context().save();
        journal = context().fetch(FetchDescriptor<Journal>()).front();
    }
}

// A store that stops taking writes (as a full disk or a read-only file does): the failure is
// shown, nothing typed is dropped (not by loading another entry either), and "Try Again" saves
// it once the store takes writes again.
TEST_F(EntryDetailViewTest, AFailedSaveIsShownKeptAndSavedByTryAgain) {
    auto a = savedEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    auto b = savedEntry(QStringLiteral("Other"), QStringLiteral("x"));
    open(a);
    edit();
    QTest::keyClick(view->textEditor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view->textEditor(), QStringLiteral(" friend"));
    const QString recoveryFile =
        DraftKeeper::recoveryFilePath(DraftKeeper::of(context()).recoveryFolder(), a->id());
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    UnsavedWritingBanner banner(DraftKeeper::of(context())); // the window's
    banner.show();

    view->setEntry(b); // the write-back of A fails
    EXPECT_TRUE(banner.isVisible());
    EXPECT_TRUE(banner.textLabel()->text().startsWith(
        QStringLiteral("Your changes to “Letter” could not be saved: ")))
        << banner.textLabel()->text().toStdString();
    EXPECT_EQ(banner.tryAgainButton()->text(), QStringLiteral("Try Again"));
    DraftKeeper::of(context()).waitUntilWritten();
    EXPECT_TRUE(QFile::exists(recoveryFile));

    // Trying again while the store still refuses changes nothing.
    QTest::mouseClick(banner.tryAgainButton(), Qt::LeftButton);
    EXPECT_TRUE(banner.isVisible());

    // Back to A: the unsaved text is there, still unsaved.
    view->setEntry(a);
    EXPECT_EQ(view->state()->textDraft(), QStringLiteral("Dear friend"));
    EXPECT_TRUE(view->state()->isDraftDirty());

    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
    QTest::mouseClick(banner.tryAgainButton(), Qt::LeftButton);
    EXPECT_FALSE(banner.isVisible());
    EXPECT_FALSE(view->state()->isDraftDirty());
    DraftKeeper::of(context()).waitUntilWritten();
    EXPECT_FALSE(QFile::exists(recoveryFile));
    reopenStore();
    EXPECT_EQ(storedBody(a->id()), QStringLiteral("Dear friend"));
}

// The companion app moves the open entry to the trash (POST /sync) while the user types in it: the
// editor shows at once that the entry is in the trash, so nothing typed goes into it unseen, and
// "Restore Entry" takes it out again with what was typed.
// The phone trashes the open entry, dated ten days back, while words typed into it are not saved
// yet: the editor shows that the next start deletes it for good and takes no more typing, and the
// unsaved words go into a live copy, with a notice. A quit and a start later (whose purge removes
// the entry) the words are there.
TEST_F(EntryDetailViewTest, AnEntryTrashedByASyncWhileOpenTakesNoTypingAndItsUnsavedWordsOutliveIt) {
    auto entry = openHourOldEntry();
    EXPECT_FALSE(view->trashBanner()->isVisible());
    MacEditorView* editor = view->textEditor();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" at dusk"));

    SyncEntryDTO record = phoneRecord(entry);
    record.trashedDate = QDateTime::currentDateTimeUtc().addDays(-10);
    applyFromPhone(record);
    ASSERT_TRUE(entry->trashedDate().has_value());
    EXPECT_TRUE(view->trashBanner()->isVisible());
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("trashBannerText"))->text(),
              QStringLiteral("This entry is in the Trash and is deleted for good the next time Quillnest "
                             "starts. Restore it to change it or keep it."));
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (notice = view->findChild<QMessageBox*>(QStringLiteral("keptOutOfTheTrashNotice"))) != nullptr;
    }));
    EXPECT_EQ(notice->text(), QStringLiteral("“Walk” is in the Trash."));
    EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("“Walk (Conflicted Copy)” in “Personal”")))
        << notice->informativeText().toStdString();
    notice->close();

    // No more typing until "Restore Entry".
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_TRUE(view->titleHeader()->isReadOnly());
    EXPECT_FALSE(view->moodSelector()->isEnabled());
    EXPECT_FALSE(view->tagsFooter()->isEnabled());
    QTest::keyClicks(editor, QStringLiteral(", slowly"));
    EXPECT_EQ(view->state()->textDraft(), QStringLiteral("by the river"));
    EXPECT_FALSE(view->state()->isDraftDirty());

    // Quit, then start: the start's purge removes the entry; the words are in their copy.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    view.reset();
    reopenStore();
    const TrashEmptying::LaunchPurge purge =
        TrashEmptying::purgeAtLaunch(context(), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(purge.removed, 1);
    EXPECT_EQ(storedBody(entry->id()), QStringLiteral("<missing>"));
    const auto copies = context().fetch(FetchDescriptor<JournalEntry>(
        Predicate::equal(QStringLiteral("title"), QStringLiteral("Walk (Conflicted Copy)"))));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front()->bodyText(), QStringLiteral("by the river at dusk"));
    EXPECT_FALSE(copies.front()->trashedDate().has_value());
}

TEST_F(EntryDetailViewTest, AnEntryTrashedByASyncWhileOpenCanBeRestoredAndEditedAgain) {
    auto entry = openHourOldEntry();
    auto other = savedEntry(QStringLiteral("Other"), QStringLiteral("x"));
    MacEditorView* editor = view->textEditor();

    SyncEntryDTO record = phoneRecord(entry);
    record.trashedDate = record.modifiedDate;
    applyFromPhone(record);
    ASSERT_TRUE(entry->trashedDate().has_value());
    EXPECT_TRUE(view->trashBanner()->isVisible());
    // A week from the phone's trash date, in the user's words.
    const QDateTime deleted = entry->trashedDate()->addSecs(604800).toLocalTime();
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("trashBannerText"))->text(),
              EntryDetailView::trashBannerText(deleted, QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("trashBannerText"))
                    ->text()
                    .contains(DateStyle::abbreviated(deleted.date())));
    EXPECT_EQ(view->restoreEntryButton()->text(), QStringLiteral("Restore Entry"));
    EXPECT_TRUE(editor->isReadOnly());

    QTest::mouseClick(view->restoreEntryButton(), Qt::LeftButton);
    EXPECT_FALSE(view->trashBanner()->isVisible());
    EXPECT_FALSE(entry->trashedDate().has_value());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(editor->isReadOnly());
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" at dusk"));
    view->setEntry(other);
    EXPECT_FALSE(view->trashBanner()->isVisible());
    EXPECT_EQ(view->findChildren<QMessageBox*>(QStringLiteral("keptOutOfTheTrashNotice")).size(), 0);

    reopenStore();
    const auto stored =
        context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), entry->id())));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored.front()->trashedDate().has_value());
    EXPECT_EQ(stored.front()->bodyText(), QStringLiteral("by the river at dusk"));
    EXPECT_GT(stored.front()->modifiedDate(), record.modifiedDate); // the companion app hears of it
}

// What the preview shows on screen (the window's backing store, as last painted) is what it
// would paint now: a document that arrives is painted, not left for something else to repaint.
TEST_F(EntryDetailViewTest, PreviewOnScreenIsTheEntryJustOpenedAndTheEditJustMade) {
    auto a = savedEntry(QStringLiteral("A"), QStringLiteral("# Alpha heading\nalpha text"));
    auto b = savedEntry(QStringLiteral("B"), QStringLiteral("beta text\n\n- one\n- two"));
    open(a);
    AsyncBlockRenderer* renderer = view->renderer();
    const auto onScreenMatches = [&] {
        QApplication::processEvents();
        const QRect area(renderer->viewport()->mapTo(view.get(), QPoint()), renderer->viewport()->size());
        const QImage shown = view->screen()->grabWindow(view->winId()).toImage().copy(area);
        const QImage fresh = view->grab(area).toImage().convertToFormat(shown.format());
        return !shown.isNull() && shown == fresh;
    };
    const auto showsText = [&](const QString& text) {
        return waitUntil(
            [&] { return renderer->document()->toPlainText() == text && !renderer->isBuilding(); });
    };
    ASSERT_TRUE(showsText(QStringLiteral("Alpha heading\nalpha text")));
    EXPECT_TRUE(onScreenMatches()) << "the first entry opened";

    view->setEntry(b);
    ASSERT_TRUE(showsText(QStringLiteral("beta text\none\ntwo")));
    EXPECT_TRUE(onScreenMatches()) << "another entry";

    edit();
    QTest::keyClick(view->textEditor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view->textEditor(), QStringLiteral(" three"));
    QTest::mouseClick(view->modeButton(1), Qt::LeftButton);
    ASSERT_TRUE(showsText(QStringLiteral("beta text\none\ntwo three")));
    EXPECT_TRUE(onScreenMatches()) << "an edit made in Edit";
}

TEST_F(EntryDetailViewTest, PreviewOfBlankTextSaysSo) {
    auto entry = savedEntry(QStringLiteral("Title"), QStringLiteral("  \n  "));
    open(entry);
    ASSERT_EQ(view->state()->displayMode(), DisplayMode::preview);
    EXPECT_TRUE(view->emptyPreviewLabel()->isVisible());
    EXPECT_EQ(view->emptyPreviewLabel()->text(), QStringLiteral("Nothing to preview yet..."));
    EXPECT_TRUE(view->emptyPreviewLabel()->font().italic());
    EXPECT_FALSE(view->markdownToolbar()->isVisible());
    EXPECT_FALSE(view->renderer()->isVisible());
}

} // namespace
