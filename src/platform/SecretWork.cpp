#include "platform/SecretWork.h"

namespace SecretWork {

QThreadPool* pool() {
    // Never destroyed: a check still in its failure delay at exit must not hold up the exit.
    static QThreadPool* threads = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return threads;
}

} // namespace SecretWork
