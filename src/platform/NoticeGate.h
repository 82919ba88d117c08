#pragma once

#include "platform/KeptNotices.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;
class QMessageBox;
class QWidget;

// The one way notices, questions and failures reach the screen: every message box the program
// opens by itself (a start-up notice, a job's result, a failure) goes through open(), never
// QDialog::open() directly. While something holds the gate (the lock screen) nothing opens: the
// dialogs wait, out of sight, and open in the order they came once the last hold is released, so
// no notice shows over the lock or takes the keyboard from it.
class NoticeGate : public QObject {
    Q_OBJECT
public:
    static NoticeGate& shared();

    // Opens `dialog` (QDialog::open()) now, or when the gate is released. A dialog deleted while
    // it waits (with its parent, say) is forgotten.
    static void open(QDialog* dialog);
    // Opens a notice (a box with an OK button) that counts as shown only once the user has
    // dismissed it: until then it is kept (KeptNotices), so one still waiting, or open, when the
    // program ends is shown again at the next start. `keptAs` is the id of a notice kept
    // already; empty keeps this one now.
    static void openKept(QMessageBox* box, const QString& keptAs = QString());
    // The box of a notice kept by an earlier start, opened as openKept does.
    static QMessageBox* reopenKept(const KeptNotices::Notice& notice, QWidget* parent);

    // Holds the gate until every hold is released.
    void hold();
    void release();
    bool isHolding() const { return m_holds > 0; }
    // The dialogs waiting for the gate, oldest first.
    QList<QDialog*> waiting() const;

signals:
    void holdingChanged(bool holding);

private:
    NoticeGate() = default;
    void enqueue(QDialog* dialog);

    int m_holds = 0;
    QList<QPointer<QDialog>> m_waiting;
};
