/*
 * Paints a scroll bar in two passes: the groove from a cached pixmap, then the remaining parts
 * through the base style on top. Other controls, transient bars and bars without a groove to draw
 * go to the base style whole.
 */
#include "ui/ScrollBarStyle.h"

#include "ui/SerialPaint.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOptionSlider>

ScrollBarStyle::ScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

ScrollBarStyle* ScrollBarStyle::shared() {
    static ScrollBarStyle* style = [] {
        // A proxy style takes ownership of its base, so it gets an instance of its own instead of
        // the application's.
        auto* made = new ScrollBarStyle(QStyleFactory::create(QApplication::style()->name()));
        made->setParent(qApp);
        return made;
    }();
    return style;
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarGroove) || bar->rect.isEmpty() ||
        styleHint(SH_ScrollBar_Transient, option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The key lists what the groove image is made for. The slider position is left out, so
    // scrolling alone finds the same image again.
    const QString key = QStringLiteral("qn-scrollbar-groove:%1x%2:%3:%4:%5:%6:%7:%8")
                            .arg(bar->rect.width())
                            .arg(bar->rect.height())
                            .arg(int(bar->orientation))
                            .arg(int(bar->state))
                            .arg(bar->palette.cacheKey())
                            .arg(int(bar->palette.currentColorGroup()))
                            .arg(int(bar->direction))
                            .arg(dpr);
    QPixmap groove;
    if (!QPixmapCache::find(key, &groove)) {
        // The pixmap is sized in device pixels: a 12 x 400 bar at ratio 1.5 needs 18 x 600.
        groove = QPixmap((QSizeF(bar->rect.size()) * dpr).toSize());
        groove.setDevicePixelRatio(dpr);
        groove.fill(Qt::transparent);
        QStyleOptionSlider alone = *bar;
        // The pixmap's own coordinates start at 0,0, wherever the bar lies in its widget.
        alone.rect.moveTo(0, 0);
        alone.subControls = SC_ScrollBarGroove;
        QPainter p(&groove);
        QProxyStyle::drawComplexControl(control, &alone, &p, widget);
        p.end();
        // The local pixmap is drawn below in any case, so an evicted entry only costs another
        // rendering.
        QPixmapCache::insert(key, groove);
    }
    SerialPaint::drawPixmap(painter, bar->rect.topLeft(), groove);
    QStyleOptionSlider rest = *bar;
    rest.subControls &= ~SC_ScrollBarGroove;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}
