/*
 * Shows one attachment over its parent widget, from loading to closing. The wrapper starts with a
 * spinner, then either builds the animated layer at once or decodes a still on a worker and puts a
 * MediaViewerOverlay in its place. Each switch goes through setLayer, which disposes of the former
 * content and places the new one. Neither class closes itself or deletes the attachment: buttons,
 * Escape and backdrop clicks only call the callbacks the creator passed in. The still layer
 * handles its own clicks, keys and button placement, while the wrapper does the placement for the
 * animated layer.
 */
#include "editor/MediaViewerOverlay.h"

#include "editor/FittedImageView.h"
#include "editor/PlayableGIFView.h"
#include "editor/SymbolButton.h"
#include "platform/ActivitySpinner.h"
#include "platform/BackgroundWork.h"
#include "platform/SymbolIcon.h"
#include "store/Attachment.h"
#include "store/LocalMediaManager.h"
#include "store/MediaImageReader.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

const QColor backdrop(0, 0, 0, 217); // black at 85 %

// The two buttons in the top trailing corner, padded 20 on every edge.
QWidget* buttonRow(QToolButton* first, QToolButton* second, int spacing, QWidget* parent) {
    // The margins belong to the row itself, so a row placed flush in a corner still leaves its
    // buttons 20 from the edges. Adding the buttons to the layout makes them children of the row,
    // so they move and are deleted with it.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(spacing);
    layout->addWidget(first);
    layout->addWidget(second);
    row->adjustSize();
    return row;
}

// QRect::right() is left + width - 1, hence the + 1: in an area 800 wide starting at 0, a row 116
// wide goes to 799 + 1 - 116 = 684 and ends exactly at the edge. The row is in no layout, so it
// must be placed again after each resize, and raised to stay above the picture.
void placeTopTrailing(QWidget* row, const QRect& area) {
    if (!row)
        return;
    row->adjustSize();
    row->move(area.right() + 1 - row->width(), area.top());
    row->raise();
}

} // namespace

// --- MediaViewerOverlay ---

MediaViewerOverlay::MediaViewerOverlay(const QImage& image, std::function<void()> onClose,
                                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_image(new FittedImageView(this)) {
    // Escape reaches keyPressEvent only while this widget can hold the keyboard focus; showStill
    // gives it the focus.
    setFocusPolicy(Qt::StrongFocus);
    m_image->setImage(image);
    m_image->setPadding(40);
    m_image->setShadow(QColor(0, 0, 0, 84), 20);
    // The image view covers the whole overlay and would otherwise receive every press itself.
    // Letting them through leaves it to mousePressEvent to tell the picture from the backdrop.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_delete = makeSymbolButton(QStringLiteral("trash.circle.fill"), QColor(255, 59, 48), 28, this);
    m_delete->setObjectName(QStringLiteral("deletePhoto"));
    m_delete->setToolTip(QStringLiteral("Delete Photo"));
    // Without a deletion (an entry shown read-only) there is no Delete to press.
    m_delete->setVisible(bool(onDelete));
    // The callback is moved into the slot here, so the visibility test above has to come first:
    // the parameter can no longer be relied on afterwards.
    connect(m_delete, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    m_close = makeSymbolButton(QStringLiteral("xmark.circle.fill"), QColor(255, 255, 255, 204), 28, this);
    m_close->setObjectName(QStringLiteral("closeViewer"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    // The row is kept in no member; resizeEvent finds it again by this object name, so the two
    // strings must match.
    buttonRow(m_delete, m_close, 16, this)->setObjectName(QStringLiteral("viewerButtons"));
}

void MediaViewerOverlay::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), backdrop);
}

// imageRect() and the event position can be compared directly because resizeEvent lays the image
// view over the overlay from (0, 0). The 40 of padding around the picture therefore counts as
// backdrop.
void MediaViewerOverlay::mousePressEvent(QMouseEvent* event) {
    // A click on the backdrop closes; a click on the picture does not.
    if (event->button() == Qt::LeftButton && !m_image->imageRect().contains(event->position()) && m_onClose) {
        m_onClose();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Only a plain Escape closes. Escape with a modifier, and other keys, go to the base class, which
// leaves them to the parent.
void MediaViewerOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_onClose) {
        m_onClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MediaViewerOverlay::resizeEvent(QResizeEvent*) {
    m_image->setGeometry(rect());
    placeTopTrailing(findChild<QWidget*>(QStringLiteral("viewerButtons")), rect());
}

// --- MediaViewerOverlayWrapper ---

MediaViewerOverlayWrapper::MediaViewerOverlayWrapper(const std::shared_ptr<Attachment>& attachment,
                                                     std::function<void()> onClose,
                                                     std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_onDelete(std::move(onDelete)) {
    setAttribute(Qt::WA_StyledBackground, false);
    if (parent) {
        // A parent's resize does not reach its children by itself, so the wrapper watches the
        // parent and copies its size in eventFilter. The geometry is also set once here, as no
        // resize may follow.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    auto* spinner = new ActivitySpinner(32);
    spinner->setColor(Qt::white);
    auto* loading = new QWidget(this);
    auto* layout = new QVBoxLayout(loading);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    setLayer(Layer::loading, loading);
    if (attachment) {
        m_attachmentID = attachment->id();
        loadMedia(attachment->filename(), attachment->typeRaw());
    } else {
        // With no attachment there is nothing to show, but the close is queued so that onClose
        // does not run before the constructor has returned. As the call is bound to this object,
        // it is dropped if the viewer is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_onClose)
                    m_onClose();
            },
            Qt::QueuedConnection);
    }
}

// The file name's case is ignored, but the record's kind must be exactly "gif": "Cat.GIF" of any
// kind is animated.
bool MediaViewerOverlayWrapper::isGIF(const QString& filename, const QString& typeRaw) {
    return filename.toLower().endsWith(QLatin1String(".gif")) || typeRaw == QLatin1String("gif");
}

// Null while loading, since neither layer has made its buttons yet.
QToolButton* MediaViewerOverlayWrapper::deleteButton() const {
    return m_layer == Layer::still && m_still ? m_still->deleteButton() : m_gifDelete;
}

QToolButton* MediaViewerOverlayWrapper::closeButton() const {
    return m_layer == Layer::still && m_still ? m_still->closeButton() : m_gifClose;
}

// A GIF takes no worker here, so its layer is already in place when the constructor returns. A
// still arrives later through the event loop, with the spinner showing until then.
void MediaViewerOverlayWrapper::loadMedia(const QString& filename, const QString& typeRaw) {
    const QString path = LocalMediaManager::shared().resolveMediaURL(filename);
    if (isGIF(filename, typeRaw)) {
        showAnimated(path);
        return;
    }
    // The watcher is a child of the viewer, so a viewer that goes first takes the watcher along
    // and the result reaches nobody. The slot is connected before setFuture so that a decode that
    // ends quickly is not missed.
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QImage>>::finished, this, [this, watcher] {
        const std::optional<QImage> image = watcher->result();
        watcher->deleteLater();
        if (image)
            showStill(*image);
        else if (m_onClose)
            m_onClose(); // missing, unreadable or not an image: nothing to show, so close
    });
    // The worker captures only the path, not the viewer, so it may run on after the viewer is
    // gone.
    watcher->setFuture(BackgroundWork::start([path] { return MediaImageReader::readFile(path, maxSide); }));
}

// The overlay gets copies of both callbacks. It takes the focus once it is shown, so Escape works
// without a click first.
void MediaViewerOverlayWrapper::showStill(const QImage& image) {
    m_still = new MediaViewerOverlay(image, m_onClose, m_onDelete, this);
    setLayer(Layer::still, m_still);
    m_still->setFocus();
}

// The image is laid out with 40 on each side, while the button row floats over it outside the
// layout. The layer owns all of them, so replacing it removes them together.
void MediaViewerOverlayWrapper::showAnimated(const QString& path) {
    auto* layer = new QWidget(this);
    m_gif = new PlayableGIFView(path, layer);
    auto* layout = new QVBoxLayout(layer);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addWidget(m_gif);
    m_gifDelete = makeSymbolButton(QStringLiteral("trash"), QColor(255, 59, 48), 22, layer);
    m_gifDelete->setObjectName(QStringLiteral("deleteAnimated"));
    m_gifDelete->setVisible(bool(m_onDelete));
    connect(m_gifDelete, &QToolButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    m_gifClose = makeSymbolButton(QStringLiteral("xmark.circle.fill"), Qt::white, 28, layer);
    m_gifClose->setObjectName(QStringLiteral("closeAnimated"));
    connect(m_gifClose, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    buttonRow(m_gifDelete, m_gifClose, 12, layer)->setObjectName(QStringLiteral("viewerButtons"));
    setLayer(Layer::animated, layer);
}

// The former content is deleted later, not at once, and only when it is a different widget. The
// new content needs an explicit show(), because a child added to a visible parent stays hidden.
// layerChanged is first emitted inside the constructor, before a caller can connect, so the
// starting state is read from layer().
void MediaViewerOverlayWrapper::setLayer(Layer layer, QWidget* content) {
    if (m_content && m_content != content)
        m_content->deleteLater();
    m_content = content;
    m_layer = layer;
    m_content->setGeometry(rect());
    m_content->show();
    if (layer == Layer::animated)
        placeTopTrailing(m_content->findChild<QWidget*>(QStringLiteral("viewerButtons")), rect());
    update();
    emit layerChanged();
}

// Only observes: the parent still handles its own resize.
bool MediaViewerOverlayWrapper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// Two coats at 85 % would let only about 2 % of the editor through (0.15 x 0.15) instead of 15 %.
void MediaViewerOverlayWrapper::paintEvent(QPaintEvent*) {
    // The still layer paints its own backdrop (it takes the clicks on it).
    if (m_layer != Layer::still)
        QPainter(this).fillRect(rect(), backdrop);
}

void MediaViewerOverlayWrapper::resizeEvent(QResizeEvent*) {
    if (m_content) {
        m_content->setGeometry(rect());
        if (m_layer == Layer::animated)
            placeTopTrailing(m_content->findChild<QWidget*>(QStringLiteral("viewerButtons")), rect());
    }
}
