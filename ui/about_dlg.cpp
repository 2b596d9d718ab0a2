/*
 * Builds a fixed dialog from a constant control table handed to the base class, then at
 * initialisation swaps the icon's image for one matched to the screen's pixel ratio.
 */
#include "ui/about_dlg.h"

#include <QLabel>

#include "corvane_version.h"
#include "ui/app_icon.h"
#include "ui/resource.h"

using namespace platform;

namespace {

constexpr ControlTemplate kControls[] = {
    {-1, "icon", ControlKind::Icon, ui::kAppIcon32, 11, 17, 20, 20, WS_VISIBLE},
    {-1, "version", ControlKind::Text, CORVANE_VERSION_TITLE, 40, 10, 119, 8,
     WS_VISIBLE | WS_GROUP},
    {-1, "notice", ControlKind::Text, "Copyright \u00a9 the Corvane authors", 40, 25, 119, 8,
     WS_VISIBLE | WS_GROUP},
    {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 178, 7, 50, 16,
     WS_VISIBLE | WS_GROUP | WS_TABSTOP},
    {-1, "address", ControlKind::Text, "corvane.example.org", 89, 39, 92, 9, WS_VISIBLE | WS_GROUP},
};

// In the same units as the table: OK ends at 178 + 50 = 228, inside the width of 235.
constexpr DialogTemplate kTemplate{"About Corvane", 235, 55, kControls};

}  // namespace

CAboutDlg::CAboutDlg() : CDialog(kTemplate) {
    setObjectName(QStringLiteral("IDD_ABOUTBOX"));
}

bool CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The lookup relies on the name given in kControls; when no label is found, the swap is
    // skipped.
    if (auto* icon = findChild<QLabel*>(QStringLiteral("icon")))
        icon->setPixmap(ui::AppIcon().pixmap(QSize(32, 32), devicePixelRatioF()));
    return true;
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}
