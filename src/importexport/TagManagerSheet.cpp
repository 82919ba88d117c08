/*
 * Builds the tag manager's window over one TagManagerModel and leaves reading, filtering and
 * saving to that model. Input from the two fields, the row menu and the small overlays goes down
 * as model calls; the answer comes back as signals, a model reset refreshing the header and the
 * empty state, and a failed change opening an alert. Menus and overlays hold the tag itself, not
 * its row, because a reload can reorder the rows while they are open. The overlays don't block the
 * caller: they are opened and returned, and their buttons do the work later.
 */
#include "importexport/TagManagerSheet.h"

#include "importexport/TagManagerModel.h"
#include "platform/CountText.h"
#include "platform/EmptyStateView.h"
#include "platform/NoticeGate.h"
#include "platform/SheetControls.h"
#include "platform/SubmitField.h"
#include "platform/SymbolIcon.h"
#include "store/ModelContext.h"
#include "store/Tag.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace SheetControls;

namespace {

const QColor destructive(0xFF, 0x3B, 0x30);
// Shared by the delegate, which draws the ellipsis, and the click handler of the list, which tests
// for it: the ellipsis isn't a widget, so drawing and hit test must change together.
constexpr int menuButtonWidth = 32;

// A row: "#name", a small "<n> entries" badge and the menu's ellipsis at the trailing end.
class TagRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height depends on the font alone, never on the tag, which is what lets the list treat
    // all its rows as equally tall.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The list gives every row its full width; asking for more would bring a
        // horizontal scroll bar once the vertical one takes its room.
        return {1, option.fontMetrics.height() + 16};
    }

    // Lays the row out from its trailing end: first the ellipsis, then the badge as wide as its
    // text needs, and the name gets what is left. In a row 480 wide starting at x 0, the menu area
    // starts at 447; a badge text 50 wide makes a badge of 62 starting at 375, and the name gets
    // 375 - 8 - 12 = 355.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its rows with one painter, so the font, pen, brush and antialiasing set
        // here must be undone before the next row.
        painter->save();
        // The name is drawn in the ordinary text colour even when selected, so the highlight is
        // lightened to stay behind dark text.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight().color().lighter(170));
        const QRect rect = option.rect.adjusted(12, 0, -8, 0);
        const QRect menuRect(rect.right() - menuButtonWidth + 8, rect.top(), menuButtonWidth - 8,
                             rect.height());
        const int iconSize = 16;
        painter->drawPixmap(menuRect.center().x() - iconSize / 2, menuRect.center().y() - iconSize / 2,
                            SymbolIcon::pixmap(QStringLiteral("ellipsis.circle"), iconSize, accent));

        QFont badgeFont = option.font;
        badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.8);
        const QFontMetrics badgeMetrics(badgeFont);
        const QString badge = countText(index.data(TagManagerModel::CountRole).toInt(),
                                        QStringLiteral("entry"), QStringLiteral("entries"));
        // The 12 are 6 of padding at each side of the centred text.
        const int badgeWidth = badgeMetrics.horizontalAdvance(badge) + 12;
        const QRect badgeRect(menuRect.left() - 10 - badgeWidth,
                              rect.center().y() - badgeMetrics.height() / 2 - 2, badgeWidth,
                              badgeMetrics.height() + 4);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 22));
        // A radius of half the height turns both ends into half circles, whatever the font size.
        painter->drawRoundedRect(badgeRect, badgeRect.height() / 2.0, badgeRect.height() / 2.0);
        painter->setFont(badgeFont);
        // Needed after the NoPen above, without which the badge would have an outline but with
        // which no text would appear.
        painter->setPen(secondaryColor());
        painter->drawText(badgeRect, Qt::AlignCenter, badge);

        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect nameRect(rect.left(), rect.top(), badgeRect.left() - 8 - rect.left(), rect.height());
        // The display role already puts the "#" before the name. A name too long for its room ends
        // in an ellipsis instead of running under the badge.
        painter->drawText(
            nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, nameRect.width()));
        painter->restore();
    }
};

// Makes an empty dialog that blocks the parent window and deletes itself when closed, so a caller
// may not keep the returned pointer beyond that. A width of 0 or less leaves the width free.
QDialog* overlay(QWidget* parent, const QString& objectName, int width) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (width > 0)
        dialog->setFixedWidth(width);
    return dialog;
}

// A centred line of a small sheet that wraps, also inside a long tag name, and grows with it.
QLabel* centredText(const QString& text, QWidget* sheet, qreal scale = 1.0,
                    QFont::Weight weight = QFont::Normal, const QColor& color = QColor()) {
    QLabel* label = wrappingLabel(text, sheet, scale, weight, color);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Opens a small sheet as tall as its wrapped text needs at its fixed width.
void present(QDialog* sheet) {
    // Call this only after the layout is filled, since the height is taken from the content. The
    // fixed width set by overlay() is also the minimum width, which is why it can be read back
    // here.
    fitHeightToWidth(sheet, sheet->minimumWidth());
    NoticeGate::open(sheet);
}

} // namespace

// The sheet owns the model as its QObject parent, so both live equally long; the context is only
// referenced and must outlive the sheet.
TagManagerSheet::TagManagerSheet(ModelContext& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_model(new TagManagerModel(context, this)) {
    setObjectName(QStringLiteral("TagManagerSheet"));
    setWindowTitle(QStringLiteral("Tag Manager"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("Tag Manager"), this, 1.2, QFont::Bold));
    m_count = plainLabel(QString(), this, 0.85, QFont::Normal, secondaryColor());
    m_count->setObjectName(QStringLiteral("tagCount"));
    titles->addWidget(m_count);
    header->addLayout(titles);
    header->addStretch(1);
    // Has no text yet: updateHeader() writes the label with its count and hides the button while
    // no tag is unused.
    m_deleteUnused = borderedButton(QString(), destructive, this);
    m_deleteUnused->setObjectName(QStringLiteral("deleteUnusedTags"));
    m_deleteUnused->setIcon(SymbolIcon::icon(QStringLiteral("trash"), destructive));
    header->addWidget(m_deleteUnused);
    auto* done = prominentButton(QStringLiteral("Done"), accent, this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    // Search and add.
    auto* fields = new QHBoxLayout;
    fields->setContentsMargins(16, 10, 16, 10);
    fields->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("tagSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search tags..."));
    m_search->addAction(SymbolIcon::icon(QStringLiteral("magnifyingglass"), secondaryColor()),
                        QLineEdit::LeadingPosition);
    fields->addWidget(m_search, 1);
    // Return adds the tag and leaves the sheet open; "Done" stays the default for the rest.
    m_newTag = new SubmitField(this);
    m_newTag->setObjectName(QStringLiteral("newTagName"));
    m_newTag->setPlaceholderText(QStringLiteral("New Tag..."));
    m_newTag->addAction(SymbolIcon::icon(QStringLiteral("tag.fill"), secondaryColor()),
                        QLineEdit::LeadingPosition);
    fields->addWidget(m_newTag, 1);
    m_add = borderedButton(QStringLiteral("Add"), accent, this);
    m_add->setObjectName(QStringLiteral("addTag"));
    // An auto-default button becomes the dialog's default while it has the focus; switched off,
    // "Done" keeps that role.
    m_add->setAutoDefault(false);
    fields->addWidget(m_add);
    layout->addLayout(fields);
    layout->addWidget(divider(this));

    // The tags.
    m_body = new QStackedWidget(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("tagList"));
    m_list->setModel(m_model);
    // A view doesn't take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new TagRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    // Each edit filters and resets the model, and that reset in turn updates the header and the
    // empty state.
    connect(m_search, &QLineEdit::textChanged, m_model, &TagManagerModel::setSearchText);
    // Looks only for blanks. The model cleans the name further, so "#" enables the button but is
    // turned down by the model and stays in the field.
    connect(m_newTag, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_add->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_newTag, &QLineEdit::returnPressed, this, &TagManagerSheet::addTag);
    connect(m_add, &QPushButton::clicked, this, &TagManagerSheet::addTag);
    connect(m_deleteUnused, &QPushButton::clicked, this, &TagManagerSheet::showDeleteUnusedConfirmation);
    // The signal tells the row but not the place, so the cursor is read and mapped to the
    // viewport, the coordinates visualRect() uses. In a row 480 wide, right() is 479 and the menu
    // opens from x 479 - 32 - 8 = 439 on: a little before the ellipsis area at 447, but past the
    // badge, which ends at 436. A click further left only selects.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const QRect rect = m_list->visualRect(index);
        const QPoint cursor = m_list->viewport()->mapFromGlobal(QCursor::pos());
        if (cursor.x() >= rect.right() - menuButtonWidth - 8)
            openRowMenu(index.row(), m_list->viewport()->mapToGlobal(cursor));
    });
    // The position is already in viewport coordinates. Below the last row there is no index and so
    // no menu.
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (index.isValid())
            openRowMenu(index.row(), m_list->viewport()->mapToGlobal(pos));
    });
    // Both a new search text and a reload end in a reset, and the model has filtered its rows by
    // then, so the two updates read finished lists.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        updateHeader();
        updateEmptyState();
    });
    connect(m_model, &TagManagerModel::saveFailed, this, &TagManagerSheet::showSaveFailure);
    m_add->setEnabled(false);
    // The model read its tags in its own constructor, before the connection above existed, so the
    // first state has to be fetched by hand.
    updateHeader();
    updateEmptyState();
}

// The sentence about the tags holds because the model has taken the change back, or never made it,
// before it emits saveFailed. The alert's parent is this sheet and not the overlay that started
// the change, so it outlives that overlay's closing.
QDialog* TagManagerSheet::showSaveFailure(const QString& reason) {
    QDialog* alert = overlay(this, QStringLiteral("tagSaveFailedAlert"), 320);
    alert->setWindowTitle(QStringLiteral("The Change Was Not Saved"));
    auto* layout = new QVBoxLayout(alert);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(QStringLiteral("The Change Was Not Saved"), alert, 1.05, QFont::Bold));
    layout->addWidget(wrappingLabel(
        QStringLiteral("It could not be saved: %1 The tags are as they were before it.").arg(reason), alert));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), alert);
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, alert, &QDialog::accept);
    present(alert);
    return alert;
}

// The model also returns true when the tag exists already: with "trip" in the list, "#Trip" adds
// nothing and the field is cleared all the same. After a refusal or a failed save the text stays
// for another try. Clearing the field disables "Add" again through textChanged.
void TagManagerSheet::addTag() {
    if (m_model->addTag(m_newTag->text()))
        m_newTag->clear();
}

// Counts all tags, not the filtered ones, so a search changes neither the number nor the button.
void TagManagerSheet::updateHeader() {
    m_count->setText(QStringLiteral("%1 tags across all journals").arg(m_model->allRows().size()));
    const auto unused = m_model->unusedTags().size();
    m_deleteUnused->setVisible(unused > 0);
    m_deleteUnused->setText(QStringLiteral("Delete Unused Tags (%1)").arg(unused));
}

// The empty view gets its text when constructed, and that text quotes the search, so each reset
// drops the old view and builds a new one if no row is left.
void TagManagerSheet::updateEmptyState() {
    const bool empty = m_model->filteredRows().empty();
    if (m_empty) {
        m_body->removeWidget(m_empty);
        // The old view lives on as a child of the stack until the event loop deletes it. Without
        // its name, a lookup of "noTagsFound" can't find it in place of the new one.
        m_empty->setObjectName(QString());
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    if (!empty) {
        m_body->setCurrentWidget(m_list);
        return;
    }
    const QString search = m_model->searchText();
    // Without a search text the filter lets every tag through, so an empty list then means the
    // model has no tags at all, also when the store could not be read.
    m_empty =
        new EmptyStateView(QStringLiteral("No Tags Found"), QStringLiteral("tag"),
                           search.isEmpty() ? QStringLiteral("Create tags in your entries or add one above.")
                                            : QStringLiteral("No tags match \"%1\".").arg(search),
                           m_body);
    m_empty->setObjectName(QStringLiteral("noTagsFound"));
    m_body->addWidget(m_empty);
    m_body->setCurrentWidget(m_empty);
}

// The row counts within the filtered list and is turned into its tag once, here; a row out of
// range gives no menu and a null result. The actions share ownership of the tag, so it stays valid
// for them after a reload.
QMenu* TagManagerSheet::openRowMenu(int row, const QPoint& globalPos) {
    const std::shared_ptr<Tag> tag = m_model->tagAt(row);
    if (!tag)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(SymbolIcon::icon(QStringLiteral("pencil")), QStringLiteral("Rename Tag..."), this,
                    [this, tag] { showRenameAlert(tag); });
    QAction* merge = menu->addAction(SymbolIcon::icon(QStringLiteral("arrow.triangle.merge")),
                                     QStringLiteral("Merge Into Another Tag..."), this,
                                     [this, tag] { showMergeSheet(tag); });
    // A merge needs a second tag. All tags count here, so a search that leaves one row doesn't
    // disable it.
    merge->setEnabled(m_model->allRows().size() >= 2);
    menu->addSeparator();
    // Deletes at once, with no question first, unlike the header's button for unused tags.
    menu->addAction(SymbolIcon::icon(QStringLiteral("trash"), destructive), QStringLiteral("Delete Tag"),
                    this, [this, tag] { m_model->deleteTag(tag); });
    // popup() returns immediately, where exec() would wait for the choice, so the open menu can be
    // handed to the caller.
    menu->popup(globalPos);
    return menu;
}

// The tag must not be null, since its name is read at once to fill the field; openRowMenu() has
// checked that.
QDialog* TagManagerSheet::showRenameAlert(const std::shared_ptr<Tag>& tag) {
    QDialog* alert = overlay(this, QStringLiteral("renameTagAlert"), 320);
    alert->setWindowTitle(QStringLiteral("Rename Tag"));
    auto* layout = new QVBoxLayout(alert);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(QStringLiteral("Rename Tag"), alert, 1.05, QFont::Bold));
    layout->addWidget(wrappingLabel(
        QStringLiteral("Renaming this tag will update it across all attached entries."), alert));
    auto* input = new QLineEdit(tag->name(), alert);
    input->setObjectName(QStringLiteral("renameInput"));
    input->setPlaceholderText(QStringLiteral("Tag Name"));
    layout->addWidget(input);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), alert);
    auto* save = new QPushButton(QStringLiteral("Save"), alert);
    save->setObjectName(QStringLiteral("saveRename"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, alert, &QDialog::reject);
    // Closes whatever the outcome: a refused or failed rename is told by the saveFailed alert, and
    // an empty name changes nothing. With the dialog as context, the connection and the tag it
    // holds go when the dialog does.
    connect(save, &QPushButton::clicked, alert, [this, alert, input, tag] {
        m_model->renameTag(tag, input->text());
        alert->accept();
    });
    present(alert);
    return alert;
}

QDialog* TagManagerSheet::showMergeSheet(const std::shared_ptr<Tag>& source) {
    QDialog* sheet = overlay(this, QStringLiteral("mergeTagSheet"), 360);
    sheet->setWindowTitle(QStringLiteral("Merge Tags"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setSpacing(16);
    layout->setContentsMargins(20, 20, 20, 20);
    const QString name = source->name();
    layout->addWidget(centredText(QStringLiteral("Merge #") + name, sheet, 1.1, QFont::Bold));
    // One arg() call fills all three places, as it replaces every occurrence of the same marker.
    layout->addWidget(centredText(
        QStringLiteral(
            "Select the target tag to merge #%1 into. All entries tagged with #%1 will be re-tagged "
            "with the selected tag, and #%1 will be deleted.")
            .arg(name),
        sheet, 0.9, QFont::Normal, secondaryColor()));
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(plainLabel(QStringLiteral("Target Tag"), sheet));
    auto* picker = new QComboBox(sheet);
    picker->setObjectName(QStringLiteral("mergeTarget"));
    // A long tag name among the items must not widen the sheet past its edge.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(12);
    picker->addItem(QStringLiteral("Select Tag..."));
    // The item at index 0 is the prompt, so candidate i stands at item i + 1. The click handler
    // below keeps its own copy of this list, so the items still match their tags if the model
    // reloads while the sheet is open.
    const auto candidates = m_model->mergeCandidates(source);
    for (const auto& candidate : candidates)
        picker->addItem(QStringLiteral("#") + candidate->name());
    pickerRow->addWidget(picker, 1);
    layout->addLayout(pickerRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    auto* merge = prominentButton(QStringLiteral("Merge Tags"), accent, sheet);
    merge->setObjectName(QStringLiteral("mergeTags"));
    // The picker starts at the prompt, so there is no target yet; the button follows the selection
    // from here on.
    merge->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(merge);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(picker, &QComboBox::currentIndexChanged, merge,
            [merge](int index) { merge->setEnabled(index > 0); });
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    connect(merge, &QPushButton::clicked, sheet, [this, sheet, picker, candidates, source] {
        const int index = picker->currentIndex();
        // Lets through 1 up to the number of candidates: with three of them, item 3 is
        // candidates[2], and item 0 does nothing.
        if (index <= 0 || index > int(candidates.size()))
            return;
        m_model->mergeTags(source, candidates[std::size_t(index - 1)]);
        sheet->accept();
    });
    present(sheet);
    return sheet;
}

// The names and numbers shown are those of the moment of opening. On confirmation the model
// reloads and works out the unused tags afresh, so a tag that an entry has gained since then is
// kept.
QDialog* TagManagerSheet::showDeleteUnusedConfirmation() {
    QDialog* sheet = overlay(this, QStringLiteral("deleteUnusedSheet"), 360);
    sheet->setWindowTitle(QStringLiteral("Delete Unused Tags"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setSpacing(16);
    layout->setContentsMargins(20, 20, 20, 20);
    const auto unused = m_model->unusedTags();
    layout->addWidget(centredText(QStringLiteral("Delete Unused Tags"), sheet, 1.1, QFont::Bold));
    layout->addWidget(centredText(
        QStringLiteral("These %1 tags aren't attached to any entries and will be permanently deleted:")
            .arg(unused.size()),
        sheet));
    auto* list = new QListWidget(sheet);
    list->setObjectName(QStringLiteral("unusedTagList"));
    for (const auto& tag : unused)
        list->addItem(QStringLiteral("#") + tag->name()); // item text is never markup
    // Beyond this height the list scrolls, so many unused tags don't push the buttons off the
    // screen.
    list->setMaximumHeight(200);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    auto* remove = prominentButton(QStringLiteral("Delete %1 Tags").arg(unused.size()), destructive, sheet);
    remove->setObjectName(QStringLiteral("confirmDeleteUnused"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    connect(remove, &QPushButton::clicked, sheet, [this, sheet] {
        m_model->deleteUnusedTags();
        sheet->accept();
    });
    present(sheet);
    return sheet;
}
