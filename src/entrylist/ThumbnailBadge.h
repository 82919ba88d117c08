#pragma once

#include <QString>

#include <optional>

// The small badge in a thumbnail's corner: "GIF" for an animated image, else the attachment's
// type symbol (with the number of attachments from two on) when the entry has attachments or
// the thumbnail is a video, else nothing.
struct ThumbnailBadge {
    enum class Kind { none, gif, type };
    Kind kind = Kind::none;
    QString symbolName;           // type badges: "video.fill" or "photo.fill"
    std::optional<qint64> number; // type badges with a count of 2 or more

    static ThumbnailBadge forThumbnail(bool isGIF, qint64 count, const std::optional<QString>& typeRaw) {
        ThumbnailBadge badge;
        const bool isVideo = typeRaw && *typeRaw == QLatin1String("video");
        if (isGIF) {
            badge.kind = Kind::gif;
        } else if (count > 0 || isVideo) {
            badge.kind = Kind::type;
            badge.symbolName = isVideo ? QStringLiteral("video.fill") : QStringLiteral("photo.fill");
            if (count >= 2)
                badge.number = count;
        }
        return badge;
    }
};
