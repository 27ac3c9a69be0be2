/*
 * Wraps a pthread mutex created with the priority-inheritance protocol behind lock, unlock and
 * try_lock, so it works with the standard lock guards; only init and lock failures throw, while
 * unlock ignores errors and try_lock reports any failure as false.
 */
#include "io/PiMutex.h"

#include <cerrno>
#include <system_error>

namespace quorvel::io {

PiMutex::PiMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Where the platform lacks inheritance the mutex is an ordinary one.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    // The attribute object is destroyed whether or not init succeeded; a mutex already initialised
    // does not depend on it.
    const int err = pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
    if (err != 0)
        throw std::system_error(err, std::generic_category(), "pthread_mutex_init");
}

PiMutex::~PiMutex() {
    pthread_mutex_destroy(&mutex_);
}

void PiMutex::lock() {
    const int err = pthread_mutex_lock(&mutex_);
    if (err != 0)
        throw std::system_error(err, std::generic_category(), "pthread_mutex_lock");
}

void PiMutex::unlock() {
    pthread_mutex_unlock(&mutex_);
}

bool PiMutex::try_lock() {
    return pthread_mutex_trylock(&mutex_) == 0;
}

} // namespace quorvel::io
