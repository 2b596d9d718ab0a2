/*
 * Keeps a global pointer to the current application object, through which the main window and the
 * default dialog owner are found.
 */
#include "platform/win_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace platform {

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp() {
    g_app = this;
}

CWinApp::~CWinApp() {
    // A later object may have replaced this one; its registration must survive.
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() {
    return g_app;
}

QWidget* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

QString AfxGetAppName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QWidget* AfxGetOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return AfxGetMainWnd();
}

}  // namespace platform
