/*
 * Presents the place search and reports what the user chooses. Typed text goes to the model, whose
 * resultsChanged rebuilds the rows; a picked place, the current location and a removal leave as
 * signals, so the popover changes no entry itself. The keyboard focus stays in the field, and an
 * event filter on it moves a highlight through the rows. m_currentResult indexes both the rows and
 * the model's results, which works because rebuildResults makes one row per result in the same
 * order; -1 means no highlight.
 */
#include "editor/PlaceSearchPopover.h"

#include "editor/PlaceSearchModel.h"
#include "platform/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

// "&" in a button's label is a mnemonic marker; place names show it as it is.
QString literal(QString text) {
    // For example, "Bosnia & Herzegovina" becomes "Bosnia && Herzegovina", which the button shows
    // with a single "&".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

PlaceSearchPopover::PlaceSearchPopover(PlaceSearchModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    // With the width fixed, the adjustSize() calls below change only the height.
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("Geotag Entry"), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headline = heading->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() + 1);
    heading->setFont(headline);
    layout->addWidget(heading);

    const QColor accent = palette().color(QPalette::Highlight);
    m_current = new QPushButton(QStringLiteral("Use Current Location && Weather"), this);
    m_current->setObjectName(QStringLiteral("useCurrentLocation"));
    m_current->setIcon(SymbolIcon::icon(QStringLiteral("location.fill"), accent));
    m_current->setCursor(Qt::PointingHandCursor);
    // The accent goes in twice: by name for the text, and as separate red, green and blue for the
    // background, where an alpha of 31 out of 255 makes a tint of about 12 %.
    m_current->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 7px 10px;"
                       " font-size: 11px; font-weight: 500; color: %1;"
                       " background: rgba(%2, %3, %4, 31); }")
            .arg(accent.name())
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue()));
    connect(m_current, &QPushButton::clicked, this, &PlaceSearchPopover::useCurrentLocationRequested);
    layout->addWidget(m_current);

    auto* separator = new QHBoxLayout;
    separator->addWidget(divider(this), 1);
    auto* orLabel = new QLabel(QStringLiteral("OR"), this);
    orLabel->setStyleSheet(QStringLiteral("font-size: 10px; color: palette(mid);"));
    separator->addWidget(orLabel);
    separator->addWidget(divider(this), 1);
    layout->addLayout(separator);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("placeSearchField"));
    m_field->setPlaceholderText(QStringLiteral("Search city, town, or place..."));
    m_field->setClearButtonEnabled(true);
    // The model outlives the popover, so a reopened popover starts with the text typed before.
    m_field->setText(model->query());
    // The results shown until the next search's come are the last text's: the one walked to is
    // let go, so a Return typed before them picks nothing the field no longer says.
    connect(m_field, &QLineEdit::textEdited, this, [this] { setCurrentResult(-1); });
    // textEdited reports the user's edits but not setText(), so text the model writes into the
    // field does not come back as a new query.
    connect(m_field, &QLineEdit::textEdited, model, &PlaceSearchModel::setQuery);
    // Carries changes made on the model's side, such as reset(), into the field. While the user
    // types, both texts are already equal, and skipping setText() then keeps the cursor from
    // jumping to the end.
    connect(model, &PlaceSearchModel::queryChanged, this, [this](const QString& query) {
        if (m_field->text() != query)
            m_field->setText(query);
    });
    // The filter sees Up, Down and Return before the line edit does.
    m_field->installEventFilter(this);
    layout->addWidget(m_field);

    m_scroll = new QScrollArea(this);
    // The rows widget follows the width of the visible area, so rows fill it and no horizontal
    // scrolling is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMaximumHeight(220);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    m_scroll->setWidget(m_rows);
    layout->addWidget(m_scroll);
    connect(model, &PlaceSearchModel::resultsChanged, this, &PlaceSearchPopover::rebuildResults);

    // The divider and the button share one widget so that they appear and vanish together. It
    // stays hidden until setHasPlaceName(true).
    m_removeSection = new QWidget(this);
    auto* removeLayout = new QVBoxLayout(m_removeSection);
    removeLayout->setContentsMargins(0, 0, 0, 0);
    removeLayout->addWidget(divider(m_removeSection));
    m_remove = new QPushButton(QStringLiteral("Remove Location"), m_removeSection);
    m_remove->setObjectName(QStringLiteral("removeLocation"));
    m_remove->setIcon(SymbolIcon::icon(QStringLiteral("trash"), QColor(255, 59, 48)));
    m_remove->setFlat(true);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: rgb(255, 59, 48); font-size: 11px;"
                       " text-align: left; }"));
    connect(m_remove, &QPushButton::clicked, this, &PlaceSearchPopover::removeLocationRequested);
    removeLayout->addWidget(m_remove, 0, Qt::AlignLeft);
    layout->addWidget(m_removeSection);
    m_removeSection->hide();

    // The signal tells only of later changes; this call shows the results the model already holds
    // and hides the list when there are none.
    rebuildResults();
}

// Showing or hiding the section changes the height needed, so the popover is resized to fit.
void PlaceSearchPopover::setHasPlaceName(bool hasPlaceName) {
    m_removeSection->setVisible(hasPlaceName);
    adjustSize();
}

// Reads the buttons from the layout, not from the children of m_rows: rows already replaced but
// still waiting for deletion are children too, yet no longer in the layout.
QList<QPushButton*> PlaceSearchPopover::resultButtons() const {
    QList<QPushButton*> buttons;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(m_rowsLayout->itemAt(i)->widget()))
            buttons << button;
    }
    return buttons;
}

// Asks for the list's own hidden flag, not isVisible(), which would also be false whenever the
// popover itself is not on screen.
bool PlaceSearchPopover::isShowingResults() const {
    return !m_scroll->isHidden();
}

void PlaceSearchPopover::rebuildResults() {
    // takeAt() hands over the layout item, which is deleted here, while its widget is a separate
    // object. The widget is deleted later because a click on a row can lead back here, when the
    // listener resets the model, while that button is still sending its signal.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old index pointed into rows that are gone, and the new rows start without a highlight.
    m_currentResult = -1;
    const QList<Gazetteer::PlaceMatch>& results = m_model->results();
    for (const Gazetteer::PlaceMatch& match : results) {
        auto* row = new QPushButton(
            literal(match.name.isEmpty() ? QStringLiteral("Unknown Location") : match.name), m_rows);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 8px; border: none;"
                                          " border-radius: 6px; font-weight: 500;"
                                          " background: rgba(128, 128, 128, 20); }"
                                          "QPushButton:hover { background: rgba(128, 128, 128, 45); }"
                                          "QPushButton[current=\"true\"] { background: palette(highlight);"
                                          " color: palette(highlighted-text); }"));
        // Reached by Down and Up from the field: a row that took the keyboard would be pressed
        // by the next Space typed for the search.
        row->setFocusPolicy(Qt::NoFocus);
        // Each row holds its own copy of the match, so a click does not depend on an index or on
        // the model's list staying the same.
        connect(row, &QPushButton::clicked, this, [this, match] { emit resultPicked(match); });
        m_rowsLayout->addWidget(row);
    }
    m_scroll->setVisible(!results.isEmpty());
    // If a row were 30 high, six rows with 4 between them would need 6 x 30 + 5 x 4 = 200 and fit;
    // seven would need 234, so the list would stop at 220 and scroll.
    m_rows->adjustSize();
    // The list grows with its rows up to 220 points, then scrolls.
    m_scroll->setFixedHeight(std::min(220, m_rows->sizeHint().height()));
    adjustSize();
}

// Moves the highlight and keeps it in range without wrapping around. With three rows, Down on row
// 2 asks for 3 and stays at 2; Up on row 0 gives -1, which removes the highlight, and a further Up
// stays there. Callers can therefore pass the current index plus or minus one unchecked.
void PlaceSearchPopover::setCurrentResult(int row) {
    const QList<QPushButton*> rows = resultButtons();
    m_currentResult = rows.isEmpty() ? -1 : std::clamp(row, -1, int(rows.size()) - 1);
    for (int i = 0; i < rows.size(); ++i) {
        QPushButton* button = rows[i];
        // A new row has no "current" property, which reads as false. Only rows whose state changes
        // are restyled, at most the one left and the one reached.
        if (button->property("current").toBool() == (i == m_currentResult))
            continue;
        button->setProperty("current", i == m_currentResult);
        // The style sheet reads the property only when told to look again.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    if (m_currentResult >= 0)
        m_scroll->ensureWidgetVisible(rows[m_currentResult]);
}

// Returning true keeps a key from the field, and returning false lets the field handle it as
// usual. Typing, Left and Right thus keep editing the text while Up, Down and Return work on the
// rows.
bool PlaceSearchPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out because the keypad's Enter carries it and should act like
    // Return. With Shift, Ctrl or another modifier the key stays with the field.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    // With nothing highlighted the index is -1, so the first Down reaches row 0.
    case Qt::Key_Down:
        setCurrentResult(m_currentResult + 1);
        return true;
    case Qt::Key_Up:
        setCurrentResult(m_currentResult - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QList<Gazetteer::PlaceMatch>& results = m_model->results();
        if (m_currentResult >= 0 && m_currentResult < results.size())
            emit resultPicked(results[m_currentResult]);
        // Taken either way: a Return with nothing highlighted picks nothing.
        return true;
    }
    default:
        return false;
    }
}
