#include "window/JournalBackupService.h"

#include <stdexcept>

namespace {

// Stands in until the backup writer is part of the program: every request fails with a clear
// reason and changes nothing.
class UnavailableJournalBackup : public JournalBackupService {
public:
    QCoro::Task<std::optional<QString>> exportJournal(std::shared_ptr<Journal>, QString, bool,
                                                      std::function<void(int, int)>) override {
        co_return QStringLiteral("Journal backup is not available in this version of Quillnest.");
    }
    void restoreJournal(const QString&, ModelContext&) override {
        throw std::runtime_error("Restoring backups is not available in this version of Quillnest.");
    }
};

} // namespace

std::shared_ptr<JournalBackupService> JournalBackupService::standard() {
    return std::make_shared<UnavailableJournalBackup>();
}
