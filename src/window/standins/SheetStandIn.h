#pragma once

#include <QDialog>

// A sheet whose tool is not part of the program yet: a window-modal dialog that names the tool,
// says it is not available and closes. Its object name is the real sheet's type name, so the
// code that opens it (and its tests) do not change when the tool arrives.
class SheetStandIn : public QDialog {
    Q_OBJECT
public:
    SheetStandIn(const QString& typeName, const QString& title, QWidget* parent);
};
