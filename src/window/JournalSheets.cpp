/*
 * Builds the two dialogs in which a journal is named and coloured, and writes the result to the
 * store. One helper lays out both, keeps the confirm button disabled while the trimmed name is
 * empty and hands back the widgets, so that each dialog connects just its own save step. Both save
 * steps check the name again before they store. A refused save shows an alert and leaves the
 * dialog open with what was typed; a stored one accepts it.
 */
#include "window/JournalSheets.h"

#include "navigation/MainWindowState.h"
#include "store/ColorHex.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/ModelContext.h"
#include "ui/ColorPickerButton.h"
#include "ui/SaveFailureAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The colour a new journal starts with, and the one stored when the picked colour yields no hex
// text.
const QString defaultBlue = QStringLiteral("#007AFF");

// A journal's name as stored: white space and line breaks trimmed from both ends.
QString trimmedName(const QLineEdit* field) {
    return field->text().trimmed();
}

// Borrowed pointers: the sheet is the Qt parent of these widgets and deletes them.
struct SheetParts {
    QLineEdit* name;
    ColorPickerButton* color;
    QPushButton* cancel;
    QPushButton* confirm;
};

// Fills an empty sheet and returns the widgets its owner goes on using. Cancel is connected here;
// the confirm button does nothing until the caller connects it.
SheetParts buildSheet(QDialog* sheet, const QString& heading, const QString& placeholder,
                      const QString& colorLabel, const QColor& color, const QString& confirmTitle,
                      int sheetWidth, int fieldWidth) {
    sheet->setFixedSize(sheetWidth, 180);
    auto* layout = new QVBoxLayout(sheet);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(heading, sheet);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    SheetParts parts{};
    parts.name = new QLineEdit(sheet);
    parts.name->setObjectName(QStringLiteral("journalNameField"));
    parts.name->setPlaceholderText(placeholder);
    parts.name->setFixedWidth(fieldWidth);
    layout->addWidget(parts.name, 0, Qt::AlignHCenter);

    parts.color = new ColorPickerButton(colorLabel, color, sheet);
    parts.color->setFixedWidth(fieldWidth);
    layout->addWidget(parts.color, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // No keyboard shortcut on either button: Return in the name field does not confirm.
    parts.cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    parts.cancel->setAutoDefault(false);
    parts.confirm = new QPushButton(confirmTitle, sheet);
    parts.confirm->setAutoDefault(false);
    buttons->addWidget(parts.cancel);
    buttons->addWidget(parts.confirm);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    QObject::connect(parts.cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    // The two pointers are copied into the lambda because it outlives this function's local
    // `parts`.
    auto updateEnabled = [name = parts.name, confirm = parts.confirm] {
        confirm->setEnabled(!trimmedName(name).isEmpty());
    };
    QObject::connect(parts.name, &QLineEdit::textChanged, sheet, updateEnabled);
    // No text has changed yet, so the empty field has to disable the button by hand.
    updateEnabled();
    return parts;
}

} // namespace

AddJournalSheet::AddJournalSheet(MainWindowState* window, QWidget* parent)
    : QDialog(parent), m_window(window) {
    setObjectName(QStringLiteral("AddJournalSheet"));
    setWindowTitle(QStringLiteral("Create New Journal"));
    const SheetParts parts = buildSheet(this, QStringLiteral("Create New Journal"),
                                        QStringLiteral("Journal Name (e.g., Cat One, Cat Two, Pants I Like)"),
                                        QStringLiteral("Pick Journal Color"), ColorHex::fromHex(defaultBlue),
                                        QStringLiteral("Create"), 410, 320);
    m_name = parts.name;
    m_color = parts.color;
    m_create = parts.confirm;
    connect(m_create, &QPushButton::clicked, this, &AddJournalSheet::createJournal);
}

void AddJournalSheet::createJournal() {
    const QString name = trimmedName(m_name);
    // The button is disabled for such a name, but this method is public and can be called without
    // it.
    if (name.isEmpty())
        return;
    const QString colorHex = ColorHex::toHex(m_color->color()).value_or(defaultBlue);
    auto journal = Journal::make(name, colorHex, QStringLiteral("book.closed.fill"), 0);
    const EntryChanges::Outcome outcome = EntryChanges::insertJournal(m_window->modelContext(), journal);
    if (outcome.error) {
        SaveFailureAlert::show(this, QStringLiteral("The journal could not be created"),
                               outcome.error->reasonForUser());
        return;
    }
    // Reached only once the journal is stored, so the window does not select one that the store
    // refused.
    m_window->setSelectedJournal(journal);
    accept();
}

EditJournalSheet::EditJournalSheet(std::shared_ptr<Journal> journal, MainWindowState* window, QWidget* parent)
    : QDialog(parent), m_journal(std::move(journal)), m_window(window) {
    setObjectName(QStringLiteral("EditJournalSheet"));
    setWindowTitle(QStringLiteral("Edit Journal"));
    // Without a journal the widget fields stay null; saveChanges returns before it would touch
    // them.
    if (!m_journal) {
        setFixedSize(320, 180);
        return;
    }
    const SheetParts parts = buildSheet(
        this, QStringLiteral("Edit Journal"), QStringLiteral("Journal Name"), QStringLiteral("Journal Color"),
        ColorHex::fromHex(m_journal->colorHex()), QStringLiteral("Save"), 320, 260);
    m_name = parts.name;
    // Set after buildSheet has connected textChanged, so filling in the name also enables Save.
    m_name->setText(m_journal->name());
    m_color = parts.color;
    m_save = parts.confirm;
    connect(m_save, &QPushButton::clicked, this, &EditJournalSheet::saveChanges);
}

void EditJournalSheet::saveChanges() {
    // The journal can be deleted while the sheet is open: the shared pointer keeps the object, not
    // its place in the store.
    if (!m_journal || m_journal->isDeleted())
        return;
    const QString name = trimmedName(m_name);
    if (name.isEmpty())
        return;
    ModelContext& context = m_window->modelContext();
    // The mark has to precede the setters, as it separates this edit from changes that were
    // already pending.
    const auto mark = context.markPendingChanges();
    m_journal->setName(name);
    // Without hex text the journal keeps its present colour, where a new journal falls back to the
    // default.
    if (const auto hex = ColorHex::toHex(m_color->color()))
        m_journal->setColorHex(*hex);
    if (!SaveFailureAlert::saveOrShow(this, context, mark,
                                      QStringLiteral("The journal could not be changed")))
        return;
    accept();
}
