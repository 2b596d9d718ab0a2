// Answering modal windows and popups in GUI tests.
//
// A modal window runs its own event loop, so the test that opens it is blocked until it
// closes. WhenOpen arms a timer first: once a new window of the wanted type is the active
// modal window (or popup), the action runs on it from inside that loop and answers it as a
// person would.
#pragma once

#include <functional>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

class QFileDialog;
class QMenu;
class CCorvaneDlg;

namespace platform {
class CDialog;
}

namespace guitest {

// The control of window whose object name is name (its identifier, e.g. "IDC_X_TILES").
template <class T = QWidget>
T* Control(QWidget* window, const char* name) {
    return window->findChild<T*>(QLatin1String(name));
}

// A fresh temporary folder for each test, made the current folder (where file dialogs open)
// until Leave() returns to the folder the test program started in.
class ScratchFolder {
  public:
    bool Enter();
    void Leave();
    QString path() const { return m_dir->path(); }
    QString filePath(const QString& name) const { return m_dir->filePath(name); }

  private:
    std::optional<QTemporaryDir> m_dir;
    QString m_startDir;
};

// The application's name as captions show it: the executable's file name without extension.
QString AppName();

// Runs action on the next modal window or popup of type T to open; fails the current test,
// and closes whatever is open, if none does within the timeout.
void WhenOpenImpl(const QMetaObject& type, std::function<void(QWidget*)> action, const char* what,
                  int timeoutMs);

template <class T>
void WhenOpen(std::function<void(T*)> action, int timeoutMs = 10000) {
    WhenOpenImpl(
        T::staticMetaObject, [action](QWidget* w) { action(static_cast<T*>(w)); },
        T::staticMetaObject.className(), timeoutMs);
}

// Waits until the window is shown and active, so that keys reach its focus widget.
bool WaitActive(QWidget* window);

// What a message box said, for checking after it has been answered.
struct BoxSeen {
    bool shown = false;
    QString title, text;
    QString detail;  // the detailed text shown on request; empty when the box has none
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;  // the standard ones ("Show Details..." is not)
};

// Records the next message box and presses one of its buttons (OK by default) with the mouse.
void AnswerBox(BoxSeen* seen, QMessageBox::StandardButton press = QMessageBox::Ok);

// Types name into Qt's file dialog and presses its accept button, or cancels when name is
// null. Runs inspect on the dialog first if given, e.g. to arm the next answer.
void AnswerFileDialog(const QString& name, std::function<void(QFileDialog*)> inspect = {});

// Presses a key in the window as a person would: through the window system, so that it goes
// to the focus widget and shortcuts apply. The window is activated first, as a window
// manager does when a box over it closes.
void Key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Runs the dialog modally; body runs once it is up and active, and must end it (or arm what
// will). Returns DoModal's result.
int RunModal(platform::CDialog& dialog, std::function<void()> body);

// Runs a generator window as the application's main window, as the program does; openAtStart
// is the picture named on the command line, if any.
int RunGenerator(std::function<void(CCorvaneDlg*)> body, const QString& openAtStart = {});

// Whether the window is still open a moment later (events processed in between).
bool StaysOpen(QWidget* window);

// Clicks a widget (at its centre unless pos is given, in its own coordinates) as a person
// would: through the window system, so that the window routes it, context menus included.
void Click(QWidget* target, Qt::MouseButton button = Qt::LeftButton, QPoint pos = QPoint(-1, -1));

// Closes every modal window and popup: the way out of a test that failed half-way.
void CloseAllModal();

// Top-level windows still visible (for the check at the end of each test).
QWidgetList VisibleWindows();

// Watches the current test: when it fails inside an answer, everything modal is closed so
// that the test function can return. Start in init().
void StartWatchdog();

// The file's bytes, or "<unreadable>" when it cannot be read.
QByteArray ReadAll(const QString& path);

// The menu's item with that text, or null.
QAction* MenuItem(QMenu* menu, const QString& text);

// Opens the window menu with a right click on w at where and chooses the item at path
// ("Dithering", "Ordered"), a submenu opened with the Right key as from the keyboard.
void ChooseFromWindowMenu(QWidget* w, const QStringList& path, QPoint where = QPoint(400, 500));

// Runs the command line's generate (cli: its path) on the picture, or --sample, quietly with
// the options; false when it fails.
bool Generate(const QString& cli, const QString& picture, const QStringList& options);

}  // namespace guitest
