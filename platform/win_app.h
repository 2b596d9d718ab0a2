// The application object: one per program, reached from anywhere as the current application.
#pragma once

#include <QString>

class QWidget;

namespace platform {

class CWinApp {
  public:
    // Registers this object as the current application; there is exactly one at a time.
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs the program once the toolkit is up; the program ends when it returns.
    virtual bool InitInstance() { return false; }

    // The main window: the default owner of dialogs and message boxes opened without a parent.
    QWidget* m_pMainWnd = nullptr;
};

// The current application object, or null before one is constructed.
CWinApp* AfxGetApp();

// The main window of the current application, or null.
QWidget* AfxGetMainWnd();

// The application's name: the executable's file name without its extension. Captions of
// message boxes that have none of their own.
QString AfxGetAppName();

// The window that a box or dialog opened without a parent belongs to: the topmost modal
// window when there is one, else the main window.
QWidget* AfxGetOwner();

}  // namespace platform
