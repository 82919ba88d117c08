/*
 * Derives the lists' fonts from a base font, supplies their dividers and symbol names, and passes
 * a list's user selections on to the navigation state. Each font function changes a copy of the
 * base, so family and other attributes carry over.
 */
#include "ui/ListViewSupport.h"

#include "navigation/NavigationState.h"
#include "ui/SelectionListView.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QItemSelectionModel>

namespace ListViewSupport {

QFont title2Font(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.4);
    font.setBold(true);
    return font;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont caption2Font(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

QFont badgeFont(const QFont& base) {
    // Takes its size from the caption font, so a 10 point base gives 8 points, in demi-bold.
    QFont font = caption2Font(base);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QString auditSymbol(AuditFilterType filter) {
    switch (filter) {
    case AuditFilterType::noMedia:
        return QStringLiteral("photo");
    case AuditFilterType::noTags:
        return QStringLiteral("tag");
    case AuditFilterType::noText:
        return QStringLiteral("doc.text");
    case AuditFilterType::noMood:
        return QStringLiteral("questionmark.circle");
    case AuditFilterType::conflicted:
        return QStringLiteral("arrow.triangle.merge");
    }
    // Reached only by a value that no case names; the result is then a null string.
    return QString();
}

void writeUserSelection(SelectionListView* list, int idRole, NavigationState* navState) {
    // The list is also the context object, so the connection ends with it. `navState` is captured
    // as a bare pointer and must stay alive as long as the list can report selections.
    QObject::connect(list, &SelectionListView::userSelectionChanged, list, [list, idRole, navState] {
        const QModelIndexList selected = list->selectionModel()->selectedIndexes();
        // An emptied selection writes nothing, so the entry chosen before stays selected in the
        // navigation state.
        if (!selected.isEmpty())
            navState->setSelectedEntryID(selected.first().data(idRole).toUuid());
    });
}

} // namespace ListViewSupport
