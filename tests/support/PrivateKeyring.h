#pragma once

#include <QString>

// For tests that lock the keyring: locking the test run's shared one would make every other test
// that stores a passcode at the same time fail. The child half runs under a session bus and a
// keyring daemon of its own, in a home folder of its own.
namespace PrivateKeyring {

// The parent half: runs this test program again under its own session bus and an unlocked
// keyring (password "testpass"), with `marker` set in its environment and only the tests
// matching `filter`; fails unless the child passes `passed` ("1 test", "2 tests"). Skips the
// test in the child itself, and where dbus-run-session or gnome-keyring-daemon is missing.
void runChildHalf(const char* marker, const QString& filter, const QString& passed);

// In the child: locks the keyring's default collection through the Secret Service, as the
// desktop does when the screen locks; answers whether it is locked.
bool lockDefaultCollection();
// Whether the Secret Service says the default collection is locked.
bool isDefaultCollectionLocked();

} // namespace PrivateKeyring
