#pragma once

#include <QFrame>
#include <QPointer>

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
    // Shows the popover beside `anchor`, kept on the anchor's screen.
    void popUp(QWidget* anchor);

signals:
    // The popover went away, by the user or by close().
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPainterPath outline() const;

    QWidget* m_content;
    Qt::Edge m_arrowEdge;
    int m_arrowOffset = 0; // arrow tip along the edge, from the popover's left or top
};
