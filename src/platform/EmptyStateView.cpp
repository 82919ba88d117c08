/*
 * Stacks a symbol, a title and an optional description, held in the middle by equal stretches
 * above and below. The labels are built once, in the constructor. The symbol is a picture drawn in
 * one fixed colour, so updateSymbol() makes it at the end of construction and again whenever the
 * palette changes.
 */
#include "platform/EmptyStateView.h"

#include "platform/SymbolIcon.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int symbolSize = 44;

// Kept in a picture and a palette: an enabled window's colour, whenever the view is made.
QColor secondaryColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.45f);
    return color;
}
} // namespace

EmptyStateView::EmptyStateView(const QString& title, const QString& symbolName, const QString& description,
                               QWidget* parent)
    : QWidget(parent), m_title(title), m_symbolName(symbolName), m_description(description) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addStretch(1);

    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol);
    layout->addSpacing(4);

    auto* titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    // QLabel would otherwise guess the format and could take tags in a title for markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    QFont titleFont = titleLabel->font();
    // Relative to the label's own font: 10 pt becomes 13.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    layout->addWidget(titleLabel);

    // An empty description gets no label at all, so the layout leaves no gap for it.
    if (!description.isEmpty()) {
        auto* descriptionLabel = new QLabel(this);
        descriptionLabel->setObjectName(QStringLiteral("emptyStateDescription"));
        descriptionLabel->setTextFormat(Qt::PlainText);
        descriptionLabel->setText(description);
        descriptionLabel->setAlignment(Qt::AlignCenter);
        descriptionLabel->setWordWrap(true);
        QPalette palette = descriptionLabel->palette();
        // Given no colour group, setColor sets the active, inactive and disabled colours alike, so
        // the text keeps its colour when the window loses focus.
        palette.setColor(QPalette::WindowText, secondaryColor(palette));
        descriptionLabel->setPalette(palette);
        layout->addWidget(descriptionLabel);
    }
    layout->addStretch(1);
    updateSymbol();
}

void EmptyStateView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        updateSymbol();
    QWidget::changeEvent(event);
}

void EmptyStateView::updateSymbol() {
    m_symbol->setPixmap(
        SymbolIcon::pixmap(m_symbolName, symbolSize, secondaryColor(palette()), devicePixelRatioF()));
}
