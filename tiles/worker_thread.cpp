#include "tiles/worker_thread.h"

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <system_error>
#include <utility>

namespace tiles {

// What the new thread needs: its body, and the processors it may use once it runs.
struct WorkerThread::Start {
    std::function<void()> body;
    cpu_set_t allowed;
    bool narrowed = false;

    static void* Run(void* start) {
        std::unique_ptr<Start> own(static_cast<Start*>(start));
        if (own->narrowed)
            ::pthread_setaffinity_np(::pthread_self(), sizeof own->allowed, &own->allowed);
        own->body();
        return nullptr;
    }
};

WorkerThread::WorkerThread(std::function<void()> body) {
    auto start = std::make_unique<Start>();
    start->body = std::move(body);
    pthread_attr_t attributes;
    if (int error = ::pthread_attr_init(&attributes))
        throw std::system_error(error, std::generic_category(), "a worker thread");
    // Every processor the process may use but this thread's, for the start only.
    CPU_ZERO(&start->allowed);
    if (::sched_getaffinity(0, sizeof start->allowed, &start->allowed) == 0) {
        cpu_set_t elsewhere = start->allowed;
        const int here = ::sched_getcpu();
        if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &elsewhere);
        if (CPU_COUNT(&elsewhere) > 0 &&
            ::pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0)
            start->narrowed = true;
    }
    pthread_t thread;
    const int error = ::pthread_create(&thread, &attributes, &Start::Run, start.get());
    ::pthread_attr_destroy(&attributes);
    if (error) throw std::system_error(error, std::generic_category(), "a worker thread");
    start.release();  // the thread owns it now
    m_thread = thread;
}

WorkerThread::~WorkerThread() {
    ::pthread_join(m_thread, nullptr);
}

}  // namespace tiles
