#include "platform/PlainTextMessage.h"

#include <QLabel>
#include <QTextDocument>

namespace PlainTextMessage {

QMessageBox* make(QMessageBox::Icon icon, const QString& title, const QString& text,
                  const QString& informativeText, QMessageBox::StandardButtons buttons, QWidget* parent) {
    auto* box = new QMessageBox(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    if (!informativeText.isEmpty())
        setInformativeText(box, informativeText);
    return box;
}

void setInformativeText(QMessageBox* box, const QString& text) {
    box->setInformativeText(text);
    // The box makes its informative label with the first text and keeps guessing its format.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        return;
    }
    // No such label (another Qt): escaped text in a paragraph reads back as exactly the characters.
    box->setInformativeText(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

QString toolTip(const QString& text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

} // namespace PlainTextMessage
