#include "platform/NoticeGate.h"

#include "platform/PlainTextMessage.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <utility>

NoticeGate& NoticeGate::shared() {
    // Lives until the process ends: dialogs and holders may go in any order at exit.
    static NoticeGate* gate = new NoticeGate;
    return *gate;
}

namespace {

// Whether the keyboard is in a field of `dialog`'s window that takes typed text now.
bool typingUnder(const QDialog* dialog) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !dialog->parentWidget() || focus->window() != dialog->parentWidget()->window())
        return false;
    if (const auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<QTextEdit*>(focus))
        return !rich->isReadOnly();
    if (const auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly();
    return false;
}

// While the user has not turned to a notice that came as they typed (a click on it), the keyboard
// the window system or the platform hands it anyway goes back to the text being typed; once the
// user has moved the keyboard elsewhere, or turned to the box, it is left alone.
class KeyboardStaysWithTyping : public QObject {
public:
    KeyboardStaysWithTyping(QDialog* box, QWidget* typing) : QObject(box), m_box(box), m_typing(typing) {
        box->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            done();
        return false;
    }

private:
    void follow(QWidget* now) {
        if (!now || now == m_typing)
            return;
        if (!m_typing || !m_box->isAncestorOf(now)) {
            done(); // the user went elsewhere
            return;
        }
        m_typing->window()->activateWindow();
        m_typing->setFocus(Qt::OtherFocusReason);
    }
    void done() {
        m_box->removeEventFilter(this);
        disconnect(qApp, nullptr, this, nullptr);
        m_typing = nullptr;
        // The user has turned from the text: the box may take the keyboard again (given back its
        // window as it was, where it was).
        if (m_box->testAttribute(Qt::WA_WState_Visible) &&
            m_box->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            const QPoint place = m_box->pos();
            m_box->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
            m_box->move(place);
            m_box->show();
        }
    }

    QDialog* m_box;
    QPointer<QWidget> m_typing;
};

} // namespace

void NoticeGate::bringUp(QDialog* dialog, How how) {
    switch (how) {
    case How::open:
        dialog->open();
        break;
    case How::show:
        dialog->show();
        break;
    case How::notice:
        if (typingUnder(dialog)) {
            // Come by itself while the user types: above the window, but the keys go on to the
            // text being typed; the box takes the keyboard once the user turns to it.
            new KeyboardStaysWithTyping(dialog, QApplication::focusWidget());
            dialog->setWindowModality(Qt::NonModal);
            // Told to the window system too: a window that takes no input is never given the
            // keyboard, not even for a moment as it appears (a key typed then would be lost).
            dialog->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
            dialog->setAttribute(Qt::WA_ShowWithoutActivating);
            dialog->show();
            dialog->raise();
        } else {
            dialog->open();
        }
        break;
    }
}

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
        bringUp(dialog, how);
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
    pass(box, How::notice);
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
            bringUp(next.dialog, next.how);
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
