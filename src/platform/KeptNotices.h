#pragma once

#include <QList>
#include <QString>

// Notices the user has not dismissed yet. A notice that tells of something done once (writing put
// back at start, a store moved aside, a job's outcome) counts as shown only once the user has
// dismissed it: until then it is kept in the settings, so one still waiting behind the lock, or
// open, when the program ends is shown again at the next start.
namespace KeptNotices {

struct Notice {
    QString id;         // given by keep()
    QString objectName; // the box's, so it is found as before
    int icon = 0;       // a QMessageBox::Icon
    QString title;      // the window title
    QString text;
    QString informativeText;
    QString detailedText;

    bool operator==(const Notice&) const = default;
};

// Keeps `notice` (on disk before this returns) and returns the id it is kept under.
QString keep(Notice notice);
// The user has dismissed it: it is not shown again.
void dismissed(const QString& id);
// Every notice kept and not dismissed, oldest first.
QList<Notice> undismissed();

} // namespace KeptNotices
