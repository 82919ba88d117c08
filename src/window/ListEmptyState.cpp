/*
 * Builds a centred column of three labels for a list without rows; the texts are set once at
 * construction, while the symbol can be replaced later.
 */
#include "window/ListEmptyState.h"

#include "window/WindowSymbols.h"

#include <QLabel>
#include <QVBoxLayout>

ListEmptyState::ListEmptyState(const QString& symbolName, const QString& title, const QString& description,
                               QWidget* parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_title(new QLabel(title, this)),
      m_description(new QLabel(description, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    for (QLabel* label : {m_symbol, m_title, m_description}) {
        // Plain text keeps a title or description containing something like <b> literal instead of
        // letting Qt read it as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    QFont titleFont = m_title->font();
    // Scales the inherited size, so a 10 point font gives a 14 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    setSymbol(symbolName);
}

void ListEmptyState::setSymbol(const QString& symbolName) {
    m_symbolName = symbolName;
    // The colour is read from the palette at this call and stays in the pixmap until the next one.
    m_symbol->setPixmap(
        WindowSymbols::icon(symbolName, palette().color(QPalette::PlaceholderText), 36).pixmap(44, 44));
}

QString ListEmptyState::title() const {
    return m_title->text();
}

QString ListEmptyState::description() const {
    return m_description->text();
}
