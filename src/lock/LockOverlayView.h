#pragma once

#include "lock/SecretField.h"

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class AppLockManager;
class PasscodeDots;
class QLabel;
class QPushButton;
class QTimer;

// The lock screen: an opaque cover over the whole window while the application is locked, with
// four dots filled as the passcode is typed into an invisible field, a red message line, and
// "Forgot Passcode?", which asks for the account password and removes the passcode when it is
// right. Built afresh for every locked period, so each starts with an empty entry and no
// message (unless the keyring cannot be read, which it says at once).
class LockOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit LockOverlayView(AppLockManager& manager, QWidget* parent = nullptr);
    ~LockOverlayView() override;

    // The parts, for the window and the tests.
    SecretField* pinField() const { return m_pinField; }
    PasscodeDots* dots() const { return m_dots; }
    QString errorMessage() const;
    // The countdown of a throttle wait, on a line of its own under the message (a failed account
    // password said during the wait stays readable); empty when no wait runs.
    QString waitMessage() const;
    QPushButton* forgotButton() const { return m_forgotButton; }
    QPushButton* biometricsButton() const { return m_biometricsButton; }
    QWidget* accountPanel() const { return m_accountPanel; }
    SecretField* accountPasswordField() const { return m_accountPasswordField; }
    QPushButton* resetButton() const { return m_resetButton; }
    QPushButton* cancelResetButton() const { return m_cancelResetButton; }

    // Where typing should go now: the account password field while it is open, else the hidden
    // passcode field.
    QWidget* preferredFocus() const;

    // The filter of what was typed into the hidden field, and the check at four characters.
    void handlePinInput(const QString& text);
    // "Forgot Passcode?".
    void resetWithSystemAuthentication();

    // The keys typed while the fourth digit was being checked, in order (presses and releases),
    // taken by whoever carries them on: the shield sends them to where the keyboard goes back
    // after an unlock; after a failed check they begin the next attempt here.
    std::vector<std::unique_ptr<QKeyEvent>> takeKeysTypedDuringCheck();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setErrorMessage(const QString& message);
    // The keyring cannot give the passcode: says so and offers the account password.
    void showKeyringProblem(const QString& problem);
    void openAccountPanel();
    void clearEntry();
    void submitAccountPassword();
    void closeAccountPanel(bool failed);
    void refreshThrottleMessage();

    AppLockManager& m_manager;
    SecretField* m_pinField;
    PasscodeDots* m_dots;
    QLabel* m_message;
    QLabel* m_wait;
    QPushButton* m_biometricsButton = nullptr;
    QPushButton* m_forgotButton;
    QWidget* m_accountPanel;
    QLabel* m_accountStatus;
    SecretField* m_accountPasswordField;
    QPushButton* m_resetButton;
    QPushButton* m_cancelResetButton;
    QTimer* m_throttleTimer;
    bool m_isVerifying = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_typedDuringCheck;
    bool m_didShow = false;
};
