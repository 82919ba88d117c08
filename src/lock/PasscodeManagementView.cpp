/*
 * Builds and drives the passcode popover: a setup screen that takes a new passcode twice, and a
 * secured screen whose buttons lock, change or turn off. Keystrokes reach the hidden field, whose
 * textChanged runs handlePinEntry; the filtered entry goes into m_pin or m_confirmPin, and
 * updateScreen redraws from those, m_step, m_isChangingPin and the manager. Setting and removing a
 * passcode both hand the manager a completion from closeOrReport, which keeps the view busy until
 * the answer and then closes the popover, shows the failure, or opens a notice.
 */
#include "lock/PasscodeManagementView.h"

#include "lock/AppLockManager.h"
#include "lock/LockWidgets.h"
#include "lock/PasscodeDots.h"
#include "lock/PasscodeInput.h"
#include "lock/SecretField.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "platform/Popover.h"
#include "platform/SymbolIcon.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

using namespace LockWidgets;

QPushButton* fullWidthButton(const QString& symbol, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(SymbolIcon::icon(symbol), text, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

const QColor secureGreen(52, 199, 89);

// This text and the next serve twice: before the manager's reason in the popover's red line, and
// as the notice's text when the popover has closed.
const QString savedFailure = QStringLiteral("The passcode could not be saved.");
const QString turnOffFailure = QStringLiteral("The passcode could not be turned off.");

} // namespace

// The manager is kept by reference and must outlive the view. Title and prompt stay empty until
// updateScreen at the end, which needs both screens and the widgets it touches to exist.
PasscodeManagementView::PasscodeManagementView(AppLockManager& manager, QWidget* parent)
    : QWidget(parent), m_manager(manager) {
    setObjectName(QStringLiteral("PasscodeManagementView"));
    setFixedWidth(240);
    m_screens = new QStackedLayout(this);
    m_screens->setContentsMargins(0, 0, 0, 0);

    // Setup: symbol, title and prompt, the dots, the message, the hidden field.
    m_setupScreen = new QWidget(this);
    QVBoxLayout* setup = column(m_setupScreen, 16);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(
        symbolLabel(QStringLiteral("key.fill"), 26, palette().color(QPalette::Highlight), m_setupScreen));
    m_title = textLabel(QString(), m_setupScreen, 1.1, true);
    m_title->setObjectName(QStringLiteral("setupTitle"));
    heading->addWidget(m_title);
    m_prompt = textLabel(QString(), m_setupScreen, 0.85);
    m_prompt->setObjectName(QStringLiteral("setupPrompt"));
    useSecondaryText(m_prompt);
    heading->addWidget(m_prompt);
    setup->addLayout(heading);
    m_dots = new PasscodeDots(12, 12, m_setupScreen);
    setup->addWidget(m_dots, 0, Qt::AlignHCenter);
    m_error = errorLabel(m_setupScreen, 0.85);
    m_error->setObjectName(QStringLiteral("setupError"));
    setup->addWidget(m_error);
    m_field = hiddenPasscodeField(m_setupScreen);
    m_field->setObjectName(QStringLiteral("setupPinField"));
    connect(m_field, &SecretField::textChanged, this, &PasscodeManagementView::handlePinEntry);
    setup->addWidget(m_field, 0, Qt::AlignHCenter);
    m_screens->addWidget(m_setupScreen);

    // Secured: the state, lock now, change, and turn off below a divider.
    m_securedScreen = new QWidget(this);
    QVBoxLayout* secured = column(m_securedScreen, 14);
    auto* state = new QHBoxLayout;
    state->addStretch(1);
    state->addWidget(symbolLabel(QStringLiteral("checkmark.shield.fill"), 18, secureGreen, m_securedScreen));
    auto* securedLabel = textLabel(QStringLiteral("Journals Secured"), m_securedScreen, 1.1, true);
    securedLabel->setWordWrap(false);
    securedLabel->setStyleSheet(QStringLiteral("color: rgb(52, 199, 89);"));
    state->addWidget(securedLabel);
    state->addStretch(1);
    secured->addLayout(state);
    m_lockNow = new QPushButton(
        SymbolIcon::icon(QStringLiteral("lock.fill"), palette().color(QPalette::HighlightedText)),
        QStringLiteral("Lock Journals Now"), m_securedScreen);
    m_lockNow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_lockNow->setObjectName(QStringLiteral("lockNowButton"));
    m_lockNow->setDefault(true);
    m_lockNow->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border-radius: 6px; "
        "padding: 5px; } QPushButton:disabled { background: palette(mid); }"));
    connect(m_lockNow, &QPushButton::clicked, this, &PasscodeManagementView::lockNow);
    secured->addWidget(m_lockNow);
    m_change = fullWidthButton(QStringLiteral("arrow.triangle.2.circlepath"),
                               QStringLiteral("Change Passcode"), m_securedScreen);
    m_change->setObjectName(QStringLiteral("changePasscodeButton"));
    connect(m_change, &QPushButton::clicked, this, &PasscodeManagementView::changePasscode);
    secured->addWidget(m_change);
    auto* divider = new QFrame(m_securedScreen);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    secured->addWidget(divider);
    m_turnOff = new QPushButton(SymbolIcon::icon(QStringLiteral("lock.slash"), errorRed),
                                QStringLiteral("Turn Off Passcode"), m_securedScreen);
    m_turnOff->setObjectName(QStringLiteral("turnOffPasscodeButton"));
    m_turnOff->setFlat(true);
    QFont caption = m_turnOff->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    m_turnOff->setFont(caption);
    m_turnOff->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    QPalette red = m_turnOff->palette();
    red.setColor(QPalette::ButtonText, errorRed);
    m_turnOff->setPalette(red);
    connect(m_turnOff, &QPushButton::clicked, this, &PasscodeManagementView::turnOff);
    secured->addWidget(m_turnOff, 0, Qt::AlignHCenter);
    m_securedError = errorLabel(m_securedScreen, 0.85);
    m_securedError->setObjectName(QStringLiteral("securedError"));
    secured->addWidget(m_securedError);
    m_screens->addWidget(m_securedScreen);

    // Locking closes the popover: nothing in it may act for a locked application.
    connect(&m_manager, &AppLockManager::isLockedChanged, this, [this](bool locked) {
        if (locked)
            emit dismissRequested();
    });
    // A passcode set or removed while the view is open switches the screen, unless a change is
    // under way.
    connect(&m_manager, &AppLockManager::isPasscodeSetChanged, this, &PasscodeManagementView::updateScreen);
    updateScreen();
}

// The anchor's window becomes the popover's parent, and closeOrReport later finds it there as the
// owner of a notice. The result is null without an anchor; otherwise it dangles once the popover
// closes and deletes itself, so hold it in a QPointer.
Popover* PasscodeManagementView::present(QWidget* anchor) {
    AppLockManager& manager = AppLockManager::shared();
    if (manager.isLocked() || !anchor)
        return nullptr;
    auto* view = new PasscodeManagementView(manager);
    auto* popover = new Popover(view, Qt::BottomEdge, anchor->window());
    popover->setObjectName(QStringLiteral("passcodePopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    connect(view, &PasscodeManagementView::dismissRequested, popover, &QWidget::close);
    popover->popUp(anchor);
    return popover;
}

// During a change the old passcode is still set, so m_isChangingPin has to be checked as well, or
// the secured screen would stay in place of the setup.
bool PasscodeManagementView::isShowingSecuredScreen() const {
    return m_manager.isPasscodeSet() && !m_isChangingPin;
}

QString PasscodeManagementView::title() const {
    return m_title->text();
}

QString PasscodeManagementView::errorMessage() const {
    QLabel* label = isShowingSecuredScreen() ? m_securedError : m_error;
    // isHidden tells whether the label itself was hidden, so a message is also found before the
    // popover is on screen; isVisible would be false then.
    return label->isHidden() ? QString() : label->text();
}

void PasscodeManagementView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_didShow)
        return;
    m_didShow = true;
    // Typing goes to the popover at once: digits into the setup's field, or Space and Return to
    // "Lock Journals Now".
    if (isShowingSecuredScreen())
        m_lockNow->setFocus(Qt::PopupFocusReason);
    else
        m_field->setFocus(Qt::PopupFocusReason);
}

void PasscodeManagementView::updateScreen() {
    m_screens->setCurrentWidget(isShowingSecuredScreen() ? m_securedScreen : m_setupScreen);
    if (m_step == SetupStep::confirm)
        m_title->setText(QStringLiteral("Confirm Passcode"));
    else
        m_title->setText(m_isChangingPin ? QStringLiteral("Enter New Passcode")
                                         : QStringLiteral("Set 4-Digit Passcode"));
    m_prompt->setText(m_step == SetupStep::enter
                          ? QStringLiteral("Enter a 4-digit PIN to secure your journals.")
                          : QStringLiteral("Re-enter your PIN to verify."));
    // After the first four characters m_step is confirm and m_confirmPin is still empty, so the
    // field and the dots start again from nothing.
    const QString& entry = m_step == SetupStep::enter ? m_pin : m_confirmPin;
    m_dots->setFilled(PasscodeInput::characterCount(entry));
    // Writing the filtered entry back would otherwise emit textChanged and run handlePinEntry
    // again from inside itself. Typing "12a" leaves "12" in the field and two dots filled.
    const QSignalBlocker blocker(m_field);
    m_field->setText(entry);
    adjustSize();
}

// Both labels get the text, but only the one on the current screen shows. Changing screens does
// not revisit this, so switch first and set a message afterwards.
void PasscodeManagementView::setErrorMessage(const QString& message) {
    for (QLabel* label : {m_error, m_securedError}) {
        label->setText(message);
        label->setVisible(!message.isEmpty() && label->parentWidget() == m_screens->currentWidget());
    }
}

void PasscodeManagementView::setBusy(bool busy) {
    // Read-only instead of disabled, since a disabled widget loses the keyboard focus.
    // handlePinEntry checks the same flag, so it starts no second request while one is pending.
    m_field->setReadOnly(busy);
    for (QPushButton* button : {m_lockNow, m_change, m_turnOff})
        button->setEnabled(!busy);
}

// True means the caller must stop; the popover has then been asked to close already.
bool PasscodeManagementView::refuseWhileLocked() {
    if (!m_manager.isLocked())
        return false;
    emit dismissRequested();
    return true;
}

void PasscodeManagementView::handlePinEntry(const QString& text) {
    if (m_field->isReadOnly() || refuseWhileLocked())
        return;
    const QString kept = PasscodeInput::filter(text);
    const bool complete = PasscodeInput::characterCount(kept) == PasscodeInput::length;
    // The first entry returns from this branch, short or complete. A message from an earlier
    // attempt stays while the digits are typed and goes with the fourth.
    if (m_step == SetupStep::enter) {
        m_pin = kept;
        if (complete) {
            setErrorMessage(QString());
            m_step = SetupStep::confirm;
        }
        updateScreen();
        return;
    }
    m_confirmPin = kept;
    updateScreen();
    if (!complete)
        return;
    // Canonically equivalent texts are the same passcode.
    if (m_confirmPin.normalized(QString::NormalizationForm_C) !=
        m_pin.normalized(QString::NormalizationForm_C)) {
        // Reached when the texts differ beyond the order or composition of their marks: a digit
        // with a dot below and a dot above matches whichever mark came first, while 1234 against
        // 1243 does not.
        setErrorMessage(QStringLiteral("PINs did not match. Try again."));
        restartEntry();
        return;
    }
    // Worded before the request, because the view and its m_isChangingPin may be gone by the time
    // the answer comes.
    const Outcome outcome{savedFailure,
                          m_isChangingPin ? QStringLiteral("The passcode is changed.")
                                          : QStringLiteral("The passcode is set."),
                          QStringLiteral("Quillnest asks for it at every start and whenever it locks.")};
    // Passes the first entry as typed, not its normalized form. closeOrReport is evaluated as an
    // argument, so the view is busy before setPasscode starts.
    m_manager.setPasscode(m_pin, closeOrReport(outcome, [this](const QString& failure) {
                              // Nothing was stored: start the entry over and say why.
                              restartEntry();
                              setErrorMessage(savedFailure + QLatin1Char(' ') + failure);
                              m_field->setFocus(Qt::OtherFocusReason);
                          }));
}

void PasscodeManagementView::lockNow() {
    if (refuseWhileLocked())
        return;
    // Closing comes first. The popover made by present is only scheduled for deletion, so
    // m_manager can still be used on the next line.
    emit dismissRequested();
    m_manager.lock();
}

void PasscodeManagementView::changePasscode() {
    if (refuseWhileLocked())
        return;
    // Set before restartEntry, whose updateScreen then picks the setup screen and "Enter New
    // Passcode". It is not reset afterwards, as the next opening has a fresh view.
    m_isChangingPin = true;
    setErrorMessage(QString());
    restartEntry();
    m_field->setFocus(Qt::OtherFocusReason);
}

void PasscodeManagementView::turnOff() {
    if (refuseWhileLocked())
        return;
    const Outcome outcome{turnOffFailure, QStringLiteral("The passcode is turned off."),
                          QStringLiteral("Quillnest opens without asking for one.")};
    m_manager.removePasscode(closeOrReport(outcome, [this](const QString& failure) {
        setErrorMessage(turnOffFailure + QLatin1Char(' ') + failure);
    }));
}

AppLockManager::WriteCompletion
PasscodeManagementView::closeOrReport(Outcome outcome, std::function<void(const QString&)> report) {
    setBusy(true);
    // The completion may outlive the view, so the lambda holds guarded pointers and its own copy
    // of the outcome.
    QPointer<PasscodeManagementView> self(this);
    // The popover's window: the answer is told there when the popover is gone by then.
    QPointer<QWidget> owner(window() != this ? window()->parentWidget() : nullptr);
    return [self, owner, outcome, report = std::move(report)](std::optional<QString> failure) {
        if (self)
            self->setBusy(false);
        // Existing is not enough: a closed popover is deleted later from the event loop, so the
        // view can be alive yet hidden. The report captures a bare this and may run only in this
        // branch.
        if (self && self->isVisible()) {
            if (failure)
                report(*failure);
            else
                emit self->dismissRequested();
            return;
        }
        // The popover closed before the keyring answered (the keyring's unlock prompt took the
        // focus, say): what became of the request is told all the same.
        auto* box =
            failure ? PlainTextMessage::make(QMessageBox::Warning, QStringLiteral("Quillnest"),
                                             outcome.failure, *failure, QMessageBox::Ok, owner)
                    : PlainTextMessage::make(QMessageBox::Information, QStringLiteral("Quillnest"),
                                             outcome.success, outcome.successDetail, QMessageBox::Ok, owner);
        box->setObjectName(QStringLiteral("passcodeOutcomeNotice"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::open(box);
    };
}

// m_isChangingPin is left alone, so a retry during a change still asks for the new passcode. An
// error message stays too; callers clear or set it themselves.
void PasscodeManagementView::restartEntry() {
    m_pin.clear();
    m_confirmPin.clear();
    m_step = SetupStep::enter;
    updateScreen();
}
