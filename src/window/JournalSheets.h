#pragma once

#include <QDialog>

#include <memory>

class ColorPickerButton;
class Journal;
class MainWindowState;
class QLineEdit;
class QPushButton;

// The sheet that creates a journal: name and colour. Create is enabled only for a name that is
// not blank; the new journal (trimmed name, the picked colour, the closed-book symbol, sort
// order 0) is stored and becomes the window's selected journal.
class AddJournalSheet : public QDialog {
    Q_OBJECT
public:
    explicit AddJournalSheet(MainWindowState* window, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    ColorPickerButton* colorPicker() const { return m_color; }
    QPushButton* createButton() const { return m_create; }

    // The Create button's work; does nothing for a blank name.
    void createJournal();

private:
    MainWindowState* m_window;
    QLineEdit* m_name;
    ColorPickerButton* m_color;
    QPushButton* m_create;
};

// The sheet that renames and recolours a journal. Without a journal it has no content.
class EditJournalSheet : public QDialog {
    Q_OBJECT
public:
    EditJournalSheet(std::shared_ptr<Journal> journal, MainWindowState* window, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    ColorPickerButton* colorPicker() const { return m_color; }
    QPushButton* saveButton() const { return m_save; }

    // The Save button's work; does nothing for a blank name.
    void saveChanges();

private:
    std::shared_ptr<Journal> m_journal;
    MainWindowState* m_window;
    QLineEdit* m_name = nullptr;
    ColorPickerButton* m_color = nullptr;
    QPushButton* m_save = nullptr;
};
