#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AnimatedFrames;
class FittedImageView;
class QToolButton;

// An animated image that plays only when asked: its frames running in place, fitted to the
// view, from its first frame; they are decoded ahead on a worker at the size they are shown at.
// Made anew each time playback starts.
class AnimatedImageView : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedImageView(const QString& filePath, QWidget* parent = nullptr);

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
class PlayableGIFView : public QWidget {
    Q_OBJECT
public:
    explicit PlayableGIFView(const QString& filePath, QWidget* parent = nullptr);

    static constexpr int maxStillSide = 4096;

    QString filePath() const { return m_filePath; }
    bool isPlaying() const { return m_animated != nullptr; }
    void setPlaying(bool playing);

    QToolButton* badge() const { return m_badge; }
    FittedImageView* stillView() const { return m_still; }
    AnimatedImageView* animatedView() const { return m_animated; }
    // Whether the first frame has been decoded (or found undecodable).
    bool isStillLoaded() const { return m_stillLoaded; }

signals:
    void stillLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBadge();
    void placeChildren();

    QString m_filePath;
    FittedImageView* m_still;
    QPointer<AnimatedImageView> m_animated;
    QToolButton* m_badge;
    bool m_stillLoaded = false;
};
