#include "platform/NoticeGate.h"

#include "platform/PlainTextMessage.h"

#include <QDialog>
#include <QMessageBox>

#include <utility>

NoticeGate& NoticeGate::shared() {
    // Lives until the process ends: dialogs and holders may go in any order at exit.
    static NoticeGate* gate = new NoticeGate;
    return *gate;
}

namespace {

void bringUp(QDialog* dialog, bool asOpen) {
    if (asOpen)
        dialog->open();
    else
        dialog->show();
}

} // namespace

void NoticeGate::open(QDialog* dialog) {
    pass(dialog, How::open);
}

void NoticeGate::show(QDialog* dialog) {
    pass(dialog, How::show);
}

void NoticeGate::pass(QDialog* dialog, How how) {
    if (!dialog)
        return;
    NoticeGate& gate = shared();
    if (gate.isHolding())
        gate.enqueue(dialog, how);
    else
        bringUp(dialog, how == How::open);
}

void NoticeGate::openKept(QMessageBox* box, const QString& keptAs) {
    if (!box)
        return;
    QString id = keptAs;
    if (id.isEmpty()) {
        KeptNotices::Notice notice;
        notice.objectName = box->objectName();
        notice.icon = int(box->icon());
        notice.title = box->windowTitle();
        notice.text = box->text();
        notice.informativeText = box->informativeText();
        notice.detailedText = box->detailedText();
        id = KeptNotices::keep(notice);
    }
    // Only the user closes a box this way: a box that goes with its window at the program's end,
    // or is hidden by the lock, is not finished.
    connect(box, &QDialog::finished, box, [id] { KeptNotices::dismissed(id); });
    open(box);
}

QMessageBox* NoticeGate::reopenKept(const KeptNotices::Notice& notice, QWidget* parent) {
    auto* box = PlainTextMessage::make(QMessageBox::Icon(notice.icon), notice.title, notice.text,
                                       notice.informativeText, QMessageBox::Ok, parent);
    box->setObjectName(notice.objectName);
    if (!notice.detailedText.isEmpty())
        box->setDetailedText(notice.detailedText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    openKept(box, notice.id);
    return box;
}

void NoticeGate::enqueue(QDialog* dialog, How how) {
    for (const Waiting& waiting : std::as_const(m_waiting)) {
        if (waiting.dialog == dialog)
            return;
    }
    m_waiting.append(Waiting{dialog, how});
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
        const Waiting next = m_waiting.takeFirst();
        if (next.dialog)
            bringUp(next.dialog, next.how == How::open);
    }
}

QList<QDialog*> NoticeGate::waiting() const {
    QList<QDialog*> dialogs;
    for (const Waiting& waiting : m_waiting) {
        if (waiting.dialog)
            dialogs.append(waiting.dialog.data());
    }
    return dialogs;
}
