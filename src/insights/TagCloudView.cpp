/*
 * Draws tags as capsule-shaped pills and rebuilds them when the tag list or the accent colour
 * changes. TagCloudView gets one scale per tag from JournalStatistics, then creates a TagPillView
 * child for each tag and hands it to the flow layout. A pill derives its fonts, padding and
 * opacities from that scale and paints itself without child widgets. sizeHint() and paintEvent()
 * use the same gaps and padding separately, so a change to one has to be made in the other.
 */
#include "insights/TagCloudView.h"

#include "insights/FlowWidgetLayout.h"
#include "insights/InsightsStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using InsightsStyle::withAlpha;

namespace {

QSizeF textSize(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

} // namespace

TagPillView::TagPillView(const QString& name, qint64 count, double scale, const QColor& accentColor,
                         QWidget* parent)
    : QWidget(parent), m_name(name), m_count(count), m_scale(scale), m_accentColor(accentColor) {
    setObjectName(QStringLiteral("TagPillView"));
    setAccessibleName(QStringLiteral("#") + name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont TagPillView::nameFont() const {
    QFont font = this->font();
    // A scale of 0 gives 11 px, 0.5 gives 14.5 rounded to 15, and 1 gives 18. The weight turns
    // bold only above 0.5, so a pill at exactly 0.5 is still medium.
    font.setPixelSize(qRound(11 + 7 * m_scale));
    font.setWeight(m_scale > 0.5 ? QFont::Bold : QFont::Medium);
    return font;
}

QFont TagPillView::countFont() const {
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(9 + 4 * m_scale));
    font.setWeight(QFont::DemiBold);
    return font;
}

void TagPillView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The whole name where the pill shortens it.
    setToolTip(width() < sizeHint().width() ? QStringLiteral("#") + m_name : QString());
}

QSize TagPillView::sizeHint() const {
    const QSizeF name = textSize(nameFont(), QStringLiteral("#") + m_name);
    const QSizeF count = textSize(countFont(), QString::number(m_count));
    // A gap of 4 between name and badge, then 8 for the badge's own sides. Rounding up below keeps
    // the name whole: with a name 40.2 wide, a count 7 wide and scale 0, the sum is 59.2 + 16 =
    // 75.2, so 76, which leaves paintEvent() 41 for the name.
    const qreal contentWidth = name.width() + 4 + count.width() + 8;
    const qreal contentHeight = std::max(name.height(), count.height() + 2);
    return {int(std::ceil(contentWidth + 2 * (8 + 4 * m_scale))),
            int(std::ceil(contentHeight + 2 * (4 + 2 * m_scale)))};
}

void TagPillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 px border lies fully inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = frame.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(frame, radius, radius);
    if (m_scale > 0)
        painter.fillPath(capsule.translated(0, 2), withAlpha(m_accentColor, 0.3 * m_scale * 0.5));
    painter.fillPath(capsule, QColor(0x12, 0x12, 0x15));
    painter.fillPath(capsule, withAlpha(m_accentColor, 0.12 + 0.18 * m_scale));
    painter.setPen(QPen(withAlpha(m_accentColor, 0.2 + 0.4 * m_scale), 1));
    painter.drawPath(capsule);

    const QColor text = withAlpha(Qt::white, 0.6 + 0.4 * m_scale);
    const QSizeF count = textSize(countFont(), QString::number(m_count));
    const qreal padding = 8 + 4 * m_scale;
    // Narrowed to its row (a very long name): the name gives up its end, the count stays whole.
    const qreal nameRoom = std::max(0.0, width() - 2 * padding - 4 - (count.width() + 8));
    const QString nameText =
        QFontMetricsF(nameFont()).elidedText(QStringLiteral("#") + m_name, Qt::ElideRight, nameRoom);
    // Measured again after shortening, so that the badge follows the visible text and not the full
    // name.
    const QSizeF name = textSize(nameFont(), nameText);
    qreal x = padding;
    painter.setFont(nameFont());
    painter.setPen(text);
    painter.drawText(QRectF(x, 0, name.width() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, nameText);
    x += name.width() + 4;
    const QRectF badge(x, (height() - count.height() - 2) / 2, count.width() + 8, count.height() + 2);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.fillPath(badgeShape, withAlpha(m_accentColor, 0.25));
    painter.setFont(countFont());
    painter.drawText(badge, Qt::AlignCenter, QString::number(m_count));
}

TagCloudView::TagCloudView(const JournalStatistics::TagCounts& tags, const QColor& accentColor,
                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TagCloudView"));
    // setTags() adds pills through layout(), so the layout has to be installed first.
    new FlowWidgetLayout(FlowLayout{8, FlowLayout::Alignment::center}, this);
    setTags(tags, accentColor);
}

void TagCloudView::setTags(const JournalStatistics::TagCounts& tags, const QColor& accentColor) {
    if (tags == m_tags && accentColor == m_accentColor)
        return;
    m_tags = tags;
    m_accentColor = accentColor;
    // pills() returns a list of its own, so deleting the children does not disturb the walk; a
    // deleted widget also leaves the layout.
    qDeleteAll(pills());
    const std::vector<double> scales = JournalStatistics::tagScales(tags);
    for (size_t i = 0; i < tags.size(); ++i) {
        auto* pill = new TagPillView(tags[i].first, tags[i].second, scales[i], accentColor, this);
        layout()->addWidget(pill);
        // Shown now, not on the layout's next turn of the event loop: a paint in between drew the
        // cloud without its pills.
        pill->show();
    }
    updateGeometry();
    // Placed now for the same reason.
    layout()->activate();
}

QList<TagPillView*> TagCloudView::pills() const {
    return findChildren<TagPillView*>(Qt::FindDirectChildrenOnly);
}
