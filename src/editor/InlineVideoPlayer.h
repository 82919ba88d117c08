#pragma once

#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;

// A video playing in place: the picture with a small control bar of our own under it
// (play/pause, a seek slider, elapsed and total time). It plays from the moment it is made,
// and stops and lets go of the file when it is destroyed.
class InlineVideoPlayer : public QWidget {
    Q_OBJECT
public:
    explicit InlineVideoPlayer(const QString& filePath, QWidget* parent = nullptr);
    ~InlineVideoPlayer() override;

    QMediaPlayer* player() const { return m_player; }
    QToolButton* playPauseButton() const { return m_playPause; }
    QSlider* seekSlider() const { return m_seek; }
    QLabel* timeLabel() const { return m_time; }

    // "m:ss", or "h:mm:ss" from an hour on.
    static QString timeText(qint64 milliseconds);

private:
    void updateControls();

    QMediaPlayer* m_player;
    QAudioOutput* m_audio;
    QVideoWidget* m_video;
    QToolButton* m_playPause;
    QSlider* m_seek;
    QLabel* m_time;
    bool m_seeking = false;
};
