#include "store/ModelContainer.h"

#include "store/EntityDescription.h"
#include "store/ModelContext.h"
#include "store/QuillnestSchema.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/UnsentWriting.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace {

// A failure of the file system around the store, told apart as the store's own errors are.
StoreError::Kind kindForErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return StoreError::Kind::DiskFull;
    case EROFS:
        return StoreError::Kind::ReadOnly;
    case EIO:
        return StoreError::Kind::Io;
    default:
        return StoreError::Kind::CannotCreate;
    }
}

} // namespace

ModelContainer::ModelContainer(const QString& path) : m_path(path) {
    for (auto& next : m_nextRowid)
        next.store(1);
}

ModelContainer::~ModelContainer() {
    m_mainContext.reset();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::shared_ptr<ModelContainer> ModelContainer::open(const QString& storePath) {
    std::shared_ptr<ModelContainer> container(new ModelContainer(storePath));
    container->prepareStore();
    // The main context must not keep its own container alive: it is owned by it.
    container->m_mainContext = std::make_unique<ModelContext>(
        std::shared_ptr<ModelContainer>(std::shared_ptr<void>(), container.get()));
    return container;
}

void ModelContainer::prepareStore() {
    const QFileInfo info(m_path);
    errno = 0;
    if (!QDir().mkpath(info.absolutePath())) {
        const int error = errno;
        throw StoreError(kindForErrno(error),
                         QStringLiteral("Cannot create the folder %1: %2")
                             .arg(info.absolutePath(), QString::fromLocal8Bit(strerror(error))));
    }

    // One process per store: a second one would hand out the same rows for new records.
    const QByteArray lockPath = (m_path + QStringLiteral("-lock")).toLocal8Bit();
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        const int error = errno;
        throw StoreError(kindForErrno(error),
                         QStringLiteral("Cannot open %1: %2")
                             .arg(QString::fromLocal8Bit(lockPath), QString::fromLocal8Bit(strerror(error))));
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        throw StoreError(StoreError::Kind::Busy,
                         QStringLiteral("The store %1 is in use by another Quillnest process.").arg(m_path));

    SqliteDatabase db(m_path, true);
    db.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    // Nothing is written before the file is known to be a store of ours.
    QuillnestMigrationPlan::check(db);
    const QString mode = db.scalar(QStringLiteral("PRAGMA journal_mode = WAL")).toString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw StoreError(StoreError::Kind::Unreadable,
                         QStringLiteral("The store cannot use write-ahead logging."));
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    QuillnestMigrationPlan::prepare(db);

    // New records take rows above every row ever used, also rows of deleted records.
    for (int kind = 0; kind < entityKindCount; ++kind) {
        const QString table = EntityDescription::of(static_cast<EntityKind>(kind)).tableName();
        const qint64 maxRow = db.scalar(QStringLiteral("SELECT max(pk) FROM %1").arg(table)).toLongLong();
        const qint64 sequence =
            db.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table}).toLongLong();
        m_nextRowid[kind].store(std::max(maxRow, sequence) + 1);
    }
    // Marks of the user's writing go on from the largest one stored (the table may be missing from
    // a store that could only be read).
    try {
        m_writingMark.store(db.scalar(UnsentWriting::latestStoredMarkQuery()).toLongLong());
    } catch (const StoreError&) {
        m_writingMark.store(0);
    }
}

bool ModelContainer::isReadOnly() const {
    return m_mainContext->database().isReadOnly();
}

qint64 ModelContainer::allocateRowid(EntityKind kind) {
    return m_nextRowid[static_cast<int>(kind)].fetch_add(1);
}

ModelContainer::WriteHold::WriteHold(WriteHold&& other) noexcept
    : m_container(std::exchange(other.m_container, nullptr)),
      m_holder(std::exchange(other.m_holder, nullptr)) {}

ModelContainer::WriteHold& ModelContainer::WriteHold::operator=(WriteHold&& other) noexcept {
    if (this != &other) {
        release();
        m_container = std::exchange(other.m_container, nullptr);
        m_holder = std::exchange(other.m_holder, nullptr);
    }
    return *this;
}

ModelContainer::WriteHold::~WriteHold() {
    release();
}

void ModelContainer::WriteHold::release() {
    if (auto* container = std::exchange(m_container, nullptr))
        container->releaseWrites(std::exchange(m_holder, nullptr));
}

ModelContainer::WriteHold ModelContainer::holdWrites(const ModelContext& holder) {
    if (m_writeHolder && m_writeHolder != &holder)
        throw std::logic_error("The store's writes are held by another context");
    if (m_writeHolder)
        return {};
    m_writeHolder = &holder;
    return WriteHold(this, &holder);
}

void ModelContainer::releaseWrites(const ModelContext* holder) {
    if (m_writeHolder != holder)
        return;
    m_writeHolder = nullptr;
    // Work that asks again while this runs (a save that finds a new hold) waits for that one.
    auto waiting = std::exchange(m_afterWriteHold, {});
    for (auto& work : waiting) {
        if (m_writeHolder) {
            m_afterWriteHold.push_back(std::move(work));
            continue;
        }
        work();
    }
}

void ModelContainer::afterWriteHold(std::function<void()> work) {
    if (!m_writeHolder) {
        work();
        return;
    }
    m_afterWriteHold.push_back(std::move(work));
}
