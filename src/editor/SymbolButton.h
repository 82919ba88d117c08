#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

// A borderless button that is only its symbol, in one colour, `size` points large.
QToolButton* makeSymbolButton(const QString& symbolName, const QColor& color, int size, QWidget* parent);
