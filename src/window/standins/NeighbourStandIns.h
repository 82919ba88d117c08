#pragma once

// Least stand-ins for the views of the entry list, editor, insights, sync and import work that
// the window shows before those are built: each takes the inputs the window hands the real view
// and makes the writes the window relies on. The real views replace them one for one.

#include "entrylist/EntryListDTO.h"

#include <QDialog>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Journal;
class JournalEntry;
class MainWindowState;
class ModelContext;
class NavigationState;
class Tag;
class QLabel;
class QListWidget;

// The entries of one journal, newest first. Stores the journal's rows in the row cache, writes
// the selected entry, and switches the detail column to the map and back. One column serves
// every journal selected in turn: the window hands it the new journal and the tag list.
class EntryColumnViewStandIn : public QWidget {
    Q_OBJECT
public:
    EntryColumnViewStandIn(std::shared_ptr<Journal> activeJournal, std::vector<std::shared_ptr<Tag>> allTags,
                           MainWindowState* window, NavigationState* navState, ModelContext& context,
                           QWidget* parent = nullptr);

    std::shared_ptr<Journal> activeJournal() const { return m_journal; }
    void setActiveJournal(std::shared_ptr<Journal> journal);
    const std::vector<std::shared_ptr<Tag>>& allTags() const { return m_allTags; }
    void setAllTags(std::vector<std::shared_ptr<Tag>> tags);

private:
    void reload();
    void showSelection();

    std::shared_ptr<Journal> m_journal;
    std::vector<std::shared_ptr<Tag>> m_allTags;
    NavigationState* m_navState;
    ModelContext& m_context;
    QLabel* m_name;
    QListWidget* m_list;
};
