#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;
namespace PlayerModule {
struct Functions;
}

// A video playing in place: the picture with a small control bar of our own under it
// (play/pause, a seek slider, elapsed and total time). It plays from the moment it is made,
// and stops and lets go of the file when it is destroyed. The picture and its player come from the
// player module, loaded with the first video played: when it cannot be had, the bar shows with
// nothing to play.
class InlineVideoPlayer : public QWidget {
    Q_OBJECT
public:
    explicit InlineVideoPlayer(const QString& filePath, QWidget* parent = nullptr);
    ~InlineVideoPlayer() override;

    // The picture; null when the player module is unavailable.
    QWidget* video() const { return m_video; }
    QToolButton* playPauseButton() const { return m_playPause; }
    QSlider* seekSlider() const { return m_seek; }
    QLabel* timeLabel() const { return m_time; }

    // "m:ss", or "h:mm:ss" from an hour on.
    static QString timeText(qint64 milliseconds);

private:
    void updateControls();
    bool isPlaying() const;

    const PlayerModule::Functions* m_module;
    QWidget* m_video = nullptr;
    QToolButton* m_playPause;
    QSlider* m_seek;
    QLabel* m_time;
    bool m_seeking = false;
};
