#pragma once

#include "navigation/NavigationEnums.h"

#include <QFont>
#include <QString>

class NavigationState;
class QFrame;
class QWidget;
class SelectionListView;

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

// Writes the entry id (`idRole` of the row) of a row the user selects into `navState`. Rows the
// list shows selected itself (SelectionListView::showSelectedRow) and rows the program removes
// write nothing; the view making a row current (on focus, say) selects nothing.
void writeUserSelection(SelectionListView* list, int idRole, NavigationState* navState);

} // namespace ListViewSupport
