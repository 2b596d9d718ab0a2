// The application object: runs the generator window, and the program ends when it closes.
#pragma once

#include <QString>

#include "platform/win_app.h"

class CCorvaneApp : public platform::CWinApp {
  public:
    CCorvaneApp();
    bool InitInstance() override;

    // The picture named on the command line, loaded once the window is up; empty for none.
    QString m_openAtStart;
};

extern CCorvaneApp theApp;
