// A second thread for work that runs beside the caller's. Started the plain way, a new thread
// waits on its creator's processor until the scheduler moves one of the two, which on a virtual
// machine takes milliseconds: two threads that each had 8 ms of work took 11.5 ms, not 8. This
// one starts on another processor the process may use, where there is one, and may go anywhere
// after that.
#pragma once

#include <pthread.h>

#include <functional>

namespace tiles {

class WorkerThread {
  public:
    // Runs body on the new thread; what body throws ends the program, as for std::thread. Throws
    // std::system_error when the system gives no thread.
    explicit WorkerThread(std::function<void()> body);
    // Joins the thread: body must be on its way to its end.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

  private:
    struct Start;
    pthread_t m_thread;
};

}  // namespace tiles
