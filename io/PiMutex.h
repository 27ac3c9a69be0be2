// A mutex with priority inheritance. The real-time I/O thread and the user-interface thread share
// the signal tables; while the interface thread holds them, a plain mutex would let any ordinary
// thread delay the I/O cycle (priority inversion). With inheritance the holder runs at the
// waiter's priority until it lets go.
#pragma once

#include <pthread.h>

namespace quorvel::io {

class PiMutex {
public:
    PiMutex();
    ~PiMutex();
    PiMutex(const PiMutex&) = delete;
    PiMutex& operator=(const PiMutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    pthread_mutex_t mutex_;
};

} // namespace quorvel::io
