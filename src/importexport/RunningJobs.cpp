/*
 * Keeps one process-wide list of stop callbacks: add() appends to it and hands back a Registration
 * that takes the entry out when destroyed, while stopAll() empties the list and calls what it
 * held.
 */
#include "importexport/RunningJobs.h"

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace RunningJobs {

namespace {

struct Running {
    int id;
    Stop stop;
};

std::vector<Running>& running() {
    static std::vector<Running> jobs;
    return jobs;
}

void remove(int id) {
    auto& jobs = running();
    std::erase_if(jobs, [id](const Running& job) { return job.id == id; });
}

} // namespace

Registration& Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        // The job registered here until now leaves the list without being stopped. An id of 0
        // matches nothing, as add() counts from 1.
        remove(m_id);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Registration::~Registration() {
    if (m_id)
        remove(m_id);
}

Registration add(Stop stop) {
    static int nextId = 0;
    static bool connected = false;
    // Without an application object the flag stays false, so a later add() tries the connection
    // again.
    if (!connected && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stopAll(); });
        connected = true;
    }
    running().push_back({++nextId, std::move(stop)});
    return Registration(nextId);
}

void stopAll() {
    // Taken out first: a stop may end its job, whose registration then finds nothing to remove.
    std::vector<Running> jobs = std::exchange(running(), {});
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        if (it->stop)
            it->stop();
    }
}

} // namespace RunningJobs
