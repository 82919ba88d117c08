/*
 * Builds the list of one day's entries that opens from the calendar. The popover's constructor
 * sets up the header, an empty scroll area and the new-entry button; setRows() then fills in the
 * count and the rows, and can be called again to replace them. Each row is a button that paints
 * itself and repaints when its thumbnail arrives. The popover acts on nothing itself: clicks leave
 * it as the signals entryChosen and newEntryRequested.
 */
#include "entrylist/calendar/DayEntriesPopoverView.h"

#include "entrylist/ThumbnailLoader.h"
#include "entrylist/calendar/DayCellDTOView.h"
#include "platform/DateStyle.h"
#include "platform/SymbolIcon.h"
#include "ui/ListViewSupport.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

namespace {

constexpr int rowPaddingX = 8;
constexpr int rowPaddingY = 6;
constexpr int thumbnailSide = 32;

// Used by both sizeHint() and paintEvent(), so the height reserved for the title is the height it
// is drawn with.
QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

DayEntryPopoverRow::DayEntryPopoverRow(EntryListDTORef row, const QColor& journalColor, bool isSelected,
                                       ThumbnailLoader* thumbnails, QWidget* parent)
    : QAbstractButton(parent), m_row(std::move(row)), m_journalColor(journalColor), m_isSelected(isSelected),
      m_thumbnails(thumbnails) {
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click, so the focus ring in paintEvent() appears for
    // keyboard users.
    setFocusPolicy(Qt::TabFocus);
    // paintEvent() draws displayTitle() directly, so this text is not what puts the title on
    // screen.
    setText(displayTitle());
    setAccessibleName(displayTitle());
    if (m_thumbnails)
        connect(m_thumbnails, &ThumbnailLoader::thumbnailReady, this, [this](const QUuid& id) {
            // An attachment id that is not set equals no id, so a row without a picture never
            // repaints here.
            if (m_row && m_row->attachmentID == id)
                update();
        });
}

QString DayEntryPopoverRow::displayTitle() const {
    // Only an empty title is replaced; a title of blanks shows as it is.
    if (!m_row || m_row->title.isEmpty())
        return QStringLiteral("Untitled Entry");
    return m_row->title;
}

QSize DayEntryPopoverRow::sizeHint() const {
    const int textHeight = QFontMetrics(titleFont(font())).height() + 2 +
                           QFontMetrics(ListViewSupport::caption2Font(font())).height();
    // The taller of text and thumbnail decides: a title of 16, the gap of 2 and a caption of 13
    // make 31, so the thumbnail's 32 wins and the row is 32 + 12 = 44 high. setRows() adds these
    // heights up to size the list.
    return {DayEntriesPopoverView::width - 24, std::max(textHeight, thumbnailSide) + 2 * rowPaddingY};
}

void DayEntryPopoverRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect());
    const QColor ink = palette().color(QPalette::WindowText);
    painter.setPen(Qt::NoPen);
    // Selection comes first, so a selected row keeps its journal tint while it is pressed; only
    // other rows darken.
    painter.setBrush(m_isSelected ? withOpacity(m_journalColor, 0.20)
                                  : withOpacity(ink, isDown() ? 0.14 : 0.08));
    painter.drawRoundedRect(body, 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(m_journalColor, 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Pulled in by 1 px because half of the 1.5 px pen lies outside the rectangle and would be
        // cut at the widget's edge. The radius drops from 6 to 5 to stay parallel to the
        // background.
        painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), 5, 5);
    }

    // The right limit for title and time. A thumbnail moves it left: in a row 300 wide it goes
    // from 292 to 250, as the square starts at 260 and a gap of 10 follows.
    double textRight = body.right() - rowPaddingX;
    if (m_row && m_row->attachmentID) {
        const QRectF square(body.right() - rowPaddingX - thumbnailSide,
                            body.center().y() - thumbnailSide / 2.0, thumbnailSide, thumbnailSide);
        QPainterPath clip;
        clip.addRoundedRect(square, 10, 10);
        painter.save();
        painter.setClipPath(clip);
        // Asked for at each paint. While there is no picture the square stays grey, and the
        // thumbnailReady handler from the constructor triggers the paint that finds it.
        std::optional<QImage> picture =
            m_thumbnails ? m_thumbnails->thumbnail(m_row->attachmentID, m_row->attachmentFilename)
                         : std::nullopt;
        if (picture)
            drawImageFilling(painter, square, *picture);
        else
            painter.fillRect(square, withOpacity(QColor(Qt::gray), 0.15));
        painter.restore();
        // Drawn after the restore, so the thumbnail's rounded clip does not cut the badge.
        CalendarThumbnailBadge::paint(painter, square.bottomLeft() + QPointF(4, -4), m_row->attachmentTypeRaw,
                                      m_row->attachmentFilename, 0);
        textRight = square.left() - 10;
    }

    const QFont title = titleFont(font());
    const QFont caption = ListViewSupport::caption2Font(font());
    const double titleHeight = QFontMetricsF(title).height();
    const double captionHeight = QFontMetricsF(caption).height();
    // Title, gap and time are centred as one block: 31 px of text in a row of 44 start at 6.5.
    const double top = body.center().y() - (titleHeight + 2 + captionHeight) / 2;
    const QRectF titleRect(body.left() + rowPaddingX, top, textRight - body.left() - rowPaddingX,
                           titleHeight);
    painter.setFont(title);
    painter.setPen(ink);
    // Shortened to the width left beside the thumbnail, so a long title ends in an ellipsis
    // instead of running under the picture.
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(title).elidedText(displayTitle(), Qt::ElideRight, titleRect.width()));
    if (m_row) {
        painter.setFont(caption);
        painter.setPen(withOpacity(ink, 0.6));
        painter.drawText(QRectF(titleRect.left(), titleRect.bottom() + 2, titleRect.width(), captionHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         DateStyle::shortenedTime(m_row->creationDate.toLocalTime().time()));
    }
}

DayEntriesPopoverView::DayEntriesPopoverView(const QDate& date, const QColor& journalColor,
                                             ThumbnailLoader* thumbnails, QWidget* parent)
    : QWidget(parent), m_date(date), m_journalColor(journalColor), m_thumbnails(thumbnails) {
    setObjectName(QStringLiteral("DayEntriesPopover"));
    // The popover's own margins make up the rest of the width.
    setFixedWidth(width - 24);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    m_dateLabel = new QLabel(this);
    m_dateLabel->setObjectName(QStringLiteral("popoverDate"));
    // Plain text keeps the label from guessing whether its text is markup.
    m_dateLabel->setTextFormat(Qt::PlainText);
    QFont headline = font();
    headline.setBold(true);
    m_dateLabel->setFont(headline);
    m_dateLabel->setText(headerDateText());
    header->addWidget(m_dateLabel);
    header->addStretch(1);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("popoverCount"));
    m_countLabel->setTextFormat(Qt::PlainText);
    QFont caption = ListViewSupport::captionFont(font());
    caption.setWeight(QFont::DemiBold);
    m_countLabel->setFont(caption);
    QPalette secondary = m_countLabel->palette();
    // Only the text colour of the label's own palette changes, to 60 % opacity, so the count
    // follows the theme's colour but looks quieter than the date.
    secondary.setColor(QPalette::WindowText, withOpacity(secondary.color(QPalette::WindowText), 0.6));
    m_countLabel->setPalette(secondary);
    header->addWidget(m_countLabel);
    layout->addLayout(header);
    layout->addWidget(ListViewSupport::divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("popoverList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the list widget take the viewport's width, so the rows fill it. With the horizontal bar
    // switched off there would be no way to reach anything wider.
    m_scroll->setWidgetResizable(true);
    // Neither the viewport nor the list paints a background, so the popover's own shows between
    // the rows.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(m_scroll);
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll);
    layout->addWidget(ListViewSupport::divider(this));

    auto* newEntry = new QToolButton(this);
    newEntry->setObjectName(QStringLiteral("newEntryOnThisDate"));
    newEntry->setAutoRaise(true);
    newEntry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newEntry->setText(QStringLiteral("New Entry on This Date"));
    newEntry->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle")));
    newEntry->setFont(ListViewSupport::captionFont(font()));
    newEntry->setCursor(Qt::PointingHandCursor);
    // Signal to signal: the click is only passed on, and whoever listens creates the entry.
    connect(newEntry, &QToolButton::clicked, this, &DayEntriesPopoverView::newEntryRequested);
    m_newEntry = newEntry;
    layout->addWidget(newEntry, 0, Qt::AlignLeft);
}

QString DayEntriesPopoverView::headerDateText() const {
    return DateStyle::complete(m_date);
}

QString DayEntriesPopoverView::headerCountText() const {
    // Reads the label, so it is empty until setRows() has run.
    return m_countLabel->text();
}

QList<DayEntryPopoverRow*> DayEntriesPopoverView::rowButtons() const {
    // The list is a copy but its pointers are not owned by the caller: the next setRows()
    // schedules these buttons for deletion, so they must not be kept beyond it.
    return m_rowButtons;
}

void DayEntriesPopoverView::setRows(const EntryListRows& rows, const std::optional<QUuid>& selectedEntryID) {
    // Rows may be replaced from inside a row's own click: let them go later.
    for (DayEntryPopoverRow* button : std::as_const(m_rowButtons)) {
        // The old buttons live on until the event loop deletes them. Taking them out of the layout
        // and hiding them keeps them from showing or using space beside the new rows until then.
        m_listLayout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_rowButtons.clear();
    m_countLabel->setText(QLocale().toString(qlonglong(rows.size())) +
                          (rows.size() == 1 ? QStringLiteral(" Entry") : QStringLiteral(" Entries")));
    int listHeight = 0;
    for (const EntryListDTORef& row : rows) {
        if (!row)
            continue;
        const bool selected = selectedEntryID && row->uuid == *selectedEntryID;
        auto* button = new DayEntryPopoverRow(row, m_journalColor, selected, m_thumbnails, m_list);
        // The handler captures the id by value, so it does not depend on the rows passed in, which
        // may be gone by the time of the click.
        const QUuid id = row->uuid;
        connect(button, &QAbstractButton::clicked, this, [this, id] { emit entryChosen(id); });
        m_listLayout->addWidget(button);
        m_rowButtons.append(button);
        // Spacing is added only from the second row on: three rows of 44 with a spacing of 6 give
        // 3 * 44 + 2 * 6 = 144.
        listHeight += button->sizeHint().height() + (listHeight > 0 ? m_listLayout->spacing() : 0);
    }
    // The list grows with its rows up to its limit, then scrolls.
    m_scroll->setFixedHeight(std::min(listHeight, maximumListHeight));
    // Set explicitly to match the fixed height above: the bar shows exactly when the rows exceed
    // the limit.
    m_scroll->setVerticalScrollBarPolicy(listHeight > maximumListHeight ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
    // Must follow the new scroll height, so that the popover shrinks or grows to the rows it now
    // holds.
    adjustSize();
}
