#pragma once

#include <QFrame>
#include <QPointer>

#include <optional>

// A small floating panel that hangs from a control, with an arrow pointing at it, and closes
// when the user clicks anywhere else or presses Escape. A click outside that closes it is not
// passed on, so clicking the control that opened it closes it instead of opening it again.
class Popover : public QFrame {
    Q_OBJECT
public:
    // `arrowEdge`: the side of the control the popover appears on (Qt::BottomEdge: below it,
    // its arrow pointing up at the control).
    explicit Popover(QWidget* content, Qt::Edge arrowEdge = Qt::BottomEdge, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // Whether the panel is drawn with see-through corners (a window with an alpha channel) or
    // cut to its outline by a mask, as it is where no compositing manager runs.
    bool isTranslucent() const { return m_translucent; }

    // Whether windows with an alpha channel are shown composed on this screen.
    static bool isTranslucencyAvailable();
    // For tests: a fixed answer for isTranslucencyAvailable (none: ask the screen).
    static void setTranslucencyOverride(std::optional<bool> available);
    // Shows the popover beside `anchor`, kept on the anchor's screen.
    void popUp(QWidget* anchor);

signals:
    // The popover went away, by the user or by close().
    void closed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPainterPath outline() const;
    void updateMask();
    // Sizes the panel to its content and puts it beside the anchor, on the anchor's screen.
    void place();

    QWidget* m_content;
    QPointer<QWidget> m_anchor;
    Qt::Edge m_arrowEdge;
    int m_arrowOffset = 0; // arrow tip along the edge, from the popover's left or top
    bool m_translucent = true;
};
