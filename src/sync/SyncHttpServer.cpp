#include "sync/SyncHttpServer.h"

#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

namespace {

class Connection;

constexpr size_t pieceSize = 64 * 1024;
// How often a sent answer is looked at until the peer has acknowledged all of it.
constexpr std::chrono::milliseconds deliveryCheckInterval{5};
// The most body bytes handed to a route at once.
constexpr size_t bodyPieceSize = 1024 * 1024;
// The most bytes taken from the socket in one read of a body.
constexpr size_t bodyReadSize = 64 * 1024;

QString describe(const ErrorCode& error) {
    return QString::fromStdString(error.message());
}

// The moment by which `done` bytes must have moved for a transfer begun at `start` to keep the
// minimum average rate after its grace.
SteadyClock::time_point rateDeadline(const SyncHttpLimits& limits, SteadyClock::time_point start,
                                     qint64 done) {
    const auto credit =
        std::chrono::microseconds(done * 1'000'000 / std::max<qint64>(1, limits.minBytesPerSecond));
    return start + limits.rateGrace + credit;
}

} // namespace

struct SyncHttpServer::State : std::enable_shared_from_this<SyncHttpServer::State> {
    State(Screen s, Handler h, SyncHttpLimits l) : screen(std::move(s)), handler(std::move(h)), limits(l) {}

    const Screen screen;
    const Handler handler;
    const SyncHttpLimits limits;
    AnswerGuard answerGuard; // set before start, read-only after

    net::io_context io{1};
    tcp::acceptor acceptor{io};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    net::steady_timer acceptRetry{io};

    // Socket thread only.
    std::list<std::weak_ptr<Connection>> waitingForHeader; // oldest first
    std::unordered_set<Connection*> open;
    bool accepting = false;
    FailureHandler onFailure;

    // Shared between the threads, under `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool started = false;
    bool stopping = false;
    bool socketThreadRunning = false;
    int callsPosted = 0; // onSocketThread calls not run yet
    int runningThreads = 0;

    void accept();
    void accepted(tcp::socket socket);
    void closeListening();
    void closeWaiting();
    void dropOldestWaiting();
    bool enqueue(std::function<void()> job);
    void workerLoop();
    void runSocketThread();
    void threadEnded();
    // Runs `work` on the socket thread and waits for it; directly when that thread is not running.
    void onSocketThread(const std::function<void()>& work);
};

namespace {

// One connection: its socket, the parser of its one request and the transfers of its body and
// answer. Socket work happens on the socket thread; a worker thread that runs the route asks for
// it through the blocking calls below (pullBody, send), each of which hands one step to the
// socket thread and waits for its end.
// Some bytes of a request body, the last ones (done), or the end of the reading (failed).
struct Piece {
    std::vector<char> bytes;
    bool done = false;
    bool failed = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<SyncHttpServer::State> state, tcp::socket socket)
        : m_state(std::move(state)), m_stream(std::move(socket)),
          m_buffer(m_state->limits.maxHeaderBytes + 8 * 1024), m_acceptedAt(SteadyClock::now()) {
        m_parser.header_limit(static_cast<std::uint32_t>(m_state->limits.maxHeaderBytes));
        // Routes count their bodies themselves (and a route's limit is checked up front against
        // a declared length). Not boost::none: Boost 1.74 then refuses every declared length.
        m_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    void start(std::list<std::weak_ptr<Connection>>::iterator waitingPosition) {
        m_waitingPosition = waitingPosition;
        m_inWaitingList = true;
        m_state->open.insert(this);
        m_stream.expires_at(m_acceptedAt + m_state->limits.headerDeadline);
        http::async_read_header(
            m_stream, m_buffer, m_parser,
            [self = shared_from_this()](ErrorCode error, size_t) { self->headerRead(error); });
    }

    void forget() {
        leaveWaitingList();
        m_state->open.erase(this);
    }

    // Socket thread: closes at once, whatever is going on.
    void cut() {
        ErrorCode ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    // ---- worker side -------------------------------------------------------------------------

    bool pullBody(const std::function<bool(const char*, size_t)>& receive) {
        for (;;) {
            auto promise = std::make_shared<std::promise<Piece>>();
            auto future = promise->get_future();
            net::post(m_state->io, [self = shared_from_this(), promise] {
                self->takePiece([promise](Piece piece) { promise->set_value(std::move(piece)); });
            });
            Piece piece = future.get();
            if (piece.failed)
                return false;
            if (!piece.bytes.empty() && !receive(piece.bytes.data(), piece.bytes.size()))
                return false;
            if (piece.done)
                return true;
        }
    }

    // Writes these bytes; false when the peer is gone or too slow. `startsAnswer` starts the
    // clock of the minimum rate afresh.
    bool send(const char* data, size_t size, bool startsAnswer = false) {
        auto promise = std::make_shared<std::promise<bool>>();
        auto future = promise->get_future();
        net::post(m_state->io, [self = shared_from_this(), promise, data, size, startsAnswer] {
            self->writeBytes(data, size, startsAnswer, [promise](bool ok) { promise->set_value(ok); });
        });
        return future.get();
    }

    // Ends the connection after its answer: the write side closes and whatever the peer still
    // sends is read and dropped for a little while, so it can read the answer before the socket
    // goes.
    void finish() {
        net::post(m_state->io, [self = shared_from_this()] { self->linger(); });
    }

    // The answer, head and body, then the end of the connection. Worker side.
    void respond(SyncHttpResponse response) {
        // Whatever of the body the route left unread is not read ahead any more: the answer and
        // then the linger own the socket. From here on cutAnswers() reaches this answer; the
        // guard is asked only after that, so nothing slips between the two.
        std::promise<void> stopped;
        net::post(m_state->io, [self = shared_from_this(), &stopped] {
            self->m_answering = true;
            self->stopBody([&stopped] { stopped.set_value(); });
        });
        stopped.get_future().wait();
        if (m_bodyRefusal)
            response = std::move(*m_bodyRefusal); // whatever the route made of a body that never came
        if (m_state->answerGuard) {
            if (auto instead = m_state->answerGuard(m_request))
                response = std::move(*instead);
        }
        qint64 length = response.body.size();
        qint64 fileStart = 0;
        if (response.file) {
            fileStart = response.file->pos();
            length = std::max<qint64>(0, response.file->size() - fileStart);
        }
        const QByteArray head = headFor(response, length);
        bool ok = send(head.constData(), static_cast<size_t>(head.size()), true);
        if (response.file) {
            std::vector<char> buffer(pieceSize);
            qint64 left = length;
            while (ok && left > 0) {
                const qint64 got =
                    response.file->read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
                // A file that shrank under us: the peer must not wait for bytes that never come.
                if (got <= 0) {
                    ok = false;
                    break;
                }
                ok = send(buffer.data(), static_cast<size_t>(got));
                left -= got;
            }
        } else {
            for (qint64 offset = 0; ok && offset < length; offset += qint64(pieceSize)) {
                const qint64 size = std::min<qint64>(qint64(pieceSize), length - offset);
                ok = send(response.body.constData() + offset, static_cast<size_t>(size));
            }
        }
        if (ok && response.delivered)
            net::post(m_state->io, [self = shared_from_this(), delivered = std::move(response.delivered)] {
                self->awaitDelivery(std::move(delivered));
            });
        else if (ok)
            finish();
        else
            net::post(m_state->io, [self = shared_from_this()] { self->close(); });
    }

    // ---- socket side -------------------------------------------------------------------------

    // Ends an answer under way at once (cutAnswers).
    void resetAnswer() {
        if (m_closed || !m_answering)
            return;
        ErrorCode ignored;
        // An abortive close: the bytes queued in the system are dropped, not delivered.
        m_stream.socket().set_option(net::socket_base::linger(true, 0), ignored);
        m_closed = true;
        m_deliveryCheck.cancel();
        m_bodyDeadline.cancel();
        m_stream.close();
        forget();
    }

    void respondNow(SyncHttpResponse response) {
        // A short, fixed answer written from the socket thread (refusals carry no file).
        auto head = std::make_shared<QByteArray>(headFor(response, response.body.size()) + response.body);
        writeBytes(head->constData(), static_cast<size_t>(head->size()), true,
                   [self = shared_from_this(), head](bool ok) {
                       if (ok)
                           self->linger();
                       else
                           self->close();
                   });
    }

private:
    static QByteArray headFor(const SyncHttpResponse& response, qint64 length) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ';
        const auto reason =
            http::obsolete_reason(http::int_to_status(static_cast<unsigned>(response.status)));
        head.append(reason.data(), static_cast<qsizetype>(reason.size()));
        head += "\r\n";
        for (const auto& [name, value] : response.headers) {
            // A header that could split the answer is never written.
            if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n'))
                continue;
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
                name.compare("Connection", Qt::CaseInsensitive) == 0)
                continue;
            head += name + ": " + value + "\r\n";
        }
        head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        return head;
    }

    void leaveWaitingList() {
        if (!m_inWaitingList)
            return;
        m_state->waitingForHeader.erase(m_waitingPosition);
        m_inWaitingList = false;
    }

    void headerRead(ErrorCode error) {
        leaveWaitingList();
        if (error) {
            if (error == http::error::header_limit || error == http::error::buffer_overflow) {
                respondNow(SyncHttpResponse::text(431, QStringLiteral("The request's header is too large")));
            } else if (error == beast::error::timeout || error == http::error::end_of_stream ||
                       error == net::error::eof || error == net::error::operation_aborted ||
                       error == net::error::connection_reset) {
                close();
            } else if (error == http::error::bad_content_length || error == http::error::body_limit) {
                respondNow(SyncHttpResponse::text(
                    400,
                    QStringLiteral("The Content-Length header is not a number, or is given more than once")));
            } else {
                respondNow(SyncHttpResponse::text(400, QStringLiteral("The request could not be read: ") +
                                                           QString::fromStdString(error.message())));
            }
            return;
        }
        m_stream.expires_never();
        m_request = makeRequest();
        if (auto refusal = m_state->screen(m_request)) {
            respondNow(std::move(*refusal));
            return;
        }
        const auto& message = m_parser.get();
        const auto expect = message[http::field::expect];
        m_expectContinue = beast::iequals(expect, "100-continue");

        auto self = shared_from_this();
        // The job holds the socket thread's work open until the answer is out, so every step
        // the worker hands over runs.
        auto guard = std::make_shared<net::executor_work_guard<net::io_context::executor_type>>(
            m_state->io.get_executor());
        const bool queued = m_state->enqueue([self, guard] {
            SyncHttpResponse response;
            try {
                response = self->m_state->handler(self->m_request);
            } catch (...) {
                response = SyncHttpResponse::empty(500);
            }
            self->m_request.admission.reset(); // the route is done with it
            self->respond(std::move(response));
        });
        if (!queued) {
            m_request.admission.reset(); // no route will run: what the screen took goes back now
            SyncHttpResponse busy = SyncHttpResponse::empty(503);
            busy.headers.append({QByteArrayLiteral("Retry-After"), QByteArrayLiteral("5")});
            respondNow(std::move(busy));
        }
    }

    SyncHttpRequest makeRequest() {
        const auto& message = m_parser.get();
        SyncHttpRequest request;
        const auto method = message.method_string();
        request.method = QByteArray(method.data(), static_cast<qsizetype>(method.size()));
        const auto target = message.target();
        const QByteArray raw(target.data(), static_cast<qsizetype>(target.size()));
        const qsizetype question = raw.indexOf('?');
        request.path = QString::fromUtf8(
            QByteArray::fromPercentEncoding(raw.left(question < 0 ? raw.size() : question)));
        if (question >= 0) {
            const QUrlQuery query(QString::fromUtf8(raw.mid(question + 1)));
            for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
                request.queryItems.append({name, value});
        }
        for (const auto& field : message) {
            const auto name = field.name_string();
            const auto value = field.value();
            request.headers.append({QByteArray(name.data(), static_cast<qsizetype>(name.size())),
                                    QByteArray(value.data(), static_cast<qsizetype>(value.size()))});
        }
        ErrorCode error;
        const auto peer = m_stream.socket().remote_endpoint(error);
        if (!error)
            request.peerAddress = QString::fromStdString(peer.address().to_string());
        std::weak_ptr<Connection> weak = shared_from_this();
        request.readBody = [weak](const std::function<bool(const char*, size_t)>& receive) {
            auto self = weak.lock();
            return self && self->pullBody(receive);
        };
        return request;
    }

    // Socket thread: the next piece of the body for the worker. One piece is read ahead while the
    // worker handles the last, so the peer's bytes keep moving while the threads hand over.
    void takePiece(std::function<void(Piece)> deliver) {
        if (m_ahead) {
            Piece piece = std::move(*m_ahead);
            m_ahead.reset();
            const bool more = !piece.done && !piece.failed;
            deliver(std::move(piece));
            if (more && !m_readInFlight)
                readAhead();
            return;
        }
        m_waiting = std::move(deliver);
        if (!m_readInFlight)
            readAhead();
    }

    // Socket thread: a piece is in; to the worker waiting for it, or kept for its next ask.
    void pieceRead(Piece piece) {
        m_readInFlight = false;
        if (m_bodyStopped) {
            if (m_onBodyStopped)
                std::exchange(m_onBodyStopped, nullptr)();
            return;
        }
        if (!m_waiting) {
            m_ahead = std::move(piece);
            return;
        }
        const bool more = !piece.done && !piece.failed;
        std::exchange(m_waiting, nullptr)(std::move(piece));
        if (more)
            readAhead();
    }

    // Socket thread: the route reads no more of the body; `then` runs once no read is under way.
    void stopBody(std::function<void()> then) {
        m_bodyStopped = true;
        m_ahead.reset();
        if (!m_readInFlight) {
            then();
            return;
        }
        m_onBodyStopped = std::move(then);
        m_stream.cancel();
    }

    void readAhead() {
        if (m_closed) {
            pieceRead(Piece{{}, false, true});
            return;
        }
        if (m_parser.is_done()) {
            pieceRead(Piece{{}, true, false});
            return;
        }
        m_readInFlight = true;
        if (m_expectContinue) {
            // The peer waits for this before it sends the body.
            m_expectContinue = false;
            static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
            writeBytes(interim, sizeof interim - 1, true, [self = shared_from_this()](bool ok) {
                if (!ok || self->m_bodyStopped) {
                    self->pieceRead(Piece{{}, false, true});
                    return;
                }
                self->m_readInFlight = false;
                self->readAhead();
            });
            return;
        }
        if (!m_bodyStarted) {
            m_bodyStarted = true;
            m_bodyStart = SteadyClock::now();
            // The parser reads at most what the buffer has room for: a buffer sized for a short
            // header would take a large body a few hundred bytes at a time.
            m_buffer.reserve(std::min(m_buffer.max_size(), bodyReadSize));
        }
        readInto(std::make_shared<std::vector<char>>(bodyPieceSize), 0);
    }

    // Socket thread: reads body bytes into `piece` after its first `filled` bytes, each read under
    // the idle and minimum-rate deadlines. Bytes already at hand are taken at once, so a fast
    // peer's body moves in large pieces; a slow peer's piece goes out with what came.
    void readInto(std::shared_ptr<std::vector<char>> piece, size_t filled) {
        const auto now = SteadyClock::now();
        const auto deadline = std::min(now + m_state->limits.idleTimeout,
                                       rateDeadline(m_state->limits, m_bodyStart, m_received));
        if (deadline <= now) {
            bodyGivenUp(beast::error::timeout);
            return;
        }
        // The deadline cancels the read rather than closing the socket, so the peer can still be
        // told why its body was given up on.
        m_bodyDeadline.expires_at(deadline);
        const quint64 read = ++m_bodyReads;
        m_bodyDeadline.async_wait([self = shared_from_this(), read](ErrorCode error) {
            if (error || self->m_closed || self->m_bodyReads != read || !self->m_readInFlight)
                return; // that read ended before its deadline did
            self->m_bodyTimedOut = true;
            self->m_stream.cancel();
        });
        m_parser.get().body().data = piece->data() + filled;
        m_parser.get().body().size = piece->size() - filled;
        http::async_read_some(
            m_stream, m_buffer, m_parser,
            [self = shared_from_this(), piece, filled](ErrorCode error, size_t) {
                if (error == http::error::need_buffer)
                    error = {};
                const size_t got = piece->size() - filled - self->m_parser.get().body().size;
                self->m_parser.get().body().data = nullptr;
                self->m_bodyDeadline.cancel();
                if (std::exchange(self->m_bodyTimedOut, false) && error == net::error::operation_aborted)
                    error = beast::error::timeout;
                if (error) {
                    if (self->m_bodyStopped)
                        self->pieceRead(Piece{{}, false, true});
                    else
                        self->bodyGivenUp(error);
                    return;
                }
                self->m_received += qint64(got);
                const size_t total = filled + got;
                const bool done = self->m_parser.is_done();
                ErrorCode ignored;
                const bool atHand =
                    self->m_buffer.size() > 0 || self->m_stream.socket().available(ignored) > 0;
                if (!done && !self->m_bodyStopped && (total == 0 || (atHand && total < piece->size()))) {
                    // Only framing (a chunk header) so far, or more is at hand: read on.
                    self->readInto(piece, total);
                    return;
                }
                piece->resize(total);
                self->pieceRead(Piece{std::move(*piece), done, false});
            });
    }

    // Socket thread: the body stopped coming. A peer too slow for the deadlines, or one that ended
    // its side before the declared length, is told why in the answer the route gives next; a
    // peer gone for good is not answered.
    void bodyGivenUp(ErrorCode error) {
        if (error == beast::error::timeout) {
            m_bodyRefusal = SyncHttpResponse::text(
                408, QStringLiteral("The request body came too slowly: at least %1 bytes a second are needed")
                         .arg(m_state->limits.minBytesPerSecond));
        } else if (error == http::error::partial_message || error == net::error::eof ||
                   error == http::error::end_of_stream) {
            m_bodyRefusal = SyncHttpResponse::text(
                400, QStringLiteral("The request body ended after %1 bytes, before its declared length")
                         .arg(m_received));
        } else {
            close();
        }
        pieceRead(Piece{{}, false, true});
    }

    // Socket thread: writes bytes the caller keeps alive until `done` is called.
    void writeBytes(const char* data, size_t size, bool startsAnswer, std::function<void(bool)> done) {
        if (m_closed) {
            done(false);
            return;
        }
        const auto now = SteadyClock::now();
        if (startsAnswer) {
            m_writeStart = now;
            m_sent = 0;
        }
        const auto deadline = std::min(now + m_state->limits.idleTimeout,
                                       rateDeadline(m_state->limits, m_writeStart, m_sent + qint64(size)));
        m_stream.expires_at(deadline);
        net::async_write(m_stream, net::buffer(data, size),
                         [self = shared_from_this(), done](ErrorCode error, size_t written) {
                             self->m_stream.expires_never();
                             self->m_sent += qint64(written);
                             if (error)
                                 self->close();
                             done(!error);
                         });
    }

    void linger() {
        if (m_closed)
            return;
        ErrorCode ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_lingerEnd = SteadyClock::now() + m_state->limits.lingerTime;
        drain();
    }

    // After the last byte of an answer whose delivery counts: the write side closes, so the peer
    // sees the answer's end, and the answer counts as delivered once the peer's system has
    // acknowledged every byte of it and the peer has ended the connection in order (as an HTTP
    // client does once it has read an answer that says "Connection: close"). Bytes the system
    // still holds are not the peer's yet (a cut, the journals locked, drops them), and a peer that
    // goes away without reading resets the connection instead. The peer gets as long as the
    // minimum rate allows for the whole answer.
    void awaitDelivery(std::function<void()> delivered) {
        if (m_closed)
            return;
        ErrorCode ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_delivered = std::move(delivered);
        m_deliveryDeadline = std::max(rateDeadline(m_state->limits, m_writeStart, m_sent),
                                      SteadyClock::now() + m_state->limits.lingerTime);
        readUntilThePeerEnds();
        checkDelivery();
    }

    // Reads (and drops) what the peer still sends until it ends the connection.
    void readUntilThePeerEnds() {
        if (m_closed)
            return;
        m_stream.expires_at(m_deliveryDeadline);
        auto sink = std::make_shared<std::vector<char>>(pieceSize);
        m_stream.async_read_some(
            net::buffer(*sink), [self = shared_from_this(), sink](ErrorCode error, size_t got) {
                self->m_drained += qint64(got);
                if (error == net::error::eof) {
                    self->m_peerEnded = true;
                    self->checkDelivery();
                } else if (error || self->m_drained >= self->m_state->limits.lingerBytes) {
                    self->close(); // reset, too slow, or sending on and on: not delivered
                } else {
                    self->readUntilThePeerEnds();
                }
            });
    }

    void checkDelivery() {
        if (m_closed || !m_delivered)
            return;
        int unacknowledged = -1;
        if (m_peerEnded && ::ioctl(m_stream.socket().native_handle(), SIOCOUTQ, &unacknowledged) == 0 &&
            unacknowledged == 0) {
            std::exchange(m_delivered, nullptr)();
            close();
            return;
        }
        if (SteadyClock::now() >= m_deliveryDeadline) {
            close();
            return;
        }
        m_deliveryCheck.expires_after(deliveryCheckInterval);
        m_deliveryCheck.async_wait([self = shared_from_this()](ErrorCode error) {
            if (!error)
                self->checkDelivery();
        });
    }

    void drain() {
        if (m_closed)
            return;
        if (m_drained >= m_state->limits.lingerBytes || SteadyClock::now() >= m_lingerEnd) {
            close();
            return;
        }
        m_stream.expires_at(m_lingerEnd);
        auto sink = std::make_shared<std::vector<char>>(pieceSize);
        m_stream.async_read_some(net::buffer(*sink),
                                 [self = shared_from_this(), sink](ErrorCode error, size_t got) {
                                     self->m_drained += qint64(got);
                                     if (error) {
                                         self->close();
                                         return;
                                     }
                                     self->drain();
                                 });
    }

    void close() {
        if (m_closed)
            return;
        m_closed = true;
        m_deliveryCheck.cancel();
        m_bodyDeadline.cancel();
        ErrorCode ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
        forget();
    }

    std::shared_ptr<SyncHttpServer::State> m_state;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    http::request_parser<http::buffer_body> m_parser;
    SyncHttpRequest m_request;
    const SteadyClock::time_point m_acceptedAt;
    std::list<std::weak_ptr<Connection>>::iterator m_waitingPosition;
    bool m_inWaitingList = false;
    bool m_expectContinue = false;
    bool m_closed = false;
    bool m_answering = false; // the route has answered; its answer is being written
    bool m_bodyStarted = false;
    // The body's reading, on the socket thread: at most one read under way and one piece ahead.
    bool m_readInFlight = false;
    bool m_bodyStopped = false;
    std::optional<Piece> m_ahead;
    std::function<void(Piece)> m_waiting;
    std::function<void()> m_onBodyStopped;
    std::optional<SyncHttpResponse> m_bodyRefusal; // why the body stopped, when the peer is told
    net::steady_timer m_bodyDeadline{m_stream.get_executor()};
    bool m_bodyTimedOut = false;
    quint64 m_bodyReads = 0;
    SteadyClock::time_point m_bodyStart;
    qint64 m_received = 0;
    SteadyClock::time_point m_writeStart;
    qint64 m_sent = 0;
    SteadyClock::time_point m_lingerEnd;
    qint64 m_drained = 0;
    // An answer whose delivery counts, from its last byte on (awaitDelivery).
    std::function<void()> m_delivered;
    SteadyClock::time_point m_deliveryDeadline;
    bool m_peerEnded = false;
    net::steady_timer m_deliveryCheck{m_stream.get_executor()};
};

} // namespace

void SyncHttpServer::State::accept() {
    acceptor.async_accept([self = shared_from_this()](ErrorCode error, tcp::socket socket) {
        if (!self->accepting)
            return;
        if (error == net::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors or memory for a moment: try again shortly rather than give up.
            if (error == net::error::no_descriptors || error == net::error::no_buffer_space ||
                error == net::error::no_memory || error == net::error::connection_aborted) {
                self->acceptRetry.expires_after(std::chrono::milliseconds(100));
                self->acceptRetry.async_wait([self](ErrorCode waitError) {
                    if (!waitError && self->accepting)
                        self->accept();
                });
                return;
            }
            self->accepting = false;
            if (self->onFailure)
                self->onFailure(describe(error));
            return;
        }
        self->accepted(std::move(socket));
        self->accept();
    });
}

void SyncHttpServer::State::accepted(tcp::socket socket) {
    // Full: the connection that has waited longest for its header makes room.
    while (int(open.size()) >= limits.maxConnections && !waitingForHeader.empty())
        dropOldestWaiting();
    if (int(open.size()) >= limits.maxConnections) {
        ErrorCode ignored;
        socket.close(ignored);
        return;
    }
    auto connection = std::make_shared<Connection>(shared_from_this(), std::move(socket));
    waitingForHeader.push_back(connection);
    connection->start(std::prev(waitingForHeader.end()));
}

void SyncHttpServer::State::closeListening() {
    accepting = false;
    ErrorCode ignored;
    acceptRetry.cancel();
    acceptor.close(ignored);
}

void SyncHttpServer::State::dropOldestWaiting() {
    if (auto oldest = waitingForHeader.front().lock()) {
        oldest->forget(); // leaves the list
        oldest->cut();
    } else {
        waitingForHeader.pop_front();
    }
}

void SyncHttpServer::State::closeWaiting() {
    while (!waitingForHeader.empty())
        dropOldestWaiting();
}

bool SyncHttpServer::State::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        if (int(jobs.size()) >= limits.maxQueuedRequests)
            return false;
        jobs.push_back(std::move(job));
    }
    changed.notify_all();
    return true;
}

void SyncHttpServer::State::workerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !jobs.empty() || stopping; });
            if (jobs.empty())
                break;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        job();
    }
    threadEnded();
}

void SyncHttpServer::State::threadEnded() {
    {
        std::lock_guard lock(mutex);
        --runningThreads;
    }
    changed.notify_all();
}

void SyncHttpServer::State::onSocketThread(const std::function<void()>& work) {
    std::promise<void> done;
    auto future = done.get_future();
    {
        std::unique_lock lock(mutex);
        if (!socketThreadRunning) {
            lock.unlock();
            work();
            return;
        }
        // Counted, so the socket thread does not end with this call still waiting to run.
        ++callsPosted;
        net::post(io, [&] {
            work();
            {
                std::lock_guard inner(mutex);
                --callsPosted;
            }
            done.set_value();
        });
    }
    future.wait();
}

void SyncHttpServer::State::runSocketThread() {
    for (;;) {
        io.run();
        std::lock_guard lock(mutex);
        if (callsPosted == 0) {
            socketThreadRunning = false;
            break;
        }
        io.restart();
    }
    threadEnded();
}

SyncHttpServer::SyncHttpServer(Screen screen, Handler handler, SyncHttpLimits limits)
    : m_state(std::make_shared<State>(std::move(screen), std::move(handler), limits)) {}

SyncHttpServer::~SyncHttpServer() {
    stop();
}

std::optional<SyncListenError> SyncHttpServer::listen(quint16 port) {
    ErrorCode error;
    const tcp::endpoint endpoint(net::ip::address_v4::any(), port);
    auto& acceptor = m_state->acceptor;
    acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR only, never SO_REUSEPORT: a second server must fail to bind, not share the port.
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(net::socket_base::max_listen_connections, error);
    if (!error)
        return std::nullopt;
    ErrorCode ignored;
    acceptor.close(ignored);
    SyncListenError failure;
    failure.description = describe(error);
    if (error == net::error::address_in_use)
        failure.reason = SyncListenError::Reason::portInUse;
    else if (error == net::error::access_denied)
        failure.reason = SyncListenError::Reason::permissionDenied;
    return failure;
}

quint16 SyncHttpServer::port() const {
    ErrorCode error;
    const auto endpoint = m_state->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void SyncHttpServer::start(FailureHandler onFailure) {
    const auto state = m_state;
    {
        std::lock_guard lock(state->mutex);
        if (state->started || state->stopping)
            return;
        state->started = true;
        state->socketThreadRunning = true;
        state->runningThreads = 1 + state->limits.workerCount;
    }
    state->onFailure = std::move(onFailure);
    state->keepRunning.emplace(state->io.get_executor());
    state->accepting = true;
    state->accept();
    std::thread([state] { state->runSocketThread(); }).detach();
    for (int i = 0; i < state->limits.workerCount; ++i)
        std::thread([state] { state->workerLoop(); }).detach();
}

void SyncHttpServer::stop() {
    const auto state = m_state;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping)
            return;
        state->stopping = true;
    }
    state->changed.notify_all();
    state->onSocketThread([state] {
        state->closeListening();
        state->closeWaiting();
        // The socket thread ends once the last connection is done.
        state->keepRunning.reset();
    });
}

void SyncHttpServer::abort() {
    stop();
    const auto state = m_state;
    state->onSocketThread([state] {
        for (Connection* connection : std::vector<Connection*>(state->open.begin(), state->open.end()))
            connection->cut();
    });
}

void SyncHttpServer::setAnswerGuard(AnswerGuard guard) {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->started)
        m_state->answerGuard = std::move(guard);
}

void SyncHttpServer::cutAnswers() {
    const std::weak_ptr<State> weak = m_state;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->socketThreadRunning)
        return;
    net::post(m_state->io, [weak] {
        const auto state = weak.lock();
        if (!state)
            return;
        for (Connection* connection : std::vector<Connection*>(state->open.begin(), state->open.end()))
            connection->resetAnswer();
    });
}

bool SyncHttpServer::waitFinished(std::chrono::milliseconds budget) {
    std::unique_lock lock(m_state->mutex);
    if (!m_state->started)
        return true;
    return m_state->changed.wait_for(lock, budget, [&] { return m_state->runningThreads == 0; });
}
