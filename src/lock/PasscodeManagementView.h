#pragma once

#include "lock/AppLockManager.h"
#include "lock/SecretField.h"

#include <QWidget>

#include <functional>

class PasscodeDots;
class Popover;
class QLabel;
class QPushButton;
class QStackedLayout;

// The passcode popover's content: the setup screen, which takes a new four-character passcode
// twice, and the secured screen with "Lock Journals Now", "Change Passcode" and "Turn Off
// Passcode". Each opening builds a new one, so a change left half-way is forgotten. It asks to
// be closed (dismissRequested) after a confirmed setup, after locking and after turning the
// passcode off, and whenever the application locks; while locked it does nothing.
class PasscodeManagementView : public QWidget {
    Q_OBJECT
public:
    enum class SetupStep { enter, confirm };

    explicit PasscodeManagementView(AppLockManager& manager, QWidget* parent = nullptr);

    // Opens a new popover below `anchor` with this view for the shared lock state; none while
    // the application is locked. The popover deletes itself when it closes.
    static Popover* present(QWidget* anchor);

    SetupStep step() const { return m_step; }
    bool isChangingPin() const { return m_isChangingPin; }
    bool isShowingSecuredScreen() const;
    QString title() const;
    QString errorMessage() const;

    // The parts, for the tests.
    SecretField* pinField() const { return m_field; }
    PasscodeDots* dots() const { return m_dots; }
    QPushButton* lockNowButton() const { return m_lockNow; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* turnOffButton() const { return m_turnOff; }

    // The filter of what was typed, and the two steps of the setup.
    void handlePinEntry(const QString& text);

signals:
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateScreen();
    void setErrorMessage(const QString& message);
    void setBusy(bool busy);
    void lockNow();
    void changePasscode();
    void turnOff();
    bool refuseWhileLocked();
    // Empties both entries and goes back to the first.
    void restartEntry();
    // What a set or remove says when the popover is gone before it ends.
    struct Outcome {
        QString failure;
        QString success;
        QString successDetail;
    };
    // The completion of a set or remove: closes the popover on success, else passes the failure
    // to `report`; when the popover has closed meanwhile, a notice over the window tells the
    // outcome either way. The screen is busy until it runs.
    AppLockManager::WriteCompletion closeOrReport(Outcome outcome,
                                                  std::function<void(const QString&)> report);

    AppLockManager& m_manager;
    QString m_pin;
    QString m_confirmPin;
    SetupStep m_step = SetupStep::enter;
    bool m_isChangingPin = false;
    bool m_didShow = false;

    QStackedLayout* m_screens;
    QWidget* m_setupScreen;
    QWidget* m_securedScreen;
    QLabel* m_title;
    QLabel* m_prompt;
    PasscodeDots* m_dots;
    QLabel* m_error;
    SecretField* m_field;
    QLabel* m_securedError;
    QPushButton* m_lockNow;
    QPushButton* m_change;
    QPushButton* m_turnOff;
};
