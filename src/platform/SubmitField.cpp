/*
 * Lets QLineEdit handle each key, then accepts Return and Enter itself.
 */
#include "platform/SubmitField.h"

#include <QKeyEvent>

void SubmitField::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}
