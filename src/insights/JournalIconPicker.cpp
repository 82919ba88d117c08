/*
 * Builds one button per available icon, four to a row, under a heading. A click hands the icon's
 * name to onSelect and leaves the highlight as it was, since the colours are set only during
 * construction. Each button's object name is its symbol name, which is how cell() finds it.
 */
#include "insights/JournalIconPicker.h"

#include "insights/InsightsStyle.h"
#include "insights/JournalIcons.h"
#include "platform/SymbolIcon.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace InsightsStyle;

JournalIconPicker::JournalIconPicker(const std::optional<QString>& currentIcon, const QColor& journalColor,
                                     std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("JournalIconPicker"));
    const QStringList& icons = JournalIcons::availableIcons();
    // Only a stored name equal to a cell's symbol highlights it.
    if (currentIcon && icons.contains(*currentIcon))
        m_current = currentIcon;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(12);
    column->addWidget(
        label(QStringLiteral("Choose Journal Icon"), TextStyle::headline, QFont::Bold, QColor(), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const QColor text = palette().color(QPalette::WindowText);
    for (int i = 0; i < icons.size(); ++i) {
        const QString& name = icons.at(i);
        // An empty m_current equals no name, so without a matching stored icon no cell is
        // highlighted.
        const bool current = m_current == name;
        auto* cell = new QToolButton(this);
        cell->setObjectName(name);
        cell->setFixedSize(40, 40);
        cell->setAutoRaise(true);
        cell->setIcon(SymbolIcon::icon(name, current ? QColor(Qt::white) : text));
        cell->setIconSize(QSize(pixelSize(TextStyle::title3), pixelSize(TextStyle::title3)));
        cell->setToolTip(name);
        cell->setProperty("isCurrentIcon", current);
        cell->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px; }")
                .arg(css(current ? journalColor : withAlpha(secondary, 0.15))));
        // Both are captured by value, since name refers into the icon list and onSelect is a
        // parameter that is gone by the time of a click. onSelect must hold a function: calling an
        // empty std::function throws.
        connect(cell, &QToolButton::clicked, this, [onSelect, name] { onSelect(name); });
        // Fills row by row: icon 5 goes to row 1, column 1.
        grid->addWidget(cell, i / 4, i % 4);
    }
    column->addLayout(grid);
    // Four cells of 40, three gaps of 10 and two side margins of 10: 160 + 30 + 20 = 210. Changing
    // one of these means changing the width too.
    setFixedWidth(210);
}

// Gives null when no cell has that name.
QToolButton* JournalIconPicker::cell(const QString& symbolName) const {
    return findChild<QToolButton*>(symbolName);
}
