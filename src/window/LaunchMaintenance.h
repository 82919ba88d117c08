#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class Journal;
class ModelContext;

// What the window does with the store once it is first shown, below the window: the journal a
// store without journals gets, and the end of an "Empty Trash" that a crash cut short. The window
// selects and says what these give.
namespace LaunchMaintenance {

// "Personal", made and stored for a store that has no journal; when the store refuses it, it stays
// pending, for the next save (the user's first entry) to store.
std::shared_ptr<Journal> makeFirstJournal(ModelContext& context);

// What the window says of an emptying of the trash it finished or could not finish.
struct Notice {
    bool warning = false;
    QString title;
    QString description;
};
// Finishes an "Empty Trash" that a crash cut short: exactly the entries it set out to remove that
// are still in the trash as they were (and purges what has been in the trash too long). The user
// asked for the emptying, so how it ended is said; nothing when there was none to finish.
std::optional<Notice> finishCutShortEmptying(ModelContext& context, const QDateTime& now);

} // namespace LaunchMaintenance
