#include "editor/AsyncBlockRenderer.h"

#include "editor/PreviewDocumentLayout.h"
#include "platform/BackgroundWork.h"
#include "platform/SymbolIcon.h"
#include "store/Attachment.h"
#include "ui/EditorStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QThread>
#include <QtConcurrent>

#include <unordered_set>

namespace {

// A document made on a worker, on its way to the main thread. Whoever drops it last (a result
// that was overtaken, a preview that went away) has it deleted on the main thread.
struct BuiltDocument {
    QTextDocument* document = nullptr;
    ~BuiltDocument() {
        if (document)
            document->deleteLater();
    }
};

} // namespace

// Reserves the space of a media block's object character: as wide as the preview, as high as
// the tile wants to be.
class PreviewMediaObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using Size = std::function<QSizeF(int index)>;
    PreviewMediaObject(Size size, QObject* parent) : QObject(parent), m_size(std::move(size)) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        return m_size(format.intProperty(PreviewDocument::mediaIndexProperty));
    }
    // The tile is drawn over the reserved space; the document draws nothing there.
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}

private:
    Size m_size;
};

AsyncBlockRenderer::AsyncBlockRenderer(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("AsyncBlockRenderer"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    viewport()->installEventFilter(this);
    m_tileFactory = PlainImageTile::factory();
    m_linkOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    m_mediaObject = new PreviewMediaObject(
        [this](int index) {
            const int width = availableWidth();
            return QSizeF(width, tileHeight(index, width));
        },
        this);
    m_tileLayout.setSingleShot(true);
    m_tileLayout.setInterval(0);
    connect(&m_tileLayout, &QTimer::timeout, this, &AsyncBlockRenderer::layoutTiles);
    connect(this, &QTextBrowser::anchorClicked, this, &AsyncBlockRenderer::openLink);
    // The text control repaints what it finds a selection's lines cover in the blocks' own
    // layouts, and a long paragraph laid out in pieces has none: the whole view is repainted.
    connect(this, &QTextEdit::selectionChanged, viewport(), qOverload<>(&QWidget::update));
}

AsyncBlockRenderer::~AsyncBlockRenderer() {
    m_buildCancellation.cancel();
}

bool AsyncBlockRenderer::isOpenableLink(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void AsyncBlockRenderer::openLink(const QUrl& url) {
    if (isOpenableLink(url) && m_linkOpener)
        m_linkOpener(url);
}

void AsyncBlockRenderer::setScrollKey(const QString& key) {
    if (key == m_scrollKey)
        return;
    m_scrollKey = key;
    m_scrollToTopOnInstall = true;
    verticalScrollBar()->setValue(0);
}

void AsyncBlockRenderer::setBlocks(const QList<ContentBlock>& blocks,
                                   std::vector<std::shared_ptr<Attachment>> attachments) {
    // Each media block finds its record now, on the main thread, where the records live.
    std::vector<MediaSlot> media;
    std::vector<bool> showMedia;
    for (const ContentBlock& block : blocks) {
        const auto* photo = std::get_if<ContentBlock::Photo>(&block.kind);
        if (!photo)
            continue;
        std::shared_ptr<Attachment> found;
        for (const auto& attachment : attachments) {
            if (!attachment->isDeleted() && (attachment->id() == photo->attachment.id ||
                                             attachment->filename() == photo->attachment.filename)) {
                found = attachment;
                break;
            }
        }
        showMedia.push_back(found != nullptr);
        media.push_back({std::move(found), nullptr, QSize()});
    }

    const LatestOnly::Ticket ticket = m_buildGeneration.next();
    m_buildCancellation.cancel();
    m_buildCancellation = CancellationToken();
    const PreviewStyle style = PreviewStyle::standard(palette(), shownBackground());
    const PreviewDocument::PageSize page = pageSize();
    const QTextOption::WrapMode wrapMode = wordWrapMode();
    if (blocks.isEmpty()) {
        // Nothing to build: cleared at once, so no earlier text stays on screen meanwhile.
        m_isBuilding = false;
        std::unique_ptr<QTextDocument> empty = PreviewDocument::build({}, {}, style);
        PreviewDocument::layOut(*empty, page, wrapMode, style.photoHeight);
        install(empty.release(), {});
        return;
    }
    const CancellationToken cancellation = m_buildCancellation;
    QThread* mainThread = QCoreApplication::instance()->thread();
    m_isBuilding = true;
    using Result = std::shared_ptr<BuiltDocument>;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this,
            [this, watcher, ticket, media = std::move(media)]() mutable {
                watcher->deleteLater();
                if (!m_buildGeneration.isCurrent(ticket))
                    return;
                m_isBuilding = false;
                const Result built = watcher->result();
                if (built && built->document)
                    install(std::exchange(built->document, nullptr), std::move(media));
            });
    watcher->setFuture(BackgroundWork::start(
        [blocks, showMedia = std::move(showMedia), style, page, wrapMode, cancellation, mainThread] {
            auto result = std::make_shared<BuiltDocument>();
            std::unique_ptr<QTextDocument> document =
                PreviewDocument::build(blocks, showMedia, style, cancellation);
            if (document && !cancellation.isCancelled()) {
                // Laid out here too: the main thread only draws it.
                PreviewDocument::layOut(*document, page, wrapMode, style.photoHeight);
                document->moveToThread(mainThread);
                result->document = document.release();
            }
            return result;
        }));
}

void AsyncBlockRenderer::install(QTextDocument* document, std::vector<MediaSlot> media) {
    const int scroll = verticalScrollBar()->value();
    for (MediaSlot& slot : m_media) {
        if (slot.tile) {
            slot.tile->hide();
            slot.tile->deleteLater();
        }
    }
    m_media = std::move(media);
    document->setParent(this);
    document->documentLayout()->registerHandler(PreviewDocument::mediaObjectType, m_mediaObject);
    // The text control deletes a document of its own when it is replaced; ours are deleted here.
    QTextDocument* old = this->document();
    const bool ownsOld = old && old->parent() == this;
    // A document laid out for the width beside the scroll bar gets the bar first, so that the view
    // does not lay it out again at the width without it. (One laid out without the bar fits the
    // view: laying it out again is cheap.)
    const PreviewDocument::PageSize page = pageSize();
    const qreal laidOutWidth = document->pageSize().width();
    const Qt::ScrollBarPolicy policy = verticalScrollBarPolicy();
    if (laidOutWidth == page.widthWithScrollBar && laidOutWidth != page.fullWidth)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setDocument(document);
    setVerticalScrollBarPolicy(policy);
    if (ownsOld)
        old->deleteLater();
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            &AsyncBlockRenderer::scheduleTileLayout);
    verticalScrollBar()->setValue(m_scrollToTopOnInstall ? 0 : scroll);
    m_scrollToTopOnInstall = false;
    layoutTiles();
    // The document came laid out, so its layout announces no change that would repaint the
    // view: without this the old text (or nothing) stays on screen until something else paints.
    viewport()->update();
    emit documentInstalled();
}

std::vector<QWidget*> AsyncBlockRenderer::tiles() const {
    std::vector<QWidget*> result;
    for (const MediaSlot& slot : m_media) {
        if (slot.tile)
            result.push_back(slot.tile);
    }
    return result;
}

PreviewDocument::PageSize AsyncBlockRenderer::pageSize() const {
    // A preview not on screen yet (the editor shows another page) has its parent's size to come.
    const QWidget* parent = parentWidget();
    const QSize outer = isVisible() || !parent ? size() : parent->contentsRect().size();
    const QMargins margins = viewportMargins();
    PreviewDocument::PageSize page;
    page.fullWidth = std::max(1, outer.width() - 2 * frameWidth() - margins.left() - margins.right());
    page.widthWithScrollBar = std::max(1, int(page.fullWidth) - verticalScrollBar()->sizeHint().width());
    page.viewHeight = outer.height() - 2 * frameWidth() - margins.top() - margins.bottom();
    return page;
}

int AsyncBlockRenderer::availableWidth() const {
    return std::max(1, viewport()->width() - 2 * int(document()->documentMargin()));
}

int AsyncBlockRenderer::tileHeight(int index, int width) const {
    if (index < 0 || size_t(index) >= m_media.size())
        return 0;
    const QWidget* tile = m_media[size_t(index)].tile;
    if (!tile)
        return PreviewStyle().photoHeight;
    return tile->hasHeightForWidth() ? tile->heightForWidth(width) : tile->sizeHint().height();
}

void AsyncBlockRenderer::scheduleTileLayout() {
    if (!m_tileLayout.isActive())
        m_tileLayout.start();
}

QRect AsyncBlockRenderer::blockRect(const QTextBlock& block) const {
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    return rect.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).toAlignedRect();
}

void AsyncBlockRenderer::layoutTiles() {
    if (m_media.empty())
        return;
    const int width = availableWidth();
    std::unordered_set<int> shown;
    QTextBlock block = cursorForPosition(QPoint(0, 0)).block();
    if (block.previous().isValid())
        block = block.previous();
    for (; block.isValid(); block = block.next()) {
        const QRect rect = blockRect(block);
        if (rect.top() > viewport()->height())
            break;
        if (PreviewDocument::decorationOf(block) != PreviewDocument::media)
            continue;
        const int index = block.blockFormat().intProperty(PreviewDocument::mediaIndexProperty);
        if (index < 0 || size_t(index) >= m_media.size())
            continue;
        MediaSlot& slot = m_media[size_t(index)];
        if (!slot.attachment)
            continue;
        if (!slot.tile && m_tileFactory) {
            const std::weak_ptr<Attachment> weak = slot.attachment;
            auto onSelect = [this, weak] {
                if (const auto attachment = weak.lock(); attachment && onSelectAttachment)
                    onSelectAttachment(attachment);
            };
            auto onDelete = [this, weak] {
                if (const auto attachment = weak.lock(); attachment && onDeleteAttachment)
                    onDeleteAttachment(attachment);
            };
            slot.tile = m_tileFactory(slot.attachment, onSelect, onDelete, viewport());
        }
        if (!slot.tile)
            continue;
        slot.blockPosition = block.position();
        const int height = tileHeight(index, width);
        slot.tile->setGeometry(rect.left(), rect.top(), width, height);
        slot.tile->show();
        shown.insert(index);
    }
    for (size_t i = 0; i < m_media.size(); ++i) {
        if (m_media[i].tile && !shown.count(int(i)))
            m_media[i].tile->hide();
    }
    updateReservedSizes();
}

void AsyncBlockRenderer::updateReservedSizes() {
    // A tile whose height changed (its picture arrived, or there is none) gets its room: the
    // block is laid out again, and the tiles after it move.
    const int width = availableWidth();
    bool changed = false;
    for (size_t index = 0; index < m_media.size(); ++index) {
        MediaSlot& slot = m_media[index];
        if (!slot.tile || slot.blockPosition < 0)
            continue;
        const QSize wanted(width, tileHeight(int(index), width));
        if (slot.reservedSize == wanted)
            continue;
        const bool first = !slot.reservedSize.isValid();
        slot.reservedSize = wanted;
        // The first measure needs no new layout when it is the room the layout gave already.
        if (first && wanted.height() == int(PreviewStyle().photoHeight))
            continue;
        document()->markContentsDirty(slot.blockPosition, 1);
        changed = true;
    }
    if (changed)
        scheduleTileLayout();
}

bool AsyncBlockRenderer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::LayoutRequest)
        updateReservedSizes();
    return QTextBrowser::eventFilter(watched, event);
}

void AsyncBlockRenderer::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    scheduleTileLayout();
}

void AsyncBlockRenderer::scrollContentsBy(int dx, int dy) {
    QTextBrowser::scrollContentsBy(dx, dy);
    layoutTiles();
}

bool AsyncBlockRenderer::focusNextPrevChild(bool next) {
    if (!QTextBrowser::focusNextPrevChild(next))
        return false;
    // Tab went to the next link. The text control scrolls to what it finds of the link's lines in
    // its block's own layout; a long paragraph's lines are the preview layout's, which knows where
    // the link is.
    const auto* layout = qobject_cast<const PreviewDocumentLayout*>(document()->documentLayout());
    const QTextCursor cursor = textCursor();
    if (!layout || !cursor.hasSelection())
        return true;
    const QRectF line = layout->lineRect(cursor.selectionStart());
    if (line.isNull())
        return true;
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    if (line.top() < bar->value())
        bar->setValue(int(line.top()));
    else if (line.bottom() > bar->value() + height)
        bar->setValue(int(std::ceil(line.bottom())) - height);
    return true;
}

// The preview is see-through: its text lies on whatever its host fills its background with.
QColor AsyncBlockRenderer::shownBackground() const {
    for (const QWidget* host = parentWidget(); host; host = host->parentWidget()) {
        if (host->autoFillBackground() || host->isWindow()) {
            const QColor color = host->palette().color(host->backgroundRole());
            if (color.alpha() == 255)
                return color;
        }
    }
    return QGuiApplication::palette().color(QPalette::Base);
}

void AsyncBlockRenderer::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        paintDecorations(painter, event->rect());
    }
    QTextBrowser::paintEvent(event);
}

void AsyncBlockRenderer::paintDecorations(QPainter& painter, const QRect& exposed) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = EditorStyle::accent(palette());
    const QColor secondary = EditorStyle::secondary(palette());
    const PreviewStyle style = PreviewStyle::standard(palette(), shownBackground());
    const auto* layout = qobject_cast<const PreviewDocumentLayout*>(document()->documentLayout());
    QTextBlock block = cursorForPosition(exposed.topLeft()).block();
    if (block.previous().isValid())
        block = block.previous();
    for (; block.isValid(); block = block.next()) {
        const QRectF rect = blockRect(block);
        if (rect.top() - 16 > exposed.bottom())
            break;
        const PreviewDocument::Decoration decoration = PreviewDocument::decorationOf(block);
        if (decoration == PreviewDocument::none || decoration == PreviewDocument::media)
            continue;
        const QTextBlockFormat format = block.blockFormat();
        // The block's layout starts at the column's left edge; its margins move the lines.
        const qreal contentLeft = rect.left();
        const QTextLine firstLine = layout ? layout->firstLine(block) : QTextLine();
        const qreal firstTop = rect.top() + (firstLine.isValid() ? firstLine.y() : 0);
        const qreal baseline = firstTop + (firstLine.isValid() ? firstLine.ascent() : 0);
        const qreal markerLeft = contentLeft + format.doubleProperty(PreviewDocument::markerIndentProperty);
        const qreal markerWidth = format.doubleProperty(PreviewDocument::markerWidthProperty);
        switch (decoration) {
        case PreviewDocument::quote:
            painter.fillRect(QRectF(contentLeft, rect.top() - 4, 4, rect.height() + 8),
                             EditorStyle::withAlpha(accent, 0.8));
            break;
        case PreviewDocument::codeBlock: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(EditorStyle::withAlpha(secondary, 0.1));
            painter.drawRoundedRect(
                QRectF(contentLeft, rect.top() - 14, availableWidth(), rect.height() + 28), 8, 8);
            break;
        }
        case PreviewDocument::bullet:
            painter.setFont(style.marker);
            painter.setPen(accent);
            painter.drawText(QPointF(markerLeft, baseline), QStringLiteral("\u2022"));
            break;
        case PreviewDocument::number: {
            const QString text = format.stringProperty(PreviewDocument::markerTextProperty);
            painter.setFont(style.numberMarker);
            painter.setPen(secondary);
            const qreal textWidth = QFontMetricsF(style.numberMarker).horizontalAdvance(text);
            painter.drawText(QPointF(markerLeft + markerWidth - textWidth, baseline), text);
            break;
        }
        case PreviewDocument::task: {
            const bool checked = format.boolProperty(PreviewDocument::isCheckedProperty);
            const QPixmap symbol = SymbolIcon::pixmap(checked ? QStringLiteral("checkmark.square.fill")
                                                              : QStringLiteral("square"),
                                                      14, checked ? accent : secondary, devicePixelRatioF());
            const qreal lineHeight = firstLine.isValid() ? firstLine.height() : 14;
            painter.drawPixmap(QPointF(markerLeft, firstTop + std::max<qreal>(2, (lineHeight - 14) / 2)),
                               symbol);
            break;
        }
        case PreviewDocument::divider:
            painter.fillRect(QRectF(contentLeft, rect.center().y(), availableWidth(), 1),
                             EditorStyle::withAlpha(secondary, 0.35));
            break;
        default:
            break;
        }
    }
}

#include "AsyncBlockRenderer.moc"
