#pragma once

#include "editor/InlineVideoPlayer.h"

#include "store/AttachmentType.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Attachment;
class FittedImageView;
class QPainter;
class QToolButton;
class QVBoxLayout;

// The tile of one attached medium inside an entry's rendered preview: a still picture (the
// photo, the first frame of an animated image, a video's poster frame, a PDF's first page),
// decoded on the shared decode queue at most 1200 pixels a side and shared through the
// thumbnail cache. A click opens a photo (onSelect), plays a video in place with a small
// control bar, or opens a PDF in the desktop's viewer. Its context menu deletes the medium.
//
// A medium that cannot be shown (a file that is missing, empty, unreadable or not a picture or
// video it can decode) gets a slim tile of its own naming the file and its kind with a "can't
// be shown" mark, so it can still be found and deleted from its context menu.
//
// Playback stops and the poster returns when the tile is hidden or goes away. A decode that
// ends after the tile has gone still fills the cache and touches nothing else. A picture is kept
// only while its file is as it was when the decode began; when the file is written anew
// (AppEvents::mediaFileReplaced) the tile reads it again and shows the new picture.
class InlineAttachmentView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, shown, empty, playing };

    static constexpr int placeholderHeight = 280;
    static constexpr int brokenHeight = 64;
    static constexpr QSize maxPictureSize{488, 600};

    InlineAttachmentView(const std::shared_ptr<Attachment>& attachment, std::function<void()> onSelect,
                         std::function<void()> onDelete, QWidget* parent = nullptr);
    ~InlineAttachmentView() override;

    // Where a PDF goes when clicked; the desktop's handler unless replaced (tests).
    void setOpenURL(std::function<void(const QUrl&)> openURL) { m_openURL = std::move(openURL); }

    State state() const { return m_state; }
    QUuid attachmentID() const { return m_id; }
    AttachmentType kind() const { return m_kind; }
    QImage loadedImage() const { return m_loadedImage; }
    FittedImageView* pictureView() const { return m_picture; }
    QToolButton* playButton() const { return m_playButton; }
    InlineVideoPlayer* player() const { return m_player; }

    // What the tile of a medium that cannot be shown says: the file's name, and its kind with the
    // mark.
    QString brokenTitle() const;
    QString brokenDetail() const;

    // The click on the shown picture.
    void handleTap();
    void startPlayback();
    void stopPlayback();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void stateChanged(InlineAttachmentView::State state);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadMedia();
    void finishLoading(std::optional<QImage> image);
    void setState(State state);
    void placeChildren();
    void paintBroken(QPainter& painter);
    QString filePath() const;

    QUuid m_id;
    QString m_filename;
    QString m_typeRaw;
    AttachmentType m_kind;
    std::function<void()> m_onSelect;
    std::function<void()> m_onDelete;
    std::function<void(const QUrl&)> m_openURL;

    State m_state = State::loading;
    bool m_loadStarted = false;
    // The picture shown is of a file written anew since; the new one is being read.
    bool m_isOutdated = false;
    int m_loadGeneration = 0; // counts the files written anew: results of earlier ones are dropped
    int m_restarts = 0;       // reads started over because the file changed while it was read
    QImage m_loadedImage;
    FittedImageView* m_picture;
    QToolButton* m_playButton = nullptr;
    QWidget* m_placeholderSpinner;
    QPointer<InlineVideoPlayer> m_player;
};
