#pragma once

#include <QObject>

// The application's lock state, one shared object used on the main thread. With no passcode
// stored the application is never locked. Assigning a field tells observers only when the value
// really changes.
class AppLockManager : public QObject {
    Q_OBJECT
public:
    static AppLockManager& shared();

    bool isLocked() const { return m_isLocked; }
    void setIsLocked(bool value);
    bool isPasscodeSet() const { return m_isPasscodeSet; }
    void setIsPasscodeSet(bool value);

signals:
    void isLockedChanged(bool isLocked);
    void isPasscodeSetChanged(bool isPasscodeSet);

private:
    AppLockManager();

    bool m_isLocked = false;
    bool m_isPasscodeSet = false;
};
