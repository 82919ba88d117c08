// qn-harness snapshot <data folder> <out dir> [--sample]
// Opens the real main window offscreen over a data folder, steps through a fixed list of window
// states and writes one PNG per state, named after it. Sheets and the popover are drawn where
// they appear over the window. --sample first fills a store without journals with a few
// journals and entries, so there is something to look at.
#include "HarnessCommand.h"

#include "lock/AppLockManager.h"
#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeManagementView.h"
#include "platform/MemoryKeyringItem.h"
#include "platform/PamAuthenticator.h"
#include "platform/PasscodeStore.h"
#include "platform/Popover.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "window/ContentView.h"
#include "window/MainWindowState.h"
#include "window/NavigationState.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

void settle(int milliseconds = 60) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < milliseconds);
}

void addSample(ModelContext& context) {
    const QDateTime now = QDateTime::currentDateTime();
    struct SampleEntry {
        QString title;
        QString body;
        std::optional<std::pair<double, double>> place;
    };
    struct Sample {
        const char* journal;
        const char* color;
        const char* icon;
        QList<SampleEntry> entries;
    };
    const auto at = [](double latitude, double longitude) {
        return std::optional(std::pair(latitude, longitude));
    };
    const QList<Sample> samples{
        {"Personal",
         "#007AFF",
         "book.closed.fill",
         {{QStringLiteral("A walk by the river"),
           QStringLiteral("The water was high after the rain. Two herons stood still in the shallows."),
           at(52.5163, 13.3777)},
          {QStringLiteral("First day of spring"), QStringLiteral("Windows open, coffee on the balcony."),
           at(52.5200, 13.4050)},
          {QString(), QStringLiteral("Short note without a title."), std::nullopt}}},
        {"Travel",
         "#FF9500",
         "globe",
         {{QStringLiteral("Lisbon, day one"), QStringLiteral("Trams, tiles and custard tarts."),
           at(38.7139, -9.1394)},
          {QStringLiteral("Lisbon, day two"), QStringLiteral("Up to the castle at dawn."),
           at(38.7139, -9.1394)},
          {QStringLiteral("Porto"), QStringLiteral("Port cellars across the river."), at(41.1496, -8.6109)},
          {QStringLiteral("Paris in the rain"), QStringLiteral("Museums all day."), at(48.8606, 2.3376)},
          {QStringLiteral("Rome"), QStringLiteral("Too much gelato."), at(41.9028, 12.4964)},
          {QStringLiteral("Kyoto temples"), QStringLiteral("Moss gardens and quiet paths."),
           at(35.0116, 135.7681)},
          {QStringLiteral("Tokyo nights"), QStringLiteral("Neon and ramen."), at(35.6762, 139.6503)},
          {QStringLiteral("New York"), QStringLiteral("Walked the whole High Line."), at(40.7480, -74.0048)},
          {QStringLiteral("Cape Town"), QStringLiteral("Table Mountain in the clouds."),
           at(-33.9249, 18.4241)},
          {QStringLiteral("Sydney"), QStringLiteral("Ferry to Manly."), at(-33.8568, 151.2153)}}},
    };
    int sortOrder = 0;
    int daysBack = 0;
    for (const Sample& sample : samples) {
        auto journal = Journal::make(QString::fromUtf8(sample.journal), QString::fromUtf8(sample.color),
                                     QString::fromUtf8(sample.icon), sortOrder++);
        context.insert(journal);
        for (const SampleEntry& sampleEntry : sample.entries) {
            auto entry = JournalEntry::make(sampleEntry.title, sampleEntry.body,
                                            now.addDays(-(daysBack += 3)), std::nullopt, journal);
            if (sampleEntry.place) {
                entry->setLatitude(sampleEntry.place->first);
                entry->setLongitude(sampleEntry.place->second);
            }
            context.insert(entry);
        }
    }
    context.save();
}

QImage compose(ContentView& window, QWidget* overlay) {
    QImage image = window.grab().toImage();
    if (!overlay)
        return image;
    const QImage top = overlay->grab().toImage();
    QPainter painter(&image);
    int y = 0;
    if (auto* toolbar = window.findChild<QToolBar*>())
        y = toolbar->geometry().bottom() + 1;
    QPoint origin((image.width() / image.devicePixelRatio() - top.width() / top.devicePixelRatio()) / 2, y);
    if (auto* popover = qobject_cast<Popover*>(overlay))
        origin = window.mapFromGlobal(popover->mapToGlobal(QPoint(0, 0)));
    else
        painter.fillRect(image.rect(), QColor(0, 0, 0, 40)); // the window dims behind a sheet
    painter.drawImage(origin, top);
    return image;
}

int runSnapshot(const QStringList& arguments) {
    if (arguments.size() < 2) {
        Harness::err(QStringLiteral("usage: qn-harness snapshot <data folder> <out dir> [--sample]"));
        return 2;
    }
    auto container = Harness::openStore(arguments.at(0));
    if (!container)
        return 1;
    if (arguments.contains(QStringLiteral("--sample"))) {
        try {
            if (container->mainContext().fetchCount(FetchDescriptor<Journal>()) == 0)
                addSample(container->mainContext());
        } catch (const StoreError& error) {
            Harness::err(QStringLiteral("Cannot add the sample: ") + error.description());
            return 1;
        }
    }
    const QDir out(arguments.at(1));
    if (!QDir().mkpath(out.path())) {
        Harness::err(QStringLiteral("Cannot create ") + out.path());
        return 1;
    }

    // The lock states are shown over a keyring in memory: the user's own keyring is never read
    // or written by the harness.
    AppLockManager lock(std::make_unique<PasscodeStore>(std::make_unique<MemoryKeyringItem>()),
                        std::make_unique<PamAuthenticator>());
    lock.waitForStoredState(1000);
    AppLockManager::setShared(&lock);
    struct RestoreSharedLock {
        ~RestoreSharedLock() { AppLockManager::setShared(nullptr); }
    } restoreSharedLock;

    ContentView window(container);
    window.resize(1440, 900);
    window.show();
    settle(200);
    MainWindowState* state = window.windowState();
    NavigationState* nav = window.navState();

    int written = 0;
    bool failed = false;
    auto shoot = [&](const QString& name, QWidget* overlay = nullptr) {
        settle();
        const QString path = out.filePath(name + QStringLiteral(".png"));
        if (compose(window, overlay).save(path)) {
            Harness::out(path);
            ++written;
        } else {
            Harness::err(QStringLiteral("Cannot write ") + path);
            failed = true;
        }
    };
    auto sheet = [&](const QString& name, void (MainWindowState::*flag)(bool)) {
        (state->*flag)(true);
        settle(150);
        shoot(name, window.presentedSheet());
        (state->*flag)(false);
        settle();
    };

    const auto firstJournal = state->journals().empty() ? nullptr : state->journals().front();
    state->setSelectedJournal(nullptr);
    shoot(QStringLiteral("01-nothing-selected"));

    state->setSelectedJournal(firstJournal);
    shoot(QStringLiteral("02-journal-selected"));

    if (firstJournal) {
        const auto entries = container->mainContext().fetch(FetchDescriptor<JournalEntry>(
            Predicate::equal(QStringLiteral("journal"),
                             QVariant::fromValue(firstJournal->persistentModelID())) &&
                Predicate::isNull(QStringLiteral("trashedDate")),
            {{QStringLiteral("creationDate"), false}}));
        if (!entries.empty())
            nav->setSelectedEntryID(entries.front()->id());
    }
    settle(400); // the detail column opens an entry once the selection has rested
    shoot(QStringLiteral("03-entry-selected"));

    sheet(QStringLiteral("04-about-sheet"), &MainWindowState::setIsShowingAboutSheet);
    sheet(QStringLiteral("05-help-sheet"), &MainWindowState::setIsShowingHelpSheet);
    sheet(QStringLiteral("06-add-journal-sheet"), &MainWindowState::setIsShowingAddJournalSheet);
    state->setJournalToEdit(firstJournal);
    sheet(QStringLiteral("07-edit-journal-sheet"), &MainWindowState::setIsShowingEditJournalSheet);
    sheet(QStringLiteral("08-import-sheet"), &MainWindowState::setIsShowingImportSheet);

    state->setIsShowingSyncPopover(true);
    settle(150);
    shoot(QStringLiteral("09-sync-popover"), window.syncPopover());
    state->setIsShowingSyncPopover(false);

    nav->setIsTrashSelected(true);
    state->setSelectedJournal(nullptr);
    shoot(QStringLiteral("10-trash"));

    state->setSelectedJournal(firstJournal);
    state->setExportTotal(40);
    state->setExportProgress(12);
    state->setIsExporting(true);
    shoot(QStringLiteral("11-export-card"));
    state->setIsExporting(false);

    // The map of the journal with places in several countries.
    const auto& journals = state->journals();
    const auto travel = std::find_if(journals.begin(), journals.end(), [](const auto& journal) {
        return journal->name() == QStringLiteral("Travel");
    });
    state->setSelectedJournal(travel != journals.end() ? *travel : firstJournal);
    nav->setViewMode(MainViewMode::map);
    settle(400); // the map's places are read in the background
    shoot(QStringLiteral("17-map"));
    nav->setViewMode(MainViewMode::list);

    // The passcode: set up from the lock chip, then the secured popover, then the cover.
    state->setSelectedJournal(firstJournal);
    settle(150);
    auto* chip = window.findChild<QToolButton*>(QStringLiteral("lockButton"));
    QWidget* anchor = chip ? static_cast<QWidget*>(chip) : window.findChild<QToolBar*>();
    auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    if (Popover* setup = PasscodeManagementView::present(anchor)) {
        auto* view = static_cast<PasscodeManagementView*>(setup->content());
        view->pinField()->insert(QStringLiteral("12"));
        shoot(QStringLiteral("38-passcode-setup"), setup);
        setup->close();
    }
    bool stored = false;
    lock.setPasscode(QStringLiteral("1234"), [&](std::optional<QString> failure) { stored = !failure; });
    waitFor([&] { return stored; });
    if (Popover* secured = PasscodeManagementView::present(anchor)) {
        settle(100);
        shoot(QStringLiteral("39-passcode-secured"), secured);
        secured->close();
    }
    lock.lock();
    if (LockOverlayView* cover = window.lockShield()->overlay()) {
        cover->pinField()->insert(QStringLiteral("12"));
        shoot(QStringLiteral("37-lock-overlay"));
    }

    Harness::out(QStringLiteral("%1 states written").arg(written));
    return failed ? 1 : 0;
}

} // namespace

QN_HARNESS_COMMAND("snapshot", "<data folder> <out dir> [--sample]", runSnapshot)
