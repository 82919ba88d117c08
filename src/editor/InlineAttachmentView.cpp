/*
 * Shows one attachment in the preview as a loading placeholder, a picture, a card for a medium
 * that cannot be shown, or a running video player. Becoming visible starts loadMedia, which takes
 * the picture from the cache or decodes it on the shared queue; deliver brings the result to the
 * main thread, and finishLoading turns it into a state. setState then shows, hides and places the
 * children and has the layout ask for the height again. A replaced file raises m_loadGeneration,
 * so that results of older loads are dropped.
 */
#include "editor/InlineAttachmentView.h"

#include "editor/FittedImageView.h"
#include "editor/InlineVideoPlayer.h"
#include "platform/ActivitySpinner.h"
#include "platform/FileStamp.h"
#include "platform/PlainTextMessage.h"
#include "platform/PlayerModule.h"
#include "platform/SymbolIcon.h"
#include "platform/ThreadHandOff.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/MediaImageReader.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int playerIdealHeight = 320;
constexpr int playerMaxHeight = 600;

// Hands a decode result to the tile on the main thread; a tile that has gone meanwhile is left
// alone, but the picture still goes into the cache for the next one. A picture of a file that
// changed while it was read (`madeFrom` no longer holds) is of the old file: not kept, and the
// tile is handed none with `changed` set.
void deliver(QPointer<InlineAttachmentView> tile, QUuid id, std::optional<QImage> image, FileStamp madeFrom,
             std::function<void(InlineAttachmentView*, std::optional<QImage>, bool changed)> apply) {
    ThreadHandOff::toMainThread(
        [tile, id, image = std::move(image), madeFrom, apply = std::move(apply)]() mutable {
            // The cache is filled before the tile is looked at, so the work is kept even when the
            // tile has gone. A decode without a picture is not `changed`: it would fail again, and
            // the tile is told so by an empty image.
            const bool changed = image && !ThumbnailCache::shared().setObject(id, *image, madeFrom);
            if (tile)
                apply(tile, changed ? std::nullopt : std::move(image), changed);
        });
}

} // namespace

// Nothing is loaded here; that waits for showEvent. A null attachment is allowed: it gives a null
// id, with which loadMedia returns at once.
InlineAttachmentView::InlineAttachmentView(const std::shared_ptr<Attachment>& attachment,
                                           std::function<void()> onSelect, std::function<void()> onDelete,
                                           QWidget* parent)
    : QWidget(parent), m_id(attachment ? attachment->id() : QUuid()),
      m_filename(attachment ? attachment->filename() : QString()),
      m_typeRaw(attachment ? attachment->typeRaw() : QString()),
      m_kind(attachment ? attachment->type() : AttachmentType::photo), m_onSelect(std::move(onSelect)),
      m_onDelete(std::move(onDelete)), m_openURL([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_picture(new FittedImageView(this)), m_placeholderSpinner(new ActivitySpinner(18, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_picture->setMaximumImageSize(maxPictureSize);
    m_picture->setCornerRadius(12);
    // An alpha of 31 out of 255 is about 12 percent black.
    m_picture->setShadow(QColor(0, 0, 0, 31), 6, QPointF(0, 3));
    // The picture is a child widget and gets the clicks on it first; eventFilter takes them from
    // there to handleTap.
    m_picture->installEventFilter(this);
    m_picture->setCursor(Qt::PointingHandCursor);
    m_picture->hide();
    // The file written anew: the picture shown is of the old one, and the new one takes its place
    // once decoded.
    connect(&AppEvents::instance(), &AppEvents::mediaFileReplaced, this,
            [this](const QString&, const QList<QUuid>& attachmentIDs) {
                if (!attachmentIDs.contains(m_id))
                    return;
                // A decode of the old file may still be running. The new generation makes its
                // result void, and clearing m_loadStarted lets a new decode start without waiting
                // for it.
                ++m_loadGeneration;
                m_loadStarted = false;
                // The old picture stays on screen, and this flag gets loadMedia past its check for
                // a picture already loaded. A hidden tile keeps the flag until showEvent sees it.
                m_isOutdated = true;
                if (isVisible())
                    loadMedia();
            });
    // Other kinds have no play button, so m_playButton is tested for null wherever it is used.
    if (m_kind == AttachmentType::video) {
        m_playButton = new QToolButton(this);
        m_playButton->setObjectName(QStringLiteral("playButton"));
        m_playButton->setFixedSize(64, 64);
        m_playButton->setIcon(SymbolIcon::icon(QStringLiteral("play.fill"), Qt::white));
        m_playButton->setIconSize(QSize(28, 28));
        m_playButton->setCursor(Qt::PointingHandCursor);
        m_playButton->setToolTip(QStringLiteral("Play"));
        // The symbol sits 3 points right of centre, as a play triangle looks centred then.
        m_playButton->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 32px;"
                           " background: rgba(255, 255, 255, 70); padding-left: 6px; }"));
        connect(m_playButton, &QToolButton::clicked, this, &InlineAttachmentView::startPlayback);
        m_playButton->hide();
    }
}

InlineAttachmentView::~InlineAttachmentView() {
    // The child widgets still exist here, as QWidget deletes them after this body, so the setState
    // inside stopPlayback can place them.
    stopPlayback();
}

QString InlineAttachmentView::filePath() const {
    return LocalMediaManager::shared().resolveMediaURL(m_filename);
}

void InlineAttachmentView::showEvent(QShowEvent*) {
    // A tile with a picture keeps it; an empty one tries again, without the placeholder.
    if (m_loadedImage.isNull() || m_isOutdated)
        loadMedia();
}

void InlineAttachmentView::hideEvent(QHideEvent*) {
    // A video does not play on out of sight; showing the tile again brings the poster, not the
    // player.
    stopPlayback();
}

void InlineAttachmentView::loadMedia() {
    if ((!m_loadedImage.isNull() && !m_isOutdated) || m_id.isNull())
        return;
    // Shown large: only a picture at the thumbnail makers' full size will do.
    if (const std::optional<QImage> cached = ThumbnailCache::shared().object(m_id, thumbnailMaxSide)) {
        finishLoading(*cached);
        return;
    }
    if (m_loadStarted)
        return; // one decode at a time per tile
    // Set before the work is queued and cleared in `apply`, so hiding and showing the tile during
    // a decode does not queue a second one.
    m_loadStarted = true;
    const QString path = filePath();
    const QUuid id = m_id;
    QPointer<InlineAttachmentView> tile(this);
    // The number is copied now and compared when the result arrives: a load begun at 4 is dropped
    // if the file was replaced meanwhile and the count is 5.
    const int generation = m_loadGeneration;
    auto apply = [generation](InlineAttachmentView* view, std::optional<QImage> image, bool changed) {
        // m_loadStarted is left as it is here, because it now belongs to the newer load.
        if (view->m_loadGeneration != generation)
            return; // a load of the file as it is now has taken over
        view->m_loadStarted = false;
        // The file changed while it was read: read again, a few times at most for a file that
        // keeps changing.
        if (changed && ++view->m_restarts <= 3) {
            // Changes one to three start another read; the fourth falls through with no image, and
            // the tile becomes empty. finishLoading sets the count back to 0.
            view->loadMedia();
            return;
        }
        view->finishLoading(std::move(image));
    };
    if (m_kind == AttachmentType::video) {
        ImageDecodeQueue::shared().addOperation([tile, id, path, apply] {
            // The stamp must come before the read: taken afterwards, it would describe the new
            // file while the picture is of the old one.
            const FileStamp madeFrom = FileStamp::of(path);
            makeVideoThumbnail(path, [&](std::optional<QImage> image) {
                deliver(tile, id, std::move(image), madeFrom, apply);
            });
        });
        return;
    }
    // Photos, animated images (their first frame) and PDFs (their first page), read straight from
    // the file at the reduced size: the bytes never sit whole in memory.
    ImageDecodeQueue::shared().addOperation([tile, id, path, apply] {
        const FileStamp madeFrom = FileStamp::of(path);
        std::optional<QImage> image;
        // An empty file is not given to the reader; the image stays unset and the tile ends up
        // empty.
        if (madeFrom.size > 0)
            image = MediaImageReader::readFile(path, thumbnailMaxSide);
        // A null QImage would otherwise count as a picture, be offered to the cache and be shown
        // as a blank tile.
        if (image && image->isNull())
            image.reset();
        deliver(tile, id, std::move(image), madeFrom, apply);
    });
}

void InlineAttachmentView::finishLoading(std::optional<QImage> image) {
    m_isOutdated = false;
    m_restarts = 0;
    if (image) {
        m_loadedImage = *image;
        // The picture gets its image before setState runs, because placeChildren measures it to
        // set its height and to centre the play button.
        m_picture->setImage(*image);
        setState(State::shown);
    } else {
        setState(State::empty);
    }
}

// Runs in full even when the state stays the same: a replaced picture goes from shown to shown but
// may have another shape, so the children and the height must be worked out again. Only the signal
// is kept for real changes.
void InlineAttachmentView::setState(State state) {
    const bool changed = state != m_state;
    m_state = state;
    m_placeholderSpinner->setVisible(state == State::loading);
    m_picture->setVisible(state == State::shown);
    if (m_playButton)
        m_playButton->setVisible(state == State::shown);
    // The card may shorten a long name, so the tool tip gives it whole, such as "clip.mov (Video ·
    // can't be shown)". Other states clear the tip.
    setToolTip(state == State::empty ? PlainTextMessage::toolTip(brokenTitle() + QStringLiteral(" (") +
                                                                 brokenDetail() + QStringLiteral(")"))
                                     : QString());
    if (m_player)
        m_player->setVisible(state == State::playing);
    placeChildren();
    // heightForWidth depends on the state, so the layout has to ask again.
    updateGeometry();
    update();
    // Emitted last, when the children are already placed for the new state.
    if (changed)
        emit stateChanged(state);
}

// A photo is handed to the owner's callback, a video plays in place, and a PDF opens through
// m_openURL, by default in the desktop's own program.
void InlineAttachmentView::handleTap() {
    switch (m_kind) {
    case AttachmentType::photo:
        if (m_onSelect)
            m_onSelect();
        break;
    case AttachmentType::video:
        startPlayback();
        break;
    case AttachmentType::pdf: {
        const QString path = filePath();
        // The file may have gone since the first page was decoded, so it is looked for again at
        // the click.
        if (QFileInfo::exists(path) && m_openURL)
            m_openURL(QUrl::fromLocalFile(path));
        break;
    }
    }
}

void InlineAttachmentView::startPlayback() {
    // A second click while a player exists must not create another one.
    if (m_kind != AttachmentType::video || m_player)
        return;
    const QString path = filePath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Without the player module (the user is told why) the poster stays.
    if (!PlayerModule::functions())
        return;
    // The player must exist before setState, which makes it visible and gives it its place.
    m_player = new InlineVideoPlayer(path, this);
    setState(State::playing);
}

void InlineAttachmentView::stopPlayback() {
    if (!m_player)
        return;
    // Deleted at once, not with deleteLater, so the player is gone before the tile changes state.
    delete m_player.data();
    // The poster decoded earlier comes back without a new load; a video that never had one returns
    // to the card.
    if (m_state == State::playing)
        setState(m_loadedImage.isNull() ? State::empty : State::shown);
}

QSize InlineAttachmentView::sizeHint() const {
    return {maxPictureSize.width(), heightForWidth(maxPictureSize.width())};
}

int InlineAttachmentView::heightForWidth(int width) const {
    switch (m_state) {
    case State::loading:
        return placeholderHeight;
    case State::shown:
        // The width is capped as in placeChildren, so the height asked for fits the width the
        // picture will get.
        return m_picture->heightForWidth(std::min(width, maxPictureSize.width()));
    case State::empty:
        return brokenHeight;
    case State::playing:
        return playerIdealHeight;
    }
    return 0;
}

void InlineAttachmentView::placeChildren() {
    const QRect area = rect();
    m_placeholderSpinner->move(area.center() -
                               QPoint(m_placeholderSpinner->width() / 2, m_placeholderSpinner->height() / 2));
    const int pictureWidth = std::min(area.width(), maxPictureSize.width());
    // The tile may be given less height than the picture wants; the picture then shrinks within it
    // and keeps its shape.
    const int pictureHeight = std::min(area.height(), m_picture->heightForWidth(pictureWidth));
    m_picture->setGeometry(QRect(area.center().x() - pictureWidth / 2, 0, pictureWidth, pictureHeight));
    if (m_playButton) {
        // imageRect is in the picture widget's own coordinates; adding its position turns it into
        // this tile's.
        const QRectF shown = m_picture->imageRect().translated(m_picture->pos());
        // Half of the button's 64 points is taken off to centre it: an image centre of (300, 150)
        // puts its corner at (268, 118). Without an image the tile's own centre is used.
        m_playButton->move((shown.isEmpty() ? QRectF(area) : shown).center().toPoint() - QPoint(32, 32));
        m_playButton->raise();
    }
    if (m_player) {
        const int w = std::min(area.width(), maxPictureSize.width());
        // The player takes the height it is given, up to playerMaxHeight, though heightForWidth
        // asks only for playerIdealHeight.
        m_player->setGeometry(area.center().x() - w / 2, 0, w, std::min(area.height(), playerMaxHeight));
    }
}

void InlineAttachmentView::resizeEvent(QResizeEvent*) {
    placeChildren();
}

QString InlineAttachmentView::brokenTitle() const {
    // Only the last part of the path is shown: "media/clip.mov" gives "clip.mov".
    const QString name = QFileInfo(m_filename).fileName();
    return name.isEmpty() ? QStringLiteral("Untitled Media") : name;
}

QString InlineAttachmentView::brokenDetail() const {
    QString kind;
    // The raw type or the file's ending is asked first, so a GIF is named as one whatever m_kind
    // says.
    if (m_typeRaw == QStringLiteral("gif") ||
        m_filename.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive))
        kind = QStringLiteral("GIF");
    else if (m_kind == AttachmentType::video)
        kind = QStringLiteral("Video");
    else if (m_kind == AttachmentType::pdf)
        kind = QStringLiteral("PDF");
    else
        kind = QStringLiteral("Photo");
    return kind + QStringLiteral(" · can't be shown");
}

// The card has a fixed height, the one heightForWidth returns for the empty state. Its colours are
// the window's text colour at different strengths, so it follows light and dark palettes.
void InlineAttachmentView::paintBroken(QPainter& painter) {
    const int width = std::min(rect().width(), maxPictureSize.width());
    const QRectF card(rect().center().x() - width / 2.0 + 0.5, 0.5, width - 1, brokenHeight - 1);
    QColor ink = palette().color(QPalette::WindowText);
    QColor fill = ink;
    fill.setAlphaF(0.06f);
    QColor border = ink;
    border.setAlphaF(0.18f);
    painter.setPen(QPen(border, 1, Qt::DashLine));
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 12, 12);

    // The kind's symbol, struck through: the mark of a medium that cannot be shown.
    QColor secondary = ink;
    secondary.setAlphaF(0.55f);
    const QString symbol = m_kind == AttachmentType::video ? QStringLiteral("video.fill")
                           : m_kind == AttachmentType::pdf ? QStringLiteral("doc.text")
                                                           : QStringLiteral("photo");
    const QRectF glyph(card.left() + 18, card.center().y() - 12, 24, 24);
    painter.drawPixmap(glyph.topLeft(), SymbolIcon::pixmap(symbol, 24, secondary, devicePixelRatioF()));
    painter.setPen(QPen(QColor(255, 59, 48), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(glyph.bottomLeft() + QPointF(0, 2), glyph.topRight() + QPointF(0, -2));

    const qreal textLeft = glyph.right() + 14;
    // A card 299 wide leaves 299 - 56 - 14 = 229 for text, 56 being the 18 before the symbol, its
    // 24 and the gap of 14. A very narrow card gives 0, not a negative width.
    const qreal textWidth = std::max<qreal>(0, card.right() - 14 - textLeft);
    QFont titleFont = font();
    titleFont.setBold(true);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(font());
    // Title, gap of 2 and detail are centred as one block: heights of 16 and 14 make 32, so the
    // text starts 16 above the middle.
    const qreal top = card.center().y() - (titleMetrics.height() + 2 + detailMetrics.height()) / 2;
    painter.setFont(titleFont);
    painter.setPen(ink);
    // The name is shortened in the middle, which keeps its beginning and its file ending readable.
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(brokenTitle(), Qt::ElideMiddle, textWidth));
    painter.setFont(font());
    painter.setPen(secondary);
    painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 2, textWidth, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(brokenDetail(), Qt::ElideRight, textWidth));
}

void InlineAttachmentView::paintEvent(QPaintEvent*) {
    if (m_state == State::empty) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBroken(painter);
        return;
    }
    // With a picture or a player the child widgets do the drawing, and nothing is painted behind
    // them.
    if (m_state != State::loading)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, fill);
}

bool InlineAttachmentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_picture && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that was pressed even when the mouse has left it; the
        // test against the rectangle lets the user call a click off. Other buttons and events go
        // on as usual.
        if (mouse->button() == Qt::LeftButton && m_picture->rect().contains(mouse->position().toPoint())) {
            handleTap();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InlineAttachmentView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    // popup returns while the menu is still open, so the menu lives on the heap and deletes itself
    // once closed. As a child of the tile it also goes when the tile does.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove =
        menu->addAction(SymbolIcon::icon(QStringLiteral("trash")), QStringLiteral("Delete Media"));
    connect(remove, &QAction::triggered, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    menu->popup(event->globalPos());
}
