#include "platform/busy_work.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include "tiles/worker_thread.h"

namespace platform {

namespace {

// Keeps the user's input from the windows while work runs, except from the progress dialog;
// a close of the waiting window asks for the cancel instead and is remembered.
class InputGate : public QObject {
  public:
    InputGate(QWidget* window, std::function<void()> cancel)
        : m_window(window), m_cancel(std::move(cancel)) {
        qApp->installEventFilter(this);
    }
    ~InputGate() override { qApp->removeEventFilter(this); }

    void Allow(QWidget* dialog) { m_allowed = dialog; }
    bool CloseAsked() const { return m_closeAsked; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shortcuts go to their own objects, not to widgets: none runs meanwhile.
        if (event->type() == QEvent::Shortcut) return true;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        const bool inAllowed =
            m_allowed && (widget == m_allowed || m_allowed->isAncestorOf(widget));
        switch (event->type()) {
            case QEvent::Close:
                if (widget == m_window && !inAllowed) {
                    m_closeAsked = true;
                    m_cancel();
                    event->ignore();
                    return true;
                }
                return false;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::ContextMenu:
            case QEvent::Drop:
            case QEvent::DragEnter:
            case QEvent::DragMove:
                return !inAllowed;
            default:
                return false;
        }
    }

  private:
    QWidget* m_window;
    std::function<void()> m_cancel;
    QPointer<QWidget> m_allowed;
    bool m_closeAsked = false;
};

// The progress dialog. Its Cancel, Escape and close box ask for the cancel and leave the
// dialog up (a plain progress dialog hides itself at once), so that it can say it is
// cancelling until the work has stopped.
class WorkDialog : public QProgressDialog {
  public:
    WorkDialog(const QString& label, QWidget* window, std::function<void()> cancel)
        : QProgressDialog(label, QStringLiteral("Cancel"), 0, 0, window),
          m_cancel(std::move(cancel)) {
        // Made by name in the toolkit, so undone by name.
        disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
        connect(this, &QProgressDialog::canceled, this, [this] { m_cancel(); });
    }

    void reject() override { m_cancel(); }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        m_cancel();
    }

  private:
    std::function<void()> m_cancel;
};

// Closes window once nothing is open over it: the boxes that report the work come first.
void CloseWhenAnswered(QPointer<QWidget> window) {
    QTimer::singleShot(
        window && QApplication::activeModalWidget() && QApplication::activeModalWidget() != window
            ? 50
            : 0,
        [window] {
            if (!window || !window->isVisible()) return;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != window) return CloseWhenAnswered(window);
            window->close();
        });
}

std::function<void(WorkProgress&)> g_startHook;

}  // namespace

void SetWorkStartHook(std::function<void(WorkProgress&)> hook) {
    g_startHook = std::move(hook);
}

bool RunWork(QWidget* window, const QString& label,
             const std::function<void(WorkProgress&)>& work) {
    // What the worker and this thread share; RunWork joins the worker before it returns.
    struct Shared {
        WorkProgress progress;
        std::exception_ptr error;
        bool cancelled = false;
    };
    auto shared = std::make_shared<Shared>();
    QEventLoop loop;
    BusyCursor busy;

    // Made once the work has lasted; owned here, so no window is left.
    std::unique_ptr<WorkDialog> dialog;
    const auto sayCancelling = [&] {
        if (!dialog || !shared->progress.Cancelled()) return;
        dialog->setLabelText(QStringLiteral("Cancelling..."));
        dialog->setCancelButton(nullptr);
    };
    const auto cancel = [&] {
        shared->progress.Cancel();
        sayCancelling();
    };
    const auto showDialog = [&] {
        if (dialog) return;
        dialog = std::make_unique<WorkDialog>(label, window, cancel);
        dialog->setObjectName(QStringLiteral("workProgress"));
        // Titled by what it does ("Loading the picture"), so that a task list tells it from the
        // window it stands over.
        QString title = label;
        while (title.endsWith(u'.')) title.chop(1);
        dialog->setWindowTitle(title);
        // Wide enough for its title in a bold title-bar font, with room for the frame's icon
        // and buttons, which a window manager would otherwise shorten to its ends.
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        dialog->setMinimumWidth(std::max(dialog->sizeHint().width(),
                                         QFontMetrics(titleFont).horizontalAdvance(title) + 160));
        // Not modal to the toolkit: a modal dialog would keep the window's close box from
        // reaching the gate. The gate keeps every other input from the window instead.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        sayCancelling();
        dialog->show();
    };
    InputGate gate(window, cancel);

    std::optional<tiles::WorkerThread> worker;
    worker.emplace([shared, &work, &loop, hook = g_startHook] {
        try {
            if (hook) hook(shared->progress);
            work(shared->progress);
        } catch (const WorkCancelled&) {
            shared->cancelled = true;
        } catch (...) {
            shared->error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &loop, [&] {
        showDialog();
        gate.Allow(dialog.get());
    });
    show.start(kProgressDelayMs);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!dialog) return;
        const std::uint64_t total = shared->progress.Total();
        if (total == 0) return;
        // The bar counts in thousandths, so any total fits its int range.
        dialog->setMaximum(1000);
        dialog->setValue(static_cast<int>(
            std::min<std::uint64_t>(1000, shared->progress.Done() * 1000 / total)));
    });
    tick.start(50);

    loop.exec();     // the gate keeps the input from everything but the progress dialog
    worker.reset();  // joins it
    tick.stop();
    show.stop();
    dialog.reset();

    if (gate.CloseAsked() && window) CloseWhenAnswered(window);
    if (shared->error) std::rethrow_exception(shared->error);
    return !shared->cancelled && (!shared->progress.Cancelled() || shared->progress.Committed());
}

// One run of a LatestWork: the worker and what it shares with the window's thread.
struct LatestWork::Run {
    std::uint64_t number = 0;  // which run of the object, from 1
    std::function<void(WorkProgress&)> work;
    Done done;
    WorkProgress progress;
    std::exception_ptr error;
    bool cancelled = false;
    std::unique_ptr<tiles::WorkerThread> worker;
};

LatestWork::LatestWork(QWidget* window, QString label)
    : m_window(window),
      m_label(std::move(label)),
      m_show(new QTimer(this)),
      m_tick(new QTimer(this)) {
    m_show->setSingleShot(true);
    m_show->setInterval(kProgressDelayMs);
    connect(m_show, &QTimer::timeout, this, [this] {
        if (!Busy() || m_dialog) return;
        auto* dialog = new QProgressDialog(m_label, QStringLiteral("Cancel"), 0, 0, m_window);
        dialog->setObjectName(QStringLiteral("latestWorkProgress"));
        QString title = m_label;
        while (title.endsWith(u'.')) title.chop(1);
        dialog->setWindowTitle(title);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QProgressDialog::canceled, this, [this] {
            Stop();
            if (cancelled) cancelled();
        });
        m_dialog = dialog;
        dialog->show();
        UpdateDialog();
    });
    m_tick->setInterval(50);
    connect(m_tick, &QTimer::timeout, this, &LatestWork::UpdateDialog);
}

LatestWork::~LatestWork() {
    busyChanged = nullptr;
    cancelled = nullptr;
    Stop();
}

void LatestWork::Start(std::function<void(WorkProgress&)> work, Done done) {
    const bool wasBusy = Busy();
    auto run = std::make_shared<Run>();
    run->number = ++m_runs;
    run->work = std::move(work);
    run->done = std::move(done);
    m_queued = std::move(run);
    if (m_running)
        m_running->progress.Cancel();
    else
        Launch();
    if (!wasBusy) {
        m_show->start();
        m_tick->start();
        if (busyChanged) busyChanged();
    }
}

void LatestWork::Launch() {
    m_running = std::move(m_queued);
    Run* run = m_running.get();
    LatestWork* self = this;
    run->worker = std::make_unique<tiles::WorkerThread>([run, self, hook = g_startHook] {
        try {
            if (hook) hook(run->progress);
            run->work(run->progress);
        } catch (const WorkCancelled&) {
            run->cancelled = true;
        } catch (...) {
            run->error = std::current_exception();
        }
        // The object outlives the run (Stop joins it), so the call finds it.
        const std::uint64_t number = run->number;
        QMetaObject::invokeMethod(
            self, [self, number] { self->Ended(number); }, Qt::QueuedConnection);
    });
}

void LatestWork::Ended(std::uint64_t number) {
    // A run that Stop took already, whose word comes after a newer one began, is no news.
    if (!m_running || m_running->number != number) return;
    std::shared_ptr<Run> ended = std::move(m_running);
    ended->worker.reset();  // its body has returned: the join is at once
    if (m_queued) {
        Launch();
        return;
    }
    m_show->stop();
    m_tick->stop();
    if (m_dialog) m_dialog->close();
    if (busyChanged) busyChanged();
    if (!ended->cancelled && !ended->progress.Cancelled() && ended->done) ended->done(ended->error);
}

void LatestWork::Stop() {
    const bool wasBusy = Busy();
    m_queued.reset();
    if (m_running) {
        m_running->progress.Cancel();
        m_running->worker.reset();  // joins it
        m_running.reset();
    }
    m_show->stop();
    m_tick->stop();
    if (m_dialog) m_dialog->close();
    if (wasBusy && busyChanged) busyChanged();
}

void LatestWork::UpdateDialog() {
    if (!m_dialog || !m_running) return;
    const std::uint64_t total = m_running->progress.Total();
    if (total == 0) return;
    m_dialog->setMaximum(1000);
    m_dialog->setValue(
        static_cast<int>(std::min<std::uint64_t>(1000, m_running->progress.Done() * 1000 / total)));
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace platform
