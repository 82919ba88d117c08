#pragma once

#include "editor/InlineAttachmentTile.h"
#include "editor/PreviewDocument.h"
#include "markdown/ContentBlock.h"
#include "platform/LatestOnly.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class Attachment;

// The preview of an entry body: the parsed blocks drawn as one read-only, selectable document,
// with a tile over each media block.
//
// Blocks are turned into a document and laid out at the preview's width on a worker thread (the
// main thread only draws it, and lays it out again a part at a time when the width changes), and
// the newest set of blocks wins. Paragraphs, quotes (with their
// bar), code blocks (on a rounded background), headers, bullet, numbered and task items (markers
// drawn beside their text, indented by level) and dividers are the document's; media blocks are
// the tiles', made by the tile factory when they first come into view.
//
// Links in a body come from anyone who can write one (a sync peer included): a click opens only
// http, https and mailto addresses, through the desktop; every other scheme does nothing.
class AsyncBlockRenderer : public QTextBrowser {
    Q_OBJECT
public:
    explicit AsyncBlockRenderer(QWidget* parent = nullptr);
    ~AsyncBlockRenderer() override;

    // New blocks and the entry's attachments: a media block shows the first attachment whose id
    // or file name equals its reference's; one without shows nothing.
    void setBlocks(const QList<ContentBlock>& blocks, std::vector<std::shared_ptr<Attachment>> attachments);
    // The preview starts at the top whenever this key changes (another entry, or a changed
    // number of attachments); otherwise a new document keeps the scroll position.
    void setScrollKey(const QString& key);

    std::function<void(const std::shared_ptr<Attachment>&)> onSelectAttachment;
    std::function<void(const std::shared_ptr<Attachment>&)> onDeleteAttachment;
    void setTileFactory(InlineAttachmentTileFactory factory) { m_tileFactory = std::move(factory); }
    // Where an accepted link goes (the desktop's URL handler unless replaced).
    void setLinkOpener(std::function<void(const QUrl&)> opener) { m_linkOpener = std::move(opener); }
    static bool isOpenableLink(const QUrl& url);

    // A document is being built for the newest blocks.
    bool isBuilding() const { return m_isBuilding; }
    // The tiles made so far, by media block.
    std::vector<QWidget*> tiles() const;
    // Where a block's text starts in the viewport (for tests and the harness).
    QRect blockRect(const QTextBlock& block) const;

signals:
    // A new document is on screen.
    void documentInstalled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MediaSlot {
        std::shared_ptr<Attachment> attachment;
        QPointer<QWidget> tile;
        QSize reservedSize;
        int blockPosition = -1; // of the media block, once its tile exists
    };

    void install(QTextDocument* document, std::vector<MediaSlot> media);
    PreviewDocument::PageSize pageSize() const;
    void scheduleTileLayout();
    void layoutTiles();
    void updateReservedSizes();
    int tileHeight(int index, int width) const;
    int availableWidth() const;
    void paintDecorations(QPainter& painter, const QRect& exposed);
    QColor shownBackground() const;
    void openLink(const QUrl& url);

    std::vector<MediaSlot> m_media;
    QObject* m_mediaObject; // sizes the media blocks' object characters
    InlineAttachmentTileFactory m_tileFactory;
    std::function<void(const QUrl&)> m_linkOpener;
    LatestOnly m_buildGeneration;
    CancellationToken m_buildCancellation;
    bool m_isBuilding = false;
    QString m_scrollKey;
    bool m_scrollToTopOnInstall = false;
    QTimer m_tileLayout;
};
