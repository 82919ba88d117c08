#pragma once

#include <QProxyStyle>

// The application's style for scroll bars that move often (a long list scrolled page by page),
// drawing the same pixels with the groove copied from an image made once per size, palette and
// state instead of filled again on every change of position.
//
// The groove is a gradient over the bar's whole length; a fill that tall is split by the raster
// engine into pieces run on Qt's global thread pool while the main thread waits for them, so on
// a busy machine every step of a scroll would wait for threads to be scheduled.
class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // One instance for the application (it lives as long as the application object); the base is
    // a new instance of the application's style.
    static ScrollBarStyle* shared();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    explicit ScrollBarStyle(QStyle* base);
};
