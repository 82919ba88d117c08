/*
 * Shows a window-modal sheet with three cards, each starting one repair of the journal's entries.
 * The media link repair belongs to the DataMigrationManager passed in: the sheet starts it and
 * redraws its progress panel from the manager's state on each change signal. The other two go
 * through runCleanup, which disables the button, awaits the JournalCleaner job and writes the
 * result beside the button. Closing the sheet cancels none of these, so code that resumes after an
 * await must check that the sheet still exists.
 */
#include "importexport/MediaMigrationSheet.h"

#include "importexport/DataMigrationManager.h"
#include "importexport/JournalCleaner.h"
#include "platform/ConsoleLine.h"
#include "platform/SheetControls.h"
#include "platform/SymbolIcon.h"
#include "store/BulkJobQueue.h"
#include "store/ModelContext.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace SheetControls;

namespace {

// Used for good results, both in the labels beside the buttons and in the finished status line.
const QColor success(0x28, 0xA7, 0x45);

// A description with its `code` spans shown as inline code; the rest is escaped.
QLabel* description(const QString& text, QWidget* parent) {
    QString html;
    // Splitting at backticks puts the code spans at odd indexes: "in `bodyText` and" gives "in ",
    // "bodyText", " and", and only part 1 is wrapped. The backticks must therefore come in pairs.
    const QStringList parts = text.split(QLatin1Char('`'));
    for (int i = 0; i < parts.size(); ++i) {
        // Escaped before the code tags are added, so a "<" in the text shows as typed while the
        // tags still work as markup.
        const QString part = parts.at(i).toHtmlEscaped();
        html += i % 2 ? QStringLiteral("<code>") + part + QStringLiteral("</code>") : part;
    }
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText); // fixed text of the program, never user text
    label->setText(html);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor());
    label->setPalette(palette);
    return label;
}

// Returns the frame and also hands its layout back through `layout`, so the caller can add buttons
// and messages below the description.
QFrame* card(const QString& heading, const QString& text, QWidget* parent, QVBoxLayout*& layout) {
    QFrame* frame = panel(QColor(0, 0, 0, 12), parent);
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(heading, frame, 1.05, QFont::DemiBold, accent));
    layout->addWidget(description(text, frame));
    return frame;
}

QPushButton* symbolButton(const QString& text, const QString& symbol, QWidget* parent, bool prominent) {
    QPushButton* button =
        prominent ? prominentButton(text, accent, parent) : borderedButton(text, accent, parent);
    button->setIcon(SymbolIcon::icon(symbol, prominent ? QColor(Qt::white) : accent));
    // A fixed policy keeps the button at the size of its text instead of stretching across the
    // card.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Starts hidden, and the hidden state means "no message yet": showMessage reveals the label, and
// the message getters return an empty string until then.
QLabel* resultLabel(QWidget* parent) {
    QLabel* label = plainLabel(QString(), parent, 0.85, QFont::Medium, success);
    label->setWordWrap(true);
    label->hide();
    return label;
}

} // namespace

// The manager is kept by reference and must outlive the sheet. Widgets are created with a parent,
// which deletes them along with the sheet.
MediaMigrationSheet::MediaMigrationSheet(ModelContext& context, DataMigrationManager& migrationManager,
                                         QWidget* parent)
    : QDialog(parent), m_context(&context), m_migrationManager(migrationManager) {
    setObjectName(QStringLiteral("MediaMigrationSheet"));
    setWindowTitle(QStringLiteral("Database Repair & Maintenance"));
    // Blocks input to the parent window only, not to the program's other windows.
    setWindowModality(Qt::WindowModal);
    setFixedSize(540, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 12, 12);
    header->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("wrench.and.screwdriver.fill"), 20, accent));
    header->addWidget(symbol);
    header->addWidget(plainLabel(QStringLiteral("Database Repair & Maintenance"), this, 1.15, QFont::Bold));
    header->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), secondaryColor()));
    close->setToolTip(QStringLiteral("Close"));
    // The close button and Done both just accept the dialog; neither stops a repair that is under
    // way.
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    header->addWidget(close);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    // The cards.
    auto* scroll = new QScrollArea(this);
    // Lets the cards take the width of the viewport, which the word-wrapped descriptions need to
    // break their lines. With the sheet's size fixed, taller content scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* cards = new QWidget(scroll);
    auto* cardsLayout = new QVBoxLayout(cards);
    cardsLayout->setContentsMargins(16, 16, 16, 16);
    cardsLayout->setSpacing(14);

    // Filled in by card() through its last argument, so it is valid only after that call. The same
    // goes for `second` and `third`.
    QVBoxLayout* first = nullptr;
    cardsLayout->addWidget(
        card(QStringLiteral("1. Media Attachment Linking"),
             QStringLiteral("Scans all entries for media attachments that are missing inline "
                            "Markdown links in `bodyText` and appends them automatically."),
             cards, first));
    m_startButton =
        symbolButton(QStringLiteral("Start Media Link Repair"), QStringLiteral("play.fill"), cards, true);
    m_startButton->setObjectName(QStringLiteral("startMediaLinkRepair"));
    first->addWidget(m_startButton, 0, Qt::AlignLeft);
    m_progressPanel = panel(QColor(0, 0, 0, 10), cards);
    m_progressPanel->setObjectName(QStringLiteral("repairProgressPanel"));
    auto* progressLayout = new QVBoxLayout(m_progressPanel);
    progressLayout->setContentsMargins(10, 10, 10, 10);
    progressLayout->setSpacing(6);
    m_progress = thinProgressBar(m_progressPanel);
    progressLayout->addWidget(m_progress);
    m_progressCaption = plainLabel(QString(), m_progressPanel, 0.85, QFont::Normal, secondaryColor());
    m_progressCaption->setObjectName(QStringLiteral("repairProgressCaption"));
    progressLayout->addWidget(m_progressCaption);
    m_status = plainLabel(QString(), m_progressPanel, 1.0, QFont::Medium);
    m_status->setObjectName(QStringLiteral("repairStatus"));
    m_status->setWordWrap(true);
    progressLayout->addWidget(m_status);
    // Hidden until the repair is started from this sheet. updateProgressPanel changes what is
    // inside the panel but does not show the panel itself.
    m_progressPanel->hide();
    first->addWidget(m_progressPanel);

    QVBoxLayout* second = nullptr;
    cardsLayout->addWidget(
        card(QStringLiteral("2. Import Title Cleanup"),
             QStringLiteral("Cleans up raw `![]` image tags from entry titles and promotes "
                            "actual text to serve as the entry headline."),
             cards, second));
    auto* titleRow = new QHBoxLayout;
    auto* fixTitles =
        symbolButton(QStringLiteral("Fix Import Titles"), QStringLiteral("sparkles"), cards, false);
    m_fixTitlesButton = fixTitles;
    fixTitles->setObjectName(QStringLiteral("fixImportTitles"));
    titleRow->addWidget(fixTitles);
    m_titleFixMessage = resultLabel(cards);
    m_titleFixMessage->setObjectName(QStringLiteral("titleFixMessage"));
    titleRow->addWidget(m_titleFixMessage, 1);
    second->addLayout(titleRow);

    QVBoxLayout* third = nullptr;
    cardsLayout->addWidget(card(QStringLiteral("3. Day One Legacy Link Repair"),
                                QStringLiteral("Converts unmigrated `dayone-moment:/video/` and "
                                               "`dayone-moment:/photo/` links into standard video and photo "
                                               "markdown tags."),
                                cards, third));
    auto* linkRow = new QHBoxLayout;
    auto* repairLinks =
        symbolButton(QStringLiteral("Repair Day One Links"), QStringLiteral("bandage.fill"), cards, false);
    m_repairLinksButton = repairLinks;
    repairLinks->setObjectName(QStringLiteral("repairDayOneLinks"));
    linkRow->addWidget(repairLinks);
    m_dayOneFixMessage = resultLabel(cards);
    m_dayOneFixMessage->setObjectName(QStringLiteral("dayOneFixMessage"));
    linkRow->addWidget(m_dayOneFixMessage, 1);
    third->addLayout(linkRow);
    // Takes up spare height, so the cards stay together at the top.
    cardsLayout->addStretch(1);
    scroll->setWidget(cards);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 12);
    footer->addStretch(1);
    auto* done = prominentButton(QStringLiteral("Done"), accent, this);
    done->setObjectName(QStringLiteral("doneButton"));
    // Makes Return close the sheet when no other button has the focus.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    layout->addLayout(footer);

    connect(m_startButton, &QPushButton::clicked, this, &MediaMigrationSheet::startMediaLinkRepair);
    connect(fixTitles, &QPushButton::clicked, this, &MediaMigrationSheet::fixImportTitles);
    connect(repairLinks, &QPushButton::clicked, this, &MediaMigrationSheet::repairDayOneLinks);
    // One handler serves all five signals because it redraws everything from the manager, so the
    // order in which they arrive does not matter. With `this` as the context object, Qt drops the
    // connections when the sheet is destroyed, even if the manager is still working.
    const auto update = [this] { updateProgressPanel(); };
    connect(&m_migrationManager, &DataMigrationManager::isMigratingChanged, this, update);
    connect(&m_migrationManager, &DataMigrationManager::currentProgressChanged, this, update);
    connect(&m_migrationManager, &DataMigrationManager::totalEntriesChanged, this, update);
    connect(&m_migrationManager, &DataMigrationManager::isFinishedChanged, this, update);
    connect(&m_migrationManager, &DataMigrationManager::statusMessageChanged, this, update);
    // Called once by hand, since the manager may already hold progress or a status from before
    // this sheet was opened.
    updateProgressPanel();
}

QString MediaMigrationSheet::titleFixMessage() const {
    // isHidden reports only whether the label itself was hidden. isVisible would also be false
    // while the sheet is not on screen, and the message would then be lost to the caller.
    return m_titleFixMessage->isHidden() ? QString() : m_titleFixMessage->text();
}

QString MediaMigrationSheet::dayOneFixMessage() const {
    return m_dayOneFixMessage->isHidden() ? QString() : m_dayOneFixMessage->text();
}

void MediaMigrationSheet::startMediaLinkRepair() {
    m_hasStartedRepair = true;
    // The start button gives way to the progress panel, so the repair cannot be started twice from
    // one sheet.
    m_startButton->hide();
    m_progressPanel->show();
    if (m_context)
        m_migrationManager.repairMediaTags(*m_context); // runs on after the sheet closes
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without it. The
// wording lambda is called long after this method has returned, so it must not capture anything
// local by reference; it captures nothing.
void MediaMigrationSheet::fixImportTitles() {
    runCleanup(m_fixTitlesButton, m_titleFixMessage, QStringLiteral("Fix Import Titles"),
               &JournalCleaner::fixEntryTitles, [](const RepairResult& result) {
                   // Failure is tested first, because only then is the optional reason read. The
                   // bool in the pair picks the colour: true for red, false for green. With 3
                   // changed entries the text is "Cleaned up titles for 3 entries!".
                   if (result.failed())
                       return std::pair(QStringLiteral("Could not clean up the titles: ") + *result.failure,
                                        true);
                   if (result.changed > 0)
                       return std::pair(
                           QStringLiteral("Cleaned up titles for %1 entries!").arg(result.changed), false);
                   return std::pair(QStringLiteral("All entry titles are already clean."), false);
               });
}

void MediaMigrationSheet::repairDayOneLinks() {
    runCleanup(
        m_repairLinksButton, m_dayOneFixMessage, QStringLiteral("Repair Day One Links"),
        &JournalCleaner::repairLegacyDayOneLinks, [](const RepairResult& result) {
            if (result.failed())
                return std::pair(QStringLiteral("Could not repair the links: ") + *result.failure, true);
            if (result.changed > 0)
                return std::pair(QStringLiteral("Repaired Day One links in %1 entries!").arg(result.changed),
                                 false);
            return std::pair(QStringLiteral("No unmigrated Day One links found."), false);
        });
}

// Shared path of the two JournalCleaner buttons. The name, cleanup and wording are taken by value,
// so they live in the coroutine's frame across the await; the button and label are plain pointers
// and may be used only while the sheet exists.
QCoro::Task<> MediaMigrationSheet::runCleanup(QPushButton* button, QLabel* label, QString name,
                                              Cleanup cleanup, Wording wording) {
    // The disabled button doubles as the "already running" mark. It is switched off before the
    // first await, so a second call in the meantime returns here and does not queue the job again.
    if (!m_context || !button->isEnabled())
        co_return;
    QPointer<MediaMigrationSheet> self(this);
    QPointer<ModelContext> context = m_context;
    button->setEnabled(false);
    // Asked before the clean-up is started, so the answer covers only jobs that are already there.
    // When jobs wait but none is running, there is no name to show and the general wording is
    // used.
    if (context->bulkJobs().isBusy() || !context->bulkJobs().waitingJobs().isEmpty()) {
        const QString ahead = context->bulkJobs().runningJob();
        showMessage(label,
                    ahead.isEmpty()
                        ? QStringLiteral("%1 will start when the jobs before it have finished.").arg(name)
                        : QStringLiteral("%1 will start when %2 has finished.").arg(name, ahead),
                    false);
        // showMessage has just coloured the text green as for a success. A waiting note is neither
        // success nor failure, so it is recoloured here, after that call; the final message sets
        // its own colour again.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryColor());
        label->setPalette(palette);
    }
    // Awaited through a named local: GCC 12 mishandles temporaries in co_await expressions.
    QCoro::Task<RepairResult> running = cleanup(*context);
    const RepairResult result = co_await running;
    // The user may have closed the sheet during the await, and its button and label went with it.
    // The clean-up has ended by now; only its message is dropped.
    if (!self)
        co_return;
    const auto [text, failure] = wording(result);
    // The sheet says it in the user's words; the console adds what the store said.
    if (result.failed())
        printConsoleLine(QStringLiteral("❌ %1 failed: %2").arg(name, result.consoleFailure()));
    showMessage(label, text, failure);
    // Enabled again after a failure too, so the user can retry.
    button->setEnabled(true);
}

// Sets the colour on every call, so a label reused after a failure or a waiting note does not keep
// the old one.
void MediaMigrationSheet::showMessage(QLabel* label, const QString& text, bool failure) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, failure ? failureRed : success);
    label->setPalette(palette);
    label->setText(text);
    label->show();
}

void MediaMigrationSheet::updateProgressPanel() {
    const DataMigrationManager& manager = m_migrationManager;
    const bool migrating = manager.isMigrating();
    m_progress->setVisible(migrating);
    m_progressCaption->setVisible(migrating);
    // A range of 0 to 0 would turn the Qt bar into an endless busy indicator, so a total of 0
    // becomes a range of 0 to 1 and the bar stays empty.
    m_progress->setRange(0, std::max(manager.totalEntries(), 1));
    // The range must be set first, since the clamp uses the new maximum. QProgressBar ignores
    // values outside its range, so with a total of 40 a progress of 41 is shown as 40 instead of
    // being dropped.
    m_progress->setValue(std::clamp(manager.currentProgress(), 0, m_progress->maximum()));
    m_progressCaption->setText(QStringLiteral("Processing entry %1 of %2...")
                                   .arg(manager.currentProgress())
                                   .arg(manager.totalEntries()));
    m_status->setText(manager.statusMessage());
    QPalette palette = m_status->palette();
    // The normal colour comes from the application's palette, not the label's own, which may still
    // be green from an earlier run.
    palette.setColor(QPalette::WindowText,
                     manager.isFinished() ? success : QApplication::palette().color(QPalette::WindowText));
    m_status->setPalette(palette);
}
