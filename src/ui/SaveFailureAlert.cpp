#include "ui/SaveFailureAlert.h"

#include "platform/ConsoleLine.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "store/StoreError.h"

#include <QApplication>
#include <QWidget>

namespace SaveFailureAlert {

QMessageBox* show(QWidget* where, const QString& what, const QString& reason) {
    // A view that has gone meanwhile (a long job's) leaves the window the user is in.
    QWidget* parent = where ? where->window() : QApplication::activeWindow();
    auto* box =
        PlainTextMessage::make(QMessageBox::Warning, QStringLiteral("Quillnest"),
                               what + QStringLiteral(": ") + reason, QString(), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("saveFailureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A save in the background fails while the user types, as often as after a click.
    NoticeGate::notice(box);
    return box;
}

QMessageBox* show(QWidget* where, const QString& what, const StoreError& error) {
    printConsoleLine(QStringLiteral("❌ ") + what + QStringLiteral(": ") + error.description());
    return show(where, what, error.reasonForUser());
}

bool saveOrShow(QWidget* where, ModelContext& context, const ModelContext::PendingMark& mark,
                const QString& what) {
    try {
        context.save();
        return true;
    } catch (const StoreError& error) {
        context.rollback(mark);
        show(where, what, error);
        return false;
    }
}

} // namespace SaveFailureAlert
