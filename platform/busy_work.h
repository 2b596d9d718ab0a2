// Long work run from a command: on a worker thread, with a busy cursor, a progress dialog once
// it lasts, and a way to cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

class QWidget;

namespace platform {

// Thrown inside the work by WorkProgress::Check once Cancel has been pressed; RunWork catches it.
struct WorkCancelled {};

// What the worker reports and what it is told: how far it has got, and whether to stop.
class WorkProgress {
  public:
    // The amount of work in any unit; 0 (the start) shows a bar that only says "busy".
    void SetTotal(std::uint64_t total) { m_total = total; }
    void SetDone(std::uint64_t done) { m_done = done; }
    void Advance(std::uint64_t by = 1) { m_done += by; }
    // Throws WorkCancelled once the user has cancelled; the work calls it between steps.
    void Check() const {
        if (Cancelled()) throw WorkCancelled{};
    }
    bool Cancelled() const { return m_state == kCancelled; }

    // Marks the point after which the work completes whatever happens (a save that begins
    // replacing its file): a cancel from then on does not stop it, and RunWork reports it as
    // done. Throws WorkCancelled instead when Cancel came first.
    void BeginCommit() {
        int running = kRunning;
        m_state.compare_exchange_strong(running, kCommitted);
        Check();
    }
    bool Committed() const { return m_state == kCommitted; }

    std::uint64_t Total() const { return m_total; }
    std::uint64_t Done() const { return m_done; }
    // Asks the work to stop; false when it has begun its commit and will complete instead.
    bool Cancel() {
        int running = kRunning;
        m_state.compare_exchange_strong(running, kCancelled);
        return Cancelled();
    }

  private:
    enum : int { kRunning, kCancelled, kCommitted };
    std::atomic<std::uint64_t> m_total{0}, m_done{0};
    std::atomic<int> m_state{kRunning};
};

// How long work runs before its progress dialog shows, in milliseconds.
constexpr int kProgressDelayMs = 500;

// Runs work on a worker thread while window waits for it. The busy cursor shows at once;
// past kProgressDelayMs a progress dialog with label and Cancel opens over the window, titled
// by the label without its trailing dots. The
// window keeps repainting but takes no input meanwhile. Cancel and closing the window are one
// request, taken at any moment: the dialog then says "Cancelling..." (showing at once if it
// had not yet) and stays until the work has stopped, and a closed window closes once the
// boxes that follow the work have been answered. work must touch nothing the window's thread
// uses until RunWork returns. Returns true when the work ran to its end without a cancel, or
// had begun its commit (see WorkProgress::BeginCommit) before one; false when it was
// cancelled (it has stopped by then). An exception from work is rethrown here.
bool RunWork(QWidget* window, const QString& label, const std::function<void(WorkProgress&)>& work);

// For tests: runs on the worker before every work of RunWork and LatestWork (to hold it until
// cancelled, say); an empty function for none.
void SetWorkStartHook(std::function<void(WorkProgress&)> hook);

// Work whose newest request is the only one that matters (a view made afresh at each change):
// it runs on a worker thread while the window goes on taking input, and a new Start cancels the
// run in progress, which ends unseen, and runs once that has stopped; the window's thread never
// waits for it. While a run is in progress Busy() is true; past kProgressDelayMs of runs one
// after another a progress dialog with label and Cancel shows over the window, not modal, until
// the newest has ended. Its Cancel (or Escape, or its close box) cancels as Stop does and then
// calls the cancelled handler.
class LatestWork : public QObject {
    Q_OBJECT
  public:
    // done runs on the window's thread once a run has ended without being cancelled, with what
    // the work threw (null when it ran to its end).
    using Done = std::function<void(std::exception_ptr error)>;

    LatestWork(QWidget* window, QString label);
    // Stops as Stop does.
    ~LatestWork() override;

    // Cancels the run in progress and queues work, to run as soon as that one has stopped.
    // Whatever work reads must stay as it is until done has run or Stop has returned.
    void Start(std::function<void(WorkProgress&)> work, Done done);
    // Cancels the run in progress and the queued one, and waits for the worker to stop: then
    // nothing of the work is left running and done will not run.
    void Stop();
    bool Busy() const { return m_running || m_queued; }
    // Called on the window's thread when Busy() changes, and after Cancel in the dialog.
    std::function<void()> busyChanged;
    std::function<void()> cancelled;

  private:
    struct Run;
    void Launch();
    // Run number has ended (its worker is on its way out).
    void Ended(std::uint64_t number);
    void UpdateDialog();

    QWidget* m_window;
    QString m_label;
    std::shared_ptr<Run> m_running;
    std::shared_ptr<Run> m_queued;
    std::uint64_t m_runs = 0;  // runs started so far
    QPointer<QProgressDialog> m_dialog;
    QTimer* m_show;
    QTimer* m_tick;
};

// A command that does its work on the window's own thread (a save): the busy cursor for as long
// as the object lives.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace platform
