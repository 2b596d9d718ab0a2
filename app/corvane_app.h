// The application object: runs the generator window, and the program ends when it closes.
#pragma once

#include "platform/win_app.h"

class CCorvaneApp : public platform::CWinApp {
  public:
    CCorvaneApp();
    bool InitInstance() override;
};

extern CCorvaneApp theApp;
