/*
 * Builds the column once in the constructor and afterwards only refreshes it from three pieces of
 * state: the date, the failure reason and the model's records. Each setter stores its piece and
 * runs updateHeader(), which rewrites the figures and decides whether the body shows the list or a
 * message. Selection travels both ways: a picked card writes its entry's id to NavigationState,
 * and a change there comes back through showSelection(), which marks the matching row without
 * signalling again. Thumbnails are tied to the list by two callbacks that report which pictures
 * are on screen and how large they are drawn.
 */
#include "insights/ThisDayInHistoryView.h"

#include "insights/HistoryCardDelegate.h"
#include "insights/HistoryListModel.h"
#include "insights/HistoryThumbnails.h"
#include "insights/InsightsStyle.h"
#include "navigation/NavigationState.h"
#include "platform/DateStyle.h"
#include "platform/EmptyStateView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace InsightsStyle;

namespace {

// One figure of the header: symbol, value and title, stretching across its share of the row.
QWidget* statCard(const QString& title, QLabel*& value, const QString& icon, const QColor& color,
                  QWidget* parent) {
    // The value label goes back to the caller through the reference to a pointer, so that
    // updateHeader() can rewrite the figure later; the card itself stays anonymous.
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("historyStatCard"));
    card->setProperty("cardTitle", title);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QFrame#historyStatCard { background: palette(base); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto* symbolRow = new QHBoxLayout;
    symbolRow->addWidget(symbol(icon, pixelSize(TextStyle::caption) + 2, color, card));
    symbolRow->addStretch(1);
    layout->addLayout(symbolRow);
    value = label(QStringLiteral("0"), 22, QFont::Bold, QColor(), card);
    value->setObjectName(QStringLiteral("statValue"));
    layout->addWidget(value);
    layout->addWidget(label(title, TextStyle::caption2, QFont::Normal, secondary, card));
    return card;
}

} // namespace

// navState is connected to and read without a null check, so it must be a valid object for as long
// as this view is used.
ThisDayInHistoryView::ThisDayInHistoryView(NavigationState* navState, QWidget* parent)
    : QWidget(parent), m_navState(navState), m_model(new HistoryListModel(this)),
      m_thumbnails(new HistoryThumbnails(this)) {
    setObjectName(QStringLiteral("ThisDayInHistoryView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("historyHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(
        QStringLiteral("QFrame#historyHeader { background: %1; }").arg(css(withAlpha(secondary, 0.06))));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(14);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(
        symbol(QStringLiteral("clock.arrow.circlepath"), pixelSize(TextStyle::subheadline), orange, header));
    caption->addWidget(label(QStringLiteral("This Day in History").toUpper(), TextStyle::caption, QFont::Bold,
                             secondary, header));
    caption->addStretch(1);
    headerLayout->addLayout(caption);
    m_dateLabel = label(QString(), 26, QFont::Bold, QColor(), header);
    m_dateLabel->setObjectName(QStringLiteral("historyDate"));
    headerLayout->addWidget(m_dateLabel);
    headerLayout->setSpacing(2);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(
        statCard(QStringLiteral("Entries"), m_entries, QStringLiteral("doc.text.fill"), blue, header), 1);
    cards->addWidget(statCard(QStringLiteral("Years"), m_years, QStringLiteral("calendar"), orange, header),
                     1);
    cards->addWidget(
        statCard(QStringLiteral("Words"), m_words, QStringLiteral("text.word.spacing"), purple, header), 1);
    headerLayout->addSpacing(12);
    // One widget around the three cards lets updateHeader() hide them together when a read failed.
    // The cards were created as children of the header; setLayout() moves them under this widget.
    m_figures = new QWidget(header);
    cards->setContentsMargins(0, 0, 0, 0);
    m_figures->setLayout(cards);
    headerLayout->addWidget(m_figures);
    m_spanRow = new QWidget(header);
    auto* spanLayout = new QHBoxLayout(m_spanRow);
    // The gap above the span belongs to the row itself, so it disappears with the row when that is
    // hidden.
    spanLayout->setContentsMargins(0, 12, 0, 0);
    m_span = label(QString(), TextStyle::caption, QFont::Normal, secondary, m_spanRow);
    m_span->setObjectName(QStringLiteral("historySpan"));
    spanLayout->addWidget(m_span);
    spanLayout->addStretch(1);
    headerLayout->addWidget(m_spanRow);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(css(withAlpha(secondary, 0.3))));
    column->addWidget(divider);

    auto* bodyHost = new QWidget(this);
    m_body = new QStackedLayout(bodyHost);
    m_list = new QListView(bodyHost);
    m_list->setObjectName(QStringLiteral("historyList"));
    // Setting the model also gives the list its selection model, so this has to come before the
    // connection to selectionChanged below. A later setModel() would leave that connection on the
    // old selection model.
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate; its parent, the list, deletes it.
    m_list->setItemDelegate(new HistoryCardDelegate(m_thumbnails, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list measures one row and uses that size for all of them, so the delegate's size hint
    // must not differ from record to record.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    m_list->setPalette(listPalette);
    m_body->addWidget(m_list);
    column->addWidget(bodyHost, 1);

    // A picture is loaded only while a card showing it is on screen.
    m_thumbnails->setIsWanted([this](const QUuid& attachmentID) {
        // Both rectangles are in viewport coordinates. The walk goes on past a matching row that
        // is scrolled out of sight, since another row could show the same attachment.
        const QRect visible = m_list->viewport()->rect();
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (m_model->record(row).attachmentID == attachmentID &&
                m_list->visualRect(m_model->index(row)).intersects(visible))
                return true;
        }
        return false;
    });
    // The side in device pixels, rounded up so that a picture is never smaller than its place: a
    // side of 50 at a ratio of 1.25 would give 62.5, so 63. The ratio is read on each call and
    // follows the list to another screen.
    m_thumbnails->setDrawnSide(
        [this] { return int(std::ceil(HistoryCardDelegate::thumbnailSide * m_list->devicePixelRatioF())); });
    connect(m_thumbnails, &HistoryThumbnails::thumbnailLoaded, m_model, &HistoryListModel::attachmentChanged);

    // An emptied selection is ignored, so losing the marked row does not clear the entry selected
    // for the window.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            m_navState->setSelectedEntryID(m_model->record(rows.front().row()).uuid);
    });
    connect(m_navState, &NavigationState::selectedEntryIDChanged, this, &ThisDayInHistoryView::showSelection);

    // This already runs updateHeader(), so the labels, the list and the body have to exist by now.
    setTodayDate(QDate::currentDate());
    updateHeader();
}

// The records go in first: updateHeader() counts them and showSelection() looks for the selected
// entry among them.
void ThisDayInHistoryView::setDtos(std::vector<HistoryDTO> dtos) {
    m_model->setRecords(std::move(dtos));
    updateHeader();
    showSelection();
}

// Changes the wording only. The records stay as they are, and the caller has to supply those of
// the new day through setDtos().
void ThisDayInHistoryView::setTodayDate(const QDate& date) {
    if (date == m_todayDate)
        return;
    m_todayDate = date;
    updateHeader();
}

void ThisDayInHistoryView::setLoadFailure(const QString& reason) {
    if (reason == m_loadFailure)
        return;
    m_loadFailure = reason;
    updateHeader();
}

// Rebuilds everything that depends on the date, the failure and the records. A failure wins over
// records: with 3 records and a reason set, the message shows and the figures are hidden. With no
// reason, 3 records show the list and 0 show the empty state.
void ThisDayInHistoryView::updateHeader() {
    const QString dateText = DateStyle::monthAndDay(m_todayDate);
    m_dateLabel->setText(dateText);
    const bool failed = !m_loadFailure.isEmpty();
    m_figures->setVisible(!failed);
    const HistorySummary summary = HistorySummary::of(m_model->records());
    m_entries->setText(QString::number(summary.entryCount));
    m_years->setText(QString::number(summary.yearCount));
    m_words->setText(QString::number(summary.wordTotal));
    m_spanRow->setVisible(!failed && summary.entryCount > 0 && !summary.yearSpan.isEmpty());
    m_span->setText(QStringLiteral("Spanning ") + summary.yearSpan);

    const bool empty = summary.entryCount == 0;
    if (empty || failed) {
        // An existing message is replaced rather than kept, because its text holds the date or
        // reason it was built with. It leaves the layout at once, while deleteLater() puts off its
        // destruction until control is back in the event loop.
        if (m_empty) {
            m_body->removeWidget(m_empty);
            m_empty->setObjectName(QString()); // going: no longer the state the column is in
            m_empty->deleteLater();
        }
        // A read that failed is said, never shown as a day without memories.
        m_empty = failed
                      ? new EmptyStateView(QStringLiteral("The Memories Could Not Be Read"),
                                           QStringLiteral("calendar.badge.exclamationmark"),
                                           QStringLiteral("The store could not be read: ") + m_loadFailure,
                                           m_list->parentWidget())
                      : new EmptyStateView(QStringLiteral("No Memories on ") + dateText,
                                           QStringLiteral("calendar.badge.clock"),
                                           QStringLiteral("You haven't written any journal entries on this "
                                                          "day in past years yet!"),
                                           m_list->parentWidget());
        m_empty->setObjectName(failed ? QStringLiteral("historyFailure") : QString());
        m_body->addWidget(m_empty);
        m_body->setCurrentWidget(m_empty);
    } else {
        if (m_empty) {
            m_body->removeWidget(m_empty);
            m_empty->setObjectName(QString());
            m_empty->deleteLater();
            // m_empty is non-null only while a message is in the body. Without this reset, the
            // next run would touch a widget already deleted.
            m_empty = nullptr;
        }
        m_body->setCurrentWidget(m_list);
    }
}

// Brings the list in line with NavigationState. When nothing is selected, or the selected entry is
// not listed here, the list shows no selection and the window's choice stays untouched.
void ThisDayInHistoryView::showSelection() {
    const auto selected = m_navState->selectedEntryID();
    const auto row = selected ? m_model->rowOf(*selected) : std::nullopt;
    QItemSelectionModel* selection = m_list->selectionModel();
    // Keeps the selectionChanged handler from writing the id straight back to NavigationState. The
    // blocker silences the signal for the list view too, which would otherwise repaint the
    // affected rows, hence the explicit update at the end.
    const QSignalBlocker blocker(selection);
    if (row)
        selection->select(m_model->index(*row), QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
    m_list->viewport()->update();
}
