// The entry editor on the main thread: a keystroke in a long body against the same keystroke in
// a short one (the typing pause's write included), the longest stall while the preview of a long
// body appears in the open editor (and while it goes again), while a 1 MiB body of one paragraph
// is read in the preview (opened, scrolled to its end, resized) and switched to Edit, and while a
// line of 300,000 characters is switched to Edit, opening an entry in a large store against a
// small one, and a keystroke after a wall of text was pasted against the same text loaded. Each
// reports its
// figures and their ratio, measured side by side in one run.
#include "editor/AsyncBlockRenderer.h"
#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "navigation/NavigationState.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/BenchEnvironment.h"
#include "support/BenchMeters.h"
#include "support/MarkdownBodyGenerator.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype kibibyte = 1024;
constexpr qsizetype mebibyte = 1024 * 1024;

void settle() {
    BackgroundWork::pool()->waitForDone();
    QApplication::processEvents();
}

// One data folder with a store for the whole run.
struct Store {
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container = ModelContainer::open(AppPaths::storeFilePath());
    std::shared_ptr<Journal> journal;
    NavigationState nav;

    Store() {
        journal = Journal::make(QStringLiteral("Bench"), QStringLiteral("#007AFF"), std::nullopt, 0);
        context().insert(journal);
        context().save();
    }
    ModelContext& context() { return container->mainContext(); }
    std::shared_ptr<JournalEntry> add(const QString& title, const QString& body) {
        auto entry = JournalEntry::make(title, body, QDateTime::currentDateTime(), std::nullopt, journal);
        entry->setPreviewSnippet(title);
        context().insert(entry);
        return entry;
    }
};

// `wait`: let the view's background work finish (blocking the main thread, so never while a
// stall is being measured).
std::unique_ptr<EntryDetailView> openView(Store& store, const std::shared_ptr<JournalEntry>& entry,
                                          bool wait = true) {
    auto view = std::make_unique<EntryDetailView>(entry, store.context(), &store.nav);
    view->resize(760, 900);
    view->show();
    if (wait)
        settle();
    return view;
}

void typeKey(QWidget* target, QChar character) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(character));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(character));
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// One keystroke in the middle of the body, its repaint, and the end of its typing pause (the
// draft write), all on the main thread; in nanoseconds.
qint64 keystroke(EntryDetailView& view) {
    MacEditorView* editor = view.textEditor();
    QElapsedTimer timer;
    timer.start();
    typeKey(editor, QLatin1Char('x'));
    QApplication::processEvents();
    editor->commitPendingText();
    return timer.nsecsElapsed();
}

// The keystrokes of two open editors, one after the other for each of the benchmark's iterations
// (so both see the same load of a shared machine), each with the cursor in the middle of its
// body and warmed up first; each side's times sorted, in nanoseconds.
std::pair<std::vector<qint64>, std::vector<qint64>>
keystrokesSideBySide(benchmark::State& state, EntryDetailView& first, EntryDetailView& second, int warmUp) {
    for (EntryDetailView* view : {&first, &second}) {
        QTextCursor middle(view->textEditor()->document());
        middle.setPosition(view->textEditor()->document()->characterCount() / 2);
        view->textEditor()->setTextCursor(middle);
        for (int i = 0; i < warmUp; ++i)
            keystroke(*view);
    }
    std::pair<std::vector<qint64>, std::vector<qint64>> times;
    for (auto _ : state) {
        times.first.push_back(keystroke(first));
        times.second.push_back(keystroke(second));
    }
    std::sort(times.first.begin(), times.first.end());
    std::sort(times.second.begin(), times.second.end());
    return times;
}

qint64 median(const std::vector<qint64>& sorted) {
    return sorted[sorted.size() / 2];
}

void BM_TypingKeystroke(benchmark::State& state) {
    Store store;
    auto shortEntry =
        store.add(QStringLiteral("short"), MarkdownBodyGenerator::makeBody(10 * kibibyte, 3).text);
    auto longEntry = store.add(QStringLiteral("long"), MarkdownBodyGenerator::makeBody(mebibyte, 3).text);
    store.context().save();
    auto shortView = openView(store, shortEntry);
    auto longView = openView(store, longEntry);
    for (auto* view : {shortView.get(), longView.get()}) {
        view->state()->setDisplayMode(DisplayMode::edit);
        settle();
    }
    const auto [shortTimes, longTimes] = keystrokesSideBySide(state, *shortView, *longView, 20);
    const double shortMedian = median(shortTimes) / 1e3;
    const double longMedian = median(longTimes) / 1e3;
    state.counters["us_10KiB"] = shortMedian;
    state.counters["us_1MiB"] = longMedian;
    state.counters["ratio_1MiB_to_10KiB"] = longMedian / shortMedian;
}

// Switches an open editor (in Preview) to `entry` and waits until its preview is on screen and
// fully laid out; returns the longest main-thread stall meanwhile, in ms.
double previewStall(EntryDetailView& view, const std::shared_ptr<JournalEntry>& entry) {
    StallMeter meter;
    view.setEntry(entry);
    AsyncBlockRenderer* renderer = view.renderer();
    QElapsedTimer waited;
    waited.start();
    while ((renderer->isBuilding() || view.state()->isParsePending() ||
            renderer->document()->characterCount() < 2) &&
           waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // A layout may go on a part at a time; wait until the scroll range stops changing. (Asking the
    // layout for the document's size could finish a layout at once, on this thread.)
    int height = -1;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 300 && waited.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const int now = renderer->verticalScrollBar()->maximum();
        if (now != height) {
            height = now;
            still.restart();
        }
    }
    return meter.longestMs();
}

// The stall of switching away from the entry on screen to a one-line one.
double leaveStall(EntryDetailView& view, const std::shared_ptr<JournalEntry>& oneLine) {
    StallMeter meter;
    view.setEntry(oneLine);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return meter.longestMs();
}

// One paragraph of words and nothing else: no line break anywhere in it.
QString oneParagraph(qsizetype characters) {
    static const QStringList words =
        QStringLiteral(
            "the morning light fell across the harbour while gulls circled above fishing boats and a "
            "quiet wind carried salt over the old stone pier where we walked slowly talking about "
            "everything and nothing remembering summers long gone")
            .split(QLatin1Char(' '));
    QString text;
    text.reserve(characters + 16);
    for (qsizetype i = 0; text.size() < characters; ++i) {
        if (!text.isEmpty())
            text += QLatin1Char(i % 17 == 0 ? ',' : ' ');
        if (i % 17 == 0 && i > 0)
            text += QLatin1Char(' ');
        text += words.at(i % words.size());
    }
    return text;
}

// Runs the event loop for `ms`, a few milliseconds at a time.
void runFor(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The user reads a long paragraph in the preview: opens it, scrolls to its end, makes the window
// narrower and wider in steps. The longest main-thread stall of all of it, in ms.
double paragraphPreviewStall(EntryDetailView& view, const std::shared_ptr<JournalEntry>& paragraph,
                             double& busiestCpuMs) {
    StallMeter meter("BM_PreviewStall, 1 MiB paragraph");
    runFor(10); // a tick before the switch, so that work done at once is measured too
    previewStall(view, paragraph);
    QScrollBar* bar = view.renderer()->verticalScrollBar();
    bar->setValue(bar->maximum());
    runFor(200);
    for (int width : {700, 640, 580, 640, 700, 760}) {
        view.resize(width, 900);
        runFor(150);
        bar->setValue(bar->maximum());
        runFor(100);
    }
    busiestCpuMs = std::max(busiestCpuMs, meter.busiestCpuMs());
    return meter.longestMs();
}

// From the preview of `entry` to Edit; the longest stall until the editor has drawn, in ms.
double editSwitchStall(EntryDetailView& view, const std::shared_ptr<JournalEntry>& entry) {
    previewStall(view, entry);
    StallMeter meter;
    runFor(10);
    view.state()->setDisplayMode(DisplayMode::edit);
    runFor(500);
    const double stall = meter.longestMs();
    view.state()->setDisplayMode(DisplayMode::preview);
    runFor(100);
    return stall;
}

// The editor is open in Preview on a one-line entry; the user picks a long one.
void BM_PreviewStall(benchmark::State& state) {
    Store store;
    auto oneLine = store.add(QStringLiteral("one line"), QStringLiteral("A line."));
    auto longEntry = store.add(QStringLiteral("long"), MarkdownBodyGenerator::makeBody(mebibyte, 5).text);
    auto shortEntry =
        store.add(QStringLiteral("short"), MarkdownBodyGenerator::makeBody(10 * kibibyte, 5).text);
    auto paragraph = store.add(QStringLiteral("paragraph"), oneParagraph(mebibyte));
    auto line = store.add(QStringLiteral("line"), oneParagraph(300000));
    store.context().save();
    auto view = openView(store, oneLine);
    double longest = 0, shortLongest = 0, leaving = 0, paragraphLongest = 0, paragraphEdit = 0, lineEdit = 0;
    double paragraphBusiest = 0;
    for (auto _ : state) {
        shortLongest = std::max(shortLongest, previewStall(*view, shortEntry));
        leaveStall(*view, oneLine);
        longest = std::max(longest, previewStall(*view, longEntry));
        leaving = std::max(leaving, leaveStall(*view, oneLine));
        paragraphLongest =
            std::max(paragraphLongest, paragraphPreviewStall(*view, paragraph, paragraphBusiest));
        leaveStall(*view, oneLine);
        paragraphEdit = std::max(paragraphEdit, editSwitchStall(*view, paragraph));
        leaveStall(*view, oneLine);
        lineEdit = std::max(lineEdit, editSwitchStall(*view, line));
        leaveStall(*view, oneLine);
        view->resize(760, 900);
    }
    state.counters["max_stall_ms_10KiB"] = shortLongest;
    state.counters["max_stall_ms_1MiB"] = longest;
    state.counters["stall_1MiB_over_50ms_budget"] = longest / 50.0;
    state.counters["max_stall_ms_leaving_1MiB"] = leaving;
    state.counters["max_stall_ms_1MiB_paragraph"] = paragraphLongest;
    // The most processor time the main thread used between two turns of its loop meanwhile (a
    // busy machine does not inflate it).
    state.counters["busiest_stall_cpu_ms_1MiB_paragraph"] = paragraphBusiest;
    state.counters["max_stall_ms_edit_switch_1MiB_paragraph"] = paragraphEdit;
    state.counters["max_stall_ms_300k_line"] = lineEdit;
}

// A wall of text pasted into an empty entry against the same text loaded from the store: a
// keystroke in the middle of each, its repaint and the end of its typing pause. Pasted text must be
// held as loaded text is (a paragraph of a mebibyte as one block cost seconds a key).
void BM_TypingAfterPaste(benchmark::State& state) {
    const qsizetype size = state.range(0) * kibibyte;
    Store store;
    const QString wall = oneParagraph(size);
    auto loadedEntry = store.add(QStringLiteral("loaded"), wall);
    auto pastedEntry = store.add(QStringLiteral("pasted"), QString());
    store.context().save();
    auto loadedView = openView(store, loadedEntry);
    auto pastedView = openView(store, pastedEntry);
    for (auto* view : {loadedView.get(), pastedView.get()}) {
        view->state()->setDisplayMode(DisplayMode::edit);
        settle();
    }
    QApplication::clipboard()->setText(wall);
    pastedView->textEditor()->setFocus();
    pastedView->textEditor()->paste();
    pastedView->textEditor()->commitPendingText();
    settle();
    if (pastedView->textEditor()->currentText() != wall) {
        state.SkipWithError("the paste did not arrive");
        return;
    }
    const auto [loadedTimes, pastedTimes] = keystrokesSideBySide(state, *loadedView, *pastedView, 5);
    const double loadedMedian = median(loadedTimes) / 1e6;
    const double pastedMedian = median(pastedTimes) / 1e6;
    state.counters["ms_loaded"] = loadedMedian;
    state.counters["ms_pasted"] = pastedMedian;
    state.counters["ms_pasted_slowest"] = pastedTimes.back() / 1e6;
    state.counters["ratio_pasted_to_loaded"] = pastedMedian / loadedMedian;
}

// Switching the editor between two entries of a store of `count` entries: drafts loaded and the
// word count done on its worker; in nanoseconds per switch.
qint64 openEntries(Store& store, const std::vector<std::shared_ptr<JournalEntry>>& entries,
                   EntryDetailView& view, int switches) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < switches; ++i) {
        view.setEntry(entries[size_t(i) % entries.size()]);
        settle();
    }
    (void)store;
    return timer.nsecsElapsed() / switches;
}

void BM_OpenEntry(benchmark::State& state) {
    Store small;
    Store large;
    std::vector<std::shared_ptr<JournalEntry>> smallPicks, largePicks;
    const QString body = MarkdownBodyGenerator::makeBody(4 * kibibyte, 9).text;
    for (int i = 0; i < 200; ++i) {
        auto entry = small.add(QStringLiteral("Entry %1").arg(i), body);
        if (i % 20 == 0)
            smallPicks.push_back(entry);
    }
    for (int i = 0; i < 20000; ++i) {
        auto entry = large.add(QStringLiteral("Entry %1").arg(i), body);
        if (i % 2000 == 0)
            largePicks.push_back(entry);
    }
    small.context().save();
    large.context().save();
    auto smallView = openView(small, smallPicks.front());
    auto largeView = openView(large, largePicks.front());
    openEntries(small, smallPicks, *smallView, 20);
    openEntries(large, largePicks, *largeView, 20);
    std::vector<qint64> smallTimes, largeTimes;
    for (auto _ : state) {
        smallTimes.push_back(openEntries(small, smallPicks, *smallView, 10));
        largeTimes.push_back(openEntries(large, largePicks, *largeView, 10));
    }
    std::sort(smallTimes.begin(), smallTimes.end());
    std::sort(largeTimes.begin(), largeTimes.end());
    const double smallMedian = smallTimes[smallTimes.size() / 2] / 1e3;
    const double largeMedian = largeTimes[largeTimes.size() / 2] / 1e3;
    state.counters["us_200_entries"] = smallMedian;
    state.counters["us_20000_entries"] = largeMedian;
    state.counters["ratio_20000_to_200"] = largeMedian / smallMedian;
}

BENCHMARK(BM_TypingKeystroke)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PreviewStall)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenEntry)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
// The size of the wall of text in KiB.
BENCHMARK(BM_TypingAfterPaste)
    ->Arg(256)
    ->Arg(1024)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
