// The four sync routes: plain functions from a request to an answer. They run on the server's
// threads and hop to the main thread for every store and media-store step.
#include "sync/LocalSyncServer.h"

#include "platform/MainThread.h"
#include "platform/MainThreadTask.h"
#include "platform/ThreadHandOff.h"
#include "store/LocalMediaManager.h"
#include "store/MediaFileMode.h"
#include "store/MediaReplacement.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/UnsentWriting.h"
#include "sync/SyncLog.h"
#include "sync/SyncManager.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <unistd.h>

namespace {

const QString quitting = QStringLiteral("The application is quitting");
const QString storeClosed = QStringLiteral("The store is closed");
const QString largeBodyBusy = QStringLiteral("Another large sync is being read; try again shortly");
const QString journalsLocked = QStringLiteral("The journals are locked");

// Set once by the application at start; read and written on the main thread only.
std::function<bool()> g_lockedCheck;
// The check's last answer, for the server's threads (lockedCheckChanged).
std::atomic<bool> g_lockedForAnswers{false};

// Main thread only.
bool areJournalsLocked() {
    return g_lockedCheck && g_lockedCheck();
}

// From any thread: whether the journals are locked now, as the main thread sees it. A quitting
// application counts as locked: nothing more is served.
bool lockedNow() {
    return MainThread::call([] { return areJournalsLocked(); }).value_or(true);
}

SyncHttpResponse refuseWhileLocked(const char* route) {
    SyncLog::print(QStringLiteral("❌ %1 Failed: ").arg(QLatin1String(route)) + journalsLocked);
    return LocalSyncServer::lockedResponse();
}

// The last piece of the path at "/", empty when there is none ("/media/").
QString lastPathPiece(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The whole text as a floating-point literal the way the C library reads one (signs, fraction,
// exponent, hexadecimal, "inf", "nan"), independent of the user's locale; anything else,
// surrounding white space included, is none.
std::optional<double> secondsFromText(const QString& text) {
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    for (const QChar c : text) {
        if (c.unicode() > 0x7E || c.unicode() < 0x21)
            return std::nullopt;
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

// "since" as a moment. Values no date can hold are pinned to the far ends of time, where they
// select what they would select anyway: "-inf" everything, "inf" nothing, and "nan", which no
// moment is later than, nothing. No "since", one that is no number, and one of 0 or less (what a
// phone sends before its first sync) name no earlier sync: none, and everything is sent, entries
// dated at or before 1970 too (a first sync must not miss them).
std::optional<QDateTime> sinceMoment(const QList<std::pair<QString, QString>>& queryItems) {
    std::optional<double> seconds;
    for (const auto& [name, value] : queryItems) {
        if (name == QLatin1String("since")) {
            seconds = secondsFromText(value);
            break;
        }
    }
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    constexpr double limit = 8.64e15; // milliseconds, about 275,000 years either side of 1970
    double ms = std::isnan(*seconds) ? limit : std::floor(*seconds * 1000.0);
    ms = std::clamp(ms, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// One sync exchange at a time: the merge gives the event loop turns while it works, and a payload
// must never be built from a half-merged store, nor two merges overlap. Held by the server's
// worker threads while they wait on the main thread, never by the main thread.
std::mutex g_syncExchange;

// At most one large sync body is in memory (read, decoded and merged) at a time, so a few peers
// sending hundreds of megabytes at once cannot take gigabytes between them.
std::atomic<bool> g_largeBodyHeld{false};

class LargeBodyTicket {
public:
    LargeBodyTicket() = default;
    LargeBodyTicket(const LargeBodyTicket&) = delete;
    LargeBodyTicket& operator=(const LargeBodyTicket&) = delete;
    ~LargeBodyTicket() {
        if (m_held)
            g_largeBodyHeld = false;
    }
    // True when this request holds the one place (now or already).
    bool take() {
        if (!m_held)
            m_held = !g_largeBodyHeld.exchange(true);
        return m_held;
    }

private:
    bool m_held = false;
};

// The declared length of a body that needs the ticket; nothing when there is none or it is small.
std::optional<qint64> declaredLargeLength(const SyncHttpRequest& request) {
    bool declared = false;
    const qint64 length = request.header("Content-Length").trimmed().toLongLong(&declared);
    if (!declared || length <= LocalSyncServer::largeSyncBodySize)
        return std::nullopt;
    return length;
}

SyncHttpResponse largeBodyBusyAnswer() {
    SyncLog::print(QStringLiteral("❌ POST /sync Failed: ") + largeBodyBusy);
    SyncHttpResponse response = SyncHttpResponse::text(503, largeBodyBusy);
    response.headers.append({QByteArrayLiteral("Retry-After"), QByteArrayLiteral("10")});
    return response;
}

enum class BodyRead { complete, tooLarge, busy, failed };

// Reads the body into memory; a body that grows past the large size needs the ticket.
BodyRead readWholeBody(const SyncHttpRequest& request, qint64 limit, LargeBodyTicket& ticket,
                       QByteArray& body) {
    if (!request.readBody)
        return BodyRead::complete;
    BodyRead refused = BodyRead::complete;
    const bool complete = request.readBody([&](const char* data, size_t size) {
        const qint64 grown = body.size() + qint64(size);
        if (grown > limit) {
            refused = BodyRead::tooLarge;
            return false;
        }
        if (grown > LocalSyncServer::largeSyncBodySize && !ticket.take()) {
            refused = BodyRead::busy;
            return false;
        }
        // Room grows by doubling, so a body of unknown length is copied a bounded number of times.
        if (grown > body.capacity())
            body.reserve(std::min(limit, std::max(grown, 2 * body.capacity())));
        body.append(data, static_cast<qsizetype>(size));
        return true;
    });
    if (refused != BodyRead::complete)
        return refused;
    return complete ? BodyRead::complete : BodyRead::failed;
}

struct MergeOutcome {
    bool massDeletion = false;
    bool locked = false;
    QString error;
};

// The merge on the main thread, as a task of its own: it yields to the event loop while it works.
QCoro::Task<MergeOutcome> mergeOnMainThread(std::shared_ptr<const SyncPayload> payload,
                                            QPointer<ModelContext> context) {
    // Checked in the same turn as the merge starts: a lock that came while the body was read
    // turns it away before anything changes.
    if (areJournalsLocked())
        co_return MergeOutcome{false, true, QString()};
    try {
        // Asked again at every step: a lock while the merge runs takes its work back.
        co_await SyncManager::shared().applyPayloadInSteps(std::move(payload), std::move(context),
                                                           SyncManager::defaultStretch, areJournalsLocked);
        co_return MergeOutcome{};
    } catch (const SyncError& error) {
        if (error.code() == SyncError::journalsLocked)
            co_return MergeOutcome{false, true, QString()};
        co_return MergeOutcome{error.code() == SyncError::massDeletionDetected, false, error.description()};
    } catch (const StoreError& error) {
        co_return MergeOutcome{false, false, error.description()};
    } catch (const std::exception& error) {
        co_return MergeOutcome{false, false, QString::fromLocal8Bit(error.what())};
    }
}

qint64 bodyLimit(const SyncHttpRequest& request, qint64 routeLimit) {
    return request.maxBodySize >= 0 ? request.maxBodySize : routeLimit;
}

QString tooLargeText(qint64 limit) {
    return QStringLiteral("The request body is larger than %1 bytes").arg(limit);
}

QString describeErrno(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool isOneOf(const QString& extension, std::initializer_list<const char*> list) {
    for (const char* item : list) {
        if (extension == QLatin1String(item))
            return true;
    }
    return false;
}

} // namespace

void LocalSyncServer::setLockedCheck(std::function<bool()> areJournalsLocked) {
    g_lockedCheck = std::move(areJournalsLocked);
    lockedCheckChanged();
}

void LocalSyncServer::lockedCheckChanged() {
    const bool locked = areJournalsLocked();
    g_lockedForAnswers = locked;
    if (locked)
        cutEveryAnswer();
}

bool LocalSyncServer::answersAreLocked() {
    return g_lockedForAnswers.load();
}

SyncHttpResponse LocalSyncServer::lockedResponse() {
    SyncHttpResponse response;
    response.status = 423;
    response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    response.body = QByteArrayLiteral("{\"error\":\"") + journalsLocked.toUtf8() + QByteArrayLiteral("\"}");
    return response;
}

SyncHttpResponse LocalSyncServer::handleGetSync(const SyncHttpRequest& request,
                                                QPointer<ModelContext> context) {
    const auto fail = [](const QString& description) {
        SyncLog::print(QStringLiteral("❌ GET /sync Failed: ") + SyncLog::escaped(description));
        return SyncHttpResponse::text(500, QStringLiteral("Sync error: ") + description);
    };
    const std::optional<QDateTime> since = sinceMoment(request.queryItems);
    const std::lock_guard exchange(g_syncExchange);

    struct Built {
        std::optional<SyncPayload> payload;
        QString error;
        bool locked = false;
        // The rows of the entries it carries, and where the marks of the user's writing stood.
        std::vector<qint64> entryRows;
        qint64 writingMark = 0;
    };
    auto built = MainThread::call([&]() -> Built {
        Built made;
        if (areJournalsLocked()) {
            made.locked = true;
            return made;
        }
        if (!context) {
            made.error = storeClosed;
            return made;
        }
        try {
            made.writingMark = UnsentWriting::latestMark(context->container());
            made.payload = SyncManager::shared().buildPayload(since, *context, &made.entryRows);
        } catch (const StoreError& error) {
            made.error = error.description();
        } catch (const std::exception& error) {
            made.error = QString::fromLocal8Bit(error.what());
        }
        return made;
    });
    if (!built)
        return fail(quitting);
    if (built->locked)
        return refuseWhileLocked("GET /sync");
    if (!built->payload)
        return fail(built->error);

    // Encoded here, away from the main thread: the payload is a plain value by now.
    QByteArray json;
    try {
        json = built->payload->encoded();
    } catch (const SyncCodingError& error) {
        return fail(error.description());
    }

    SyncHttpResponse response;
    response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    response.body = std::move(json);
    // What the answer carries counts as sent only once all of it has reached the phone: the
    // tombstones leave their lists, and the user's writing in the entries it carries counts as
    // received (writing marked since the build stays marked). An answer cut by the lock, a closed
    // connection, a timeout or a write error leaves both for the next request.
    const QList<QUuid> journalIDs = built->payload->deletedJournalIDs.value_or(QList<QUuid>{});
    const QList<QUuid> attachmentIDs = built->payload->deletedAttachmentIDs.value_or(QList<QUuid>{});
    if (journalIDs.isEmpty() && attachmentIDs.isEmpty() && built->entryRows.empty())
        return response;
    response.delivered = [context, journalIDs, attachmentIDs, rows = std::move(built->entryRows),
                          mark = built->writingMark] {
        ThreadHandOff::toMainThread([context, journalIDs, attachmentIDs, rows, mark] {
            if (!journalIDs.isEmpty() || !attachmentIDs.isEmpty())
                SyncManager::removeDeletedIDs(journalIDs, attachmentIDs);
            if (context)
                UnsentWriting::delivered(*context, rows, mark);
        });
    };
    return response;
}

SyncHttpResponse LocalSyncServer::tooLargeResponse(qint64 limit) {
    return SyncHttpResponse::text(413, tooLargeText(limit));
}

std::optional<SyncHttpResponse> LocalSyncServer::admitLargeBody(SyncHttpRequest& request) {
    if (request.method != "POST" || request.path != QLatin1String("/sync") || !declaredLargeLength(request))
        return std::nullopt;
    auto ticket = std::make_shared<LargeBodyTicket>();
    if (!ticket->take())
        return largeBodyBusyAnswer();
    request.admission = std::move(ticket);
    return std::nullopt;
}

SyncHttpResponse LocalSyncServer::handlePostSync(const SyncHttpRequest& request,
                                                 QPointer<ModelContext> context) {
    const auto fail = [](const QString& description) {
        SyncLog::print(QStringLiteral("❌ POST /sync Failed: ") + SyncLog::escaped(description));
        return SyncHttpResponse::text(400, QStringLiteral("Invalid payload: ") + description);
    };

    // Before a byte of the body is read.
    if (lockedNow())
        return refuseWhileLocked("POST /sync");

    // Taken by the server as the header came in, or here (a request handed to the route directly).
    const auto admitted = std::static_pointer_cast<LargeBodyTicket>(request.admission);
    LargeBodyTicket own;
    LargeBodyTicket& ticket = admitted ? *admitted : own;
    // A large body that says so up front is turned away before a byte of it is read.
    if (declaredLargeLength(request) && !ticket.take())
        return largeBodyBusyAnswer();

    QByteArray body;
    const qint64 limit = bodyLimit(request, maxSyncBodySize);
    switch (readWholeBody(request, limit, ticket, body)) {
    case BodyRead::complete:
        break;
    case BodyRead::tooLarge:
        SyncLog::print(QStringLiteral("❌ POST /sync Failed: ") + tooLargeText(limit));
        return tooLargeResponse(limit);
    case BodyRead::busy:
        return largeBodyBusyAnswer();
    case BodyRead::failed:
        return fail(QStringLiteral("The request body could not be read"));
    }

    // Decoding touches no shared state, so it runs here and the main thread only merges.
    auto payload = std::make_shared<SyncPayload>();
    try {
        *payload = SyncPayload::decoded(body);
    } catch (const SyncCodingError& error) {
        return fail(error.description());
    }
    body = QByteArray();

    const std::lock_guard exchange(g_syncExchange);
    if (!context)
        return fail(storeClosed);
    auto outcome =
        MainThread::awaitTask([payload, context]() { return mergeOnMainThread(payload, context); });
    if (!outcome)
        return fail(quitting);
    if (outcome->locked)
        return refuseWhileLocked("POST /sync");
    if (outcome->massDeletion)
        return SyncHttpResponse::text(406, QStringLiteral("Mass deletion detected"));
    if (!outcome->error.isEmpty())
        return fail(outcome->error);
    return SyncHttpResponse::text(200, QStringLiteral("{\"status\":\"success\"}"));
}

SyncHttpResponse LocalSyncServer::handleGetMedia(const SyncHttpRequest& request) {
    const QString name = lastPathPiece(request.path);
    // A name that is not a single plain file name ("..", NUL, control characters) names no media.
    if (!LocalMediaManager::isSafeFileName(name))
        return SyncHttpResponse::empty(404);
    const QString requestedExtension = LocalMediaManager::pathExtension(name).toLower();

    // Before a proxy is made, and again once the file to send is known.
    if (lockedNow())
        return refuseWhileLocked("GET /media");
    const auto served = MainThread::awaitTask([name] { return LocalMediaManager::shared().proxyURL(name); });
    if (!served || served->isEmpty())
        return SyncHttpResponse::empty(404);
    if (lockedNow())
        return refuseWhileLocked("GET /media");
    const QFileInfo info(*served);
    const QString servedExtension = LocalMediaManager::pathExtension(info.fileName()).toLower();

    // An image is never answered with a video.
    const bool imageRequest = isOneOf(requestedExtension, {"jpg", "jpeg", "png"}) ||
                              name.contains(QLatin1String("_proxy.jpg")) ||
                              name.contains(QLatin1String("_proxy.jpeg"));
    if (imageRequest && isOneOf(servedExtension, {"mp4", "mov", "m4v"}))
        return SyncHttpResponse::empty(404);

    // Opened here, sent in pieces by the server: a video never sits whole in memory.
    auto file = std::make_shared<QFile>(*served);
    if (!info.isFile() || !file->open(QIODevice::ReadOnly))
        return SyncHttpResponse::empty(404);
    SyncHttpResponse response;
    response.headers.append({QByteArrayLiteral("Content-Type"), mimeType(servedExtension).toUtf8()});
    response.file = std::move(file);
    return response;
}

SyncHttpResponse LocalSyncServer::handlePostMedia(const SyncHttpRequest& request,
                                                  QPointer<ModelContext> context) {
    const auto fail = [](const QString& description) {
        SyncLog::print(QStringLiteral("❌ POST /media Failed: ") + SyncLog::escaped(description));
        return SyncHttpResponse::text(500, QStringLiteral("Media save error: ") + description);
    };
    const QString invalidName = QStringLiteral("invalid file name");

    const QString name = lastPathPiece(request.path);
    if (!LocalMediaManager::isSafeFileName(name))
        return fail(invalidName);
    // Exactly Media/<name>: never a file of another name that merely stands for it.
    bool locked = false;
    const auto target = MainThread::call([&]() -> std::optional<QString> {
        if ((locked = areJournalsLocked()))
            return std::nullopt;
        LocalMediaManager& media = LocalMediaManager::shared();
        media.ensureDirectory();
        return media.mediaFilePath(name);
    });
    if (!target)
        return fail(quitting);
    if (locked)
        return refuseWhileLocked("POST /media");
    if (!*target)
        return fail(invalidName);

    // The body streams into a hidden file beside the target, which then replaces the target in
    // one rename: nobody ever sees a partly written file under the name. (Hidden names are
    // skipped by the proxy pre-generation.)
    QTemporaryFile temporary(
        QDir(QFileInfo(**target).absolutePath()).filePath(QStringLiteral(".upload-XXXXXX")));
    if (!temporary.open())
        return fail(temporary.errorString());
    MediaFileMode::apply(temporary.handle()); // as every media file the program writes

    const qint64 limit = bodyLimit(request, maxMediaBodySize);
    qint64 total = 0;
    bool tooLarge = false;
    QString writeError;
    const bool complete = !request.readBody || request.readBody([&](const char* data, size_t size) {
        if (total + qint64(size) > limit) {
            tooLarge = true;
            return false;
        }
        if (temporary.write(data, qint64(size)) != qint64(size)) {
            writeError = temporary.errorString();
            return false;
        }
        total += qint64(size);
        return true;
    });
    if (tooLarge) {
        SyncLog::print(QStringLiteral("❌ POST /media Failed: ") + tooLargeText(limit));
        return tooLargeResponse(limit);
    }
    if (!writeError.isEmpty())
        return fail(writeError);
    if (!complete)
        return fail(QStringLiteral("The request body could not be read"));
    if (!temporary.flush())
        return fail(temporary.errorString());
    if (::fsync(temporary.handle()) != 0)
        return fail(describeErrno(errno));
    // A lock that came while the body streamed in: the upload is dropped, the folder unchanged.
    if (lockedNow())
        return refuseWhileLocked("POST /media");
    if (::rename(QFile::encodeName(temporary.fileName()).constData(),
                 QFile::encodeName(**target).constData()) != 0)
        return fail(describeErrno(errno));
    temporary.setAutoRemove(false); // it is the target now
    // What was made from a file of that name (a proxy, a cached thumbnail) stands for it no more;
    // a file new under its name may stand for attachments whose pictures were missing until now.
    MainThread::call([&] { MediaReplacement::fileReplaced(name, context.data()); });
    return SyncHttpResponse::empty(200);
}
