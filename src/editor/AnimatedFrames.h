#pragma once

#include "platform/Cancellation.h"
#include "platform/SerialWork.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

// Plays the frames of an animated image file (a GIF) with each frame decoded ahead on a worker,
// so a large animation never holds up the main thread: a few frames wait decoded (and already
// scaled down to the size they are shown at) while the current one is on screen, and the main
// thread only swaps them in when their time comes. A frame that is late (a busy machine) makes
// the animation wait for it instead of skipping. The animation repeats as often as the file
// asks (forever for most GIFs). A file that cannot be decoded plays nothing.
class AnimatedFrames : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t framesAhead = 3;
    // Frames that ask for no time at all (or almost none) are shown this long, as browsers do.
    static constexpr int defaultDelayMs = 100;

    // The frames are decoded on `decodes` (its own when none is given): frames of several
    // players that share it are decoded one at a time. A decode nobody will show (the player
    // stopped, restarted or gone) is cancelled and ends at the decoder's next read.
    explicit AnimatedFrames(const QString& filePath, QObject* parent = nullptr,
                            std::shared_ptr<SerialWork> decodes = {});
    ~AnimatedFrames() override;

    // Frames larger than this are scaled down to fit it (keeping their shape) before they are
    // handed over; an empty size keeps the file's size.
    void setTargetSize(QSize size);

    // Starts from the first frame.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // False once the file turned out not to be a decodable image.
    bool isValid() const { return m_valid; }

    // The frame on screen (-1 and a null image before the first one is ready).
    int currentFrameNumber() const { return m_currentNumber; }
    QImage currentImage() const { return m_currentImage; }

signals:
    void frameChanged(int frameNumber);
    // The last repeat has been shown to its end (never for an animation that repeats forever).
    void finished();

public:
    struct Frame {
        QImage image;
        int number = 0;
        int delayMs = 0;
        bool end = false;       // no more frames: the animation is over
        bool failed = false;    // the file has no decodable frame
        bool cancelled = false; // the run was stopped before the frame was decoded
    };
    struct Decoder;

private:
    void decodeMore();
    void received(const Frame& frame);
    void showNext();

    std::shared_ptr<Decoder> m_decoder;
    std::shared_ptr<SerialWork> m_decodes;
    CancellationToken m_runCancellation;
    std::deque<Frame> m_ready;
    QTimer m_timer;
    QSize m_targetSize;
    QImage m_currentImage;
    int m_currentNumber = -1;
    quint64 m_generation = 0; // a restart disowns the frames decoded for the earlier run
    bool m_running = false;
    bool m_valid = true;
    bool m_decoding = false;
    bool m_ended = false;
    bool m_waitingForFrame = false;
};
