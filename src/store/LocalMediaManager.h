#pragma once

#include "platform/Cancellation.h"

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The one media store: a flat folder of source files named by Attachment::filename, and a
// "Proxies" folder inside it with derived files "<base>_proxy.jpeg|mp4|gif".
//
// Every name that becomes a path goes through isSafeFileName first: names come from sync
// peers, imports and backups, and must never reach outside the media folder.
class LocalMediaManager {
public:
    static LocalMediaManager& shared();

    QString mediaDirectoryURL() const;
    QString proxiesDirectoryURL() const;

    // Creates the media folder and the proxies folder when missing (anything already at the
    // path counts); failures are ignored.
    void ensureDirectory() const;

    // The file that best stands for a stored name: the name in the media folder, in the proxies
    // folder, then the same base name under the usual extensions, then a proxy of it; else the
    // media folder plus the name, although nothing is there. An unsafe name resolves to an
    // empty path, where nothing can be read or written.
    QString resolveMediaURL(const QString& name) const;

    // The name without its extension (when it has a non-empty one) and without one trailing
    // "_proxy".
    static QString baseName(const QString& name);
    // "<base>_proxy.gif" for gif, "<base>_proxy.mp4" for mov/mp4/m4v, else "<base>_proxy.jpeg".
    static QString proxyFilenameForType(const QString& name);
    // The name's extension as written ("" when none).
    static QString pathExtension(const QString& name);

    // A single path component that is safe to use in our folders: not empty, not "." or "..",
    // no "/", "\\", NUL or other control characters, at most 255 bytes in UTF-8.
    static bool isSafeFileName(const QString& name);
    // mediaDirectoryURL()/name for a safe name, else none. Writers write exactly here.
    std::optional<QString> mediaFilePath(const QString& name) const;
    // proxiesDirectoryURL()/name for a safe name, else none.
    std::optional<QString> proxyFilePath(const QString& name) const;

    // The file to send or show for a name: an existing proxy, a proxy made now, or the source
    // when none can be made. Never fails; the result need not exist. Awaited on the main thread.
    QCoro::Task<QString> proxyURL(QString name);
    // Makes every missing proxy of the media folder, reporting (done, total) after the first
    // file, every fifth one and the last; stops before the next file once cancelled.
    QCoro::Task<void> generateMissingProxies(std::function<void(int, int)> progress,
                                             CancellationToken cancellation = {});

private:
    LocalMediaManager() = default;
};
