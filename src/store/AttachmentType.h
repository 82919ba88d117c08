#pragma once

#include <QString>

#include <optional>

// The kind of a media record, stored as its raw value in Attachment::typeRaw.
// Animated images are stored as "gif", which reads as a photo.
enum class AttachmentType { photo, video, pdf };

namespace AttachmentTypeRaw {

inline QString rawValue(AttachmentType type) {
    switch (type) {
    case AttachmentType::photo:
        return QStringLiteral("photo");
    case AttachmentType::video:
        return QStringLiteral("video");
    case AttachmentType::pdf:
        return QStringLiteral("pdf");
    }
    return QString();
}

// The case whose raw value equals the text exactly, else none.
inline std::optional<AttachmentType> fromRawValue(const QString& raw) {
    if (raw == QLatin1String("photo"))
        return AttachmentType::photo;
    if (raw == QLatin1String("video"))
        return AttachmentType::video;
    if (raw == QLatin1String("pdf"))
        return AttachmentType::pdf;
    return std::nullopt;
}

} // namespace AttachmentTypeRaw
