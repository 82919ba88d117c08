#include "platform/NoticeGate.h"

#include <QDialog>

#include <utility>

NoticeGate& NoticeGate::shared() {
    // Lives until the process ends: dialogs and holders may go in any order at exit.
    static NoticeGate* gate = new NoticeGate;
    return *gate;
}

void NoticeGate::open(QDialog* dialog) {
    if (!dialog)
        return;
    NoticeGate& gate = shared();
    if (gate.isHolding())
        gate.enqueue(dialog);
    else
        dialog->open();
}

void NoticeGate::enqueue(QDialog* dialog) {
    for (const QPointer<QDialog>& waiting : std::as_const(m_waiting)) {
        if (waiting == dialog)
            return;
    }
    m_waiting.append(dialog);
}

void NoticeGate::hold() {
    if (m_holds++ == 0)
        emit holdingChanged(true);
}

void NoticeGate::release() {
    if (m_holds == 0 || --m_holds > 0)
        return;
    emit holdingChanged(false);
    // A dialog that opens may hold the gate again (it locks the application, say): the rest wait.
    while (!m_waiting.isEmpty() && !isHolding()) {
        const QPointer<QDialog> next = m_waiting.takeFirst();
        if (next)
            next->open();
    }
}

QList<QDialog*> NoticeGate::waiting() const {
    QList<QDialog*> dialogs;
    for (const QPointer<QDialog>& dialog : m_waiting) {
        if (dialog)
            dialogs.append(dialog.data());
    }
    return dialogs;
}
