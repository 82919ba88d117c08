/*
 * Opens a shared library once, in the constructor, and looks its functions up by name, keeping
 * what failed as text for problem() to report.
 */
#include "platform/SystemLibrary.h"

#include <dlfcn.h>

SystemLibrary::SystemLibrary(const char* soname) : m_soname(QString::fromLatin1(soname)) {
    // Never unloaded: its functions may be running on another thread at any time.
    m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_handle) {
        // dlerror() clears the message it returns, so it is read once and copied here.
        const char* error = ::dlerror();
        m_loadError = QString::fromLocal8Bit(error ? error : "unknown error");
    }
}

QString SystemLibrary::problem() const {
    if (!m_handle)
        return QStringLiteral("%1 cannot be loaded (%2)").arg(m_soname, m_loadError);
    if (!m_missing.isEmpty())
        return QStringLiteral("%1 lacks %2").arg(m_soname, m_missing);
    return QString();
}

void* SystemLibrary::address(const char* name) {
    if (!m_handle)
        return nullptr;
    void* found = ::dlsym(m_handle, name);
    // Missing names add up: after failed lookups of "a" and "b", problem() ends in "lacks a, b".
    if (!found)
        m_missing += (m_missing.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromLatin1(name);
    return found;
}
