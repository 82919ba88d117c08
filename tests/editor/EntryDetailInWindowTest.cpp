#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "ui/SelectionListView.h"
#include "window/DetailColumnView.h"
#include "window/TrashEntriesContainer.h"
#include "window/TrashRowDelegate.h"
#include "window/WidgetTestHelpers.h"

#include <QToolButton>

#include <QSplitter>
#include <QTest>

using namespace WidgetTestHelpers;

namespace {

// The editor in the real window: what was typed survives every way the window can take it away.
class EntryDetailInWindowTest : public WindowFixture {
protected:
    EntryDetailView* openEntry(const std::shared_ptr<JournalEntry>& entry) {
        state().setSelectedJournal(entry->journal());
        nav().setSelectedEntryID(entry->id());
        EntryDetailView* view = nullptr;
        waitUntil([&] {
            view = window->findChild<EntryDetailView*>();
            return view && view->entry() == entry && view->isVisible();
        });
        return view;
    }
    void typeAtEnd(EntryDetailView* view, const QString& text) {
        QTest::mouseClick(view->modeButton(0), Qt::LeftButton);
        QTest::keyClick(view->textEditor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view->textEditor(), text);
        ASSERT_TRUE(view->textEditor()->isTyping());
    }
    // A saved entry "one" in the window, open in the editor.
    std::shared_ptr<JournalEntry> openSavedEntry(EntryDetailView*& view) {
        auto entry =
            addEntry(addJournal(QStringLiteral("Diary")), QStringLiteral("T"), QStringLiteral("one"));
        context().save();
        openWindow();
        view = openEntry(entry);
        return entry;
    }
    QString storedBody(const QUuid& id) {
        auto entries =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return entries.empty() ? QStringLiteral("<missing>") : entries.front()->bodyText();
    }
};

TEST_F(EntryDetailInWindowTest, TypedTextSurvivesClosingTheWindow) {
    EntryDetailView* view = nullptr;
    auto entry = openSavedEntry(view);
    ASSERT_TRUE(view);
    EXPECT_GE(view->minimumWidth(), 520);
    typeAtEnd(view, QStringLiteral(" two"));
    window->close();
    restart();
    EXPECT_EQ(storedBody(entry->id()), QStringLiteral("one two"));
}

TEST_F(EntryDetailInWindowTest, TypedTextSurvivesLeavingForAnotherList) {
    EntryDetailView* view = nullptr;
    auto entry = openSavedEntry(view);
    ASSERT_TRUE(view);
    typeAtEnd(view, QStringLiteral(" three"));
    PostRecorder posts;
    // Another list takes the detail column away from the entry.
    nav().setSelectedEntryID(std::nullopt);
    QApplication::processEvents();
    EXPECT_NE(window->detailColumn()->route(), DetailColumnRoute::entry);
    EXPECT_EQ(entry->bodyText(), QStringLiteral("one three"));
    EXPECT_FALSE(context().hasChanges());
    ASSERT_FALSE(posts.posts.empty());
    EXPECT_EQ(posts.posts.front(), entry);
}

// The row's Restore button takes the open entry out of the trash (where its editor takes no
// typing) while the user is in it: the keys typed after the click go on into the entry, not into
// the trash list (whose type-ahead would open another trashed entry and drop the rest).
TEST_F(EntryDetailInWindowTest, TypingGoesOnInTheEntryAfterItsRestoreButton) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto entry = addEntry(journal, QStringLiteral("Kept"), QStringLiteral("one"));
    entry->setTrashedDate(QDateTime::currentDateTime().addSecs(-60));
    auto other = addEntry(journal, QStringLiteral("Two and more"), QStringLiteral("other"));
    other->setTrashedDate(QDateTime::currentDateTime().addSecs(-120));
    context().save();
    openWindow();
    QApplication::setActiveWindow(window.get());
    nav().setIsTrashSelected(true);
    nav().setSelectedEntryID(entry->id());
    EntryDetailView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = window->findChild<EntryDetailView*>();
        return view && view->entry() == entry && view->isVisible();
    }));
    auto* trash = window->findChild<TrashEntriesContainer*>();
    ASSERT_TRUE(trash && trash->isVisible());
    QTest::mouseClick(view->modeButton(0), Qt::LeftButton);
    QTest::mouseClick(view->textEditor()->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    ASSERT_EQ(QApplication::focusWidget(), view->textEditor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    // An entry in the trash takes no typing: nothing of it would outlive the trash.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" two"));
    EXPECT_EQ(view->textEditor()->toPlainText(), QStringLiteral("one"));

    SelectionListView* list = trash->list();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const QRect button = TrashRowDelegate::restoreButtonRect(row, list->font());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_FALSE(entry->trashedDate());
    EXPECT_EQ(nav().selectedEntryID(), entry->id()); // the entry stays open
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" three"));
    settle();

    EXPECT_EQ(nav().selectedEntryID(), entry->id());
    EXPECT_EQ(view->textEditor()->toPlainText(), QStringLiteral("one three"));
    nav().setSelectedEntryID(std::nullopt); // leaving the entry saves it
    QApplication::processEvents();
    EXPECT_EQ(storedBody(entry->id()), QStringLiteral("one three"));
    EXPECT_EQ(storedBody(other->id()), QStringLiteral("other"));
}

} // namespace
