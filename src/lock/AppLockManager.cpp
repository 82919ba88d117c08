#include "lock/AppLockManager.h"

AppLockManager& AppLockManager::shared() {
    static AppLockManager* manager = new AppLockManager; // lives until the process ends
    return *manager;
}

// No passcode storage yet: the application starts unlocked, with no passcode.
AppLockManager::AppLockManager() = default;

void AppLockManager::setIsLocked(bool value) {
    if (m_isLocked == value)
        return;
    m_isLocked = value;
    emit isLockedChanged(value);
}

void AppLockManager::setIsPasscodeSet(bool value) {
    if (m_isPasscodeSet == value)
        return;
    m_isPasscodeSet = value;
    emit isPasscodeSetChanged(value);
}
