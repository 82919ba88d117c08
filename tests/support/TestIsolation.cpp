/*
 * Takes a snapshot of process-wide state when a test starts and puts it back when the test ends.
 * The end runs in a fixed order: background work is waited for and its results delivered, then
 * leftover windows are closed, and only then are settings restored, so that late callbacks cannot
 * change them again. Clocks and other test overrides are not saved but reset to fixed defaults.
 */
#include "support/TestIsolation.h"

#include "insights/FortunixView.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/PasscodeHasher.h"
#include "platform/Popover.h"
#include "platform/ProgramEnd.h"
#include "platform/SteadyClock.h"
#include "store/ImageDecodeQueue.h"
#include "store/ThumbnailCache.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QWidget>

#include <ctime>
#include <iostream>

// The windows are kept only to compare addresses; one may have been deleted during the test, so do
// not dereference them.
struct TestIsolation::Saved {
    QLocale locale;
    std::optional<QByteArray> timeZone;
    QPalette palette;
    QFont font;
    QSet<QWidget*> windows;
};

namespace {

// Tells an unset TZ from an empty one, which the C library treats differently.
std::optional<QByteArray> timeZoneVariable() {
    return qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt;
}

QSet<QWidget*> topLevelWidgets() {
    const QWidgetList all = QApplication::topLevelWidgets();
    return QSet<QWidget*>(all.cbegin(), all.cend());
}

void report(const ::testing::TestInfo& test, const char* what) {
    std::cerr << "[ isolation ] " << test.test_suite_name() << '.' << test.name() << ' ' << what << std::endl;
}

} // namespace

void TestIsolation::OnTestStart(const ::testing::TestInfo&) {
    delete m_saved;
    m_saved = new Saved{QLocale(), timeZoneVariable(), QApplication::palette(), QApplication::font(),
                        topLevelWidgets()};
}

void TestIsolation::OnTestEnd(const ::testing::TestInfo& test) {
    if (!m_saved)
        return;
    // The work the test left running ends here, not in the next test.
    if (BackgroundWork::pool()->activeThreadCount() > 0 || SecretWork::pool()->activeThreadCount() > 0)
        report(test, "left work running on the worker pools");
    if (!ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs))
        report(test, "left image decodes that do not end");
    EventLoopWait::settle();

    // Windows, dialogs and popups it left open.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    bool leftWindows = false;
    // The set is a copy, so closing windows does not disturb the loop.
    for (QWidget* window : topLevelWidgets()) {
        if (!m_saved->windows.contains(window) && window->isVisible()) {
            leftWindows = true;
            window->close();
            // A window can refuse to close in its close event; hiding it works regardless.
            window->hide();
        }
    }
    if (leftWindows)
        report(test, "left windows open");
    // Deferred deletions are sent explicitly, because processEvents alone does not carry them out
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    // What it changed of the process.
    if (QLocale() != m_saved->locale)
        QLocale::setDefault(m_saved->locale);
    if (timeZoneVariable() != m_saved->timeZone) {
        if (m_saved->timeZone)
            qputenv("TZ", *m_saved->timeZone);
        else
            qunsetenv("TZ");
        // Makes the C library read the changed TZ.
        tzset();
    }
    // Compared first, since setting a palette or font sends change events to the widgets.
    if (QApplication::palette() != m_saved->palette)
        QApplication::setPalette(m_saved->palette);
    if (QApplication::font() != m_saved->font)
        QApplication::setFont(m_saved->font);
    if (MainThread::isShuttingDown()) // the test played the application's quit
        MainThread::resume();
    if (ProgramEnd::token().isCancelled()) // so did it, and its decodes ended with it
        ProgramEnd::restartForTests();
    Clock::setSource({});
    SteadyClock::setSource({}, {});
    PasscodeHasher::setCost(std::nullopt);
    Popover::setTranslucencyOverride(std::nullopt);
    FortunixView::setTimeScale(1);
    ThumbnailCache::shared().removeAllObjects();
    // Leaves the pointer null, so a second end without a start returns early.
    delete std::exchange(m_saved, nullptr);
}
