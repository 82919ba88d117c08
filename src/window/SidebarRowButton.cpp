/*
 * Builds a sidebar row as a button whose contents are four child labels in a horizontal layout,
 * while the button itself paints just the rounded background. The leading, trailing and badge
 * labels start hidden, and the setter that fills one also shows it. Colours pass through
 * setRowStyle(), which replaces the whole style at once and falls back to the palette wherever a
 * colour is invalid. The labels let mouse events through, so the button beneath them gets the
 * click.
 */
#include "window/SidebarRowButton.h"

#include "ui/ListViewSupport.h"
#include "ui/SerialPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// Plain text keeps a title such as "<b>" as typed, where QLabel would otherwise detect markup.
QLabel* makeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Clicks on the row's parts are clicks on the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Gives `label` this text colour in every state: a row styled while its window is disabled (under
// the export card) keeps the colours of an enabled window, and none turns grey. A label on a button
// writes in the button's text colour (its foreground role follows the button's background).
void setTextColor(QLabel* label, const QColor& color) {
    // The role is asked for, not assumed to be WindowText, since setting another role's colour
    // would leave the visible text as it was. The early return avoids a needless palette change
    // and the repaint it brings.
    const QPalette::ColorRole role = label->foregroundRole();
    QPalette colors = label->palette();
    if (colors.color(QPalette::Active, role) == color && colors.color(QPalette::Inactive, role) == color &&
        colors.color(QPalette::Disabled, role) == color)
        return;
    // Without a colour group, setColor() writes the active, inactive and disabled groups together.
    colors.setColor(role, color);
    label->setPalette(colors);
}

// The count: its number on a pill of its own colours.
class BadgeLabel : public QLabel {
public:
    explicit BadgeLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setContentsMargins(6, 2, 6, 2);
    }

    void setPill(const QColor& text, const QColor& background) {
        if (m_background != background) {
            m_background = background;
            update();
        }
        setTextColor(this, text);
    }

protected:
    // The inner block ends the first painter before QLabel opens its own on the same widget. The
    // fill comes first so that the number lies on top of it. The added 4 is the label's top and
    // bottom margin of 2 each: a font height of 16 gives a pill 20 high with a radius of 10, hence
    // half-round ends.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            SerialPaint::fillRoundedRect(&painter, rect(), (fontMetrics().height() + 4) / 2, m_background);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_background;
};

} // namespace

SidebarRowButton::SidebarRowButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_leading(makeLabel(this)), m_title(makeLabel(this)),
      m_trailing(makeLabel(this)), m_badge(new BadgeLabel(this)) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 6, 10, 6);
    m_title->setText(title);
    m_title->setFont(ListViewSupport::headlineFont(m_title->font()));
    // With no minimum width and an ignored size hint, a long title cannot widen the row; it takes
    // the space the other labels leave.
    m_title->setMinimumWidth(0);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_badge->setFont(ListViewSupport::badgeFont(m_badge->font()));
    m_badge->setAlignment(Qt::AlignCenter);
    m_leading->hide();
    m_trailing->hide();
    m_badge->hide();
    layout->addWidget(m_leading);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_trailing);
    layout->addWidget(m_badge);
    setRowStyle({});
}

void SidebarRowButton::setLeadingIcon(const QIcon& icon, int pointSize) {
    const int side = pointSize + 4;
    m_leading->setPixmap(icon.pixmap(side, side));
    m_leading->setFixedWidth(side);
    m_leading->show();
}

// An invalid colour puts back the default palette, which also removes a tint set by an earlier
// call.
void SidebarRowButton::setLeadingText(const QString& text, const QColor& color) {
    m_leading->setText(text);
    if (color.isValid())
        setTextColor(m_leading, color);
    else
        m_leading->setPalette(QPalette());
    m_leading->show();
}

void SidebarRowButton::setTrailingIcon(const QIcon& icon, int pointSize) {
    const int side = pointSize + 4;
    m_trailing->setPixmap(icon.pixmap(side, side));
    m_trailing->show();
}

void SidebarRowButton::setBadgeCount(std::optional<qint64> count) {
    m_badge->setText(count ? QString::number(*count) : QStringLiteral("\u2014"));
    m_badge->show();
}

// An empty Style gives the default look, as the constructor uses it. Nothing is merged with the
// previous style, so a caller that changes one colour must pass the others again.
void SidebarRowButton::setRowStyle(const Style& style) {
    m_style = style;
    // The colours are those of an enabled window even when the row is styled while the window is
    // disabled (under the export card): they would stay grey.
    const QPalette& colors = palette();
    const QColor text =
        style.titleColor.isValid() ? style.titleColor : colors.color(QPalette::Active, QPalette::WindowText);
    QFont font = m_title->font();
    if (font.italic() != style.italicTitle) {
        font.setItalic(style.italicTitle);
        m_title->setFont(font);
    }
    setTextColor(m_title, text);
    QColor badgeBackground = style.badgeBackground;
    if (!badgeBackground.isValid()) {
        badgeBackground = colors.color(QPalette::Active, QPalette::WindowText);
        badgeBackground.setAlphaF(0.15f);
    }
    const QColor badgeText =
        style.badgeText.isValid() ? style.badgeText : colors.color(QPalette::Active, QPalette::WindowText);
    // The cast holds because the constructor creates m_badge as a BadgeLabel; a different label
    // type there would break it.
    static_cast<BadgeLabel*>(m_badge)->setPill(badgeText, badgeBackground);
    update();
}

void SidebarRowButton::setContentMargins(int horizontal, int vertical) {
    layout()->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

QString SidebarRowButton::title() const {
    return m_title->text();
}

QString SidebarRowButton::badgeText() const {
    // isHidden() tells whether the badge itself was hidden, so its text can be read even before
    // the window is on screen; isVisible() would be false then.
    return m_badge->isHidden() ? QString() : m_badge->text();
}

QSize SidebarRowButton::sizeHint() const {
    return layout()->sizeHint();
}

QSize SidebarRowButton::minimumSizeHint() const {
    return layout()->minimumSize();
}

// A fully transparent background needs no painting. The child labels are painted after this, over
// the fill.
void SidebarRowButton::paintEvent(QPaintEvent*) {
    if (m_style.background.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, m_style.background);
}
