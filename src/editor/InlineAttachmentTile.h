#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Attachment;

// What the preview shows for one attachment referenced in the body.
//
// The preview (AsyncBlockRenderer) asks its factory for one tile per media block when the block
// first comes into view, places it over the space the block reserves, full width, and gives it
// the height of heightForWidth() (or sizeHint().height() without it). A tile that changes its
// height calls updateGeometry(); the preview then makes room. `onSelect` opens the attachment
// (the editor opens photos in the full-size viewer), `onDelete` removes it from the entry. The
// tile may be deleted with the preview at any time, also while it loads.
using InlineAttachmentTileFactory =
    std::function<QWidget*(const std::shared_ptr<Attachment>& attachment, std::function<void()> onSelect,
                           std::function<void()> onDelete, QWidget* parent)>;

// The plain tile: the attachment's picture (a video's poster frame), decoded on the shared queue
// through the shared thumbnail cache and shown at most 488 × 600, centred; a grey placeholder
// 280 high while it loads, nothing when there is no picture. A click calls onSelect.
class PlainImageTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int placeholderHeight = 280;
    static constexpr int maximumWidth = 488;
    static constexpr int maximumHeight = 600;

    PlainImageTile(const std::shared_ptr<Attachment>& attachment, std::function<void()> onSelect,
                   QWidget* parent = nullptr);

    static InlineAttachmentTileFactory factory();

    bool isLoading() const { return m_isLoading; }
    bool hasImage() const { return !m_image.isNull(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void finishLoading(std::optional<QImage> image);
    QSize imageSizeFor(int width) const;

    std::function<void()> m_onSelect;
    bool m_isLoading = true;
    QImage m_image;
};
