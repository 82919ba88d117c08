#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The ways the data folder's "Jobs" folder refuses a job's record of progress: a file of that
// name is in its place, or the folder is not the user's to write (a job run then under
// PermissionsBind, since the tests may run as root). cause() makes the failure, mend() undoes it;
// `reason` is what the job says of it.
struct UnwritableJobsFolder {
    const char* what;
    std::function<void(const QString& folder)> cause;
    std::function<void(const QString& folder)> mend;
    QString reason;

    static std::vector<UnwritableJobsFolder> cases() {
        return {
            {"the folder cannot be made: a file is in the way",
             [](const QString& folder) {
                 QDir(folder).removeRecursively();
                 QFile file(folder);
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             },
             [](const QString& folder) { QFile::remove(folder); },
             QStringLiteral("a file named “Jobs” is in the way")},
            {"the record cannot be created: the folder is not ours to write",
             [](const QString& folder) {
                 QDir().mkpath(folder);
                 QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                   QFileDevice::ReadOther | QFileDevice::ExeOther);
             },
             [](const QString& folder) {
                 QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
             },
             QStringLiteral("Permission denied")},
        };
    }
};
