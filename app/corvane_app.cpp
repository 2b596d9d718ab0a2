/*
 * Hands the start picture to a modal dialog and blocks until it closes.
 */
#include "app/corvane_app.h"

#include "ui/corvane_dlg.h"

CCorvaneApp theApp;

CCorvaneApp::CCorvaneApp() = default;

bool CCorvaneApp::InitInstance() {
    CWinApp::InitInstance();
    CCorvaneDlg dlg;
    dlg.m_openAtStart = m_openAtStart;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // Cleared because dlg is destroyed on return.
    m_pMainWnd = nullptr;
    return false;
}
