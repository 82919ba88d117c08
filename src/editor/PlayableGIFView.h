#pragma once

#include "platform/Cancellation.h"
#include "platform/SerialWork.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AnimatedFrames;
class FittedImageView;
class QToolButton;

// An animated image that plays only when asked: its frames running in place, fitted to the
// view, from its first frame; they are decoded ahead on a worker at the size they are shown at.
// Made anew each time playback starts.
class AnimatedImageView : public QWidget {
    Q_OBJECT
public:
    // Its frames are decoded on `decodes` (its own when none is given).
    explicit AnimatedImageView(const QString& filePath, QWidget* parent = nullptr,
                               std::shared_ptr<SerialWork> decodes = {});

    AnimatedFrames* frames() const { return m_frames; }
    FittedImageView* view() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AnimatedFrames* m_frames;
    FittedImageView* m_view;
};

// An animated image (a GIF file) shown as its still first frame with a "GIF" badge in the
// bottom leading corner; the badge starts the animation and stops it again, which brings back
// the first frame. The first frame is decoded on a worker; a file that is not an image shows
// nothing, and the badge still works.
//
// A large canvas takes a lot of memory and time to decode, so the view decodes one picture at a
// time however often the badge is pressed (the still and every frame go through one queue), and
// a decode of what is no longer to be shown (the frames after a stop, the still while playing,
// anything once the view is gone) is cancelled.
class PlayableGIFView : public QWidget {
    Q_OBJECT
public:
    explicit PlayableGIFView(const QString& filePath, QWidget* parent = nullptr);
    ~PlayableGIFView() override;

    static constexpr int maxStillSide = 4096;

    QString filePath() const { return m_filePath; }
    bool isPlaying() const { return m_animated != nullptr; }
    void setPlaying(bool playing);

    QToolButton* badge() const { return m_badge; }
    FittedImageView* stillView() const { return m_still; }
    AnimatedImageView* animatedView() const { return m_animated; }
    // Whether the first frame has been decoded (or found undecodable).
    bool isStillLoaded() const { return m_stillLoaded; }
    // The queue every decode of the view runs on (tests look at how many ran at once).
    const SerialWork& decodes() const { return *m_decodes; }

signals:
    void stillLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadStill();
    void updateBadge();
    void placeChildren();

    QString m_filePath;
    std::shared_ptr<SerialWork> m_decodes = std::make_shared<SerialWork>();
    CancellationToken m_stillCancellation;
    FittedImageView* m_still;
    QPointer<AnimatedImageView> m_animated;
    QToolButton* m_badge;
    bool m_stillLoaded = false;
};
