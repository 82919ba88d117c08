#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

#include <optional>

class QLabel;

// One clickable row of the sidebar: a leading symbol (or glyph text), a title, an optional
// trailing symbol and an optional count badge, over a rounded background that the owner tints
// when the row is highlighted. The whole padded row takes the click.
class SidebarRowButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Style {
        QColor background = Qt::transparent;
        QColor titleColor;      // invalid: the palette's text colour
        QColor badgeText;       // invalid: the palette's text colour
        QColor badgeBackground; // invalid: the palette's text colour at 15 %
        bool italicTitle = false;
    };

    SidebarRowButton(const QString& title, QWidget* parent = nullptr);

    void setLeadingIcon(const QIcon& icon, int pointSize = 14);
    // An emoji, say, in place of a symbol; `color` tints text that is not an emoji.
    void setLeadingText(const QString& text, const QColor& color = QColor());
    void setTrailingIcon(const QIcon& icon, int pointSize = 11);
    // Shows the badge with this number, or with "—" for a number not known yet; a row without a
    // badge never calls it.
    void setBadgeCount(std::optional<qint64> count);
    void setRowStyle(const Style& style);
    void setContentMargins(int horizontal, int vertical);
    void setCornerRadius(qreal radius) { m_cornerRadius = radius; }

    QString title() const;
    // The badge as shown, or an empty text when the row has none.
    QString badgeText() const;
    QColor backgroundColor() const { return m_style.background; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_leading;
    QLabel* m_title;
    QLabel* m_trailing;
    QLabel* m_badge;
    Style m_style;
    qreal m_cornerRadius = 6;
};
