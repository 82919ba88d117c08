/*
 * Connects a play/pause button, a seek slider and a time label to a video widget made through
 * PlayerModule's table of functions. The module's callback leads to updateControls, which reads
 * state, position and duration afresh and sets the bar from them; clicks and slider moves go the
 * other way, straight to the module. Either the table or the widget can be null, and the bar then
 * stands with its button disabled.
 */
#include "editor/InlineVideoPlayer.h"

#include "platform/PlayerModule.h"
#include "platform/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

InlineVideoPlayer::InlineVideoPlayer(const QString& filePath, QWidget* parent)
    : QWidget(parent), m_module(PlayerModule::functions()), m_playPause(new QToolButton(this)),
      m_seek(new QSlider(Qt::Horizontal, this)), m_time(new QLabel(this)) {
    // m_video can be set only when m_module is, so the rest of the class tests m_video alone
    // before calling the module. The controls already exist here, so the callback can use them.
    if (m_module)
        m_video = m_module->make(filePath, this, [this] { updateControls(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (m_video)
        layout->addWidget(m_video, 1);
    else
        layout->addStretch(1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 0, 6, 4);
    bar->addWidget(m_playPause);
    bar->addWidget(m_seek, 1);
    bar->addWidget(m_time);
    layout->addLayout(bar);

    if (m_video)
        m_video->setMinimumHeight(120);
    m_playPause->setAutoRaise(true);
    m_playPause->setIconSize(QSize(14, 14));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setStyleSheet(QStringLiteral("font-size: 11px; color: palette(mid);"));
    m_seek->setRange(0, 0);

    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (!m_video)
            return;
        if (isPlaying())
            m_module->pause(m_video);
        else
            m_module->play(m_video);
    });
    // While the handle is held, updateControls leaves the slider's value alone; otherwise each
    // report of the playing position would pull the handle away from the pointer.
    connect(m_seek, &QSlider::sliderPressed, this, [this] { m_seeking = true; });
    connect(m_seek, &QSlider::sliderReleased, this, [this] {
        m_seeking = false;
        if (m_video)
            m_module->seek(m_video, m_seek->value());
    });
    // At this signal sliderPosition() is already the new place but value() is still the old one,
    // hence the different getter from the release handler.
    connect(m_seek, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks on the groove and keyboard steps seek at once; dragging seeks on release.
        if (action != QAbstractSlider::SliderMove && m_video)
            m_module->seek(m_video, m_seek->sliderPosition());
    });

    updateControls();
    if (m_video)
        m_module->play(m_video);
}

InlineVideoPlayer::~InlineVideoPlayer() {
    // Let go of the file and the audio device now, not when the event loop gets round to it.
    if (!m_video)
        return;
    m_module->release(m_video);
    // Gone before this widget is, so nothing it tells reaches a player half taken down.
    delete m_video;
    m_video = nullptr;
}

QString InlineVideoPlayer::timeText(qint64 milliseconds) {
    // Whole seconds, rounded down: 3725000 ms is 3725 s, so 1 hour, 62 % 60 = 2 minutes and 5
    // seconds, "1:02:05". 65999 ms gives "1:05", and a negative time "0:00".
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

bool InlineVideoPlayer::isPlaying() const {
    return m_video && m_module->isPlaying(m_video);
}

void InlineVideoPlayer::updateControls() {
    const bool playing = isPlaying();
    const qint64 duration = m_video ? m_module->duration(m_video) : 0;
    const qint64 position = m_video ? m_module->position(m_video) : 0;
    // The range goes first because setValue clamps to it. Slider values are int milliseconds, so
    // longer times are capped at INT_MAX. setValue does not emit actionTriggered, so following
    // playback never causes a seek.
    m_seek->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
    if (!m_seeking)
        m_seek->setValue(int(std::min<qint64>(position, INT_MAX)));
    m_playPause->setEnabled(m_video != nullptr);
    m_playPause->setIcon(
        SymbolIcon::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    m_playPause->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_time->setText(timeText(position) + QStringLiteral(" / ") + timeText(duration));
}
