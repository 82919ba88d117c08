/*
 * Builds a video widget around a Qt Multimedia player and hands it out through a table of
 * functions. Callers get the widget from make as a plain QWidget pointer and pass it back to the
 * other functions, which cast it to VideoSurface and act on its player. News travels the other way
 * through the callback given to make.
 */
#include "platform/PlayerModule.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

#include <utility>

namespace {

// The picture, holding the player and its audio output.
class VideoSurface : public QVideoWidget {
public:
    VideoSurface(const QString& path, QWidget* parent, std::function<void()> changed)
        : QVideoWidget(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)) {
        m_player->setAudioOutput(m_audio);
        m_player->setVideoOutput(this);
        // An empty std::function throws when called, hence the test. Each connection below keeps
        // its own copy of this lambda and so of the callback.
        const auto tell = [changed = std::move(changed)] {
            if (changed)
                changed();
        };
        connect(m_player, &QMediaPlayer::durationChanged, this, tell);
        connect(m_player, &QMediaPlayer::positionChanged, this, tell);
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, tell);
        // Set after the connections, so that a duration learned while loading reaches the
        // callback.
        m_player->setSource(QUrl::fromLocalFile(path));
    }

    QMediaPlayer* player() const { return m_player; }

private:
    // Both objects are children of the widget, which deletes them with itself.
    QMediaPlayer* m_player;
    QAudioOutput* m_audio;
};

QMediaPlayer* playerOf(const QWidget* video) {
    // The cast is unchecked: the widget must be one that make returned.
    return static_cast<const VideoSurface*>(video)->player();
}

} // namespace

// The one symbol the module exports.
extern "C" __attribute__((visibility("default"))) const PlayerModule::Functions* quillnest_player() {
    static const PlayerModule::Functions table{
        .version = PlayerModule::tableVersion,
        .size = sizeof(PlayerModule::Functions),
        .make = [](const QString& path, QWidget* parent, std::function<void()> changed) -> QWidget* {
            return new VideoSurface(path, parent, std::move(changed));
        },
        .play = [](QWidget* video) { playerOf(video)->play(); },
        .pause = [](QWidget* video) { playerOf(video)->pause(); },
        .isPlaying =
            [](const QWidget* video) {
                // Paused and stopped both answer false.
                return playerOf(video)->playbackState() == QMediaPlayer::PlayingState;
            },
        .position = [](const QWidget* video) { return playerOf(video)->position(); },
        .duration = [](const QWidget* video) { return playerOf(video)->duration(); },
        .seek = [](QWidget* video, qint64 milliseconds) { playerOf(video)->setPosition(milliseconds); },
        .release =
            [](QWidget* video) {
                // Playback stops before the picture output is detached, and the empty source then
                // drops the file. The widget itself is not deleted here.
                QMediaPlayer* player = playerOf(video);
                player->stop();
                player->setVideoOutput(nullptr);
                player->setSource(QUrl());
            },
    };
    return &table;
}
