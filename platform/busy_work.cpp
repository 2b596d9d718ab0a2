#include "platform/busy_work.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

// Keeps the user's input from the windows while work runs, except from the progress dialog;
// a close of the waiting window cancels the work instead and is remembered.
class InputGate : public QObject {
  public:
    InputGate(QWidget* window, WorkProgress& progress) : m_window(window), m_progress(progress) {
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
                    m_progress.Cancel();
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
    WorkProgress& m_progress;
    QPointer<QWidget> m_allowed;
    bool m_closeAsked = false;
};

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
    QPointer<QEventLoop> loopAlive(&loop);
    BusyCursor busy;
    InputGate gate(window, shared->progress);

    std::thread worker([shared, &work, &loop, hook = g_startHook] {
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

    // Made at once, shown only once the work has lasted; owned here, so no window is left.
    std::unique_ptr<QProgressDialog> dialog;
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &loop, [&] {
        dialog = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, 0, window);
        dialog->setObjectName(QStringLiteral("workProgress"));
        dialog->setWindowTitle(window ? window->windowTitle() : QString());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [&] {
            shared->progress.Cancel();
            dialog->setLabelText(QStringLiteral("Cancelling..."));
            dialog->setCancelButton(nullptr);
        });
        gate.Allow(dialog.get());
        dialog->show();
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

    loop.exec();  // the gate keeps the input from everything but the progress dialog
    worker.join();
    tick.stop();
    show.stop();
    dialog.reset();

    if (gate.CloseAsked() && window) QTimer::singleShot(0, window, [window] { window->close(); });
    if (shared->error) std::rethrow_exception(shared->error);
    return !shared->cancelled && !shared->progress.Cancelled();
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace platform
