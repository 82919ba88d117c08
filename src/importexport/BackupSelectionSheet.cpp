/*
 * Shows a sheet on which the user ticks journals, decides about media and picks a destination,
 * then exports the journals one after another and reports how each one ended. The ticks live in
 * m_selectedJournalIDs, which the list only mirrors. The start button leads through
 * chooseDestination() and startBackup() to performBackup(), a coroutine that outlasts the click
 * and may outlast the sheet. The m_export… members, m_isExporting and m_cancelling drive the
 * footer, so a change to them is followed by updateFooter(). While a run is on, closing the sheet
 * only asks it to stop; the run itself closes the sheet at its end.
 */
#include "importexport/BackupSelectionSheet.h"

#include "importexport/ImportExportError.h"
#include "platform/ConsoleLine.h"
#include "platform/CountText.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "platform/SheetControls.h"
#include "platform/SymbolIcon.h"
#include "platform/ThreadHandOff.h"
#include "store/ColorHex.h"
#include "store/JobTurn.h"
#include "store/Journal.h"
#include "store/ModelContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

using namespace SheetControls;

namespace {

// Numbered above Qt::UserRole to stay clear of Qt's own roles. SelectedRole is rewritten by
// updateRows() at every change of the ticks; the other three are set once, when the row is made.
enum RowRole { SelectedRole = Qt::UserRole + 1, ColorRole, CountRole, IdRole };

// A journal row: tick mark, colour dot, name and "<n> entries".
class JournalRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The list gives every row its full width; asking for more would bring a
        // horizontal scroll bar once the vertical one takes its room.
        return {1, option.fontMetrics.height() + 14};
    }

    // Mark and dot are placed from the left and the count from the right; the name gets what is
    // left and is elided to fit. In a row 400 wide starting at 0, the inner rectangle runs from 8
    // to 389, the dot starts at 34 and the name at 52; a count 60 wide leaves the name 389 - 60 -
    // 12 - 52 = 265.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its rows with one painter, so the pen, brush, font and render hint set
        // here have to be undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect.adjusted(8, 0, -10, 0);
        // The tick comes from the row's own data, not from the option's state: the list has
        // selection switched off.
        const bool selected = index.data(SelectedRole).toBool();
        const int mark = 18;
        painter->drawPixmap(
            rect.left(), rect.center().y() - mark / 2,
            SymbolIcon::pixmap(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                               mark, selected ? accent : secondaryColor()));
        painter->setPen(Qt::NoPen);
        painter->setBrush(index.data(ColorRole).value<QColor>());
        painter->drawEllipse(QRectF(rect.left() + mark + 8, rect.center().y() - 5, 10, 10));

        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        const QString count =
            countText(index.data(CountRole).toLongLong(), QStringLiteral("entry"), QStringLiteral("entries"));
        // Measured in the smaller font it is drawn in; the row's own font would reserve too much
        // and shorten the name early.
        const int countWidth = QFontMetrics(small).horizontalAdvance(count);
        painter->setFont(small);
        painter->setPen(secondaryColor());
        painter->drawText(QRect(rect.right() - countWidth, rect.top(), countWidth, rect.height()),
                          Qt::AlignVCenter | Qt::AlignRight, count);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        const int nameLeft = rect.left() + mark + 26;
        const QRect nameRect(nameLeft, rect.top(), rect.right() - countWidth - 12 - nameLeft, rect.height());
        painter->drawText(
            nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, nameRect.width()));
        painter->restore();
    }
};

} // namespace

// Builds the header, the options with the journal list, and a footer of two pages. The sheet keeps
// shared ownership of the journals for as long as it lives, and the list's rows refer to them by
// id.
BackupSelectionSheet::BackupSelectionSheet(std::vector<std::shared_ptr<Journal>> journals, Exporter exporter,
                                           QWidget* parent)
    : QDialog(parent), m_journals(std::move(journals)), m_exporter(std::move(exporter)) {
    // An empty exporter stands for the real one, so performBackup() can call m_exporter without
    // testing it.
    if (!m_exporter)
        m_exporter = &JournalExporter::exportJournalWithProgress;
    setObjectName(QStringLiteral("BackupSelectionSheet"));
    setWindowTitle(QStringLiteral("Backup Quillnest"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("Backup Quillnest"), this, 1.3, QFont::Bold));
    titles->addWidget(caption(QStringLiteral("Export entries, metadata, and optional media."), this));
    header->addLayout(titles, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFlat(true);
    // A push button in a QDialog is an auto-default button unless told otherwise, and Enter could
    // then press Cancel.
    m_cancel->setAutoDefault(false);
    // reject() is virtual, so the click runs this class's version, which stops a run instead of
    // closing the sheet.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_cancel, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    auto* options = new QVBoxLayout;
    options->setContentsMargins(18, 12, 18, 12);
    options->setSpacing(10);
    auto* toggleRow = new QHBoxLayout;
    m_includeMedia = new QCheckBox(this);
    m_includeMedia->setObjectName(QStringLiteral("includeMedia"));
    m_includeMedia->setChecked(true);
    toggleRow->addWidget(m_includeMedia, 0, Qt::AlignTop);
    auto* toggleText = new QVBoxLayout;
    toggleText->setSpacing(1);
    toggleText->addWidget(plainLabel(QStringLiteral("Include Photos & Videos"), this, 1.0, QFont::Medium));
    toggleText->addWidget(
        caption(QStringLiteral("Uncheck for a lightweight text & metadata-only JSON backup."), this));
    toggleRow->addLayout(toggleText, 1);
    options->addLayout(toggleRow);
    options->addWidget(divider(this));
    options->addWidget(plainLabel(QStringLiteral("Select Journals to Backup"), this, 1.0, QFont::DemiBold));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("journalList"));
    m_list->setFixedHeight(180);
    m_list->setItemDelegate(new JournalRowDelegate(m_list));
    // Qt's own selection would be a second record of what is chosen, beside m_selectedJournalIDs.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const auto& journal : m_journals) {
        auto* item = new QListWidgetItem(journal->name(), m_list); // painted as plain text
        item->setData(ColorRole, ColorHex::fromHex(journal->colorHex()));
        item->setData(CountRole, journal->entryCount()); // counted by the store, not loaded
        item->setData(IdRole, journal->id());
    }
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { toggleJournal(item->data(IdRole).toUuid()); });
    options->addWidget(m_list);
    layout->addLayout(options);
    layout->addWidget(divider(this));

    // updateFooter() picks the page by number: the idle one has to be added first (0), the running
    // one second (1).
    m_footer = new QStackedWidget(this);
    auto* idle = new QWidget(m_footer);
    auto* idleLayout = new QHBoxLayout(idle);
    idleLayout->setContentsMargins(18, 12, 18, 14);
    idleLayout->addStretch(1);
    m_start = prominentButton(QStringLiteral("Start Backup..."), accent, idle);
    m_start->setObjectName(QStringLiteral("startBackup"));
    connect(m_start, &QPushButton::clicked, this, &BackupSelectionSheet::chooseDestination);
    idleLayout->addWidget(m_start);
    m_footer->addWidget(idle);
    auto* running = new QWidget(m_footer);
    auto* runningLayout = new QVBoxLayout(running);
    runningLayout->setContentsMargins(18, 12, 18, 14);
    m_progress = thinProgressBar(running);
    runningLayout->addWidget(m_progress);
    m_caption = plainLabel(QString(), running, 0.85, QFont::Normal, secondaryColor());
    m_caption->setObjectName(QStringLiteral("backupCaption"));
    runningLayout->addWidget(m_caption);
    m_footer->addWidget(running);
    layout->addWidget(m_footer);
    // Both calls come last because they touch the start button, the progress bar and the caption,
    // which have to exist by then.
    updateRows();
    updateFooter();
}

bool BackupSelectionSheet::includeMedia() const {
    return m_includeMedia->isChecked();
}

// Each showing starts with every journal ticked; ticks changed before the sheet was hidden are not
// kept.
void BackupSelectionSheet::showEvent(QShowEvent* event) {
    selectAllJournals();
    QDialog::showEvent(event);
}

void BackupSelectionSheet::selectAllJournals() {
    m_selectedJournalIDs.clear();
    for (const auto& journal : m_journals)
        m_selectedJournalIDs.insert(journal->id());
    updateRows();
}

// remove() tells whether the id was in the set, so one call both unticks a ticked journal and
// finds out that an unticked one has to be added.
void BackupSelectionSheet::toggleJournal(const QUuid& id) {
    if (!m_selectedJournalIDs.remove(id))
        m_selectedJournalIDs.insert(id);
    updateRows();
}

// Copies the set of chosen ids into the rows, where the delegate reads it. To be called after
// every change of m_selectedJournalIDs, or the ticks and the start button show the old state.
void BackupSelectionSheet::updateRows() {
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        item->setData(SelectedRole, m_selectedJournalIDs.contains(item->data(IdRole).toUuid()));
    }
    // An empty choice must not get as far as performBackup(), which takes an empty list to mean
    // all journals.
    m_start->setEnabled(!m_selectedJournalIDs.isEmpty());
}

void BackupSelectionSheet::updateFooter() {
    m_footer->setCurrentIndex(m_isExporting ? 1 : 0);
    // The total is 0 until the first report arrives, and a range of 0 to 0 would turn the bar into
    // Qt's busy indicator.
    m_progress->setRange(0, std::max(m_exportTotal, 1));
    // QProgressBar ignores a value outside its range, so a count past the total is held at the
    // end: 12 of 10 shows a full bar, while the caption still says 12 of 10.
    m_progress->setValue(std::clamp(m_exportProgress, 0, m_progress->maximum()));
    m_caption->setText(
        m_cancelling ? QStringLiteral("Cancelling after the entry under way...")
                     : QStringLiteral("Exporting %1 of %2...").arg(m_exportProgress).arg(m_exportTotal));
    m_cancel->setEnabled(!m_cancelling);
}

// Cancel, the Escape key and the window's close button all end up here. During a run the first
// call cancels and later ones do nothing; the sheet then stays open until performBackup() accepts
// it.
void BackupSelectionSheet::reject() {
    if (m_isExporting) {
        // Closing now would leave the run going on unseen: it is stopped instead, and its end
        // is reported.
        if (!m_cancelling) {
            m_cancelling = true;
            // performBackup() holds this token in its run, tests it before each journal and passes
            // it on to the exporter.
            m_cancellation.cancel();
            updateFooter();
        }
        return;
    }
    // A folder confirmed in a panel left open would start a run no sheet shows.
    if (m_panel)
        m_panel->close();
    QDialog::reject();
}

// Opens the folder panel and returns at once; the backup starts from the panel's finished signal.
// A second click while a panel is open does nothing.
void BackupSelectionSheet::chooseDestination() {
    if (m_panel)
        return;
    raise();
    activateWindow();
    // A window of its own: the sheet stays usable while the panel is open.
    m_panel = new QFileDialog(nullptr, QStringLiteral("Select Backup Destination"));
    m_panel->setObjectName(QStringLiteral("backupDestinationPanel"));
    m_panel->setAttribute(Qt::WA_DeleteOnClose);
    m_panel->setFileMode(QFileDialog::Directory);
    m_panel->setOption(QFileDialog::ShowDirsOnly);
    m_panel->setLabelText(QFileDialog::Accept, QStringLiteral("Save Backup Here"));
    // The panel has no parent that would delete it, so the end of the sheet has to take it along.
    connect(this, &QObject::destroyed, m_panel, &QObject::deleteLater);
    // finished comes for a dismissed panel too, hence the test of the result. With the sheet as
    // context object, the connection ends when the sheet is destroyed.
    connect(m_panel, &QFileDialog::finished, this, [this](int result) {
        const QStringList chosen = m_panel ? m_panel->selectedFiles() : QStringList();
        if (result != QDialog::Accepted || chosen.isEmpty())
            return;
        startBackup(chosen.first());
    });
    NoticeGate::show(m_panel);
}

// Fixes the choice at this moment: the ticked journals, in the order of the list, and the media
// setting are handed over as values, so ticks changed during the run have no effect on it.
void BackupSelectionSheet::startBackup(const QString& destination) {
    std::vector<std::shared_ptr<Journal>> chosen;
    for (const auto& journal : m_journals) {
        if (m_selectedJournalIDs.contains(journal->id()))
            chosen.push_back(journal);
    }
    const bool media = includeMedia();
    // A fresh token for each run: one cancelled earlier would stop the new run before its first
    // journal.
    m_cancellation = CancellationToken();
    m_cancelling = false;
    // Set before the run starts, because progress reports are dropped and reject() closes the
    // sheet as long as it is false.
    m_isExporting = true;
    m_exportProgress = 0;
    m_exportTotal = 0;
    updateFooter();
    // The task is not awaited. The coroutine runs up to its first suspension inside this call and
    // goes on from the event loop afterwards.
    performBackup(destination, media, std::move(chosen));
}

// Exports the journals in order and gives each one that is not deleted a result, whatever happened
// to those before it. The parameters are values because references would dangle once the caller
// has returned. The sheet can be destroyed during any co_await, so after the first one its members
// are reached only through self, once that has been tested.
QCoro::Task<> BackupSelectionSheet::performBackup(QString destination, bool includeMedia,
                                                  std::vector<std::shared_ptr<Journal>> journals) {
    QPointer<BackupSelectionSheet> self(this);
    // A copy, since the member may be gone by the time the later journals are exported.
    const Exporter exporter = m_exporter;
    if (journals.empty())
        journals = m_journals;
    // One run serves all the journals, so its counts go on from one journal to the next and the
    // caption speaks of the whole backup. With journals of 10 and 5 entries and a deleted one, the
    // total is 15.
    JournalExporter::BackupRun run;
    run.cancellation = m_cancellation;
    for (const auto& journal : journals) {
        if (!journal->isDeleted())
            run.totalCount += journal->entryCount();
    }
    // Each report is applied in its own turn of the event loop, as the export goes on; one still
    // on its way when the run has ended is dropped (the end shows the run's own count).
    JournalExporter::ProgressCallback progress = [self](qint64 done, qint64 total) {
        // The sheet is touched only inside this later turn on the main thread, and self is tested
        // there, not when the report is made: the sheet may have gone in between.
        ThreadHandOff::toMainThread([self, done, total] {
            if (!self || !self->m_isExporting)
                return;
            self->m_exportProgress = int(done);
            self->m_exportTotal = int(total);
            self->updateFooter();
        });
    };
    std::optional<QString> failure;
    QString failedJournal;
    bool cancelled = false;
    std::vector<JournalResult> results;
    // Its turn among the jobs, the user's writing saved first: the backups hold the words typed
    // last, not only the recovery file.
    JobTurn::Taken turn;
    // Any journal that still exists can lend its context for the turn. When all are deleted there
    // is none: no turn is taken, and the loop below skips every journal.
    ModelContext* context = nullptr;
    for (const auto& journal : journals) {
        if (!context && !journal->isDeleted())
            context = journal->modelContext();
    }
    if (context) {
        QCoro::Task<JobTurn::Taken> taking = JobTurn::take(*context, QStringLiteral("the backup"));
        turn = co_await taking;
        // Without the turn nothing may be exported. With failure set, the loop below calls no
        // exporter and only records for each journal that the backup stopped.
        if (turn.failure) {
            failure = *turn.failure;
            failedJournal = journals.front()->name();
        }
    }
    // The order of the tests matters: a deleted journal gets no result at all, an earlier failure
    // is given as the reason before a cancellation is, and only then is anything exported. The
    // loop is not left early, so the report can name the journals that were never reached.
    for (const auto& journal : journals) {
        if (journal->isDeleted()) // deleted while the run went on
            continue;
        const QString name = journal->name();
        if (failure) {
            results.push_back(
                {name, QStringLiteral("the backup stopped at “%1”.").arg(failedJournal), {}, {}, {}});
            continue;
        }
        if (run.cancellation.isCancelled()) {
            cancelled = true;
            results.push_back(
                {name, QStringLiteral("the backup was cancelled before it got to it."), {}, {}, {}});
            continue;
        }
        try {
            QCoro::Task<JournalExporter::BackupOutcome> exporting =
                exporter(journal, destination, includeMedia, run, progress);
            // The event loop runs while this waits, so the user can cancel or delete a journal
            // meanwhile; that is why both are tested again for each journal.
            const JournalExporter::BackupOutcome outcome = co_await exporting;
            // An outcome without an exception may still list files that could not be written. It
            // carries no failure, and the journals after it are exported as usual.
            results.push_back({name, std::nullopt, outcome.unwrittenFiles, outcome.keptEarlierFiles,
                               outcome.earlierLinkTarget});
        } catch (const std::exception& error) {
            const auto* own = dynamic_cast<const ImportExportError*>(&error);
            // This one error is taken as the user's cancellation and not as a failure. failure
            // stays empty, so the journals that follow are described as cancelled, not as stopped
            // by an error.
            if (own && own->domain() == QLatin1String("JournalExporter") && own->code() == 6) {
                cancelled = true;
                results.push_back(
                    {name,
                     QStringLiteral("the backup was cancelled while it was written; nothing of it was kept."),
                     {},
                     {},
                     {}});
                continue;
            }
            failure = QString::fromUtf8(error.what());
            // The report puts this text after a colon, which an empty message would leave hanging.
            if (failure->isEmpty())
                failure = QStringLiteral("Unknown error");
            failedJournal = name;
            results.push_back({name, failure, {}, {}, {}});
        }
    }
    // The exports are over, so the turn is given back here instead of being held until the
    // coroutine ends.
    turn.turn.release();
    // The report is made from the results alone, and the console lines come before the test of
    // self, so a run whose sheet has gone still leaves its outcome on the console.
    const std::optional<Report> shown = report(results, cancelled);
    if (failure)
        printConsoleLine(QStringLiteral("Export failed: ") + *failure);
    else if (cancelled)
        printConsoleLine(QStringLiteral("Export cancelled"));
    if (shown && !shown->details.isEmpty())
        printConsoleLine(QStringLiteral("Export incomplete: ") + shown->details);
    if (!self)
        co_return;
    // Shown over the window: the sheet closes now.
    QWidget* owner = self->parentWidget();
    // No message appears when every journal was backed up whole and nothing of an earlier backup
    // was kept. The box belongs to the sheet's parent, as a child of the sheet would vanish with
    // it.
    if (shown) {
        auto* box = PlainTextMessage::make(shown->warning ? QMessageBox::Warning : QMessageBox::Information,
                                           QStringLiteral("Quillnest"), shown->headline, shown->summary,
                                           QMessageBox::Ok, owner);
        box->setObjectName(QStringLiteral("backupFailureMessage"));
        // Every file, however many: in a scrolling area of its own, so the box fits the screen.
        box->setDetailedText(shown->details);
        box->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::open(box);
    }
    // Cleared first, so that progress reports still on their way are ignored and cannot overwrite
    // the final counts set below.
    self->m_isExporting = false;
    self->m_cancelling = false;
    self->m_exportProgress = int(run.processedCount);
    self->m_exportTotal = int(std::max<qint64>(run.totalCount, 1));
    self->updateFooter();
    // A failure takes precedence over a cancellation. Files that could not be written are not
    // passed on here: such a run ends with no error in the signal, and only the message and the
    // console tell of them.
    emit self->backupFinished(failure ? failure
                              : cancelled
                                  ? std::optional<QString>(QStringLiteral("The backup was cancelled."))
                                  : std::nullopt);
    self->accept();
}

// Turns the results into a headline, a shortened summary for the box and the full details. A
// journal with a failure or with unwritten files counts as listed; with eight of those, the
// summary describes six and adds "… and 2 more journals", while the details describe all eight.
// Returns none when nothing is listed and nothing was kept.
std::optional<BackupSelectionSheet::Report>
BackupSelectionSheet::report(const std::vector<JournalResult>& results, bool cancelled) {
    constexpr qsizetype filesShown = 3;    // per journal, in the box itself
    constexpr qsizetype journalsShown = 6; // the rest are in the details
    const auto quoted = [](const QString& name) { return QStringLiteral("“") + name + QStringLiteral("”"); };
    QStringList summary;
    QStringList details;
    QStringList whole;
    QStringList kept;
    qsizetype listed = 0;
    bool failed = false;
    for (const JournalResult& result : results) {
        // What was kept is told apart from how the backup itself went, so a journal can be named
        // here and still count as backed up whole below. The link's target decides which of the
        // two sentences fits.
        if (!result.keptEarlierFiles.isEmpty() && !result.earlierLinkTarget.isEmpty())
            kept << QStringLiteral(
                        "%1: its earlier backup folder was a link to “%2”; the new backup is a folder "
                        "in its place, the link was kept in “%3”, and nothing in “%2” was changed.")
                        .arg(quoted(result.journal), QDir::toNativeSeparators(result.earlierLinkTarget),
                             QDir::toNativeSeparators(result.keptEarlierFiles));
        else if (!result.keptEarlierFiles.isEmpty())
            kept << QStringLiteral(
                        "%1: the earlier backup in its folder held files this one does not replace; "
                        "they were kept, as they were, in “%2”.")
                        .arg(quoted(result.journal), QDir::toNativeSeparators(result.keptEarlierFiles));
        if (!result.failure && result.unwrittenFiles.isEmpty()) {
            whole << quoted(result.journal);
            continue;
        }
        QStringList lines;
        QStringList allLines;
        if (result.failure) {
            failed = true;
            lines << QStringLiteral("%1 was not backed up: %2").arg(quoted(result.journal), *result.failure);
            allLines = lines;
        } else {
            const QStringList& files = result.unwrittenFiles;
            const QString head =
                QStringLiteral("%1 is incomplete: %2 %3 could not be written.")
                    .arg(quoted(result.journal))
                    .arg(files.size())
                    .arg(files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"));
            lines << head;
            allLines << head;
            // The details get every file and the box only the first three: with five files, three
            // are shown, followed by "… and 2 more".
            for (qsizetype i = 0; i < files.size(); ++i) {
                allLines << QStringLiteral("  • ") + files.at(i);
                if (i < filesShown)
                    lines << QStringLiteral("  • ") + files.at(i);
            }
            if (files.size() > filesShown)
                lines << QStringLiteral("  … and %1 more (see the details).").arg(files.size() - filesShown);
        }
        // Counts every troubled journal, also those past the limit, because the number left out is
        // worked out from it after the loop.
        if (listed++ < journalsShown)
            summary << lines;
        details << allLines;
    }
    if (listed == 0 && kept.isEmpty())
        return std::nullopt;
    if (listed > journalsShown)
        summary << QStringLiteral("… and %1 more journals (see the details).").arg(listed - journalsShown);
    summary << kept;
    // With no troubled journal the details stay empty, and performBackup() then prints no "Export
    // incomplete" line for a backup that merely kept earlier files.
    if (listed > 0)
        details << kept;
    if (!whole.isEmpty())
        summary << QStringLiteral("Backed up whole: %1.").arg(whole.join(QStringLiteral(", ")));
    Report report;
    report.warning = listed > 0 || cancelled;
    // Cancelled is tested first because journals skipped by a cancellation carry a failure text
    // too and set failed; in the other order, a cancelled run would be announced as one that could
    // not be completed.
    report.headline = cancelled    ? QStringLiteral("The backup was cancelled.")
                      : failed     ? QStringLiteral("The backup could not be completed.")
                      : listed > 0 ? QStringLiteral("The backup is incomplete.")
                                   : QStringLiteral("The backup is complete.");
    report.summary = summary.join(QLatin1Char('\n'));
    report.details = details.join(QLatin1Char('\n'));
    return report;
}
