/*
 * Writes diagnostics as UTF-8 lines to stdout; print() escapes nothing itself, so foreign text
 * must go through escaped() first.
 */
#include "sync/SyncLog.h"

#include <cstdio>
#include <mutex>

namespace SyncLog {

void print(const QString& line) {
    static std::mutex mutex;
    const QByteArray bytes = line.toUtf8();
    // Text and newline are separate writes, so one lock spans both.
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Doubled so that a typed backslash and n stays distinct from an escaped line feed.
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x20 || u == 0x7F || c.category() == QChar::Other_Control || u == 0x2028 ||
                   u == 0x2029) {
            out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(u), 0, 16);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace SyncLog
