#include "platform/PamAuthenticator.h"

#include "platform/SecretWork.h"

#include <QFileInfo>

#include <security/pam_appl.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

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
    int status = folder.isEmpty() ? pam_start(serviceName.constData(), user.constData(), &conv, &handle)
                                  : pam_start_confdir(serviceName.constData(), user.constData(), &conv,
                                                      folder.constData(), &handle);
    if (status != PAM_SUCCESS || !handle)
        return false;
    status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    bool sameUser = false;
    if (status == PAM_SUCCESS) {
        // A module may change the user it authenticated; only the one we asked for counts.
        const void* item = nullptr;
        sameUser = pam_get_item(handle, PAM_USER, &item) == PAM_SUCCESS && item &&
                   qstrcmp(user.constData(), static_cast<const char*>(item)) == 0;
    }
    pam_end(handle, status);
    return status == PAM_SUCCESS && sameUser;
}
