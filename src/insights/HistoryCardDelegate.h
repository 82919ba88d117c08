#pragma once

#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QUuid>

class HistoryListModel;
class HistoryThumbnails;
struct HistoryDTO;

// Paints one card of "This Day in History": the 110-point square picture (the journal's colour
// wash, the attachment's thumbnail or a book symbol, the year and a media badge), then the
// journal's dot and name, the title ("Untitled Entry" when empty) and up to three lines of
// preview. Texts are painted as plain text.
class HistoryCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    HistoryCardDelegate(HistoryThumbnails* thumbnails, QObject* parent = nullptr);

    static constexpr int thumbnailSide = 110;
    static constexpr int cardHeight = thumbnailSide + 16; // padding 8 above and below
    static constexpr int rowInsetVertical = 2;
    static constexpr int rowInsetHorizontal = 10;
    static constexpr int minimumCardWidth = 2 * rowInsetHorizontal + thumbnailSide + 14 + 100;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card's texts as drawn (for tests and accessibility): year, journal line, title.
    static QString yearText(const HistoryDTO& record);
    static QString titleText(const HistoryDTO& record);

private:
    void paintThumbnail(QPainter* painter, const QRect& rect, const HistoryDTO& record) const;

    HistoryThumbnails* m_thumbnails;
    // Pictures already scaled to the square, by attachment id, each with the picture it was scaled
    // from (QImage::cacheKey): a new picture of the attachment (its file replaced) is scaled anew.
    struct Scaled {
        qint64 sourceKey = 0;
        QPixmap pixmap;
    };
    mutable QCache<QUuid, Scaled> m_scaled{64};
};
