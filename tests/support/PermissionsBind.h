#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, file permissions bind the thread that made it even when the tests run as root:
// it drops the capabilities that let root pass them from the thread's effective set and takes
// them back at its end. A test can then meet a folder it may not write to, as a user does.
class PermissionsBind {
public:
    PermissionsBind() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0; // this thread
        if (::syscall(SYS_capget, &m_header, m_before) != 0)
            return;
        __user_cap_data_struct bound[2] = {m_before[0], m_before[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            bound[capability / 32].effective &= ~(1u << (capability % 32));
        m_dropped = ::syscall(SYS_capset, &m_header, bound) == 0;
    }
    ~PermissionsBind() {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_before);
    }
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_before[2]{};
    bool m_dropped = false;
};
