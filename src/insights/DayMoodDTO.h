#pragma once

#include "store/Mood.h"
#include "store/PersistentIdentifier.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

// The one entry chosen to stand for a day of the mood review: plain values, safe to hand from
// the loading thread to the main thread.
struct DayMoodDTO {
    Mood mood = Mood::mid;
    QUuid entryID;
    // The entry's journal; none when the entry has no journal.
    std::optional<PersistentIdentifier> persistentJournalID;
    // The journal's name as stored, "Journal" for an entry without one.
    QString journalName;
    // The entry's title, "Untitled Entry" when it is empty.
    QString title;
    // The first attachment that reads as a photo (videos and PDFs passed over).
    std::optional<QString> firstPhotoFilename;
};

// One record per local calendar day. Keyed by the day itself rather than by its midnight, so a
// day whose clocks change keeps exactly one key.
using MoodMap = QMap<QDate, DayMoodDTO>;
