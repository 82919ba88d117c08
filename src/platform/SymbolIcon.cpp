/*
 * Turns symbol names into tinted pixmaps and icons. A name goes through table() to an SVG in the
 * bundled resources, renderedSvg() draws it on a transparent square, and pixmap() lays the colour
 * over its shape and keeps the result in QPixmapCache. icon() wraps the same path in an engine
 * that picks the colour at each drawing, so the widget's state and the palette take effect;
 * applicationIcon() uses a sibling engine that keeps the file's own colours. The resources have to
 * be registered before an SVG is opened, which pixmap() and applicationIcon() see to.
 */
#include "platform/SymbolIcon.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

// The icons live in a static library: their resources must be registered by hand.
static void registerIconResources() {
    // A static local is initialised a single time, so later calls cost next to nothing. The
    // function stays outside the namespace because Q_INIT_RESOURCE declares the initialiser where
    // it is expanded and does not work from inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace SymbolIcon {

namespace {

// Symbol name → icon file (inside the bundled icon resources). Bootstrap Icons where one fits;
// our own drawings where it has none.
const QHash<QString, QString>& table() {
    // Paths are relative to the icons folder; resourcePath() adds the prefix. Names must match
    // exactly, case included, and several may share a file: "magnifyingglass" and
    // "doc.text.magnifyingglass" both give search.svg. If a name were listed twice, the later
    // entry would win.
    static const QHash<QString, QString> names{
        {"arrow.counterclockwise.icloud", "bootstrap/cloud-arrow-down-fill.svg"},
        {"arrow.triangle.2.circlepath", "bootstrap/arrow-repeat.svg"},
        {"arrow.triangle.merge", "bootstrap/sign-merge-left.svg"},
        {"arrow.up.arrow.down", "bootstrap/arrow-down-up.svg"},
        {"arrow.up.right", "bootstrap/arrow-up-right.svg"},
        {"arrow.up.to.line", "bootstrap/arrow-bar-up.svg"},
        {"bandage.fill", "bootstrap/bandaid-fill.svg"},
        {"bicycle", "bootstrap/bicycle.svg"},
        {"bird.fill", "drawn/bird-fill.svg"},
        {"bold", "bootstrap/type-bold.svg"},
        {"book.closed", "bootstrap/journal-bookmark.svg"},
        {"book.closed.fill", "bootstrap/journal-bookmark-fill.svg"},
        {"book.fill", "bootstrap/book-fill.svg"},
        {"brain.head.profile", "bootstrap/lightbulb.svg"},
        {"briefcase.fill", "bootstrap/briefcase-fill.svg"},
        {"bubble.left.and.bubble.right.fill", "bootstrap/chat-dots-fill.svg"},
        {"calendar", "bootstrap/calendar3.svg"},
        {"calendar.badge.clock", "bootstrap/calendar-event.svg"},
        {"calendar.badge.exclamationmark", "bootstrap/calendar-x.svg"},
        {"calendar.day.timeline.left", "bootstrap/calendar-day.svg"},
        {"camera.fill", "bootstrap/camera-fill.svg"},
        {"chart.bar.fill", "bootstrap/bar-chart-fill.svg"},
        {"checklist", "bootstrap/list-check.svg"},
        {"checkmark.circle.fill", "bootstrap/check-circle-fill.svg"},
        {"checkmark.shield.fill", "bootstrap/shield-fill-check.svg"},
        {"checkmark.square.fill", "bootstrap/check-square-fill.svg"},
        {"chevron.left", "bootstrap/chevron-left.svg"},
        {"chevron.left.forwardslash.chevron.right", "bootstrap/code-slash.svg"},
        {"chevron.right", "bootstrap/chevron-right.svg"},
        {"chevron.up.chevron.down", "bootstrap/chevron-expand.svg"},
        {"circle", "bootstrap/circle.svg"},
        {"clock.arrow.circlepath", "bootstrap/clock-history.svg"},
        {"clock.fill", "bootstrap/clock-fill.svg"},
        {"cloud.sun.fill", "bootstrap/cloud-sun-fill.svg"},
        {"crown.fill", "bootstrap/award-fill.svg"},
        {"doc.richtext", "bootstrap/file-earmark-richtext.svg"},
        {"doc.text", "bootstrap/file-earmark-text.svg"},
        {"doc.text.fill", "bootstrap/file-earmark-text-fill.svg"},
        {"doc.text.magnifyingglass", "bootstrap/search.svg"},
        {"ellipsis.circle", "bootstrap/three-dots.svg"},
        {"face.smiling", "bootstrap/emoji-smile.svg"},
        {"figure.walk", "drawn/figure-walk.svg"},
        {"flame.fill", "bootstrap/fire.svg"},
        {"globe", "bootstrap/globe.svg"},
        {"hand.thumbsdown.fill", "bootstrap/hand-thumbs-down-fill.svg"},
        {"heart.fill", "bootstrap/heart-fill.svg"},
        {"highlighter", "bootstrap/brush.svg"},
        {"info.circle", "bootstrap/info-circle.svg"},
        {"italic", "bootstrap/type-italic.svg"},
        {"key.fill", "bootstrap/key-fill.svg"},
        {"largecircle.fill.circle", "bootstrap/record-circle.svg"},
        {"leaf.fill", "drawn/leaf-fill.svg"},
        {"link", "bootstrap/link-45deg.svg"},
        {"list.bullet", "bootstrap/list-ul.svg"},
        {"list.bullet.below.rectangle", "bootstrap/card-list.svg"},
        {"list.number", "bootstrap/list-ol.svg"},
        {"location.fill", "bootstrap/geo-alt-fill.svg"},
        {"lock.fill", "bootstrap/lock-fill.svg"},
        {"lock.open.fill", "bootstrap/unlock-fill.svg"},
        {"lock.shield.fill", "bootstrap/shield-lock-fill.svg"},
        {"lock.slash", "bootstrap/unlock.svg"},
        {"macwindow", "bootstrap/window.svg"},
        {"magnifyingglass", "bootstrap/search.svg"},
        {"map", "bootstrap/map.svg"},
        {"map.fill", "bootstrap/map-fill.svg"},
        {"mappin.and.ellipse", "bootstrap/geo-alt.svg"},
        {"minus", "bootstrap/dash.svg"},
        {"moon.stars.fill", "bootstrap/moon-stars-fill.svg"},
        {"network", "bootstrap/hdd-network.svg"},
        {"network.badge.shield.half.filled", "bootstrap/shield-fill-check.svg"},
        {"number", "bootstrap/hash.svg"},
        {"number.circle.fill", "bootstrap/123.svg"},
        {"paperplane.fill", "bootstrap/send-fill.svg"},
        {"paragraph", "bootstrap/paragraph.svg"},
        {"pause.fill", "bootstrap/pause-fill.svg"},
        {"pawprint.fill", "drawn/pawprint-fill.svg"},
        {"pencil", "bootstrap/pencil.svg"},
        {"pencil.and.scribble", "bootstrap/vector-pen.svg"},
        {"pencil.circle.fill", "bootstrap/pencil-fill.svg"},
        {"photo", "bootstrap/image.svg"},
        {"photo.badge.plus", "bootstrap/file-earmark-plus.svg"},
        {"photo.fill", "bootstrap/image-fill.svg"},
        {"photo.on.rectangle", "bootstrap/image-alt.svg"},
        {"photo.on.rectangle.angled", "bootstrap/images.svg"},
        {"photo.stack.fill", "bootstrap/images.svg"},
        {"play.fill", "bootstrap/play-fill.svg"},
        {"plus.circle", "bootstrap/plus-circle.svg"},
        {"popcorn.fill", "bootstrap/film.svg"},
        {"questionmark.circle", "bootstrap/question-circle.svg"},
        {"questionmark.circle.fill", "bootstrap/question-circle-fill.svg"},
        {"sidebar.left", "bootstrap/layout-sidebar.svg"},
        {"sparkles", "bootstrap/stars.svg"},
        {"square", "bootstrap/square.svg"},
        {"square.and.arrow.down", "bootstrap/box-arrow-in-down.svg"},
        {"square.and.arrow.up", "bootstrap/box-arrow-up.svg"},
        {"square.and.pencil", "bootstrap/pencil-square.svg"},
        {"square.grid.3x3.fill", "bootstrap/grid-3x3-gap-fill.svg"},
        {"square.split.2x1", "bootstrap/layout-split.svg"},
        {"star", "bootstrap/star.svg"},
        {"star.fill", "bootstrap/star-fill.svg"},
        {"strikethrough", "bootstrap/type-strikethrough.svg"},
        {"sun.haze.fill", "bootstrap/cloud-haze2-fill.svg"},
        {"sun.max.fill", "bootstrap/sun-fill.svg"},
        {"tag", "bootstrap/tag.svg"},
        {"tag.fill", "bootstrap/tag-fill.svg"},
        {"text.alignleft", "bootstrap/text-left.svg"},
        {"text.quote", "bootstrap/quote.svg"},
        {"text.word.spacing", "bootstrap/text-paragraph.svg"},
        {"textformat", "bootstrap/fonts.svg"},
        {"theatermasks.fill", "bootstrap/mask.svg"},
        {"toilet.fill", "bootstrap/emoji-dizzy-fill.svg"},
        {"touchid", "bootstrap/fingerprint.svg"},
        {"trash", "bootstrap/trash.svg"},
        {"trash.circle.fill", "bootstrap/trash3-fill.svg"},
        {"trophy.fill", "bootstrap/trophy-fill.svg"},
        {"underline", "bootstrap/type-underline.svg"},
        {"video.fill", "bootstrap/camera-video-fill.svg"},
        {"wrench.and.screwdriver", "bootstrap/tools.svg"},
        {"wrench.and.screwdriver.fill", "bootstrap/tools.svg"},
        {"x", "bootstrap/x.svg"},
        {"xmark", "bootstrap/x-lg.svg"},
        {"xmark.circle.fill", "bootstrap/x-circle-fill.svg"},
    };
    return names;
}

QColor defaultColor() {
    // Asked of the palette at each call, not stored, so a changed theme shows at the next drawing.
    // The Active group keeps the colour the same in windows without focus.
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

// An SVG drawn on a transparent square of `pixels` device pixels.
QImage renderedSvg(const QString& path, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds whatever was in its memory; without the fill, an empty path would give
    // noise instead of an empty picture.
    image.fill(Qt::transparent);
    if (!path.isEmpty()) {
        QSvgRenderer renderer(path);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing is fitted to the whole square whatever size the SVG states, so a file needs
        // a square view box to keep its proportions.
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    return image;
}

// An icon drawn square, centred in the space it is given; what it draws is scaledPixmap's.
class SquareIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // On a high-density screen the pixmap is made with that many more pixels, yet drawn into
        // the same logical square.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // In a space of 40 by 24 the side is 24 and the icon starts 8 from the left and 0 from the
        // top.
        const int side = qMin(rect.width(), rect.height());
        painter->drawPixmap(
            QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side),
            scaledPixmap(QSize(side, side), mode, state, ratio));
    }
    // A subclass must override scaledPixmap(): QIconEngine's own version calls pixmap(), and the
    // two would call each other without end.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
};

// Holds only the name and the wanted colour; the drawing and its caching are left to
// SymbolIcon::pixmap().
class SymbolIconEngine : public SquareIconEngine {
public:
    SymbolIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(std::move(color)) {}

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The qualified name is needed, as a plain pixmap() would mean the engine's own member.
        // The shorter side is used, so the result is square even when `size` is not.
        return SymbolIcon::pixmap(m_name, qMin(size.width(), size.height()), colorFor(mode), scale);
    }
    // QIcon clones the engine when a shared icon is about to be changed, so a member added here
    // has to be passed on as well.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("SymbolIcon"); }

private:
    // Disabled overrides even a colour given by the caller; the other modes (normal, active,
    // selected) share one colour. An invalid m_color is kept as such and resolved here, so it
    // follows the palette.
    QColor colorFor(QIcon::Mode mode) const {
        if (mode == QIcon::Disabled)
            return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        return m_color.isValid() ? m_color : defaultColor();
    }

    QString m_name;
    QColor m_color;
};

// An SVG in its own colours. Drawn here rather than by Qt's SVG icon plugin, which would be looked
// up and loaded while the window is built.
class SvgIconEngine : public SquareIconEngine {
public:
    explicit SvgIconEngine(QString path) : m_path(std::move(path)) {}

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        // Rounded up so the picture is not short of pixels: 15 at a scale of 1.25 is 18.75 and
        // becomes 19. The lower bound keeps an empty size from asking for an image without pixels.
        const int pixels = qMax(1, qCeil(qMin(size.width(), size.height()) * scale));
        // The key names the pixel count, not the scale: 32 at scale 1 and 16 at scale 2 share one
        // entry.
        const QString cacheKey = QStringLiteral("svg-icon:%1:%2").arg(m_path).arg(pixels);
        QPixmap result;
        if (!QPixmapCache::find(cacheKey, &result)) {
            result = QPixmap::fromImage(renderedSvg(m_path, pixels));
            QPixmapCache::insert(cacheKey, result);
        }
        // Set after the lookup, on this copy only, because the shared entry may have been stored
        // for another scale.
        result.setDevicePixelRatio(scale);
        return result;
    }
    QIconEngine* clone() const override { return new SvgIconEngine(m_path); }
    QString key() const override { return QStringLiteral("SvgIcon"); }
    // Lets QIcon::isNull() report a missing file, which would otherwise pass for an icon that
    // draws nothing.
    bool isNull() override { return !QFile::exists(m_path); }

private:
    QString m_path;
};

} // namespace

bool has(const QString& symbolName) {
    return table().contains(symbolName);
}

QStringList knownNames() {
    QStringList names = table().keys();
    // QHash gives its keys in no fixed order; sorting makes the list the same from run to run.
    names.sort();
    return names;
}

QString resourcePath(const QString& symbolName) {
    const auto it = table().constFind(symbolName);
    if (it == table().cend())
        return QString();
    return QStringLiteral(":/icons/") + it.value();
}

QPixmap pixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio) {
    registerIconResources();
    // Zero, the default argument, means the application's own ratio; without an application object
    // it is 1.
    if (devicePixelRatio <= 0)
        devicePixelRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Resolved before the key is built, so that after a palette change the default colour leads to
    // a new entry instead of the old picture.
    const QColor tint = color.isValid() ? color : defaultColor();
    size = qMax(size, 1);
    // Everything that alters the picture belongs in the key. The colour is written as hex with its
    // alpha, so a half-transparent tint does not share an entry with the opaque one.
    const QString cacheKey = QStringLiteral("symbol:%1:%2:%3:%4")
                                 .arg(symbolName)
                                 .arg(size)
                                 .arg(tint.rgba(), 0, 16)
                                 .arg(devicePixelRatio);
    QPixmap result;
    if (QPixmapCache::find(cacheKey, &result))
        return result;

    // An unknown name has an empty path and gives a transparent image, which the tint below leaves
    // transparent; it is cached like the others.
    QImage image = renderedSvg(resourcePath(symbolName), qCeil(size * devicePixelRatio));
    {
        // The symbols are drawn in one colour ("currentColor"): keep their shape, paint the tint.
        QPainter painter(&image);
        // SourceIn replaces the colour of each pixel and multiplies the tint by the alpha already
        // there, so smooth edges stay smooth and the empty ground stays empty.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    // The painter's block has to end before this: an image must not be moved away while it is
    // being painted on.
    result = QPixmap::fromImage(std::move(image));
    // Size 24 at ratio 2 holds 48 by 48 pixels and is laid out as 24 by 24.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(cacheKey, result);
    return result;
}

QIcon icon(const QString& symbolName, const QColor& color) {
    // QIcon takes ownership of the engine. Nothing is drawn or registered yet; that happens in
    // pixmap() at the first drawing.
    return QIcon(new SymbolIconEngine(symbolName, color));
}

QIcon applicationIcon() {
    // Needed here because SvgIconEngine opens its file directly and does not go through pixmap();
    // unregistered, the file would seem not to exist and the icon would be null.
    registerIconResources();
    return QIcon(new SvgIconEngine(QStringLiteral(":/icons/app/quillnest.svg")));
}

} // namespace SymbolIcon
