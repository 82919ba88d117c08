#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class EmptyStateView;
class ModelContext;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class Tag;
class TagManagerModel;

// "Tag Manager": the shared tag list with each tag's entry count, a search, a field to add a tag,
// and per tag a menu to rename, merge into another tag or delete it; "Delete Unused Tags" removes
// every tag no entry carries after a confirmation.
class TagManagerSheet : public QDialog {
    Q_OBJECT
public:
    explicit TagManagerSheet(ModelContext& context, QWidget* parent = nullptr);

    TagManagerModel* model() const { return m_model; }
    QListView* tagList() const { return m_list; }

    // The row's menu ("Rename Tag...", "Merge Into Another Tag...", "Delete Tag"), opened at `pos`.
    QMenu* openRowMenu(int row, const QPoint& globalPos);
    // The overlays, opened as the menu items and the header button open them.
    // A change of the tags could not be saved (and was taken back): says so.
    QDialog* showSaveFailure(const QString& reason);
    QDialog* showRenameAlert(const std::shared_ptr<Tag>& tag);
    QDialog* showMergeSheet(const std::shared_ptr<Tag>& source);
    QDialog* showDeleteUnusedConfirmation();

private:
    void addTag();
    void updateHeader();
    void updateEmptyState();

    ModelContext& m_context;
    TagManagerModel* m_model;
    QLabel* m_count;
    QPushButton* m_deleteUnused;
    QLineEdit* m_search;
    QLineEdit* m_newTag;
    QPushButton* m_add;
    QStackedWidget* m_body;
    QListView* m_list;
    EmptyStateView* m_empty = nullptr;
};
