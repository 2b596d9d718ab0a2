#include "ui/corvane_dlg.h"

#include <QPainter>

#include "platform/message_box.h"
#include "res/sample.h"
#include "tiles/limits.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/resource.h"
#include "ui/two_bit_bitmap.h"

using namespace platform;

namespace {

constexpr ControlTemplate kControls[] = {
    {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 363, 50, 50, 16, WS_TABSTOP},
    {IDCANCEL, "IDCANCEL", ControlKind::PushButton, "Cancel", 363, 33, 50, 16, WS_TABSTOP},
    {IDC_LOAD_IMAGE, "IDC_LOAD_IMAGE", ControlKind::PushButton, "Load Image", 6, 6, 54, 18,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_X_TILES, "IDC_X_TILES", ControlKind::Edit, "", 118, 7, 35, 12,
     WS_VISIBLE | WS_TABSTOP | ES_NUMBER},
    {-1, "", ControlKind::Text, "#X Tiles:", 86, 7, 29, 9, WS_VISIBLE | WS_GROUP},
    {IDC_Y_TILES, "IDC_Y_TILES", ControlKind::Edit, "", 118, 19, 35, 12,
     WS_VISIBLE | WS_TABSTOP | ES_NUMBER},
    {-1, "", ControlKind::Text, "#Y Tiles:", 86, 19, 29, 9, WS_VISIBLE | WS_GROUP},
    {IDC_PICTURE, "IDC_PICTURE", ControlKind::Picture, "", 7, 84, 157, 118, WS_VISIBLE},
    {IDC_GENERATE, "IDC_GENERATE", ControlKind::PushButton, "Generate Raw Data", 336, 6, 72, 22,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_PICK_COLOR1, "IDC_PICK_COLOR1", ControlKind::PushButton, "Pick Color #1", 166, 7, 53, 13,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_PICK_COLOR2, "IDC_PICK_COLOR2", ControlKind::PushButton, "Pick Color #2", 166, 19, 53, 13,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_PICK_COLOR3, "IDC_PICK_COLOR3", ControlKind::PushButton, "Pick Color #3", 242, 7, 53, 13,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_PICK_COLOR4, "IDC_PICK_COLOR4", ControlKind::PushButton, "Pick Color #4", 242, 19, 53, 13,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_ABOUT_BUTTON, "IDC_ABOUT_BUTTON", ControlKind::PushButton, "?", 331, 31, 21, 21,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_LOAD_RAW, "IDC_LOAD_RAW", ControlKind::PushButton, "Load Raw Data", 6, 30, 54, 18,
     WS_VISIBLE | WS_TABSTOP},
    {-1, "", ControlKind::GroupBox, "Tile Raster Direction", 108, 48, 217, 30, WS_VISIBLE},
    {IDC_X_THEN_Y, "IDC_X_THEN_Y", ControlKind::AutoRadio, "X then Y", 132, 60, 43, 10,
     WS_VISIBLE | WS_GROUP},
    {IDC_Y_THEN_X, "IDC_Y_THEN_X", ControlKind::AutoRadio, "Y then X (like graphics)", 210, 60, 89,
     11, WS_VISIBLE},
    {-1, "", ControlKind::Text, "<--  Set X and Y dimensions before loading!", 66, 36, 140, 8,
     WS_VISIBLE | WS_GROUP},
};

constexpr DialogTemplate kTemplate{"Sarnet 2 Bit Per Pixel Bitmap Generator", 423, 422, kControls};

const char* const kAboutMenuText = "&About Corvane...";  // IDS_ABOUTBOX

QColor ToQColor(tiles::COLORREF c) {
    return QColor(tiles::GetRValue(c), tiles::GetGValue(c), tiles::GetBValue(c));
}

}  // namespace

CCorvaneDlg::CCorvaneDlg(QWidget* parent) : CDialog(kTemplate, parent), m_hIcon(ui::AppIcon()) {
    setObjectName(QStringLiteral("IDD_CORVANE_DIALOG"));
    OnBnClicked(IDC_LOAD_IMAGE, &CCorvaneDlg::OnBnClickedLoadImage);
    OnBnClicked(IDC_PICK_COLOR1, &CCorvaneDlg::OnBnClickedPickColor1);
    OnBnClicked(IDC_PICK_COLOR2, &CCorvaneDlg::OnBnClickedPickColor2);
    OnBnClicked(IDC_PICK_COLOR3, &CCorvaneDlg::OnBnClickedPickColor3);
    OnBnClicked(IDC_PICK_COLOR4, &CCorvaneDlg::OnBnClickedPickColor4);
    OnBnClicked(IDC_GENERATE, &CCorvaneDlg::OnBnClickedGenerate);
    OnBnClicked(IDC_ABOUT_BUTTON, &CCorvaneDlg::OnBnClickedAbout);
    OnBnClicked(IDC_LOAD_RAW, &CCorvaneDlg::OnBnClickedLoadRaw);
}

void CCorvaneDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PICTURE, m_picture);
    DDX_Text(pDX, IDC_X_TILES, m_xTiles);
    DDX_Text(pDX, IDC_Y_TILES, m_yTiles);
    DDX_Radio(pDX, IDC_X_THEN_Y, m_rasterOrder);
}

bool CCorvaneDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (QMenu* sysMenu = GetSystemMenu()) {
        const QString strAboutMenu = QString::fromLatin1(kAboutMenuText);
        if (!strAboutMenu.isEmpty()) {
            AppendMenu(sysMenu, MF_SEPARATOR);
            AppendMenu(sysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    setWindowIcon(m_hIcon);  // big and small icon alike

    m_pickIndex = 0;
    m_color1 = tiles::kDefaultPalette[0];
    m_color2 = tiles::kDefaultPalette[1];
    m_color3 = tiles::kDefaultPalette[2];
    m_color4 = tiles::kDefaultPalette[3];

    // The working image is a copy of the sample; the picture control shows its own copy.
    m_image = res::SamplePicture();
    m_picture.SetBitmap(DisplayCopy(m_image));

    m_xTiles = tiles::TilesFor(m_image.GetWidth());
    m_yTiles = tiles::TilesFor(m_image.GetHeight());

    UpdateData(false);
    return true;
}

void CCorvaneDlg::OnSysCommand(unsigned id, qintptr param) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(id, param);
    }
}

void CCorvaneDlg::paintEvent(QPaintEvent* event) {
    // A minimised window is drawn by the window manager from the window icon.
    if (isMinimized()) return;
    QPainter dc(this);
    const tiles::COLORREF colors[4] = {m_color1, m_color2, m_color3, m_color4};
    for (int i = 0; i < 4; ++i)
        dc.fillRect(QRect(kSwatchOrigins[i], QSize(kSwatchSize, kSwatchSize)), ToQColor(colors[i]));
    CDialog::paintEvent(event);
}

void CCorvaneDlg::OnBnClickedAbout() {
    CAboutDlg dlg;
    dlg.DoModal();
}

void CCorvaneDlg::OnBnClickedGenerate() {
    UpdateData(true);
    C2BitBitmap dlg;
    dlg.m_pSource = &m_image;
    dlg.m_color1 = m_color1;
    dlg.m_color2 = m_color2;
    dlg.m_color3 = m_color3;
    dlg.m_color4 = m_color4;
    dlg.m_xTiles = m_xTiles;
    dlg.m_yTiles = m_yTiles;
    dlg.m_fileName = m_fileName;
    dlg.m_yThenX = m_rasterOrder != 0;
    dlg.DoModal();
}

// Loading pictures and tile data, and picking colours from the picture, come with their own
// commands; until then these buttons do nothing.
void CCorvaneDlg::OnBnClickedLoadImage() {}
void CCorvaneDlg::OnBnClickedLoadRaw() {}
void CCorvaneDlg::OnBnClickedPickColor1() {}
void CCorvaneDlg::OnBnClickedPickColor2() {}
void CCorvaneDlg::OnBnClickedPickColor3() {}
void CCorvaneDlg::OnBnClickedPickColor4() {}
