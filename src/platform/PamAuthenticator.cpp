#include "platform/PamAuthenticator.h"

#include "platform/SecretWork.h"
#include "platform/SystemLibrary.h"

#include <QFileInfo>

#include <security/pam_appl.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// The stack's functions, from libpam loaded the first time a password is checked: never at a
// start, where no password is asked. Null when it cannot be had: no password is then accepted.
struct Pam {
    decltype(&pam_start) start = nullptr;
    decltype(&pam_start_confdir) startInFolder = nullptr;
    decltype(&pam_authenticate) authenticate = nullptr;
    decltype(&pam_get_item) item = nullptr;
    decltype(&pam_end) end = nullptr;
};

const Pam* pam() {
    static const std::optional<Pam> loaded = []() -> std::optional<Pam> {
        static SystemLibrary library("libpam.so.0");
        Pam functions;
        library.resolve(functions.start, "pam_start");
        library.resolve(functions.startInFolder, "pam_start_confdir");
        library.resolve(functions.authenticate, "pam_authenticate");
        library.resolve(functions.item, "pam_get_item");
        library.resolve(functions.end, "pam_end");
        if (!library.isUsable()) {
            qWarning("The account password cannot be checked: %s", qUtf8Printable(library.problem()));
            return std::nullopt;
        }
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

struct Conversation {
    const SecretBuffer* password;
    bool answered = false;
};

void dropReplies(pam_response* replies, int count) {
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp) {
            sodium_memzero(replies[i].resp, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
}

// Answers the stack's one password prompt with the typed password. Anything else it asks
// (a visible prompt such as a one-time code, a second password) cannot be answered here and
// fails the check; information and error lines need no answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    auto* conversation = static_cast<Conversation*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            if (conversation->answered) {
                dropReplies(replies, count);
                return PAM_CONV_ERR;
            }
            // The stack frees (and its modules wipe) what it is given.
            replies[i].resp = strndup(conversation->password->data(), conversation->password->size());
            if (!replies[i].resp) {
                dropReplies(replies, count);
                return PAM_BUF_ERR;
            }
            conversation->answered = true;
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            dropReplies(replies, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

PamAuthenticator::PamAuthenticator(QString service, QString configDirectory)
    : m_service(std::move(service)), m_configDirectory(std::move(configDirectory)) {}

QString PamAuthenticator::defaultService() {
    for (const char* folder : {"/etc/pam.d/", "/usr/lib/pam.d/"}) {
        if (QFileInfo::exists(QString::fromLatin1(folder) + QStringLiteral("quillnest")))
            return QStringLiteral("quillnest");
    }
    return QStringLiteral("login");
}

QByteArray PamAuthenticator::currentUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return QByteArray(found->pw_name);
}

bool PamAuthenticator::canAuthenticateAccount() const {
    return !currentUserName().isEmpty();
}

void PamAuthenticator::authenticateAccount(SecretBuffer password, QObject* context, Reply reply) {
    const QByteArray user = currentUserName();
    auto secret = std::make_shared<SecretBuffer>(std::move(password));
    SecretWork::run(
        context,
        [service = m_service, folder = m_configDirectory, user, secret] {
            return authenticate(service, folder, user, *secret);
        },
        std::move(reply));
}

bool PamAuthenticator::authenticate(const QString& service, const QString& configDirectory,
                                    const QByteArray& user, const SecretBuffer& password) {
    // An empty password, or one the stack would cut short at a NUL, is never tried.
    if (user.isEmpty() || password.isEmpty() || password.contains('\0'))
        return false;
    Conversation conversation{&password};
    const pam_conv conv{converse, &conversation};
    pam_handle_t* handle = nullptr;
    const QByteArray serviceName = service.toUtf8();
    const QByteArray folder = configDirectory.toLocal8Bit();
    const Pam* stack = pam();
    if (!stack)
        return false;
    int status = folder.isEmpty() ? stack->start(serviceName.constData(), user.constData(), &conv, &handle)
                                  : stack->startInFolder(serviceName.constData(), user.constData(), &conv,
                                                         folder.constData(), &handle);
    if (status != PAM_SUCCESS || !handle)
        return false;
    status = stack->authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    bool sameUser = false;
    if (status == PAM_SUCCESS) {
        // A module may change the user it authenticated; only the one we asked for counts.
        const void* item = nullptr;
        sameUser = stack->item(handle, PAM_USER, &item) == PAM_SUCCESS && item &&
                   qstrcmp(user.constData(), static_cast<const char*>(item)) == 0;
    }
    stack->end(handle, status);
    return status == PAM_SUCCESS && sameUser;
}
