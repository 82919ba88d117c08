#include "editor/InlineVideoPlayer.h"

#include "platform/SymbolIcon.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

InlineVideoPlayer::InlineVideoPlayer(const QString& filePath, QWidget* parent)
    : QWidget(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_video(new QVideoWidget(this)), m_playPause(new QToolButton(this)),
      m_seek(new QSlider(Qt::Horizontal, this)), m_time(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_video, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 0, 6, 4);
    bar->addWidget(m_playPause);
    bar->addWidget(m_seek, 1);
    bar->addWidget(m_time);
    layout->addLayout(bar);

    m_video->setMinimumHeight(120);
    m_playPause->setAutoRaise(true);
    m_playPause->setIconSize(QSize(14, 14));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setStyleSheet(QStringLiteral("font-size: 11px; color: palette(mid);"));
    m_seek->setRange(0, 0);

    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_seek, &QSlider::sliderPressed, this, [this] { m_seeking = true; });
    connect(m_seek, &QSlider::sliderReleased, this, [this] {
        m_seeking = false;
        m_player->setPosition(m_seek->value());
    });
    connect(m_seek, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks on the groove and keyboard steps seek at once; dragging seeks on release.
        if (action != QAbstractSlider::SliderMove)
            m_player->setPosition(m_seek->sliderPosition());
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        m_seek->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
        updateControls();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!m_seeking)
            m_seek->setValue(int(std::min<qint64>(position, INT_MAX)));
        updateControls();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { updateControls(); });

    m_player->setSource(QUrl::fromLocalFile(filePath));
    updateControls();
    m_player->play();
}

InlineVideoPlayer::~InlineVideoPlayer() {
    // Let go of the file and the audio device now, not when the event loop gets round to it.
    m_player->stop();
    m_player->setVideoOutput(nullptr);
    m_player->setSource(QUrl());
}

QString InlineVideoPlayer::timeText(qint64 milliseconds) {
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

void InlineVideoPlayer::updateControls() {
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playPause->setIcon(
        SymbolIcon::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    m_playPause->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_time->setText(timeText(m_player->position()) + QStringLiteral(" / ") + timeText(m_player->duration()));
}
