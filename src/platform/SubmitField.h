#pragma once

#include <QLineEdit>

// A line edit that submits itself on Return (returnPressed) and keeps the key: a plain QLineEdit
// passes Return on, so in a dialog the default button fires as well and closes the dialog.
class SubmitField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
