#include "editor/AnimatedFrames.h"

#include "platform/ProgramEnd.h"
#include "store/CancellableFile.h"
#include "store/MediaImageReader.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QMutex>

// The reading state, used by one worker task at a time (the player starts the next decode only
// when the last has answered) and kept alive by that task should the player go first.
struct AnimatedFrames::Decoder {
    QString path;
    QMutex mutex;
    std::unique_ptr<CancellableFile> file;
    std::unique_ptr<QImageReader> reader;
    QByteArray head; // the file's first bytes, read before the reader moved on
    int nextNumber = 0;
    int repeatsShown = 0;
    bool anyFrame = false;

    // Reads through a file that stops giving bytes once the run is cancelled (or the program
    // ends): a frame of a large canvas nobody will show stops decoding at its next read. Only
    // GIF's decoder reads it here, whatever the file holds: the still of any other picture comes
    // from MediaImageReader, which sends what it cannot cost elsewhere.
    void restart(const CancellationToken& cancellation) {
        reader.reset();
        file = std::make_unique<CancellableFile>(
            path, CancellationToken::anyOf({cancellation, ProgramEnd::token()}));
        file->open(QIODevice::ReadOnly);
        head = file->peek(MediaImageReader::headerLength);
        reader = std::make_unique<QImageReader>(file.get(), QByteArrayLiteral("gif"));
        reader->setAutoDetectImageFormat(false);
        reader->setAllocationLimit(MediaImageReader::allocationLimitMB);
        nextNumber = 0;
    }

    // Whether playing the file at `target` stays within the decode limit: the decoder's canvas
    // and working memory, and each frame as handed over. Told by the header, before a frame is
    // decoded.
    bool fitsDecodeLimit(QSize target) {
        if (!reader->canRead())
            return true; // nothing will be decoded
        const QSize stored = reader->size();
        QSize shown = stored;
        if (stored.isValid() && target.isValid() && !target.isEmpty() &&
            (stored.width() > target.width() || stored.height() > target.height()))
            shown = stored.scaled(target, Qt::KeepAspectRatio);
        const std::optional<qint64> needs =
            MediaImageReader::decodeBytes(*file, 0, head, reader->format(), stored, shown);
        const qint64 handedOver = shown.isValid() ? qint64(shown.width()) * shown.height() * 4 : 0;
        return needs && *needs + handedOver <= MediaImageReader::decodeLimitBytes;
    }

    Frame next(QSize target, bool fromStart, const CancellationToken& cancellation) {
        QMutexLocker lock(&mutex);
        if (cancellation.isCancelled())
            return cancelled();
        if (fromStart || !reader) {
            restart(cancellation);
            repeatsShown = 0;
            if (!fitsDecodeLimit(target)) {
                reader.reset();
                file.reset();
                Frame failed;
                failed.end = failed.failed = true;
                return failed;
            }
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            QImage image = reader->canRead() ? reader->read() : QImage();
            if (cancellation.isCancelled()) {
                // Cut off in the middle of a frame: a later run starts afresh.
                reader.reset();
                file.reset();
                return cancelled();
            }
            if (!image.isNull()) {
                anyFrame = true;
                Frame frame;
                frame.number = nextNumber++;
                const int delay = reader->nextImageDelay();
                frame.delayMs = delay > 10 ? delay : defaultDelayMs;
                if (target.isValid() && !target.isEmpty() &&
                    (image.width() > target.width() || image.height() > target.height()))
                    image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                frame.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                return frame;
            }
            if (!anyFrame) {
                Frame failed;
                failed.end = failed.failed = true;
                return failed;
            }
            // The end of one run through the file: again, as often as the file asks.
            const int loops = reader->loopCount();
            ++repeatsShown;
            if (loops >= 0 && repeatsShown > loops)
                break;
            restart(cancellation);
        }
        Frame end;
        end.end = true;
        return end;
    }

    static Frame cancelled() {
        Frame frame;
        frame.cancelled = true;
        return frame;
    }
};

AnimatedFrames::AnimatedFrames(const QString& filePath, QObject* parent, std::shared_ptr<SerialWork> decodes)
    : QObject(parent), m_decoder(std::make_shared<Decoder>()),
      m_decodes(decodes ? std::move(decodes) : std::make_shared<SerialWork>()) {
    m_decoder->path = filePath;
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AnimatedFrames::showNext);
}

AnimatedFrames::~AnimatedFrames() {
    m_runCancellation.cancel(); // nobody will show what is being decoded
}

void AnimatedFrames::setTargetSize(QSize size) {
    m_targetSize = size;
}

void AnimatedFrames::start() {
    stop();
    ++m_generation;
    m_runCancellation = CancellationToken();
    m_ready.clear();
    // A decode of the run before may still be under way (cancelled, ending soon): the new run's
    // first decode waits for its answer, so never two run at once.
    m_ended = false;
    m_running = true;
    m_waitingForFrame = true; // the first frame shows as soon as it is decoded
    m_currentNumber = -1;
    m_currentImage = QImage();
    decodeMore();
}

void AnimatedFrames::stop() {
    m_running = false;
    m_waitingForFrame = false;
    m_timer.stop();
    m_runCancellation.cancel();
}

void AnimatedFrames::decodeMore() {
    if (!m_running || m_decoding || m_ended || !m_valid || m_ready.size() >= framesAhead)
        return;
    m_decoding = true;
    const bool fromStart = m_currentNumber < 0 && m_ready.empty();
    const quint64 generation = m_generation;
    auto* watcher = new QFutureWatcher<Frame>(this);
    connect(watcher, &QFutureWatcher<Frame>::finished, this, [this, watcher, generation] {
        const Frame frame = watcher->result();
        watcher->deleteLater();
        m_decoding = false;
        if (generation != m_generation) { // decoded for a run that has been restarted since
            decodeMore();
            return;
        }
        if (!frame.cancelled)
            received(frame);
    });
    watcher->setFuture(m_decodes->run(
        [decoder = m_decoder, target = m_targetSize, fromStart, cancellation = m_runCancellation] {
            return decoder->next(target, fromStart, cancellation);
        }));
}

void AnimatedFrames::received(const Frame& frame) {
    if (frame.failed) {
        m_valid = false;
        stop();
        return;
    }
    if (frame.end)
        m_ended = true;
    else
        m_ready.push_back(frame);
    if (m_waitingForFrame && m_running)
        showNext();
    decodeMore();
}

void AnimatedFrames::showNext() {
    if (!m_running)
        return;
    if (m_ready.empty()) {
        m_waitingForFrame = !m_ended;
        if (m_ended) {
            m_running = false;
            emit finished();
        }
        return;
    }
    m_waitingForFrame = false;
    Frame frame = std::move(m_ready.front());
    m_ready.pop_front();
    m_currentImage = std::move(frame.image);
    m_currentNumber = frame.number;
    m_timer.start(frame.delayMs);
    decodeMore();
    emit frameChanged(m_currentNumber);
}
