#pragma once

#include <QElapsedTimer>
#include <QObject>

// A measuring aid for the start-up time: with QUILLNEST_REPORT_FIRST_ROWS=1 in the environment,
// the program prints "first rows painted after <ms> ms (main thread busy <ms> ms)" once the entry
// list has painted its first rows (the time counted from the start of main(); the main thread's
// processor time since the process began) and then quits as if its window were closed.
// Without the variable nothing is installed and nothing changes.
class FirstRowsProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* environmentVariable = "QUILLNEST_REPORT_FIRST_ROWS";

    // Installs the probe on the application when the variable asks for it; `sinceMain` was started
    // first thing in main().
    static void installIfAsked(const QElapsedTimer& sinceMain);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FirstRowsProbe(const QElapsedTimer& sinceMain, QObject* parent);
    void report();

    QElapsedTimer m_sinceMain;
    bool m_reported = false;
};
