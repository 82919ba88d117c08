#include "insights/ThisDayInHistoryContainer.h"

#include "insights/HistoryLoad.h"
#include "insights/ThisDayInHistoryView.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "platform/LocalDayWatch.h"
#include "store/AppEvents.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "ui/ColumnWidth.h"

#include <QFutureWatcher>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

struct LoadResult {
    std::vector<HistoryDTO> records;
    QString error;  // empty when the read succeeded; the store's own words, for the console
    QString reason; // why, in the user's words, to follow a colon
};

} // namespace

ThisDayInHistoryContainer::ThisDayInHistoryContainer(NavigationState* navState, ModelContext& context,
                                                     QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("ThisDayInHistoryContainer"));
    ColumnWidth{360, 420, 650}.applyTo(this);
    m_stack = new QStackedLayout(this);
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("historyProgress"));
    auto* progressLayout = new QVBoxLayout(m_progress);
    auto* spinner = new QProgressBar(m_progress);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_view = new ThisDayInHistoryView(navState, this);
    m_view->setTodayDate(Clock::now().toLocalTime().date());
    m_stack->addWidget(m_progress);
    m_stack->addWidget(m_view);
    m_stack->setCurrentWidget(m_progress);

    m_historyLoadTask.setSingleShot(true);
    m_historyLoadTask.setInterval(reloadDelayMs);
    connect(&m_historyLoadTask, &DelayTimer::timeout, this, &ThisDayInHistoryContainer::loadHistory);
    // A new time zone moves every entry's local day: the list is read again, as the sidebar's
    // count is. Midnight leaves it as it is: the list is of the day it was opened on.
    connect(&LocalDayWatch::instance(), &LocalDayWatch::zoneChanged, this,
            &ThisDayInHistoryContainer::scheduleReload);
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this,
            &ThisDayInHistoryContainer::handleEntryUpdated);
}

// A load still running has nowhere to deliver: its watcher goes with the column.
ThisDayInHistoryContainer::~ThisDayInHistoryContainer() = default;

void ThisDayInHistoryContainer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_view->setTodayDate(Clock::now().toLocalTime().date());
    if (!m_started) {
        m_started = true;
        loadHistory();
    }
}

void ThisDayInHistoryContainer::loadHistory() {
    const QDate today = Clock::now().toLocalTime().date();
    const int month = today.month();
    const int day = today.day();
    auto container = m_context.container().shared_from_this();
    const LatestOnly::Ticket ticket = m_loads.next();
    auto* watcher = new QFutureWatcher<LoadResult>(this);
    connect(watcher, &QFutureWatcher<LoadResult>::finished, this, [this, watcher, ticket, today] {
        watcher->deleteLater();
        if (!m_loads.isCurrent(ticket))
            return; // a newer load started since: its records are the ones to show
        LoadResult result = watcher->result();
        if (!result.error.isEmpty())
            printConsoleLine(QStringLiteral("❌ This Day in History could not be loaded: ") + result.error);
        m_historyDTOs = std::move(result.records);
        m_isLoading = false;
        m_view->setTodayDate(today);
        m_view->setLoadFailure(result.reason);
        m_view->setDtos(m_historyDTOs);
        m_stack->setCurrentWidget(m_view);
        emit loadFinished();
    });
    // A newer load stops this one where it reads.
    watcher->setFuture(BackgroundWork::run(m_loads.cancellation(), [container, month, day] {
        LoadResult result;
        try {
            result.records = HistoryLoad::entriesOnDay(container, month, day);
        } catch (const StoreError& error) {
            result.error = error.description();
            result.reason = error.reasonForUser();
        } catch (const std::exception& error) {
            result.error = QString::fromUtf8(error.what());
            result.reason = result.error + QLatin1Char('.');
        }
        return result;
    }));
    emit loadStarted();
}

void ThisDayInHistoryContainer::handleEntryUpdated(const EntryChange& change) {
    if (change.isEverything()) {
        scheduleReload();
        return;
    }
    const QDate today = Clock::now().toLocalTime().date();
    // One reload for the change, when one of its entries was or is listed here; entries removed
    // from the trash never were.
    const bool touchesList =
        std::any_of(change.entries().begin(), change.entries().end(), [&](const auto& entry) {
            if (!entry || (entry->isDeleted() && entry->trashedDate()))
                return false;
            const QDate created = entry->creationDate().toLocalTime().date();
            const bool onToday = created.month() == today.month() && created.day() == today.day();
            // A listed entry moved to another date leaves the list: reload for it too.
            const bool listed =
                std::any_of(m_historyDTOs.begin(), m_historyDTOs.end(),
                            [&](const HistoryDTO& record) { return record.uuid == entry->id(); });
            return onToday || listed;
        });
    if (touchesList)
        scheduleReload();
}

void ThisDayInHistoryContainer::scheduleReload() {
    m_historyLoadTask.start(); // restarts the pause: a burst gives one load after its last post
}
