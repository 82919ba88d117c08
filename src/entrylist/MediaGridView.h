#pragma once

#include "navigation/EntryListDTO.h"

#include <QListView>

class EntryColumnState;
class MediaGridModel;
class ThumbnailLoader;

// The media mode of the entry column: a three-column grid of square thumbnails of the filtered
// entries that carry media, newest first, 60 at a time; when one of the last six cells comes
// on screen and more exist, 60 more are added. A click opens the entry (leaving the map).
class MediaGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int columns = 3;
    static constexpr int spacing = 2;

    explicit MediaGridView(EntryColumnState* state, QWidget* parent = nullptr);

    MediaGridModel* gridModel() const { return m_model; }
    ThumbnailLoader* thumbnails() const { return m_thumbnails; }
    // The side of one square cell at the current width.
    int cellSide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void showRows();
    void updateGridSize();
    // Tells the column which cells are on screen, so it can add the next page.
    void reportShownCells();
    bool showsAttachment(const QUuid& attachmentID) const;

    EntryColumnState* m_state;
    MediaGridModel* m_model;
    ThumbnailLoader* m_thumbnails;
};
