#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QUrl>
#include <QVariantAnimation>

#include <functional>

class QLabel;

// One hoverable link row of the About sheet: symbol, title, an outward arrow; filled with its
// colour while the pointer is over it.
class AboutLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    AboutLinkButton(const QString& icon, const QString& title, const QColor& color,
                    std::function<void()> action, QWidget* parent = nullptr);

    bool isHovering() const { return m_isHovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QString m_icon;
    QColor m_color;
    bool m_isHovering = false;
    QVariantAnimation m_hover; // 0 = resting, 1 = hovered
};

// The application icon of the About sheet, scaled and turned about its centre.
class AboutIconView : public QWidget {
    Q_OBJECT
public:
    explicit AboutIconView(QWidget* parent = nullptr);

    void setScale(qreal scale);
    void setRotation(qreal degrees);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qreal m_scale = 1.0;
    qreal m_rotation = 0;
};

// The About sheet: icon, name and version, the project's links, a close button and a footer.
// Five taps on the icon spin it once and reveal a message that stays until the sheet closes.
class AboutView : public QDialog {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

    // Where the links go; the system's default handler unless replaced (tests).
    void setOpenURL(std::function<void(const QUrl&)> openURL) { m_openURL = std::move(openURL); }

    int iconTapCount() const { return m_iconTapCount; }
    bool showEasterEgg() const { return m_showEasterEgg; }
    qreal iconScale() const { return m_iconScale; }
    qreal iconRotation() const { return m_iconRotation; }
    AboutIconView* iconView() const { return m_icon; }
    QLabel* easterEggMessage() const { return m_message; }

    void handleIconTap();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open(const QString& address);
    void animateScale(qreal to, int durationMs, QEasingCurve curve);

    std::function<void(const QUrl&)> m_openURL;
    int m_iconTapCount = 0;
    bool m_showEasterEgg = false;
    qreal m_iconScale = 1.0;
    qreal m_iconRotation = 0;
    qreal m_glow = 0; // 0..1 while the glow fades in
    AboutIconView* m_icon;
    QLabel* m_message;
    QVariantAnimation m_scaleAnimation;
    QVariantAnimation m_rotationAnimation;
    QVariantAnimation m_glowAnimation;
};
