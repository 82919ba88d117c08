/*
 * Lets the user import a Day One export into a new or existing journal, and starts a clean-up of
 * media links across the store. A picked file goes straight to startImport; a picked folder is
 * first searched on a worker, and a dialog asks when it holds several candidates. A two-page stack
 * shows either the options or a progress card, and updateCard works out which from m_isImporting
 * and m_isShowingResult, so those flags change first and updateCard runs after. The long steps are
 * coroutines that report through the same card and hold a QPointer to the sheet, which can be
 * destroyed while they are suspended.
 */
#include "importexport/DayOneImportSheet.h"
#include "importexport/DayOneImportJob.h"

#include "importexport/JournalCleaner.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/RunningJobs.h"
#include "platform/BackgroundWork.h"
#include "platform/ConsoleLine.h"
#include "platform/DelayTimer.h"
#include "platform/EventLoopYield.h"
#include "platform/NoticeGate.h"
#include "platform/SheetControls.h"
#include "platform/SymbolIcon.h"
#include "store/ColorHex.h"
#include "store/Journal.h"
#include "store/ModelContext.h"
#include "ui/ColorPickerButton.h"
#include "ui/RadioButton.h"
#include "ui/ShortName.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <atomic>

using namespace SheetControls;

namespace {

const QColor importAccent(0x00, 0x7A, 0xFF);
// The starting colour of the new journal's button. Its hex form, #FF9500, is also the fallback in
// startImport, so the two should change together.
const QColor systemOrange(0xFF, 0x95, 0x00);

// The open panel: folders and JSON files both count as a pick (Qt's folder mode refuses files).
class ExportPicker : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Set only when accept took a file. It stays empty for a folder, and openExportPanel then
    // falls back to selectedFiles().
    QString picked;

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && QFileInfo(files.first()).isFile()) {
            picked = files.first();
            // Calling QDialog's accept directly skips QFileDialog's own check, which would refuse
            // a file in Directory mode. The dialog still finishes with Accepted, so the finished
            // handler in openExportPanel runs as it does for a folder.
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

// Returns the tinted frame and hands its layout back through the reference, so callers pass a null
// pointer and add their rows to it afterwards. The frame owns the layout.
QFrame* card(QWidget* parent, QVBoxLayout*& layout) {
    QColor fill = secondaryColor();
    fill.setAlphaF(0.08);
    QFrame* frame = panel(fill, parent);
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    return frame;
}

// The row has no parent when it is returned; the addLayout call of the caller takes it over.
QHBoxLayout* radioRow(RadioButton* button, const QString& label, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(button);
    row->addWidget(plainLabel(label, parent, 1.0, QFont::Medium));
    row->addStretch(1);
    return row;
}

// Only a count of exactly 1 takes the first form, so 0 reads "0 entries". The forms may carry a
// verb, as in "1 entry was" and "2 entries were", which keeps the number and the verb in
// agreement.
QString plural(qint64 count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? one : many));
}

// What an import says of the records it found already in the journal, and of the media it
// brought into them: empty when there were none.
QString skippedText(const DayOneImporter::ImportOutcome& outcome) {
    if (outcome.skipped == 0)
        return QString();
    // The text starts with a space because it is joined to the end of another sentence. With 3
    // skipped and 1 media file added it reads " 3 entries already in the journal were passed over,
    // and 1 media file they lacked was added to them."
    QString text = QStringLiteral(" %1 already in the journal %2 passed over")
                       .arg(plural(outcome.skipped, "entry", "entries"),
                            outcome.skipped == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    if (outcome.mediaAdded > 0)
        text += QStringLiteral(", and %1 they lacked %2 added to them")
                    .arg(plural(outcome.mediaAdded, "media file", "media files"),
                         outcome.mediaAdded == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    return text + QLatin1Char('.');
}

// The media an import did not bring over: how many, and which (the first few).
QString missingMediaText(const QStringList& missing) {
    // The list is capped so that the message cannot outgrow the sheet: with 10 missing files it
    // names 8 and ends with "… and 2 more."; with 8 or fewer it names them all and adds no last
    // line.
    constexpr qsizetype shown = 8;
    QString text;
    for (qsizetype i = 0; i < std::min(missing.size(), shown); ++i)
        text += QStringLiteral("\n• ") + missing.at(i);
    if (missing.size() > shown)
        text += QStringLiteral("\n… and %1 more.").arg(missing.size() - shown);
    return text;
}

// What an import that left media out says.
QString incompleteText(const DayOneImporter::ImportOutcome& outcome, const QString& jsonFile) {
    const QStringList& missing = outcome.unimportedMedia;
    const QString skipped = skippedText(outcome);
    // With nothing skipped this reads "… from “Journal.json”, but 2 media files could not be
    // brought over:"; otherwise the first sentence ends with a full stop and the skipped text
    // stands between the two. The four values go into a single arg call, so a percent sign in a
    // file name is not taken for a placeholder.
    return QStringLiteral("Import incomplete: %1 imported from “%2”%3 %4 could not be brought over:")
               .arg(plural(outcome.imported, "entry was", "entries were"), QFileInfo(jsonFile).fileName(),
                    skipped.isEmpty() ? QStringLiteral(", but") : QLatin1Char('.') + skipped,
                    plural(missing.size(), "media file", "media files")) +
           missingMediaText(missing);
}

// A wait the user sees (a message that stays a while), or with no length a turn of the event loop.
QCoro::Task<> pause(int milliseconds) {
    if (milliseconds <= 0) {
        co_await yieldToEventLoop();
        co_return;
    }
    // The timer lives in the coroutine's frame, so it outlasts the suspension and is destroyed
    // when the wait ends.
    DelayTimer timer;
    timer.setSingleShot(true);
    timer.start(milliseconds);
    co_await qCoro(&timer, &DelayTimer::timeout);
}

} // namespace

// Builds both pages and the button row once; later changes only show, hide or refill these
// widgets. The journals are kept in the order given, because the picker's item indexes refer to
// it.
DayOneImportSheet::DayOneImportSheet(ModelContext& context, std::vector<std::shared_ptr<Journal>> journals,
                                     std::function<std::shared_ptr<Journal>()> selectedJournal,
                                     std::function<void(std::shared_ptr<Journal>)> setSelectedJournal,
                                     QWidget* parent)
    : QWidget(parent), m_context(&context), m_journals(std::move(journals)),
      m_selectedJournal(std::move(selectedJournal)), m_setSelectedJournal(std::move(setSelectedJournal)) {
    setObjectName(QStringLiteral("DayOneImportSheet"));
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addWidget(plainLabel(QStringLiteral("Roziziv Eroruvuv 3000"), this, 1.35, QFont::Bold));

    // Page 0 is the options and page 1 the progress card. updateCard switches by these indexes, so
    // the order in which the two pages are added matters.
    m_modes = new QStackedWidget(this);
    // Options.
    auto* options = new QWidget(m_modes);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(18);
    optionsLayout->addWidget(
        caption(QStringLiteral("Choose where you would like to import these entries:"), options));
    QVBoxLayout* targetLayout = nullptr;
    optionsLayout->addWidget(card(options, targetLayout));
    m_createNew = new RadioButton(
        true,
        [this] {
            setImportTargetOption(ImportTargetOption::createNew);
            // Chosen to type the new journal's name.
            m_newJournalName->setFocus(Qt::OtherFocusReason);
        },
        options);
    m_createNew->setObjectName(QStringLiteral("createNewRadio"));
    targetLayout->addLayout(radioRow(m_createNew, QStringLiteral("Create New Journal"), options));
    m_newJournalFields = new QWidget(options);
    auto* newFields = new QVBoxLayout(m_newJournalFields);
    newFields->setContentsMargins(24, 0, 0, 0);
    newFields->setSpacing(8);
    m_newJournalName = new QLineEdit(m_newJournalFields);
    m_newJournalName->setObjectName(QStringLiteral("newJournalName"));
    // The placeholder is display only: with an untouched field, text() is empty and startImport
    // starts from an empty name.
    m_newJournalName->setPlaceholderText(QStringLiteral("Urinal Journal"));
    newFields->addWidget(m_newJournalName);
    m_newJournalColor =
        new ColorPickerButton(QStringLiteral("Journal Color"), systemOrange, m_newJournalFields);
    m_newJournalColor->setObjectName(QStringLiteral("newJournalColor"));
    newFields->addWidget(m_newJournalColor);
    targetLayout->addWidget(m_newJournalFields);
    targetLayout->addWidget(divider(options));
    m_existing = new RadioButton(
        false, [this] { setImportTargetOption(ImportTargetOption::existing); }, options);
    m_existing->setObjectName(QStringLiteral("existingRadio"));
    targetLayout->addLayout(radioRow(m_existing, QStringLiteral("Import into Existing Journal"), options));
    m_existingFields = new QWidget(options);
    auto* existingFields = new QHBoxLayout(m_existingFields);
    existingFields->setContentsMargins(24, 0, 0, 0);
    existingFields->addWidget(plainLabel(QStringLiteral("Target Journal"), m_existingFields));
    m_targetJournal = new QComboBox(m_existingFields);
    m_targetJournal->setObjectName(QStringLiteral("targetJournal"));
    fillJournalPicker();
    // Filling an empty combo box selects its first item. Clearing that marks the choice as not yet
    // made, which showEvent tests before it sets the starting journal.
    m_targetJournal->setCurrentIndex(-1);
    existingFields->addWidget(m_targetJournal, 1);
    targetLayout->addWidget(m_existingFields);
    m_failure = plainLabel(QString(), options, 0.9, QFont::Medium, failureRed);
    m_failure->setObjectName(QStringLiteral("importFailure"));
    m_failure->setWordWrap(true);
    // The hidden state means "no failure": failureText relies on it, and each new attempt hides
    // the label again.
    m_failure->hide();
    optionsLayout->addWidget(m_failure);
    optionsLayout->addWidget(divider(options));
    optionsLayout->addWidget(caption(QStringLiteral("Database Maintenance"), options));
    auto* normalize = borderedButton(QStringLiteral("Normalize Media Links"), importAccent, options);
    normalize->setObjectName(QStringLiteral("normalizeMediaLinks"));
    // A store-wide rewrite starts from its own button only: never the dialog's default, so
    // Return in the name field cannot start it.
    normalize->setAutoDefault(false);
    normalize->setIcon(SymbolIcon::icon(QStringLiteral("link"), importAccent));
    connect(normalize, &QPushButton::clicked, this, &DayOneImportSheet::normalizeMediaLinks);
    optionsLayout->addWidget(normalize, 0, Qt::AlignLeft);
    m_modes->addWidget(options);

    // Progress card.
    auto* progressPage = new QWidget(m_modes);
    auto* progressPageLayout = new QVBoxLayout(progressPage);
    progressPageLayout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* cardLayout = nullptr;
    progressPageLayout->addWidget(card(progressPage, cardLayout));
    auto* doneRow = new QHBoxLayout;
    doneRow->setContentsMargins(0, 12, 0, 0);
    doneRow->addStretch(1);
    // Unlike the Cancel below the options, this one does not ask for the sheet to be dismissed; it
    // gives up the import's place in the queue. updateCard shows it only while m_waitingPlace is
    // not zero.
    m_cancelWaiting = new QPushButton(QStringLiteral("Cancel"), progressPage);
    m_cancelWaiting->setObjectName(QStringLiteral("cancelWaitingImport"));
    m_cancelWaiting->setAutoDefault(false);
    m_cancelWaiting->hide();
    connect(m_cancelWaiting, &QPushButton::clicked, this, &DayOneImportSheet::cancelWaitingImport);
    doneRow->addWidget(m_cancelWaiting);
    m_doneButton = prominentButton(QStringLiteral("Done"), importAccent, progressPage);
    m_doneButton->setObjectName(QStringLiteral("importDone"));
    m_doneButton->setAutoDefault(false);
    m_doneButton->hide();
    // The sheet does not close itself: the signal leaves that to whoever holds it.
    connect(m_doneButton, &QPushButton::clicked, this, &DayOneImportSheet::dismissRequested);
    doneRow->addWidget(m_doneButton);
    progressPageLayout->addLayout(doneRow);
    progressPageLayout->addStretch(1);
    m_status = plainLabel(QString(), progressPage, 1.1, QFont::DemiBold);
    m_status->setObjectName(QStringLiteral("importStatus"));
    m_status->setWordWrap(true);
    cardLayout->addWidget(m_status);
    // Which file the entries come from: a folder can hold more than one JSON file.
    m_source = plainLabel(QString(), progressPage, 0.85, QFont::Normal, secondaryColor());
    m_source->setObjectName(QStringLiteral("importSource"));
    m_source->setWordWrap(true);
    m_source->hide();
    cardLayout->addWidget(m_source);
    m_progress = thinProgressBar(progressPage);
    cardLayout->addWidget(m_progress);
    auto* countsRow = new QHBoxLayout;
    m_counts = plainLabel(QString(), progressPage, 0.85, QFont::Normal, secondaryColor());
    m_counts->setObjectName(QStringLiteral("importCounts"));
    m_percentage = plainLabel(QString(), progressPage, 0.85, QFont::Bold, secondaryColor());
    m_percentage->setObjectName(QStringLiteral("importPercentage"));
    countsRow->addWidget(m_counts);
    countsRow->addStretch(1);
    countsRow->addWidget(m_percentage);
    cardLayout->addLayout(countsRow);
    m_modes->addWidget(progressPage);
    layout->addWidget(m_modes);

    // Buttons.
    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_buttons);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // In a dialog, an auto-default button takes over Return when it gets the focus. Turning that
    // off here and on the other plain buttons leaves the explicit default below in charge.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &DayOneImportSheet::dismissRequested);
    buttons->addWidget(cancel);
    auto* select = prominentButton(QStringLiteral("Select File & Import..."), importAccent, m_buttons);
    select->setObjectName(QStringLiteral("selectAndImport"));
    select->setAutoDefault(false);
    // Return (in the name field, say) does what the sheet is for: pick the export.
    select->setDefault(true);
    connect(select, &QPushButton::clicked, this, &DayOneImportSheet::openExportPanel);
    buttons->addWidget(select);
    layout->addWidget(m_buttons);
    // Both calls touch widgets from all over the constructor, so they come after the last one has
    // been made.
    updateOptions();
    updateCard();
}

// Filters the events of the window that showEvent registered. m_isImporting is also set while
// links are being normalized, so the window is held open then too; during the folder search
// m_lookingForExport lifts the block.
bool DayOneImportSheet::eventFilter(QObject* watched, QEvent* event) {
    // The window holding the sheet stays open while the sheet works: an import cut off from its
    // sheet would go on unseen, and its end, a failure too, would be shown nowhere.
    if (watched == m_watchedWindow && m_isImporting && !m_lookingForExport) {
        if (event->type() == QEvent::Close) {
            // Returning true only stops delivery. A close event starts out accepted, so without
            // ignore() the window would still close.
            event->ignore();
            return true;
        }
        // Qt offers a key as ShortcutOverride before it sends the KeyPress. Both are caught: the
        // first so that Escape triggers no shortcut, the second so that a dialog does not take it
        // as a rejection.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DayOneImportSheet::showEvent(QShowEvent* event) {
    // window() returns the sheet itself when it stands alone, and then there is no host to filter.
    // If the sheet is shown again inside another window, the filter moves there, so that the
    // former host is no longer kept open.
    if (QWidget* host = window(); host != this && host != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = host;
        host->installEventFilter(this);
    }
    // The picker starts on the window's journal, else the first one.
    if (m_targetJournal->currentIndex() < 0 && !m_journals.empty()) {
        // This runs only while nothing is chosen, so hiding and showing the sheet keeps the user's
        // choice. A selected journal that is not in the list leads to index 0.
        const std::shared_ptr<Journal> selected = m_selectedJournal ? m_selectedJournal() : nullptr;
        const auto found = std::find(m_journals.begin(), m_journals.end(), selected);
        m_targetJournal->setCurrentIndex(found != m_journals.end() ? int(found - m_journals.begin()) : 0);
    }
    QWidget::showEvent(event);
}

// Keeps item i in step with m_journals[i]; selectedImportJournal depends on that. The blocker
// keeps the combo box from announcing index changes during the refill. Afterwards the first item
// may be current, so both callers reset the index to -1 and decide the choice themselves.
void DayOneImportSheet::fillJournalPicker() {
    const QSignalBlocker quiet(m_targetJournal);
    m_targetJournal->clear();
    // Combo box items are plain text. A very long name is shortened, so the list that opens
    // keeps a sensible width; the whole name is the item's tooltip. Items are read by index.
    for (const auto& journal : m_journals) {
        m_targetJournal->addItem(ShortName::of(journal->name(), m_targetJournal->fontMetrics()));
        m_targetJournal->setItemData(m_targetJournal->count() - 1, journal->name(), Qt::ToolTipRole);
    }
}

// Replaces the list while keeping the choice by journal, not by position: with C chosen in A, B,
// C, a new list C, A moves the index from 2 to 0.
void DayOneImportSheet::setJournals(std::vector<std::shared_ptr<Journal>> journals) {
    // Must be read before m_journals is replaced, since the picker's index is looked up in that
    // list.
    const std::shared_ptr<Journal> chosen = selectedImportJournal();
    // Tells a lost choice from one never made. Without an earlier choice the index stays at -1,
    // and showEvent picks the starting journal later.
    const bool hadChoice = m_targetJournal->currentIndex() >= 0;
    m_journals = std::move(journals);
    fillJournalPicker();
    m_targetJournal->setCurrentIndex(-1);
    if (chosen && std::find(m_journals.begin(), m_journals.end(), chosen) != m_journals.end()) {
        selectImportJournal(chosen);
    } else if (hadChoice && !m_journals.empty()) {
        // The chosen journal is gone: the window's journal, else the first, as when the sheet opens.
        const std::shared_ptr<Journal> selected = m_selectedJournal ? m_selectedJournal() : nullptr;
        const auto found = std::find(m_journals.begin(), m_journals.end(), selected);
        m_targetJournal->setCurrentIndex(found != m_journals.end() ? int(found - m_journals.begin()) : 0);
    }
}

// A journal that is not in the list leaves the current choice as it was, so a caller that must
// know whether it took effect has to compare selectedImportJournal() afterwards.
void DayOneImportSheet::selectImportJournal(const std::shared_ptr<Journal>& journal) {
    const auto found = std::find(m_journals.begin(), m_journals.end(), journal);
    if (found != m_journals.end())
        m_targetJournal->setCurrentIndex(int(found - m_journals.begin()));
}

void DayOneImportSheet::setImportTargetOption(ImportTargetOption option) {
    m_importTargetOption = option;
    updateOptions();
}

// Gives null when nothing is chosen or the index lies outside the list; startImport then stays on
// the options.
std::shared_ptr<Journal> DayOneImportSheet::selectedImportJournal() const {
    const int index = m_targetJournal->currentIndex();
    return index >= 0 && index < int(m_journals.size()) ? m_journals[std::size_t(index)] : nullptr;
}

void DayOneImportSheet::setNewJournalName(const QString& name) {
    m_newJournalName->setText(name);
}

void DayOneImportSheet::setNewJournalColor(const QColor& color) {
    m_newJournalColor->setColor(color);
}

// isHidden() reads the label's own flag. isVisible() would also be false whenever the sheet or the
// options page is out of view, and the text would seem to be gone.
QString DayOneImportSheet::failureText() const {
    return m_failure->isHidden() ? QString() : m_failure->text();
}

// Both lengths are in milliseconds. Zero or less does not skip the wait entirely: pause then gives
// up one turn of the event loop.
void DayOneImportSheet::setPauses(int doneMilliseconds, int normalizedMilliseconds) {
    m_donePause = doneMilliseconds;
    m_normalizedPause = normalizedMilliseconds;
}

QString DayOneImportSheet::countsText(int done, int total) {
    return QStringLiteral("%1 of %2 entries").arg(done).arg(total);
}

// The cast drops the fraction, so 199 of 200 entries, 99.5, shows as 99% and the card does not
// claim 100% early. A total of zero or less gives an empty text instead of a division by zero.
QString DayOneImportSheet::percentageText(int done, int total) {
    if (total <= 0)
        return QString();
    return QStringLiteral("%1%").arg(qint64(double(done) / double(total) * 100.0));
}

void DayOneImportSheet::updateOptions() {
    const bool createNew = m_importTargetOption == ImportTargetOption::createNew;
    m_createNew->setIsSelected(createNew);
    m_existing->setIsSelected(!createNew);
    m_newJournalFields->setVisible(createNew);
    m_existingFields->setVisible(!createNew);
    // The name and picker fields differ in height, so the sheet is sized again after one replaces
    // the other.
    adjustSize();
}

// Redraws the whole card from the fields and changes none of them, so it can be called after any
// change of state. The buttons below the options are hidden on the card, which brings its own.
void DayOneImportSheet::updateCard() {
    const bool onCard = m_isImporting || m_isShowingResult;
    m_modes->setCurrentIndex(onCard ? 1 : 0);
    m_buttons->setVisible(!onCard);
    m_doneButton->setVisible(m_isShowingResult);
    // Waiting for its turn the import has read nothing yet: no counts, only what it waits for.
    const bool waiting = m_waitingPlace != 0;
    m_cancelWaiting->setVisible(waiting);
    m_progress->setVisible(!waiting);
    m_counts->setVisible(!waiting);
    m_status->setText(m_progressStatusText);
    // A progress bar with the range 0 to 0 shows a busy animation. The maximum of at least 1 keeps
    // the bar empty while the total is still unknown.
    m_progress->setRange(0, std::max(m_totalEntries, 1));
    // A progress bar ignores a value outside its range. Clamped, a report of 12 of 10 still fills
    // the bar, although the counts text shows the numbers as they came.
    m_progress->setValue(std::clamp(m_currentProgress, 0, m_progress->maximum()));
    m_counts->setText(countsText(m_currentProgress, m_totalEntries));
    m_percentage->setText(percentageText(m_currentProgress, m_totalEntries));
    m_percentage->setVisible(!waiting && m_totalEntries > 0);
}

// Redraws at once, so callers set the status text and the counts before they call this.
void DayOneImportSheet::setIsImporting(bool value) {
    m_isImporting = value;
    updateCard();
}

// Serves the import's progress hook. The normalization sets the two counts itself, because this
// would replace its status text with the import's.
void DayOneImportSheet::updateProgress(int done, int total) {
    m_currentProgress = done;
    m_totalEntries = total;
    m_progressStatusText = QStringLiteral("Importing entries and media...");
    updateCard();
}

void DayOneImportSheet::openExportPanel() {
    // One panel at a time: another click brings the open one to the front.
    if (m_panel) {
        m_panel->raise();
        return;
    }
    window()->raise();
    window()->activateWindow();
    auto* panel = new ExportPicker(nullptr, QStringLiteral("Select Day One Export Folder or JSON File"));
    m_panel = panel;
    panel->setObjectName(QStringLiteral("dayOneExportPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // With Qt's own dialog the Select button goes through ExportPicker::accept, which lets a file
    // through although the mode asks for a directory.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::Directory);
    panel->setNameFilter(QStringLiteral("JSON files (*.json *.JSON)"));
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    panel->setLabelText(QFileDialog::LookIn, QStringLiteral("Selecting the export folder or .json file."));
    // The panel is created without a parent, so this connection removes it if the sheet is
    // destroyed while the panel is still open.
    connect(this, &QObject::destroyed, panel, &QObject::deleteLater);
    // Deletion on close is deferred to the event loop, so the panel can still be read here. With
    // the sheet as context object, the handler is dropped once the sheet is gone.
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        if (result != QDialog::Accepted)
            return;
        const QStringList chosen = panel->selectedFiles();
        // A file taken by accept goes first. value(0) gives an empty string for an empty
        // selection, where at(0) would assert.
        const QString picked = !panel->picked.isEmpty() ? panel->picked : chosen.value(0);
        if (!picked.isEmpty())
            handleImportSelection(picked);
    });
    NoticeGate::show(panel);
}

// Nothing happens while an import or normalization runs, while the question about several exports
// is open, or when the path no longer exists. A file needs no search and goes on directly.
void DayOneImportSheet::handleImportSelection(const QString& picked) {
    if (!m_context || m_isImporting || m_exportChoice || !QFileInfo::exists(picked))
        return;
    if (!QFileInfo(picked).isDir()) {
        startImport(DayOneImporter::exportLocationOf(picked));
        return;
    }
    // Which JSON file of the folder is the export is looked for on a worker, once; the import
    // then reads that file.
    m_failure->hide();
    m_source->hide();
    m_progressStatusText = QStringLiteral("Looking for the export...");
    m_currentProgress = 0;
    m_totalEntries = 0;
    // Nothing has changed yet: the sheet may still be closed meanwhile.
    m_lookingForExport = true;
    setIsImporting(true);
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on after
    // its handle is gone.
    findExportIn(picked);
}

// The folder is taken by value because the coroutine outlives the call that started it. The
// worker's result has three meanings: no value when the search was stopped, an empty list when no
// export was found, and otherwise the candidates, readable or not.
QCoro::Task<> DayOneImportSheet::findExportIn(QString folder) {
    QPointer<DayOneImportSheet> self(this);
    // The look-up ends early when the sheet goes or the program quits: nothing waits for a large
    // file to be read through.
    const auto stop = std::make_shared<std::atomic_bool>(false);
    // The flag is shared, so the worker can still read it after the sheet has been destroyed. It
    // is atomic because it is set on one thread and read on another.
    const QMetaObject::Connection onClose = connect(this, &QObject::destroyed, [stop] { *stop = true; });
    const RunningJobs::Registration running = RunningJobs::add([stop] { *stop = true; });
    // Reading is broken off by an exception thrown from the hook. It is caught inside the worker's
    // own function and turned into an empty optional, so a stop does not come back through the
    // future as an error.
    const DayOneExportReader::ReadHook stopping = [stop](qint64, qint64) {
        if (*stop)
            throw DayOneExportReader::Stopped();
    };
    // The card shows first, however quickly the folder is looked through.
    QCoro::Task<> shown = pause(0);
    co_await shown;
    if (!self)
        co_return;
    // Awaited through a named local: GCC 12 mishandles temporaries in co_await expressions.
    QFuture<std::optional<std::vector<DayOneImporter::ExportCandidate>>> finding = BackgroundWork::start(
        [folder, stopping]() -> std::optional<std::vector<DayOneImporter::ExportCandidate>> {
            try {
                return DayOneImporter::findExportCandidates(folder, stopping);
            } catch (const DayOneExportReader::Stopped&) {
                return std::nullopt;
            }
        });
    const std::optional<std::vector<DayOneImporter::ExportCandidate>> found = co_await finding;
    // No value means the search was stopped, with the sheet or the program on its way out, so the
    // card is left as it is.
    if (!self || !found)
        co_return;
    // No suspension follows, so the check of self above holds to the end and members are used
    // directly.
    disconnect(onClose);
    m_lookingForExport = false;
    // Has to come before the result is used: startImport returns at once while m_isImporting is
    // set, and a failure is shown on the options page.
    setIsImporting(false);
    if (!isVisible())
        co_return; // closed meanwhile: the pick is dropped
    const auto readable = std::find_if(found->begin(), found->end(),
                                       [](const DayOneImporter::ExportCandidate& c) { return c.readable(); });
    if (found->empty() || readable == found->end()) {
        showFailure(noExportText(folder, *found));
        co_return;
    }
    // Counts the unreadable candidates too, so two files of which one is readable still lead to
    // the question. With a single candidate, the test above has already shown that it is readable.
    if (found->size() > 1) {
        askWhichExport(*found);
        co_return;
    }
    startImport(DayOneImporter::exportLocationOf(found->front().jsonFile));
}

QString DayOneImportSheet::noExportText(const QString& folder,
                                        const std::vector<DayOneImporter::ExportCandidate>& found) {
    const QString shown = QDir::toNativeSeparators(folder);
    // Candidates were found, but none can be read: each is listed with its own reason, since a
    // general "not found" would send the user looking in the wrong place.
    if (!found.empty()) {
        QString text = QStringLiteral("No export in “%1” can be imported:").arg(shown);
        for (const auto& candidate : found)
            text +=
                QStringLiteral("\n• %1: %2").arg(QFileInfo(candidate.jsonFile).fileName(), candidate.problem);
        return text;
    }
    QString text =
        QStringLiteral("No Day One export was found in “%1”: it holds no “Journal.json” and no other "
                       "JSON file of an export. Choose the export's folder or its JSON file.")
            .arg(shown);
    // Day One hands exports out zipped.
    const QStringList archives =
        QDir(folder).entryList({QStringLiteral("*.zip"), QStringLiteral("*.ZIP")}, QDir::Files, QDir::Name);
    // Only the first archive by name is mentioned, however many the folder holds.
    if (!archives.isEmpty())
        text += QStringLiteral(
                    " It holds “%1”, a zip archive: unzip it first, then choose the folder it unpacks to.")
                    .arg(archives.first());
    return text;
}

void DayOneImportSheet::askWhichExport(const std::vector<DayOneImporter::ExportCandidate>& candidates) {
    // Each file by its name; one that cannot be imported says why. The first that can is chosen.
    QStringList labels;
    // Runs parallel to labels: entry i is the path behind label i. Both lists are therefore
    // appended to for each candidate, readable or not.
    QStringList jsonFiles;
    QString preselected;
    int unreadable = 0;
    for (const auto& candidate : candidates) {
        QString label = QFileInfo(candidate.jsonFile).fileName();
        if (!candidate.readable()) {
            ++unreadable;
            QString problem = candidate.problem;
            // The label already says "cannot be imported", so this phrase is cut from the reason.
            // "The export could not be read: bad data" becomes "Journal.json (cannot be imported:
            // bad data)".
            problem.remove(QStringLiteral("The export could not be read: "));
            label += QStringLiteral(" (cannot be imported: %1)").arg(problem);
        } else if (preselected.isEmpty()) {
            preselected = label;
        }
        labels << label;
        jsonFiles << candidate.jsonFile;
    }
    auto* choice = new QInputDialog(window());
    m_exportChoice = choice;
    choice->setObjectName(QStringLiteral("exportChoice"));
    choice->setAttribute(Qt::WA_DeleteOnClose);
    choice->setWindowTitle(QStringLiteral("Choose the Export"));
    QString question = QStringLiteral("This folder holds %1 exports").arg(candidates.size());
    if (unreadable > 0)
        question += unreadable == 1 ? QStringLiteral("; one of them cannot be imported")
                                    : QStringLiteral("; %1 of them cannot be imported").arg(unreadable);
    choice->setLabelText(question + QStringLiteral(". Which one do you want to import?"));
    choice->setComboBoxItems(labels);
    choice->setComboBoxEditable(false);
    choice->setTextValue(preselected);
    choice->setOkButtonText(QStringLiteral("Import"));
    // The dialog reports the chosen text, not its position, so the label is looked up to find the
    // path. The lists are captured by value because this function has returned by the time the
    // user answers.
    connect(choice, &QInputDialog::textValueSelected, this, [this, jsonFiles, labels](const QString& label) {
        const qsizetype index = labels.indexOf(label);
        if (index >= 0)
            startImport(DayOneImporter::exportLocationOf(jsonFiles.at(index)));
    });
    // It comes after a search of the folder: the journals may have locked meanwhile.
    NoticeGate::open(choice);
}

// Checks and gathers all that the import needs before the card appears, so each early return
// leaves the sheet on its options. The existence check is repeated because the file can vanish
// while the user answers the question about several exports.
void DayOneImportSheet::startImport(const DayOneImporter::ExportLocation& location) {
    if (!m_context || m_isImporting || !QFileInfo::exists(location.jsonFile))
        return;
    std::shared_ptr<Journal> target;
    std::optional<NewJournal> newJournal;
    // Read before the job starts, since its showJournal hook can change the selection while the
    // import runs.
    const std::shared_ptr<Journal> previousSelection = m_selectedJournal ? m_selectedJournal() : nullptr;
    if (m_importTargetOption == ImportTargetOption::createNew) {
        NewJournal made{m_newJournalName->text(),
                        ColorHex::toHex(m_newJournalColor->color()).value_or(QStringLiteral("#FF9500"))};
        // Metadata found in the export's folder replaces both the typed name and the chosen
        // colour. It is looked at only for a new journal; an existing one keeps its own.
        if (const auto sidecar = QuillnestExportMetadata::readFromFolder(location.baseFolder)) {
            made.name = sidecar->journalName;
            made.colorHex = sidecar->colorHex;
        }
        newJournal = made;
    } else {
        target = selectedImportJournal();
        // A journal can be deleted while it is still listed in the picker, so the chosen one is
        // checked again here.
        if (!target || target->isDeleted())
            return;
    }
    m_failure->hide();
    m_importedFile = location.jsonFile;
    m_source->setText(QStringLiteral("From “%1”").arg(QDir::toNativeSeparators(location.jsonFile)));
    m_source->show();
    m_progressStatusText = QStringLiteral("Reading export package...");
    setIsImporting(true);
    performImport(location, target, newJournal, previousSelection);
}

// Only gives up the place and leaves the card alone: performImport clears m_waitingPlace and
// changes the page once the job returns.
void DayOneImportSheet::cancelWaitingImport() {
    if (m_waitingPlace != 0 && m_context)
        m_context->bulkJobs().leave(m_waitingPlace);
}

// Arguments are taken by value so that the coroutine's frame owns them across its suspensions. The
// job's end leads to one of four outcomes: given up, failed, imported with media missing, or
// complete. The first three return to the options; a complete import either stays on the card or
// asks to be dismissed.
QCoro::Task<> DayOneImportSheet::performImport(DayOneImporter::ExportLocation location,
                                               std::shared_ptr<Journal> target,
                                               std::optional<NewJournal> newJournal,
                                               std::shared_ptr<Journal> previousSelection) {
    QPointer<DayOneImportSheet> self(this);
    DayOneImportJob::Hooks hooks;
    // The hooks hold the QPointer instead of this, because the job may still call them after the
    // sheet has been destroyed.
    hooks.progress = [self](qint64 done, qint64 total) {
        if (self)
            self->updateProgress(int(done), int(total));
    };
    hooks.waiting = [self](const QString& runningJob, quint64 place) {
        if (!self)
            return;
        // A place other than zero makes updateCard show Cancel and hide the bar and counts; the
        // started hook sets it back to zero.
        self->m_waitingPlace = place;
        self->m_progressStatusText =
            QStringLiteral("The import will start when %1 has finished.").arg(runningJob);
        self->updateCard();
    };
    hooks.started = [self] {
        if (!self)
            return;
        self->m_waitingPlace = 0;
        self->m_progressStatusText = QStringLiteral("Reading export package...");
        self->updateCard();
    };
    hooks.showJournal = [self](const std::shared_ptr<Journal>& journal) {
        if (self && self->m_setSelectedJournal)
            self->m_setSelectedJournal(journal);
    };
    // The card is shown once before the import starts: a small export can otherwise be read and
    // imported before the window gets to draw it.
    QCoro::Task<> shown = pause(0);
    co_await shown;
    QCoro::Task<DayOneImportJob::Result> running =
        DayOneImportJob::run(m_context, location, std::move(target), std::move(newJournal),
                             std::move(previousSelection), std::move(hooks));
    const DayOneImportJob::Result result = co_await running;
    if (!self)
        co_return;
    // A job can end while still waiting, without its started hook having run. Cleared here, the
    // place cannot keep the Cancel button in view when updateCard runs next.
    self->m_waitingPlace = 0;
    const DayOneImporter::ImportOutcome& outcome = result.outcome;
    switch (result.ended) {
    case DayOneImportJob::Result::Ended::givenUp:
        // Giving up is the user's own choice, so the options come back without a failure text.
        self->m_progressStatusText = QStringLiteral("Reading export package...");
        self->setIsImporting(false);
        co_return;
    case DayOneImportJob::Result::Ended::imported:
        break;
    case DayOneImportJob::Result::Ended::failed: {
        self->setIsImporting(false);
        QString said = QStringLiteral("Import failed: ") + result.failure.value_or(QString());
        if (!result.lacking.isEmpty())
            said += QStringLiteral(" They lack %1 that could not be brought over:")
                        .arg(plural(result.lacking.size(), "media file", "media files")) +
                    missingMediaText(result.lacking);
        self->showFailure(said);
        co_return;
    }
    }
    if (!outcome.isComplete()) {
        // The entries are in, some of their media are not: said, and the sheet stays.
        self->setIsImporting(false);
        // Importing the same export again (its missing files put back) goes into the same
        // journal: the sheet is ready for it, the journal made for it chosen among the existing.
        if (result.target && !result.target->isDeleted()) {
            self->selectImportJournal(result.target);
            // The list may not hold a journal made by this import, and selectImportJournal then
            // changes nothing. The comparison makes sure the option switches to "existing" only
            // when the picker really shows the new journal.
            if (result.createdHere && self->selectedImportJournal() == result.target)
                self->setImportTargetOption(ImportTargetOption::existing);
        }
        self->showFailure(incompleteText(outcome, location.jsonFile));
        co_return;
    }
    self->m_progressStatusText = QStringLiteral("Done! Imported %1 entries from “%2”.%3")
                                     .arg(outcome.imported)
                                     .arg(QFileInfo(location.jsonFile).fileName(), skippedText(outcome));
    if (outcome.skipped > 0) {
        // More than a glance can read: it stays until the user closes the sheet.
        self->m_isImporting = false;
        // The flags are set directly, with one updateCard after both. Going through
        // setIsImporting(false) would bring the options page back for a moment. With m_isImporting
        // off, the window can be closed again while the result is in view.
        self->m_isShowingResult = true;
        self->updateCard();
        // Return closes it now: the button that picks an export is gone with the options.
        self->m_doneButton->setDefault(true);
        co_return;
    }
    // m_isImporting stays set, which keeps the card with its "Done!" text in view during the
    // pause.
    self->updateCard();
    const int donePause = self->m_donePause;
    QCoro::Task<> waiting = pause(donePause);
    co_await waiting;
    if (self)
        emit self->dismissRequested();
}

// The label sits on the options page, so callers leave the card first with setIsImporting(false).
// The text then stays until the next attempt hides it.
void DayOneImportSheet::showFailure(const QString& text) {
    m_failure->setText(text);
    m_failure->show();
    // The wrapped text needs its height: the sheet, and the window holding it, grow to it.
    adjustSize();
    if (QWidget* host = window(); host != this)
        host->adjustSize();
}

// Uses the same m_isImporting flag as an import, so neither can start while the other runs, and
// the host window is held open for both.
void DayOneImportSheet::normalizeMediaLinks() {
    if (m_isImporting || !m_context)
        return;
    m_progressStatusText = QStringLiteral("Normalizing media links...");
    m_failure->hide();
    m_source->hide();
    setIsImporting(true);
    runNormalization();
}

QCoro::Task<> DayOneImportSheet::runNormalization() {
    QPointer<DayOneImportSheet> self(this);
    // Let the card show first.
    QCoro::Task<> shown = pause(0);
    co_await shown;
    // The sheet may have gone during the turn of the event loop, and the context is dereferenced
    // below, so both are tested again.
    if (!self || !self->m_context)
        co_return;
    // In steps: the card counts the entries as the pass reads them.
    self->m_currentProgress = 0;
    self->m_totalEntries = 0;
    self->updateCard();
    QCoro::Task<RepairResult> running = JournalCleaner::fixDayOneLinks(
        *self->m_context,
        [self](int done, int total) {
            if (!self)
                return;
            self->m_currentProgress = done;
            self->m_totalEntries = total;
            self->updateCard();
        },
        self.data());
    const RepairResult result = co_await running;
    if (!self)
        co_return;
    // The failure text is dereferenced below, so it must hold a value whenever failed() is true.
    if (result.failed()) {
        printConsoleLine(QStringLiteral("❌ The links could not be normalized: ") + result.consoleFailure());
        // A failure stays in view on the options, as an import's does, until the next attempt.
        self->setIsImporting(false);
        self->showFailure(QStringLiteral("Could not normalize the links: ") + *result.failure);
        co_return;
    }
    // Counts the entries that were changed, which can be fewer than the total the card has been
    // counting up to.
    self->m_progressStatusText = QStringLiteral("Cleaned links in %1 entries!").arg(result.changed);
    self->updateCard();
    const int normalizedPause = self->m_normalizedPause;
    QCoro::Task<> waiting = pause(normalizedPause);
    co_await waiting;
    // Unlike a finished import, this does not ask for the sheet to be dismissed: after the pause
    // the options return and an import can follow.
    if (self)
        self->setIsImporting(false);
}
