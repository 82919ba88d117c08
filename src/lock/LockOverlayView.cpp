#include "lock/LockOverlayView.h"

#include "lock/AppLockManager.h"
#include "lock/LockWidgets.h"
#include "lock/PasscodeDots.h"
#include "lock/PasscodeInput.h"
#include "lock/SecretField.h"
#include "lock/UnlockThrottle.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "platform/SecretBuffer.h"
#include "platform/SymbolIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace LockWidgets;

const QString authenticationFailed = QStringLiteral("System authentication failed.");

// The password's characters live on only in the secret buffer: the field lets go of its text
// first, so the copy read from it holds the buffer alone and can be overwritten.
SecretBuffer takeSecret(SecretField* field) {
    QString text = field->text();
    field->setText(QString());
    SecretBuffer secret = SecretBuffer::fromText(text);
    SecretBuffer::wipe(text);
    return secret;
}

void showNotRemovedNotice(QWidget* parent, const QString& why) {
    auto* box = PlainTextMessage::make(
        QMessageBox::Warning, QStringLiteral("Quillnest"), QStringLiteral("The passcode is still set."),
        QStringLiteral("Your account password opened the journals, but the passcode could not be removed, "
                       "so Quillnest asks for it again at the next start. %1\n\nTo turn it off or "
                       "choose a new one, use the lock button once the keyring is unlocked.")
            .arg(why),
        QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("passcodeNotRemovedNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    NoticeGate::open(box);
}

} // namespace

LockOverlayView::LockOverlayView(AppLockManager& manager, QWidget* parent)
    : QWidget(parent), m_manager(manager) {
    setObjectName(QStringLiteral("LockOverlayView"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);

    // Everything stands in one centred column at most 420 wide. Its texts wrap: they fill the
    // column's width (a label given an alignment in a layout keeps the height of one line, and
    // a longer message would be cut).
    auto* rows = new QVBoxLayout(this);
    rows->addStretch(1);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("lockContent"));
    content->setMaximumWidth(420);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centred->addWidget(content, 100);
    centred->addStretch(1);
    rows->addLayout(centred);
    rows->addStretch(1);
    QVBoxLayout* layout = column(content, 24);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("lockSymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("lock.shield.fill"), 56, palette().color(QPalette::Highlight)));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = textLabel(QStringLiteral("Quillnest Locked"), this, 1.8, true);
    title->setObjectName(QStringLiteral("lockTitle"));
    layout->addWidget(title);

    m_dots = new PasscodeDots(16, 16, this);
    auto* dotsRow = new QWidget(this);
    auto* dotsLayout = new QHBoxLayout(dotsRow);
    dotsLayout->setContentsMargins(0, 8, 0, 8);
    dotsLayout->addWidget(m_dots);
    layout->addWidget(dotsRow, 0, Qt::AlignHCenter);

    m_message = errorLabel(this, 0.92);
    m_message->setObjectName(QStringLiteral("lockMessage"));
    layout->addWidget(m_message);
    m_wait = errorLabel(this, 0.92);
    m_wait->setObjectName(QStringLiteral("lockWaitMessage"));
    m_wait->hide();
    layout->addWidget(m_wait);

    m_pinField = hiddenPasscodeField(this);
    m_pinField->setObjectName(QStringLiteral("pinField"));
    layout->addWidget(m_pinField, 0, Qt::AlignHCenter);
    connect(m_pinField, &SecretField::textChanged, this, &LockOverlayView::handlePinInput);
    m_pinField->installEventFilter(this);

    auto* buttons = new QWidget(this);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(20);
    if (m_manager.canUseBiometrics()) {
        m_biometricsButton =
            new QPushButton(SymbolIcon::icon(QStringLiteral("touchid")), QStringLiteral("Touch ID"), buttons);
        m_biometricsButton->setObjectName(QStringLiteral("biometricsButton"));
        connect(m_biometricsButton, &QPushButton::clicked, this,
                [this] { m_manager.authenticateWithBiometrics(); });
        buttonsLayout->addWidget(m_biometricsButton);
    }
    m_forgotButton = new QPushButton(QStringLiteral("Forgot Passcode?"), buttons);
    m_forgotButton->setObjectName(QStringLiteral("forgotPasscodeButton"));
    m_forgotButton->setFlat(true);
    m_forgotButton->setCursor(Qt::PointingHandCursor);
    QFont caption = m_forgotButton->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    m_forgotButton->setFont(caption);
    m_forgotButton->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    useSecondaryText(m_forgotButton);
    connect(m_forgotButton, &QPushButton::clicked, this, &LockOverlayView::resetWithSystemAuthentication);
    buttonsLayout->addWidget(m_forgotButton);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);

    // The account-password step of "Forgot Passcode?", shown in place of nothing until asked.
    m_accountPanel = new QWidget(this);
    m_accountPanel->setObjectName(QStringLiteral("accountPasswordPanel"));
    QVBoxLayout* panel = column(m_accountPanel, 10);
    auto* prompt =
        textLabel(QStringLiteral("Authenticate with your account password to reset your Quillnest passcode."),
                  m_accountPanel, 1.0);
    panel->addWidget(prompt);
    m_accountPasswordField = new SecretField(SecretField::Look::field, m_accountPanel);
    m_accountPasswordField->setObjectName(QStringLiteral("accountPasswordField"));
    m_accountPasswordField->setPlaceholderText(QStringLiteral("Account password"));
    connect(m_accountPasswordField, &SecretField::returnPressed, this,
            &LockOverlayView::submitAccountPassword);
    panel->addWidget(m_accountPasswordField);
    m_accountStatus = textLabel(QString(), m_accountPanel, 0.92);
    m_accountStatus->hide();
    panel->addWidget(m_accountStatus);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addStretch(1);
    m_cancelResetButton = new QPushButton(QStringLiteral("Cancel"), m_accountPanel);
    m_cancelResetButton->setObjectName(QStringLiteral("cancelResetButton"));
    connect(m_cancelResetButton, &QPushButton::clicked, this, [this] {
        // Nothing was tried, or what was under way is given up: the message stays as it was.
        if (m_manager.isAuthenticating())
            m_manager.cancelSystemAuthentication(); // its completion closes the panel
        else
            closeAccountPanel(false);
    });
    panelButtons->addWidget(m_cancelResetButton);
    m_resetButton = new QPushButton(QStringLiteral("Reset Passcode"), m_accountPanel);
    m_resetButton->setObjectName(QStringLiteral("resetPasscodeButton"));
    m_resetButton->setDefault(true);
    connect(m_resetButton, &QPushButton::clicked, this, &LockOverlayView::submitAccountPassword);
    panelButtons->addWidget(m_resetButton);
    panel->addLayout(panelButtons);
    m_accountPanel->hide();
    layout->addWidget(m_accountPanel);

    m_throttleTimer = new QTimer(this);
    m_throttleTimer->setInterval(1000);
    connect(m_throttleTimer, &QTimer::timeout, this, &LockOverlayView::refreshThrottleMessage);

    connect(&m_manager, &AppLockManager::keyringProblemChanged, this, [this](const QString& problem) {
        if (!problem.isEmpty())
            showKeyringProblem(problem);
    });
    if (!m_manager.keyringProblem().isEmpty())
        showKeyringProblem(m_manager.keyringProblem());
    else if (m_manager.secondsUntilRetry() > 0)
        refreshThrottleMessage();
}

LockOverlayView::~LockOverlayView() {
    // The view goes with the locked period; a reset it started ends with it.
    if (m_manager.isAuthenticating())
        m_manager.cancelSystemAuthentication();
}

QString LockOverlayView::errorMessage() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

QString LockOverlayView::waitMessage() const {
    return m_wait->isHidden() ? QString() : m_wait->text();
}

std::vector<std::unique_ptr<QKeyEvent>> LockOverlayView::takeKeysTypedDuringCheck() {
    return std::exchange(m_typedDuringCheck, {});
}

bool LockOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_pinField || !m_isVerifying)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The field takes every key while the code is checked (no shortcut acts on it)...
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // ...and keeps it for after the check: the keys are the user's next words, or the next
        // attempt, not to be lost while a slow check runs.
        m_typedDuringCheck.emplace_back(static_cast<QKeyEvent*>(event->clone()));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

QWidget* LockOverlayView::preferredFocus() const {
    if (!m_accountPanel->isHidden())
        return m_accountPasswordField;
    return m_pinField;
}

void LockOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_didShow)
        return;
    m_didShow = true;
    preferredFocus()->setFocus(Qt::OtherFocusReason);
    if (m_manager.canUseBiometrics())
        m_manager.authenticateWithBiometrics();
}

void LockOverlayView::mousePressEvent(QMouseEvent* event) {
    // A click anywhere on the cover sends typing back where it belongs, also when the keyboard
    // had gone to another window.
    window()->activateWindow();
    preferredFocus()->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void LockOverlayView::paintEvent(QPaintEvent*) {
    // Fully opaque: nothing of the window underneath shows through.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

void LockOverlayView::setErrorMessage(const QString& message) {
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

void LockOverlayView::clearEntry() {
    const QSignalBlocker blocker(m_pinField);
    m_pinField->setText(QString());
    m_dots->setFilled(0);
}

void LockOverlayView::handlePinInput(const QString& text) {
    if (m_isVerifying)
        return;
    if (m_manager.secondsUntilRetry() > 0) {
        clearEntry();
        refreshThrottleMessage();
        return;
    }
    const QString kept = PasscodeInput::filter(text);
    if (kept != text) {
        const QSignalBlocker blocker(m_pinField);
        m_pinField->setText(kept);
    }
    const int count = PasscodeInput::characterCount(kept);
    m_dots->setFilled(count);
    if (count < PasscodeInput::length)
        return;
    m_isVerifying = true;
    QPointer<LockOverlayView> self(this);
    m_manager.verifyPasscode(kept, [self](AppLockManager::VerifyOutcome outcome) {
        if (!self)
            return;
        self->m_isVerifying = false;
        if (outcome.result == AppLockManager::VerifyResult::unlocked) {
            self->setErrorMessage(QString());
            return; // the window takes the cover away (and the keys typed meanwhile)
        }
        self->clearEntry();
        if (outcome.result == AppLockManager::VerifyResult::unavailable) {
            self->showKeyringProblem(outcome.message);
        } else if (outcome.result == AppLockManager::VerifyResult::throttled) {
            // The countdown says it, on its own line.
            self->setErrorMessage(QString());
            self->refreshThrottleMessage();
        } else {
            self->setErrorMessage(outcome.message);
        }
        self->preferredFocus()->setFocus(Qt::OtherFocusReason);
        // What was typed meanwhile begins the next attempt (or the account password, where the
        // panel opened), as if typed now.
        for (const std::unique_ptr<QKeyEvent>& key : self->takeKeysTypedDuringCheck()) {
            if (!self)
                return;
            QApplication::sendEvent(self->preferredFocus(), key.get());
        }
    });
}

void LockOverlayView::refreshThrottleMessage() {
    const qint64 wait = m_manager.secondsUntilRetry();
    if (wait <= 0) {
        m_throttleTimer->stop();
        m_wait->hide();
        return;
    }
    m_wait->setText(UnlockThrottle::waitMessage(wait));
    m_wait->show();
    m_throttleTimer->start();
}

void LockOverlayView::resetWithSystemAuthentication() {
    if (!m_manager.canResetWithAccountPassword()) {
        setErrorMessage(authenticationFailed);
        return;
    }
    openAccountPanel();
}

void LockOverlayView::showKeyringProblem(const QString& problem) {
    setErrorMessage(problem);
    // No typed passcode can be checked now: the account password is the way in that does not
    // need the keyring.
    if (m_manager.canResetWithAccountPassword() && m_accountPanel->isHidden())
        openAccountPanel();
}

void LockOverlayView::openAccountPanel() {
    m_accountStatus->hide();
    m_accountPasswordField->setEnabled(true);
    m_resetButton->setEnabled(true);
    m_accountPanel->show();
    m_accountPasswordField->setFocus(Qt::OtherFocusReason);
}

void LockOverlayView::submitAccountPassword() {
    if (m_manager.isAuthenticating() || m_accountPasswordField->text().isEmpty())
        return;
    SecretBuffer password = takeSecret(m_accountPasswordField);
    m_accountPasswordField->setEnabled(false);
    m_resetButton->setEnabled(false);
    m_accountStatus->setText(QStringLiteral("Checking…"));
    m_accountStatus->show();
    QPointer<LockOverlayView> self(this);
    QPointer<QWidget> window(parentWidget());
    m_manager.resetPasscodeWithSystemAuthentication(
        std::move(password), [self, window](AppLockManager::ResetOutcome outcome) {
            using Result = AppLockManager::ResetResult;
            switch (outcome.result) {
            case Result::removed:
                return;
            case Result::keptByKeyring:
                // The cover is gone: the window says it, over the unlocked journals.
                return showNotRemovedNotice(window, outcome.message);
            case Result::failed:
            case Result::cancelled:
                if (self)
                    self->closeAccountPanel(outcome.result == Result::failed);
                return;
            }
        });
}

void LockOverlayView::closeAccountPanel(bool failed) {
    m_accountPasswordField->setText(QString());
    // The passcode field takes the keyboard before the panel goes: left to Qt, hiding the
    // password field would hand it on as if by Tab, which selects the digits typed so far, and
    // the next digit would replace them.
    m_pinField->setFocus(Qt::OtherFocusReason);
    m_accountPanel->hide();
    if (failed)
        setErrorMessage(authenticationFailed);
}
