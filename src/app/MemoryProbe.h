#pragma once

#include <QObject>
#include <QTimer>

class EntryColumnView;

// A measuring aid for the memory the program holds: with QUILLNEST_REPORT_MEMORY in the
// environment, once the entry list has read the whole journal and no background work runs, the
// program prints "resident after start: <MiB> MiB, anonymous <MiB> MiB" (from /proc/self/status);
// it then scrolls the entry list from its first row to its last a page at a time, prints
// "resident after scrolling: …" the same way once all is at rest again, and quits as if its window
// were closed. With the value "1" the pages go by without a pause, as when the scroll bar is
// dragged, and no row rests long enough to load its thumbnail; with "thumbnails" each page rests
// until its thumbnails are shown. Without the variable nothing is installed and nothing changes.
class MemoryProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* environmentVariable = "QUILLNEST_REPORT_MEMORY";

    static void installIfAsked();

private:
    MemoryProbe(bool waitForThumbnails, QObject* parent);
    void step();
    // The entry column with its rows all read and shown, or null.
    EntryColumnView* settledColumn() const;
    static void report(const char* moment);

    enum class Phase { loading, scrolling, done };
    QTimer m_poll;
    Phase m_phase = Phase::loading;
    bool m_waitForThumbnails = false;
    int m_settledPolls = 0; // polls in a row that found everything at rest
    int m_waitedOnPage = 0; // polls spent waiting for one page's thumbnails
};
