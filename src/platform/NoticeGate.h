#pragma once

#include "platform/KeptNotices.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;
class QMessageBox;
class QWidget;

// The one way dialogs reach the screen: every dialog, message box, sheet or file panel the program
// opens goes through open() or show(), never QDialog::open(), exec() or show() directly, whether it
// answers a click or comes by itself (a start-up notice, a job's result, a failure, a question
// after a search). While something holds the gate (the lock screen) nothing opens: the dialogs
// wait, out of sight, and open in the order they came once the last hold is released, so no
// dialog shows over the lock, names anything there, or takes the keyboard from it. Each stands
// above the topmost dialog open over its window when it shows (and moves down when that closes),
// so none drops behind a sheet it blocks.
class NoticeGate : public QObject {
    Q_OBJECT
public:
    static NoticeGate& shared();

    // Opens `dialog` (QDialog::open()) now, or when the gate is released. A dialog deleted while
    // it waits (with its parent, say) is forgotten.
    static void open(QDialog* dialog);
    // The same for a window shown as it is set up (QWidget::show(): its own modality, where
    // open() would make it window-modal), such as a file panel of its own.
    static void show(QDialog* dialog);
    // Opens a dialog that comes by itself (a failure or a result nobody waits for): while the user
    // types in its window it shows above it without taking the keyboard or a key, as openKept
    // does, but it is not kept for the next start.
    static void notice(QDialog* dialog);
    // Opens a notice (a box with an OK button) that counts as shown only once the user has
    // dismissed it: until then it is kept (KeptNotices), so one still waiting, or open, when the
    // program ends is shown again at the next start. `keptAs` is the id of a notice kept
    // already; empty keeps this one now. A notice comes by itself: when it opens while the user
    // types in its window, it shows above the window without taking the keyboard or a key.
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
    enum class How { open, show, notice };
    struct Waiting {
        QPointer<QDialog> dialog;
        How how = How::open;
    };
    NoticeGate() = default;
    static void pass(QDialog* dialog, How how);
    static void bringUp(QDialog* dialog, How how);
    void enqueue(QDialog* dialog, How how);

    int m_holds = 0;
    QList<Waiting> m_waiting;
};
