#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread, so that the program can end
// the way closing its window ends it (the drafts written, the jobs stopped at a safe point)
// instead of dying where it stands.
//
// The handler only writes the signal's number into a pipe (the one thing that is safe inside a
// signal handler); a socket notifier reads it on the main thread. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Puts back the handlers that were there before.
    ~TerminationSignals() override;

signals:
    // Once per signal received, with its number.
    void terminationRequested(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};
