/*
 * Builds a pill from a symbol label beside two stacked text labels, and paints the capsule behind
 * them. The text labels themselves hold the title and value, so the getters read them back. The
 * icon's name is kept separately, because its label holds only the rendered pixmap.
 */
#include "insights/StatPill.h"

#include "platform/SymbolIcon.h"
#include "ui/EditorStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 15;

QLabel* plainLabel(const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // QLabel otherwise guesses the format, and a text that looks like HTML would be shown as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

StatPill::StatPill(const QString& title, const QString& value, const QString& icon, const QColor& iconColor,
                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("statPill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = plainLabel(EditorStyle::font(10, QFont::Medium), this);
    // A changed copy of the palette: QLabel draws plain text in the WindowText role, so the other
    // roles stay as they were.
    QPalette captionPalette = m_title->palette();
    captionPalette.setColor(QPalette::WindowText, EditorStyle::tertiary(palette()));
    m_title->setPalette(captionPalette);
    m_title->setText(title);
    m_value = plainLabel(EditorStyle::font(11, QFont::Bold), this);
    m_value->setObjectName(QStringLiteral("statPillValue"));
    m_value->setText(value);
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    row->addLayout(texts);
    // Needs m_symbol, so it can run only after that label is made.
    setIcon(icon, iconColor);
}

QString StatPill::title() const {
    return m_title->text();
}

QString StatPill::value() const {
    return m_value->text();
}

void StatPill::setValue(const QString& value) {
    m_value->setText(value);
}

void StatPill::setIcon(const QString& icon, const QColor& iconColor) {
    m_icon = icon;
    // The fraction is dropped, so a scaled 16.5 becomes 16, and pixmap and label share that one
    // size.
    const int size = int(EditorStyle::scaled(symbolSize));
    m_symbol->setPixmap(SymbolIcon::pixmap(icon, size, iconColor, devicePixelRatioF()));
    m_symbol->setFixedSize(size, size);
}

// Qt paints child widgets after their parent, which puts the labels on top of the capsule.
void StatPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    EditorStyle::paintCapsule(painter, QRectF(rect()),
                              EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.08));
}
