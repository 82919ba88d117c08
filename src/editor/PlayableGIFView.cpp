#include "editor/PlayableGIFView.h"

#include "editor/AnimatedFrames.h"
#include "editor/FittedImageView.h"
#include "platform/SymbolIcon.h"
#include "store/MediaImageReader.h"

#include <QFutureWatcher>
#include <QToolButton>
#include <QVBoxLayout>

AnimatedImageView::AnimatedImageView(const QString& filePath, QWidget* parent,
                                     std::shared_ptr<SerialWork> decodes)
    : QWidget(parent), m_frames(new AnimatedFrames(filePath, this, std::move(decodes))),
      m_view(new FittedImageView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_frames, &AnimatedFrames::frameChanged, this,
            [this] { m_view->setImage(m_frames->currentImage()); });
}

void AnimatedImageView::showEvent(QShowEvent*) {
    // Started once the view has its size, so even the first frame is decoded at the size shown.
    m_frames->setTargetSize(size() * devicePixelRatioF());
    if (!m_frames->isRunning() && m_frames->currentFrameNumber() < 0)
        m_frames->start();
}

void AnimatedImageView::resizeEvent(QResizeEvent*) {
    // Frames are decoded at the size they are shown at; those already decoded keep theirs.
    m_frames->setTargetSize(size() * devicePixelRatioF());
}

PlayableGIFView::PlayableGIFView(const QString& filePath, QWidget* parent)
    : QWidget(parent), m_filePath(filePath), m_still(new FittedImageView(this)),
      m_badge(new QToolButton(this)) {
    m_badge->setObjectName(QStringLiteral("gifBadge"));
    m_badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_badge->setText(QStringLiteral("GIF"));
    m_badge->setIconSize(QSize(9, 9));
    m_badge->setCursor(Qt::PointingHandCursor);
    m_badge->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(0, 0, 0, 191);"
                                          " border: none; border-radius: 10px; padding: 4px 8px;"
                                          " font-size: 10px; font-weight: bold; }"));
    connect(m_badge, &QToolButton::clicked, this, [this] { setPlaying(!isPlaying()); });
    updateBadge();
    loadStill();
}

PlayableGIFView::~PlayableGIFView() {
    m_stillCancellation.cancel();
}

// The first frame, decoded off the main thread and at most maxStillSide a side; a late answer
// for a view that has gone is dropped with its watcher.
void PlayableGIFView::loadStill() {
    m_stillCancellation = CancellationToken();
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QImage>>::finished, this,
            [this, watcher, cancellation = m_stillCancellation] {
                const std::optional<QImage> image = watcher->result();
                watcher->deleteLater();
                if (cancellation.isCancelled())
                    return; // given up while it ran: the still is decoded again when it is shown
                if (image)
                    m_still->setImage(*image);
                m_stillLoaded = true;
                emit stillLoaded();
            });
    watcher->setFuture(m_decodes->run([path = m_filePath, cancellation = m_stillCancellation] {
        return MediaImageReader::readFile(path, maxStillSide, cancellation);
    }));
}

void PlayableGIFView::setPlaying(bool playing) {
    if (playing == isPlaying())
        return;
    if (playing) {
        // The still is not shown while the animation plays: its decode, if still under way,
        // gives way to the frames'.
        if (!m_stillLoaded)
            m_stillCancellation.cancel();
        // A new view each time: a restarted animation begins at its first frame. Its frames are
        // decoded on this view's queue, after whatever decode of an earlier run is ending.
        m_animated = new AnimatedImageView(m_filePath, this, m_decodes);
        m_animated->setGeometry(rect());
        m_animated->show();
        m_still->hide();
    } else {
        delete m_animated; // cancels the decode of its frames
        m_still->show();
        if (!m_stillLoaded && m_stillCancellation.isCancelled())
            loadStill();
    }
    placeChildren();
    updateBadge();
}

void PlayableGIFView::updateBadge() {
    m_badge->setIcon(SymbolIcon::icon(
        isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Qt::white));
    m_badge->adjustSize();
    placeChildren();
}

void PlayableGIFView::placeChildren() {
    m_still->setGeometry(rect());
    if (m_animated)
        m_animated->setGeometry(rect());
    m_badge->adjustSize();
    m_badge->move(8, height() - m_badge->height() - 8);
    m_badge->raise();
}

void PlayableGIFView::resizeEvent(QResizeEvent*) {
    placeChildren();
}
