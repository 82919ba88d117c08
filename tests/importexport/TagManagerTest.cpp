/*
 * Checks the tag list twice over: through TagManagerModel directly, and through TagManagerSheet
 * with typed keys, clicks and the overlays it opens. Both work on the fixture's context, where
 * tags are made and put on entries. The model reloads on a later turn of the event loop, so
 * settle() stands between a change to the tags and a check that needs the new rows. Refused writes
 * are staged in SQLite, by a query-only connection or an aborting trigger, to see that the change
 * is reported and undone.
 */
#include "importexport/TagManagerModel.h"
#include "importexport/TagManagerSheet.h"
#include "platform/EmptyStateView.h"
#include "store/SqliteDatabase.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TagManagerTest : public StoreFixture {
protected:
    // Hands back the existing tag when the name is known, so asking twice for "Work" puts one and
    // the same tag on two entries.
    std::shared_ptr<Tag> tag(const QString& name) { return Tag::findOrCreate(context(), name); }
    void tagEntry(const std::shared_ptr<JournalEntry>& entry, std::vector<std::shared_ptr<Tag>> tags) {
        entry->setTags(tags);
    }
    // Reads what the rows display, with the "#" in front; the overload for tags below gives the
    // bare names. Expected lists differ accordingly.
    static QStringList names(const TagManagerModel& model) {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.index(row).data().toString();
        return shown;
    }
    static QStringList names(const std::vector<std::shared_ptr<Tag>>& tags) {
        QStringList shown;
        for (const auto& tag : tags)
            shown << tag->name();
        return shown;
    }
    // Delivers what the event loop holds: the model reloads on its next turn.
    static void settle() { EventLoopWait::settle(); }
};

} // namespace

// Needs no store, hence no fixture. The hashes go first and the trimming comes after: "# trip"
// becomes " trip" and then "trip". Trimming first would leave the blank behind the hash in the
// name.
TEST(TagNameCleaning, RemovesEveryHashAndTrimsWhatIsLeft) {
    const std::vector<std::pair<QString, QString>> cases{
        {"  #Work  ", "Work"}, {"a#b", "ab"},  {"# trip", "trip"}, {"#", ""},
        {" \n\t ", ""},        {"##x##", "x"}, {" # # ", ""},      {"#\t#\n", ""}};
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(TagManagerModel::cleanTagName(input), expected) << input.toStdString();
}

TEST_F(TagManagerTest, ListsTagsInNameOrderWithCountsAndFiltersBySearch) {
    auto journal = addJournal();
    auto live = addEntry(journal, QStringLiteral("live"));
    auto trashed = addEntry(journal, QStringLiteral("trashed"));
    trashed->setTrashedDate(QDateTime::currentDateTime());
    // On no entry at all, so this is the one tag that counts as unused.
    tag(QStringLiteral("zebra"));
    tagEntry(live, {tag(QStringLiteral("Work")), tag(QStringLiteral("homework"))});
    tagEntry(trashed, {tag(QStringLiteral("Work")), tag(QStringLiteral("old"))});
    context().save();

    TagManagerModel model(context());
    // Watches the model's signals and structure through the resets and filters below, and aborts
    // the program at the first breach of the item model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The order ignores case: "homework" comes before "Work", where a plain comparison would put
    // the capital first.
    EXPECT_EQ(names(model), (QStringList{"#homework", "#old", "#Work", "#zebra"}));
    // Returns -1 for a tag that has no row, to keep it apart from a tag with no entries.
    const auto count = [&](const QString& name) {
        for (const auto& row : model.allRows())
            if (row.name == name)
                return row.entryCount;
        return -1;
    };
    EXPECT_EQ(count("Work"), 2);
    EXPECT_EQ(count("old"), 1) << "a tag only a trashed entry carries is used";
    EXPECT_EQ(names(model.unusedTags()), QStringList{"zebra"});

    // The search matches anywhere in the name and ignores case, so "WORK" finds "homework" too. It
    // takes effect at once, without settle().
    model.setSearchText(QStringLiteral("WORK"));
    EXPECT_EQ(names(model), (QStringList{"#homework", "#Work"}));
    model.setSearchText(QStringLiteral(" "));
    EXPECT_TRUE(names(model).isEmpty()) << "the search is not trimmed";

    // Unsaved tags made elsewhere (the editor, say) appear at once.
    model.setSearchText(QString());
    tag(QStringLiteral("Apple"));
    settle();
    EXPECT_EQ(names(model).first(), QStringLiteral("#Apple"));
}

TEST_F(TagManagerTest, AddRenameMergeAndDeleteFollowTheRules) {
    auto journal = addJournal();
    auto a = addEntry(journal, QStringLiteral("A"));
    auto b = addEntry(journal, QStringLiteral("B"));
    // 5,000 seconds after the epoch, far enough in the past that a date touched by the merge would
    // stand out.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(5'000'000);
    a->setModifiedDate(modified);
    b->setModifiedDate(modified);
    auto source = tag(QStringLiteral("source"));
    auto target = tag(QStringLiteral("target"));
    tagEntry(a, {source});
    tagEntry(b, {target, source});
    context().save();
    TagManagerModel model(context());

    // Add: cleaned; a name that differs only in case adds nothing; an empty name keeps the field.
    EXPECT_TRUE(model.addTag(QStringLiteral("  #Work  ")));
    settle();
    EXPECT_TRUE(names(model).contains(QStringLiteral("#Work")));
    // True although nothing was added: the result says whether the name was usable, so the field
    // may be cleared, not whether a tag was made.
    EXPECT_TRUE(model.addTag(QStringLiteral("work")));
    settle();
    EXPECT_EQ(names(model).count(QStringLiteral("#work")), 0);
    EXPECT_FALSE(model.addTag(QStringLiteral("#")));

    // Rename: case-only accepted; empty and another tag's exact name change nothing.
    auto work = model.allRows()[2].tag;
    ASSERT_EQ(work->name(), QStringLiteral("Work"));
    model.renameTag(work, QStringLiteral("WORK"));
    EXPECT_EQ(work->name(), QStringLiteral("WORK"));
    // Watches both kinds of refused rename: a name that cleans to nothing is dropped in silence, a
    // name already taken is reported once.
    QSignalSpy refused(&model, &TagManagerModel::saveFailed);
    model.renameTag(work, QStringLiteral(" # "));
    EXPECT_TRUE(refused.isEmpty());
    model.renameTag(work, QStringLiteral("target"));
    EXPECT_EQ(work->name(), QStringLiteral("WORK"));
    ASSERT_EQ(refused.size(), 1) << "the refusal is said";
    EXPECT_EQ(
        refused[0][0].toString(),
        QStringLiteral("another tag is named “target” already (“Merge Into Another Tag...” brings two tags "
                       "together)."));
    EXPECT_FALSE(work->hasChanges()) << "saved, and nothing left pending";
    context().save(); // later saves still work

    // Merge: A gains the target, B keeps it once, the source is gone, no modified date moves.
    model.mergeTags(source, target);
    EXPECT_TRUE(source->isDeleted());
    EXPECT_EQ(names(a->tags()), QStringList{"target"});
    EXPECT_EQ(names(b->tags()), QStringList{"target"});
    EXPECT_EQ(a->modifiedDate(), modified);
    EXPECT_EQ(b->modifiedDate(), modified);
    // Reads the tags back from the store, so that the rename and the merge are shown to be saved
    // and not merely held in memory.
    reopenStore();
    const auto stored = context().fetch(FetchDescriptor<Tag>());
    EXPECT_EQ(names(stored), (QStringList{"target", "WORK"}));
}

TEST_F(TagManagerTest, SheetShowsCountsEmptyStatesAndDeletesUnusedTagsAfterConfirming) {
    TagManagerSheet sheet(context());
    sheet.show();
    const auto text = [&](const char* name) {
        return sheet.findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    auto* deleteUnused = sheet.findChild<QPushButton*>(QStringLiteral("deleteUnusedTags"));
    EXPECT_EQ(text("tagCount"), QStringLiteral("0 tags across all journals"));
    EXPECT_FALSE(deleteUnused->isVisibleTo(&sheet));
    auto* empty = sheet.findChild<EmptyStateView*>(QStringLiteral("noTagsFound"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->description(), QStringLiteral("Create tags in your entries or add one above."));

    // Type into the add field: "Add" follows the trimmed text.
    auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("newTagName"));
    auto* add = sheet.findChild<QPushButton*>(QStringLiteral("addTag"));
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(add->isEnabled());
    field->clear();
    QTest::keyClicks(field, QStringLiteral("#"));
    // The button looks at the trimmed text only, so "#" enables it; the name is cleaned when it is
    // added, and the refused text then stays in the field.
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("#"));
    field->clear();
    // Marks and blanks alone are no name either: nothing is added, no tag of one blank.
    QTest::keyClicks(field, QStringLiteral(" # # "));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral(" # # "));
    EXPECT_TRUE(context().fetch(FetchDescriptor<Tag>()).empty());
    field->clear();
    // Return adds the tag and empties the field, which leaves it ready for the next name.
    for (const char* name : {"b", "A", "c"}) {
        QTest::keyClicks(field, QString::fromLatin1(name));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(field->text().isEmpty());
    }
    auto entry = addEntry(addJournal(), QStringLiteral("E"));
    entry->setTags({tag(QStringLiteral("used"))});
    context().save();
    settle();
    // The three typed tags and "used" make 4; "used" is on an entry, so 3 remain to be deleted.
    EXPECT_EQ(text("tagCount"), QStringLiteral("4 tags across all journals"));
    ASSERT_TRUE(deleteUnused->isVisibleTo(&sheet));
    EXPECT_EQ(deleteUnused->text(), QStringLiteral("Delete Unused Tags (3)"));

    QTest::keyClicks(sheet.findChild<QLineEdit*>(QStringLiteral("tagSearch")), QStringLiteral("nothing"));
    empty = sheet.findChild<EmptyStateView*>(QStringLiteral("noTagsFound"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->description(), QStringLiteral("No tags match \"nothing\"."));

    // The search still reads "nothing" and matches no row, yet the three unused tags are listed
    // and deleted: they are taken from the whole list, not from the filtered one.
    QTest::mouseClick(deleteUnused, Qt::LeftButton);
    auto* confirm = sheet.findChild<QDialog*>(QStringLiteral("deleteUnusedSheet"));
    ASSERT_TRUE(confirm);
    auto* list = confirm->findChild<QListWidget*>(QStringLiteral("unusedTagList"));
    QStringList listed;
    for (int row = 0; row < list->count(); ++row)
        listed << list->item(row)->text();
    EXPECT_EQ(listed, (QStringList{"#A", "#b", "#c"}));
    auto* button = confirm->findChild<QPushButton*>(QStringLiteral("confirmDeleteUnused"));
    EXPECT_EQ(button->text(), QStringLiteral("Delete 3 Tags"));
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(names(context().fetch(FetchDescriptor<Tag>())), QStringList{"used"});
    EXPECT_FALSE(deleteUnused->isVisibleTo(&sheet));
}

TEST_F(TagManagerTest, RowMenuRenamesAndMergesThroughItsOverlays) {
    auto only = tag(QStringLiteral("only"));
    context().save();
    TagManagerSheet sheet(context());
    sheet.show();
    // The menu is returned while open instead of blocking until a choice is made, so the test can
    // look at its actions.
    QMenu* menu = sheet.openRowMenu(0, sheet.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(items, (QStringList{"Rename Tag...", "Merge Into Another Tag...", "---", "Delete Tag"}));
    EXPECT_FALSE(menu->actions()[1]->isEnabled()) << "one tag: nothing to merge into";
    menu->close();

    // Closing only hides the menu; it is deleted when control gets back to the event loop.
    menu->deleteLater();
    QDialog* alert = sheet.showRenameAlert(only);
    auto* input = alert->findChild<QLineEdit*>(QStringLiteral("renameInput"));
    EXPECT_EQ(input->text(), QStringLiteral("only"));
    // Cleans to "Only", which differs from the present name by case alone and is accepted.
    input->setText(QStringLiteral("  #Only "));
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("saveRename")), Qt::LeftButton);
    EXPECT_EQ(only->name(), QStringLiteral("Only"));
    // A name of marks and blanks is refused like an empty one: the tag keeps its name.
    alert = sheet.showRenameAlert(only);
    input = alert->findChild<QLineEdit*>(QStringLiteral("renameInput"));
    input->setText(QStringLiteral(" # # "));
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("saveRename")), Qt::LeftButton);
    EXPECT_EQ(only->name(), QStringLiteral("Only"));

    auto other = tag(QStringLiteral("other"));
    context().save();
    settle();
    QDialog* merge = sheet.showMergeSheet(only);
    auto* picker = merge->findChild<QComboBox*>(QStringLiteral("mergeTarget"));
    // The placeholder and one real target: the tag being merged is left out of its own choices.
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Select Tag..."));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("#other"));
    auto* mergeButton = merge->findChild<QPushButton*>(QStringLiteral("mergeTags"));
    // The placeholder is no target, so the button stays off until a tag is picked.
    EXPECT_FALSE(mergeButton->isEnabled());
    picker->setCurrentIndex(1);
    QTest::mouseClick(mergeButton, Qt::LeftButton);
    EXPECT_TRUE(only->isDeleted());
    EXPECT_FALSE(other->isDeleted());
}

TEST_F(TagManagerTest, ReturnInTheNewTagFieldAddsTheTagAndKeepsTheSheetOpen) {
    TagManagerSheet sheet(context());
    // open() shows the sheet without blocking and sets its result to 0, which the check below
    // relies on.
    sheet.open();
    auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("newTagName"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("trip"));
    QTest::keyClick(field, Qt::Key_Return);
    // A dialog passes Return on to its default button, so the field has to keep the key to itself.
    // The visibility check matters because a rejected dialog has result 0 as well.
    EXPECT_TRUE(sheet.isVisible()) << "Return in the field must not fire \"Done\"";
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_TRUE(field->text().isEmpty());
    context().save();
    EXPECT_EQ(names(context().fetch(FetchDescriptor<Tag>())), QStringList{"trip"});
    QTest::keyClick(field, Qt::Key_Enter); // the keypad's Enter, on an empty field
    EXPECT_TRUE(sheet.isVisible());

    // Elsewhere Return is still the sheet's default action, "Done".
    auto* search = sheet.findChild<QLineEdit*>(QStringLiteral("tagSearch"));
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), int(QDialog::Accepted));
}

TEST_F(TagManagerTest, SmallSheetsAreAsTallAndWideAsTheirTextWithLongTagNames) {
    const QString longName(90, QLatin1Char('x')); // one word, far wider than the sheet
    auto source = tag(longName);
    tag(QStringLiteral("short"));
    // A second long name, so that the list of merge targets is put to the test as well as the text
    // about the source.
    tag(QStringLiteral("y") + longName);
    context().save();
    settle();
    TagManagerSheet sheet(context());
    sheet.show();

    // Checks an overlay's size once it is laid out: at most 360 wide, its visible children inside
    // it and its labels tall enough for their wrapped text. ASSERT_TRUE leaves only this lambda,
    // not the test.
    const auto expectWhole = [](QDialog* overlay) {
        ASSERT_TRUE(overlay);
        settle(); // the layout requests the showing posted
        EXPECT_LE(overlay->width(), 360);
        // Direct children only, because geometry() is relative to the parent and can be compared
        // with the overlay's rect() just for them.
        for (QWidget* child : overlay->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            EXPECT_TRUE(overlay->rect().contains(child->geometry()))
                << child->metaObject()->className() << " sticks out of the sheet";
            if (auto* label = qobject_cast<QLabel*>(child)) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << "cut off: " << label->text().toStdString();
            }
        }
    };
    QDialog* merge = sheet.showMergeSheet(source);
    expectWhole(merge);
    // Looks for the sentence that announces the deletion by its ending, since the long tag name
    // may stand before it.
    bool describesDeletion = false;
    for (QLabel* label : merge->findChildren<QLabel*>())
        describesDeletion |= label->isVisible() && label->text().endsWith(QStringLiteral("will be deleted."));
    EXPECT_TRUE(describesDeletion);
    // Closes this overlay before the next one is opened on the same sheet.
    merge->reject();

    tag(QStringLiteral("unused"));
    context().save();
    settle();
    expectWhole(sheet.showDeleteUnusedConfirmation());
}

// A store that takes no writes (a full disk, a read-only folder): a rename, a merge and a deletion
// are each said to have failed and taken back; the list and the entries keep the stored tags.
TEST_F(TagManagerTest, ChangesTheStoreRefusesAreSaidAndTakenBack) {
    auto entry = addEntry(addJournal(), QStringLiteral("a"));
    auto source = tag(QStringLiteral("source"));
    auto target = tag(QStringLiteral("target"));
    tagEntry(entry, {source});
    context().save();
    TagManagerModel model(context());
    QSignalSpy failed(&model, &TagManagerModel::saveFailed);
    // Makes SQLite refuse writes on this connection while reads go on working, until it is
    // switched off again at the end of the test.
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));

    // Three changes in a row on the same two tags: each one has to be undone before the next, or
    // the later ones would start from a renamed or deleted tag.
    model.renameTag(source, QStringLiteral("renamed"));
    model.mergeTags(source, target);
    model.deleteTag(target);
    settle();
    ASSERT_EQ(failed.size(), 3);
    EXPECT_EQ(source->name(), QStringLiteral("source"));
    EXPECT_FALSE(source->isDeleted());
    EXPECT_FALSE(target->isDeleted());
    EXPECT_EQ(names(entry->tags()), QStringList{"source"});
    EXPECT_EQ(names(model), (QStringList{"#source", "#target"}));
    // Nothing refused may linger in the context, where a later save would try to write it again.
    EXPECT_FALSE(context().hasChanges());
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
}

TEST_F(TagManagerTest, AnAddedTagIsStoredAtOnceOrShownAsFailedAndTakenBack) {
    auto journal = addJournal();
    auto entry = addEntry(journal, QStringLiteral("Walk"));
    context().save();
    TagManagerSheet sheet(context());
    sheet.open();
    auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("newTagName"));
    auto* add = sheet.findChild<QPushButton*>(QStringLiteral("addTag"));
    // Reads through a second context on the same container, so a tag still pending in the sheet's
    // own context would not be listed.
    const auto storedTags = [&] {
        ModelContext reader(container);
        return names(reader.fetch(FetchDescriptor<Tag>()));
    };

    QTest::keyClicks(field, QStringLiteral("trip"));
    QTest::mouseClick(add, Qt::LeftButton);
    // Quitting writes only the editors' drafts: the store holds the tag already.
    EXPECT_EQ(storedTags(), QStringList{"trip"});
    EXPECT_FALSE(context().hasChanges());

    context().query(QStringLiteral("SELECT 1"));
    {
        // Adds the trigger over a connection of its own, closed at the end of the block. Triggers
        // are part of the database file, so the sheet's connection meets it at the next insert.
        SqliteDatabase other(AppPaths::storeFilePath(), false);
        other.exec(QStringLiteral("CREATE TRIGGER refuseTag BEFORE INSERT ON Tag BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END"));
    }
    QTest::keyClicks(field, QStringLiteral("hike"));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(sheet.findChild<QDialog*>(QStringLiteral("tagSaveFailedAlert")));
    EXPECT_EQ(field->text(), QStringLiteral("hike")); // the name stays, to try again
    EXPECT_EQ(names(*sheet.model()), QStringList{"#trip"});
    EXPECT_EQ(storedTags(), QStringList{"trip"});
    // Taken back: the next edit of the user saves on its own.
    EXPECT_FALSE(context().hasChanges());
    // The trigger is still in place: had the refused "hike" stayed pending, this save would insert
    // it again and throw.
    entry->setTitle(QStringLiteral("Walk home"));
    EXPECT_NO_THROW(context().save());
}
