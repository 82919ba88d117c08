#pragma once

#include "navigation/NavigationEnums.h"

#include <QFont>
#include <QString>

class NavigationState;
class QAbstractItemView;
class QFrame;
class QWidget;

// What the sidebar, the trash list and the audit list share: their fonts, dividers and symbols,
// and the two-way tie between a list's selection and NavigationState::selectedEntryID.
namespace ListViewSupport {

QFont title2Font(const QFont& base);   // a column's title
QFont headlineFont(const QFont& base); // a row's title
QFont captionFont(const QFont& base);  // small controls
QFont caption2Font(const QFont& base); // a row's small second line
QFont badgeFont(const QFont& base);    // the number in a count capsule
QFrame* divider(QWidget* parent);
// The symbol of an audit filter, in the sidebar and the audit list's header.
QString auditSymbol(AuditFilterType filter);

// Writes the entry id (`idRole` of the row) of a row the user selects into `navState`, unless
// `pushing` is raised. The view making a row current (on focus, say) selects nothing.
void writeUserSelection(QAbstractItemView* list, int idRole, const bool& pushing, NavigationState* navState);
// Shows `row` (none for -1) as the selected row with `pushing` raised, so the list's own
// handler does not write it back.
void showSelectedRow(QAbstractItemView* list, int row, bool& pushing);

} // namespace ListViewSupport
