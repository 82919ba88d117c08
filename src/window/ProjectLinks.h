#pragma once

#include <QString>

// The project's outside addresses and maker's name, kept in one place. They name the project
// itself, never a person, a social network or a store; a link with no meaning on this platform
// (a rating page in a store) is not offered at all.
namespace ProjectLinks {

inline QString developerName() {
    return QStringLiteral("The Quillnest contributors");
}
inline QString websiteURL() {
    return QStringLiteral("https://quillnest.example.org/");
}
// The project's social page, behind "Follow on Socials".
inline QString socialURL() {
    return QStringLiteral("https://quillnest.example.org/social");
}

} // namespace ProjectLinks
