/*
 * Builds one journal in a given ModelContext and writes the four media files its first entry
 * refers to. add() is the way in: it writes the files, inserts the journal, its entries and their
 * attachments, and saves once at the end. Dates are fixed, so two runs give the same values to
 * compare. The files go to the shared media store under fixed names, so a second call overwrites
 * them.
 */
#pragma once

// A journal holding every kind of value a backup must carry: flags, dates, places, weather,
// moods, tags, media of each kind (a PNG photo, an animated GIF, a video, a PDF), trashed
// entries and titles the backup text cannot tell apart on its own. Header only: the unit and
// the end-to-end tests both build it.
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/Tag.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace SampleJournal {

// A moment in March 2024, in UTC so that the machine's time zone has no say: at(2, 999) is 2
// March, 08:15:30.999. The milliseconds let a comparison notice a backup that rounds to whole
// seconds.
inline QDateTime at(int day, int msec = 0) {
    return QDateTime(QDate(2024, 3, day), QTime(8, 15, 30, msec), Qt::UTC);
}

// Encodes a real 30 by 20 picture in memory; the other media are short marker texts that only have
// to come back byte for byte.
inline QByteArray png() {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

inline void writeMedia(const QString& name, const QByteArray& bytes) {
    LocalMediaManager::shared().ensureDirectory();
    // The path is an optional that is dereferenced directly, so the name must be one the manager
    // accepts.
    QFile file(*LocalMediaManager::shared().mediaFilePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

inline std::shared_ptr<Attachment> attach(ModelContext& context, const std::shared_ptr<JournalEntry>& entry,
                                          const QString& filename, const QString& typeRaw, int day) {
    // Made as a photo first, then given its real type as raw text, which lets callers pass strings
    // such as "pdf" or "gif". Saving is left to the caller.
    auto attachment = Attachment::make(filename, AttachmentType::photo);
    attachment->setTypeRaw(typeRaw);
    attachment->setCreationDate(at(day, 123));
    entry->appendAttachment(attachment);
    context.insert(attachment);
    return attachment;
}

// Adds the journal (with its media files) to the context and saves.
inline std::shared_ptr<Journal> add(ModelContext& context, const QString& name = QStringLiteral("Trips")) {
    writeMedia(QStringLiteral("pic.png"), png());
    writeMedia(QStringLiteral("anim.gif"), "GIF89a animated");
    writeMedia(QStringLiteral("clip.mov"), "movie bytes");
    writeMedia(QStringLiteral("doc.pdf"), "%PDF-1.4 doc");

    auto journal = Journal::make(name, QStringLiteral("#34C759"), QStringLiteral("airplane"), 3);
    context.insert(journal);
    // Inside this function the lambda hides the outer add(). It returns the entry so that callers
    // can set further values before the save.
    auto add = [&](const QString& title, const QString& body, int day) {
        auto entry = JournalEntry::make(title, body, at(day, 250), std::nullopt, nullptr);
        entry->setJournal(journal);
        context.insert(entry);
        return entry;
    };

    auto trip = add(QStringLiteral("Trip"),
                    QStringLiteral("Day one\n\nDay two ![](pic.png) [Video](clip.mov) [Document](doc.pdf) "
                                   "![](photo:anim.gif) and a/slash"),
                    1);
    trip->setModifiedDate(at(2, 999));
    trip->setIsStarred(true);
    trip->setIsPinned(true);
    trip->setDeviceInfo(QStringLiteral("iPhone 15"));
    trip->setOriginalUUID(QStringLiteral("DAYONE-1"));
    trip->setLatitude(51.5072178);
    trip->setLongitude(-0.1275862);
    trip->setLocationName(QStringLiteral("London"));
    trip->setWeatherSummary(QStringLiteral("Sunny, 21°C"));
    trip->setMood(Mood::good);
    trip->setTags({Tag::findOrCreate(context, QStringLiteral("Travel")),
                   Tag::findOrCreate(context, QStringLiteral("Family"))});
    attach(context, trip, QStringLiteral("pic.png"), QStringLiteral("photo"), 1);
    attach(context, trip, QStringLiteral("clip.mov"), QStringLiteral("video"), 1);
    attach(context, trip, QStringLiteral("doc.pdf"), QStringLiteral("pdf"), 1);
    attach(context, trip, QStringLiteral("anim.gif"), QStringLiteral("gif"), 1);

    // The body opens with a heading that could be mistaken for the entry's title when text is read
    // back.
    auto headingBody = add(QStringLiteral("Untitled Entry"), QStringLiteral("# Not a title\n\nbody"), 3);
    headingBody->setTrashedDate(at(10));
    // A latitude with no longitude: half a place.
    headingBody->setLatitude(48.85);
    headingBody->setMood(Mood::bad);

    auto hash = add(QStringLiteral("C# tips"), QStringLiteral("Use `std::move`.\nSecond line"), 4);
    hash->setWeatherSummary(QString(""));
    hash->setLocationName(QStringLiteral("Somewhere without coordinates"));
    hash->setTags({Tag::findOrCreate(context, QStringLiteral("Travel"))});

    // This entry and the next share the original UUID on purpose, so it cannot serve as a unique
    // key.
    add(QString(), QStringLiteral("Only a body"), 5)->setOriginalUUID(QStringLiteral("DUP"));
    auto twin = add(QStringLiteral("Twin"), QString(), 6);
    twin->setOriginalUUID(QStringLiteral("DUP"));
    twin->setMood(Mood::epic);
    // Neither title nor body: only the mood and the pin tell this entry from nothing.
    auto empty = add(QString(), QString(), 7);
    empty->setMood(Mood::terrible);
    empty->setIsPinned(true);
    add(QStringLiteral("Two\n\nlines"), QStringLiteral("and a body"), 8)->setTrashedDate(at(11, 1));

    context.save();
    return journal;
}

} // namespace SampleJournal
