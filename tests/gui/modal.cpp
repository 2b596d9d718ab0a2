/*
 * Polls for the window that a blocked test has just opened, then plays mouse and key events on it.
 * The answering helpers go through WhenOpenImpl, which has to be armed before the call that opens
 * the window, as that call may not return until the answer is given. RunModal waits in the same
 * way for the window under test, and its body may arm further waits for boxes and menus opened
 * from there. After a timeout, or a failure the watchdog notices, CloseAllModal ends whatever
 * still blocks the test.
 */
#include "modal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/dialog.h"
#include "platform/win_app.h"
#include "ui/corvane_dlg.h"

namespace guitest {

namespace {

QWidget* TopModalOrPopup() {
    // A popup can stand over a modal dialog, as a name completer does over the file dialog, so it
    // is looked for first.
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    // A window standing over the modal one without being modal itself (the progress dialog,
    // which leaves the window's close box working) is the one to answer.
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !top->isModal() && top->parentWidget() &&
            top->parentWidget()->window() == modal && top->inherits("QProgressDialog"))
            return top;
    return modal;
}

}  // namespace

bool ScratchFolder::Enter() {
    // Recorded on the first call only, so a later Enter() cannot take a temporary folder for the
    // starting one.
    if (m_startDir.isEmpty()) m_startDir = QDir::currentPath();
    // Replacing the old QTemporaryDir deletes its folder; until then its files stay readable, even
    // after Leave().
    m_dir.emplace();
    return m_dir->isValid() && QDir::setCurrent(m_dir->path());
}

void ScratchFolder::Leave() {
    if (!m_startDir.isEmpty()) QDir::setCurrent(m_startDir);
}

QString AppName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void WhenOpenImpl(const QMetaObject& type, std::function<void(QWidget*)> action, const char* what,
                  int timeoutMs) {
    // Whatever is already on top does not count as newly opened, so a wait armed inside a dialog
    // of type QDialog skips that dialog and takes the next one.
    QPointer<QWidget> before = TopModalOrPopup();
    const QMetaObject* wanted = &type;  // cast() compares addresses: never copy it
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* w = TopModalOrPopup();
        if (w && w != before && w->isVisible() && wanted->cast(w)) {
            // Stopped before the action runs: the action may spin the event loop itself, and
            // another tick there would answer the window twice.
            timer->stop();
            timer->deleteLater();
            action(w);
            return;
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            // qFail is called directly because the QFAIL macro would return at once and skip the
            // closing below.
            QTest::qFail(qPrintable(QStringLiteral("no %1 opened").arg(QLatin1String(what))),
                         __FILE__, __LINE__);
            CloseAllModal();
        }
    });
    timer->start(10);
}

bool WaitActive(QWidget* window) {
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

// The answer is written later, from the box's event loop, so seen must outlive it.
void AnswerBox(BoxSeen* seen, QMessageBox::StandardButton press) {
    WhenOpen<QMessageBox>([seen, press](QMessageBox* box) {
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->detail = box->detailedText();
        seen->icon = box->icon();
        // Emptied so that a BoxSeen used twice lists only the latest box's buttons.
        seen->buttons.clear();
        for (QAbstractButton* b : box->buttons())
            if (box->standardButton(b) != QMessageBox::NoButton)
                seen->buttons << box->standardButton(b);
        QAbstractButton* button = box->button(press);
        if (!button) {
            QTest::qFail("the box has no such button", __FILE__, __LINE__);
            box->close();
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    });
}

void AnswerFileDialog(const QString& name, std::function<void(QFileDialog*)> inspect) {
    WhenOpen<QFileDialog>([name, inspect](QFileDialog* dialog) {
        // Runs before anything is pressed: accepting may open a box whose own loop blocks the
        // click, too late to arm its answer.
        if (inspect) inspect(dialog);
        // These object names belong to the dialog Qt draws itself; a native file dialog has no
        // such children.
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (name.isNull()) {
            QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Typed into the focused field, as the dialog follows the typing only there.
        if (!WaitActive(dialog)) QTest::qFail("file dialog inactive", __FILE__, __LINE__);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, name);
        // The name completer may have popped up over the dialog; a person would dismiss it.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
        QPushButton* accept = box->button(QDialogButtonBox::Save);
        if (!accept) accept = box->button(QDialogButtonBox::Open);
        Click(accept);
    });
}

void Key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* top = window->window();
    if (!top->isActiveWindow()) {
        top->activateWindow();
        if (!QTest::qWaitForWindowActive(top))
            QTest::qFail("window not active", __FILE__, __LINE__);
    }
    QTest::keyClick(top->windowHandle(), key, modifiers);
}

void Click(QWidget* target, Qt::MouseButton button, QPoint pos) {
    // For a 40 by 20 target at (10, 20) in its window, the centre is (19, 9), which mapTo turns
    // into (29, 29).
    if (pos == QPoint(-1, -1)) pos = target->rect().center();
    QWidget* top = target->window();
    QWindow* window = top->windowHandle();
    const QPoint at = target->mapTo(top, pos);
    if (button == Qt::RightButton) {
        // The press opens the context menu, whose loop then runs inside it; the release comes
        // while the menu is up, as a person lets go of the button.
        QTimer::singleShot(0, window,
                           [window, at] { QTest::mouseRelease(window, Qt::RightButton, {}, at); });
        QTest::mousePress(window, Qt::RightButton, {}, at);
        return;
    }
    QTest::mouseClick(window, button, {}, at);
}

int RunModal(platform::CDialog& dialog, std::function<void()> body) {
    WhenOpenImpl(
        *dialog.metaObject(),
        [&dialog, body](QWidget* w) {
            // The wait matches by class, so a second window of the same class has to be told apart
            // by address.
            if (w != &dialog) {
                QTest::qFail("another window of that class is open", __FILE__, __LINE__);
                CloseAllModal();
                return;
            }
            // A box that opened over it at once (a picture named on the command line) leaves it
            // inactive once answered; a person would click it.
            if (!WaitActive(w)) w->activateWindow();
            if (!WaitActive(w))
                QTest::qFail("the window did not become active", __FILE__, __LINE__);
            body();
        },
        dialog.metaObject()->className(), 10000);
    return dialog.DoModal();
}

int RunGenerator(std::function<void(CCorvaneDlg*)> body, const QString& openAtStart) {
    static platform::CWinApp app;  // one application object for the whole test program
    CCorvaneDlg dlg;
    dlg.m_openAtStart = openAtStart;
    app.m_pMainWnd = &dlg;
    const int result = RunModal(dlg, [&] { body(&dlg); });
    // dlg is local while app lives on, so the pointer is cleared before dlg is destroyed.
    app.m_pMainWnd = nullptr;
    return result;
}

bool StaysOpen(QWidget* window) {
    // The wait runs the event loop, letting a pending close take effect; the window object itself
    // must survive it.
    QTest::qWait(50);
    return window->isVisible();
}

void CloseAllModal() {
    // Closing one window uncovers the next, so the top is looked up afresh each round; the limit
    // of 50 ends the loop if a window refuses to close.
    for (int guard = 0; guard < 50; ++guard) {
        QWidget* w = TopModalOrPopup();
        if (!w) return;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
        QApplication::processEvents();
    }
}

QWidgetList VisibleWindows() {
    QWidgetList open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) open << w;
    return open;
}

void StartWatchdog() {
    static QTimer* timer = nullptr;
    // Called from every init(), yet one timer serves the whole program; it also ticks inside modal
    // loops, where a failed QVERIFY leaves only the callback and not the blocked test.
    if (timer) return;
    timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (QTest::currentTestFailed()) CloseAllModal();
    });
    timer->start(50);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // An empty file gives an empty array, so it stays distinct from one that could not be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QAction* MenuItem(QMenu* menu, const QString& text) {
    // The text has to match exactly, and the first match wins.
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

void ChooseFromWindowMenu(QWidget* w, const QStringList& path, QPoint where) {
    // Takes one or two levels of path. Capturing by reference relies on the right click below
    // running the menu's loop before this function returns.
    WhenOpen<QMenu>([&](QMenu* menu) {
        QAction* action = MenuItem(menu, path[0]);
        QVERIFY(action);
        if (path.size() == 1) {
            Click(menu, Qt::LeftButton, menu->actionGeometry(action).center());
            return;
        }
        // The Right key opens the submenu of the active item, so the item is made active first.
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Right);
        QMenu* sub = action->menu();
        QTRY_VERIFY(sub->isVisible());
        QAction* item = MenuItem(sub, path[1]);
        QVERIFY(item);
        Click(sub, Qt::LeftButton, sub->actionGeometry(item).center());
    });
    Click(w, Qt::RightButton, where);
}

bool Generate(const QString& cli, const QString& picture, const QStringList& options) {
    QProcess run;
    run.start(cli,
              QStringList{QStringLiteral("generate"), picture, QStringLiteral("-q")} + options);
    // A process that crashed has no meaningful exit code, so the exit status is checked first;
    // running past 60 seconds also counts as failure.
    return run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit &&
           run.exitCode() == 0;
}

}  // namespace guitest
