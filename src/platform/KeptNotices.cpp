/*
 * Stores notices as a string list under one settings key, each entry a compact JSON object. Each
 * call opens the settings and reads the whole list, and a change writes the whole list back. New
 * entries go at the end, so list order is age order, and the id made when a notice is kept is what
 * later removes it.
 */
#include "platform/KeptNotices.h"

#include "platform/AppPaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace {

const QString keptKey = QStringLiteral("undismissedNotices");

QString encoded(const KeptNotices::Notice& notice) {
    const QJsonObject object{{QStringLiteral("id"), notice.id},
                             {QStringLiteral("objectName"), notice.objectName},
                             {QStringLiteral("icon"), notice.icon},
                             {QStringLiteral("title"), notice.title},
                             {QStringLiteral("text"), notice.text},
                             {QStringLiteral("informativeText"), notice.informativeText},
                             {QStringLiteral("detailedText"), notice.detailedText}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Nothing for an entry that does not read (written by another version, edited by hand).
std::optional<KeptNotices::Notice> decoded(const QString& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    KeptNotices::Notice notice;
    notice.id = object.value(QStringLiteral("id")).toString();
    notice.objectName = object.value(QStringLiteral("objectName")).toString();
    notice.icon = object.value(QStringLiteral("icon")).toInt();
    notice.title = object.value(QStringLiteral("title")).toString();
    notice.text = object.value(QStringLiteral("text")).toString();
    notice.informativeText = object.value(QStringLiteral("informativeText")).toString();
    notice.detailedText = object.value(QStringLiteral("detailedText")).toString();
    // Without an id an entry could not be dismissed; without text or informativeText it has no
    // message. A title or detailedText alone is not enough.
    if (notice.id.isEmpty() || (notice.text.isEmpty() && notice.informativeText.isEmpty()))
        return std::nullopt;
    return notice;
}

} // namespace

namespace KeptNotices {

QString keep(Notice notice) {
    // Replaces any id the caller set, so two notices with the same words stay separate entries.
    notice.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto settings = AppPaths::openSettings();
    QStringList kept = AppPaths::readStringList(*settings, keptKey);
    kept << encoded(notice);
    AppPaths::writeStringList(*settings, keptKey, kept);
    return notice.id;
}

void dismissed(const QString& id) {
    auto settings = AppPaths::openSettings();
    QStringList kept = AppPaths::readStringList(*settings, keptKey);
    const qsizetype before = kept.size();
    // Unreadable entries go too: of three entries, one matching and one unreadable, one is left.
    kept.removeIf([&id](const QString& line) {
        const auto notice = decoded(line);
        return !notice || notice->id == id;
    });
    // Entries are only ever removed here, so an equal count means an unchanged list and nothing to
    // write.
    if (kept.size() == before)
        return;
    if (kept.isEmpty()) {
        // The last notice takes the key with it; sync() writes the removal out now rather than
        // later.
        settings->remove(keptKey);
        settings->sync();
        return;
    }
    AppPaths::writeStringList(*settings, keptKey, kept);
}

QList<Notice> undismissed() {
    auto settings = AppPaths::openSettings();
    QList<Notice> notices;
    // Unreadable entries are skipped but stay stored until a call to dismissed() drops them.
    for (const QString& line : AppPaths::readStringList(*settings, keptKey)) {
        if (auto notice = decoded(line))
            notices << *notice;
    }
    return notices;
}

} // namespace KeptNotices
