// The About box: icon, version, owner's notice and web address, and OK.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public platform::CDialog {
    Q_OBJECT
  public:
    CAboutDlg();

  protected:
    void DoDataExchange(platform::CDataExchange* pDX) override;
};
