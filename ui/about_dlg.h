// The About box: icon, version, owner's notice and web address, and OK.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public platform::CDialog {
    Q_OBJECT
  public:
    CAboutDlg();

  protected:
    void DoDataExchange(platform::CDataExchange* pDX) override;
    // The icon at the screen's scale: drawn from the image of that many device pixels (the
    // 64-pixel one at scale 2) rather than the 32-pixel one enlarged.
    bool OnInitDialog() override;
};
