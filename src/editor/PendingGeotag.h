#pragma once

#include <QString>

#include <optional>

// A photo's place, read when the photo is imported: signed degrees (south and west negative)
// and the name of the nearest town, when one is near.
struct PendingGeotag {
    double latitude = 0;
    double longitude = 0;
    std::optional<QString> locationName;
};
