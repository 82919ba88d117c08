#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "window/DetailColumnView.h"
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
        auto entry = addEntry(addJournal(QStringLiteral("Diary")), QStringLiteral("T"), QStringLiteral("one"));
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

} // namespace
