#include "ui/corvane_dlg.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "platform/busy_work.h"
#include "platform/file_dialog.h"
#include "platform/file_error.h"
#include "platform/file_kind.h"
#include "platform/message_box.h"
#include "platform/picture_view.h"
#include "res/sample.h"
#include "tiles/convert/engine.h"
#include "tiles/limits.h"
#include "tiles/read/picture_loader.h"
#include "tiles/read/tile_data_input.h"
#include "tiles/read/whole_file.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/palettes_wnd.h"
#include "ui/picture_formats.h"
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

constexpr DialogTemplate kTemplate{"Sarnet 2 Bit Per Pixel Bitmap Generator", 423, 422, kControls,
                                   true};

const char* const kAboutMenuText = "&About Corvane...";  // IDS_ABOUTBOX

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Why path cannot be loaded from, when it names something other than a regular file: a pipe
// would hold the window until something writes to it, a device or a folder is no picture.
// Empty for a regular file, and for a path that cannot be examined, whose error the load
// itself reports.
QString NotARegularFile(const QString& path) {
    const QString kind = SpecialFileKind(path);
    if (kind.isEmpty()) return {};
    return QStringLiteral("%1 is %2, not a file that can be loaded.").arg(path, kind);
}

// Pixels across 'count' tiles, or -1, which no surface accepts, when that is beyond int.
int GridSide(int count) {
    const std::int64_t pixels = std::int64_t{16} * count;
    return pixels > INT_MAX || pixels < INT_MIN ? -1 : static_cast<int>(pixels);
}

// A menu item that shows a check mark, off to begin with; choosing it sends id, as AppendMenu's
// items do, and the window sets the mark.
QAction* AppendCheckItem(QMenu* menu, unsigned id, const QString& text) {
    QAction* item = menu->addAction(text);
    item->setData(id);
    item->setCheckable(true);
    return item;
}

}  // namespace

CCorvaneDlg::CCorvaneDlg(QWidget* parent) : CDialog(kTemplate, parent), m_hIcon(ui::WindowIcon()) {
    setObjectName(QStringLiteral("IDD_CORVANE_DIALOG"));
    OnBnClicked(IDC_LOAD_IMAGE, &CCorvaneDlg::OnBnClickedLoadImage);
    OnBnClicked(IDC_PICK_COLOR1, &CCorvaneDlg::OnBnClickedPickColor1);
    OnBnClicked(IDC_PICK_COLOR2, &CCorvaneDlg::OnBnClickedPickColor2);
    OnBnClicked(IDC_PICK_COLOR3, &CCorvaneDlg::OnBnClickedPickColor3);
    OnBnClicked(IDC_PICK_COLOR4, &CCorvaneDlg::OnBnClickedPickColor4);
    OnBnClicked(IDC_GENERATE, &CCorvaneDlg::OnBnClickedGenerate);
    OnBnClicked(IDC_ABOUT_BUTTON, &CCorvaneDlg::OnBnClickedAbout);
    OnBnClicked(IDC_LOAD_RAW, &CCorvaneDlg::OnBnClickedLoadRaw);
    // Movements arrive without a button held, for the swatch to follow the pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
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
        AddPaletteCommands(sysMenu);
        AddPhotoCommands(sysMenu);
        AppendMenu(sysMenu, MF_SEPARATOR);
        m_uniqueItem = AppendCheckItem(sysMenu, IDM_UNIQUE_TILES, QStringLiteral("Unique Tiles"));
        m_mirroredItem = AppendCheckItem(sysMenu, IDM_MIRRORED_TILES,
                                         QStringLiteral("Mirrored Tiles Count as One"));
    }

    setWindowIcon(m_hIcon);  // big and small icon alike

    StartResultWork();
    m_pickIndex = 0;
    m_color1 = ToColorRef(tiles::kDefaultPalette[0]);
    m_color2 = ToColorRef(tiles::kDefaultPalette[1]);
    m_color3 = ToColorRef(tiles::kDefaultPalette[2]);
    m_color4 = ToColorRef(tiles::kDefaultPalette[3]);

    // The working image is a copy of the sample. The picture control reads it in place, so it is
    // handed the image again whenever the working image is replaced.
    m_image = res::SamplePicture();
    m_picture.SetBitmap(DisplayView(m_image));

    m_xTiles = tiles::TilesFor(m_image.Width());
    m_yTiles = tiles::TilesFor(m_image.Height());

    // Names for what has no text of its own: the tile boxes take their labels', the "?" button
    // says what it opens, and the picture area takes the keyboard (Tab to it, the arrows scroll,
    // Ctrl+plus and Ctrl+minus zoom) without taking a click, which is the window's.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const char* box = label->text() == u"#X Tiles:"   ? "IDC_X_TILES"
                          : label->text() == u"#Y Tiles:" ? "IDC_Y_TILES"
                                                          : nullptr;
        if (!box) continue;
        QWidget* edit = findChild<QWidget*>(QLatin1String(box));
        label->setBuddy(edit);
        edit->setAccessibleName(label->text().chopped(1));
    }
    if (QWidget* about = GetDlgItem(IDC_ABOUT_BUTTON)) {
        about->setAccessibleName(QStringLiteral("About Corvane"));
        about->setToolTip(QStringLiteral("About Corvane"));
    }
    if (PictureView* view = m_picture.View()) {
        view->setAccessibleName(QStringLiteral("Picture"));
        view->setFocusPolicy(Qt::TabFocus);
    }

    // Buttons keep the arrow while picking; otherwise they would show the window's cross.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->setCursor(Qt::ArrowCursor);

    UpdateData(false);

    // Once the window is up, so that a failure box and the progress stand over it.
    if (!m_openAtStart.isEmpty())
        QTimer::singleShot(0, this, [this] {
            RunGuarded([this] { LoadPicture(QFileInfo(m_openAtStart).absoluteFilePath()); });
        });
    return true;
}

void CCorvaneDlg::OnSysCommand(unsigned id, qintptr param) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((id >= IDM_SUGGEST_COLOURS && id <= IDM_SHOW_RESULT) || id == IDM_DITHER_STRENGTH) {
        OnPhotoCommand(id);
    } else if (id == IDM_PACK_PICTURE) {
        OnPackPictureColours();
    } else if (id >= IDM_PALETTES && id < IDM_PALETTES + 7 * 16 && id % 16 == 0) {
        SetPaletteCount(1 << ((id - IDM_PALETTES) / 16));
    } else if (id == IDM_UNDO) {
        OnUndo();
    } else if (id == IDM_REDO) {
        OnRedo();
    } else if (id == IDM_EDIT_COLOUR) {
        OnEditColour();
    } else if (id == IDM_LOAD_PALETTE) {
        OnLoadPalette();
    } else if (id == IDM_SAVE_PALETTE) {
        OnSavePalette();
    } else if ((id & 0xFFF0) == IDM_UNIQUE_TILES) {
        m_uniqueTiles = !m_uniqueTiles;
        m_uniqueItem->setChecked(m_uniqueTiles);
    } else if ((id & 0xFFF0) == IDM_MIRRORED_TILES) {
        m_mirroredTiles = !m_mirroredTiles;
        m_mirroredItem->setChecked(m_mirroredTiles);
    } else {
        CDialog::OnSysCommand(id, param);
    }
}

void CCorvaneDlg::paintEvent(QPaintEvent* event) {
    // A minimised window is drawn by the window manager from the window icon.
    if (isMinimized()) return;
    QPainter dc(this);
    const COLORREF colors[4] = {m_color1, m_color2, m_color3, m_color4};
    for (int i = 0; i < 4; ++i)
        dc.fillRect(QRect(kSwatchOrigins[i] - ScrollOffset(), QSize(kSwatchSize, kSwatchSize)),
                    ToQColor(colors[i]));
    CDialog::paintEvent(event);
}

void CCorvaneDlg::OnBnClickedAbout() {
    CAboutDlg dlg;
    dlg.DoModal();
}

void CCorvaneDlg::OnBnClickedGenerate() {
    // A count that does not read has been reported ("Enter an integer."), with the focus on
    // its box: there is nothing to convert until it is mended.
    if (!UpdateData(true)) return;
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
    dlg.m_matching = m_matching;
    dlg.m_unique = m_uniqueTiles || m_mirroredTiles;
    dlg.m_flips = m_mirroredTiles;
    dlg.m_memoryBudget = m_memoryBudget;
    if (m_paletteCount > 1) {
        dlg.m_palettes = AllPalettes();
        dlg.m_paletteOf = TileAssignment(GeneratorGrid());
    }
    // The conversion runs before the window opens, where it can be watched and cancelled; a
    // cancelled one opens no window.
    if (!RunWork(this, QStringLiteral("Converting the picture..."),
                 [&dlg](WorkProgress& progress) { dlg.Convert(&progress); }))
        return;
    dlg.DoModal();
}

void CCorvaneDlg::OnBnClickedLoadImage() {
    // Nothing is read from the controls first: a successful load writes the members back.
    CFileDialog cfdLeft(true, {}, m_fileName, 0, ui::PictureFilter());
    if (cfdLeft.DoModal() != IDOK) return;
    LoadPicture(cfdLeft.GetPathName());
}

void CCorvaneDlg::LoadPicture(const QString& path) {
    // Decoded beside the working image, which a failure leaves as it was, with the picture
    // that shows it.
    const auto failed = [](const QString& reason) {
        AfxMessageBox(QStringLiteral("File not found or invalid format"), MB_OK, reason);
    };
    if (const QString refusal = NotARegularFile(path); !refusal.isEmpty()) return failed(refusal);
    tiles::Image loaded;
    std::optional<tiles::LoadError> error;
    // The progress counts rows; Cancel takes effect after the rows being read (a picture
    // decoded whole, such as a GIF, is read to its end first).
    if (!RunWork(this, QStringLiteral("Loading the picture..."), [&](WorkProgress& work) {
            try {
                loaded = tiles::LoadPicture(QFile::encodeName(path).toStdString(), kPictureLimits,
                                            [&work](int rows, int height) {
                                                work.SetTotal(static_cast<std::uint64_t>(height));
                                                work.SetDone(static_cast<std::uint64_t>(rows));
                                                work.Check();
                                            });
            } catch (const tiles::LoadError& e) {
                error = e;
            }
        }))
        return;
    if (error) {
        using Cause = tiles::LoadError::Cause;
        // A good picture the window cannot hold is no "invalid format": the box says so itself,
        // with the file, and the limit where that is the reason.
        const QString why = QStringLiteral("%1 cannot be loaded: %2.")
                                .arg(path, QString::fromStdString(error->describe()));
        if (error->cause == Cause::TooLarge) {
            AfxMessageBox(why + QStringLiteral(" The window holds pictures of up to %1 pixels "
                                               "(8192 \u00d7 8192); corvane-cli converts larger "
                                               "ones.")
                                    .arg(kPictureLimits.maxPixels));
            return;
        }
        if (error->cause == Cause::OverMemoryBudget || error->cause == Cause::OutOfMemory) {
            AfxMessageBox(why);
            return;
        }
        return failed(QString::fromStdString(error->describe()));
    }
    // A result being made reads the working image: it stops first.
    if (m_resultWork) m_resultWork->Stop();
    m_image = std::move(loaded);
    m_paletteOf.clear();  // each tile's palette was chosen for the picture before
    m_fileName = path;
    m_picture.SetBitmap(DisplayView(m_image));
    if (m_showResult) RefreshPicture();
    m_xTiles = tiles::TilesFor(m_image.Width());
    m_yTiles = tiles::TilesFor(m_image.Height());
    UpdateData(false);
    Invalidate(true);
}

void CCorvaneDlg::OnBnClickedLoadRaw() {
    // The counts, the order and the palette in the window decide how the bytes are read; a
    // count that does not read has been reported and the member keeps its value. What is
    // read here stays in the members whatever happens next.
    UpdateData(true);
    CFileDialog cfdLeft(true, {}, m_fileName, 0,
                        QStringLiteral("2 BPP image data (*.dat)|*.dat|All Files (*.*)|*.*||"));
    if (cfdLeft.DoModal() != IDOK) return;
    const QString filenameLeft = cfdLeft.GetPathName();
    const std::string path = QFile::encodeName(filenameLeft).toStdString();

    // Every check comes before anything is allocated or replaced, so that a failure leaves
    // the working image and the picture as they were: first whether the grid makes a
    // surface at all, then the file's kind and length.
    const int width = GridSide(m_xTiles), height = GridSide(m_yTiles);
    if (width < 1 || height < 1 || !tiles::FitsLimit(width, height, tiles::Limits{})) {
        MessageBox(QStringLiteral("Failed to create image...  Aborting..."));
        return;
    }
    if (const QString refusal = NotARegularFile(filenameLeft); !refusal.isEmpty()) {
        MessageBox(refusal, {}, MB_ICONSTOP);
        return;
    }
    const auto expected = static_cast<std::uint64_t>(tiles::TileDataBytes(m_xTiles, m_yTiles));
    // Says what the counts need beside what the file holds.
    const auto sizeMismatch = [this, expected](std::uint64_t actual) {
        MessageBox(QStringLiteral("File size does not match X and Y settings. Aborting...\n\n"
                                  "%1 × %2 tiles take %3 bytes; the file has %4 bytes.")
                       .arg(m_xTiles)
                       .arg(m_yTiles)
                       .arg(expected)
                       .arg(actual));
    };
    if (const std::uint64_t actual = tiles::FileSizeOf(path); actual != expected)
        return sizeMismatch(actual);

    // The bytes are decoded by the engine, as the command line's decode does, into a picture
    // beside the working image.
    enum class Outcome { Decoded, SizeMismatch, NoSurface } outcome = Outcome::Decoded;
    std::uint64_t readBytes = 0;
    tiles::Image decoded;
    const tiles::Grid grid{
        m_xTiles, m_yTiles,
        m_rasterOrder != 0 ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY};
    const tiles::Palette palette{ToColor(m_color1), ToColor(m_color2), ToColor(m_color3),
                                 ToColor(m_color4)};
    if (!RunWork(this, QStringLiteral("Loading tile data..."), [&](WorkProgress& progress) {
            const tiles::TileDataInput input(path);
            // A file that changed since it was measured is refused before any of it is read.
            if (input.Size() != expected) {
                outcome = Outcome::SizeMismatch;
                readBytes = input.Size();
                return;
            }
            progress.Check();
            try {
                decoded = tiles::Image(width, height);
            } catch (const std::bad_alloc&) {
                outcome = Outcome::NoSurface;
                return;
            }
            tiles::ImagePicture picture(decoded, palette);
            tiles::StreamSettings settings;
            settings.progress = [&progress](int done, int bands) {
                progress.SetTotal(static_cast<std::uint64_t>(bands));
                progress.SetDone(static_cast<std::uint64_t>(done));
                progress.Check();
            };
            try {
                tiles::StreamPicture(input, grid, picture, settings);
            } catch (const tiles::FileError& error) {
                // The file ending early is a size that no longer matches.
                if (error.cause != tiles::FileError::Cause::Changed) throw;
                outcome = Outcome::SizeMismatch;
                readBytes = tiles::FileSizeOf(path);
            }
        }))
        return;
    if (outcome == Outcome::SizeMismatch) return sizeMismatch(readBytes);
    if (outcome == Outcome::NoSurface) {
        MessageBox(QStringLiteral("Failed to create image...  Aborting..."));
        return;
    }
    if (m_resultWork) m_resultWork->Stop();
    m_image = std::move(decoded);
    m_paletteOf.clear();  // each tile's palette was chosen for the picture before
    m_picture.SetBitmap(DisplayView(m_image));
    if (m_showResult) RefreshPicture();
    UpdateData(false);
    Invalidate(true);
}

void CCorvaneDlg::StartPick(int index) {
    // A pick of another colour ends that one as the pointer left it: with its colour as before.
    RestorePickColour();
    m_pickPalette = 0;
    m_pickIndex = index;
    m_pickStart = GetColours()[std::size_t(index - 1)];
}

void CCorvaneDlg::StartPalettePick(int palette, int index) {
    if (palette == 0) {
        StartPick(index);
    } else {
        RestorePickColour();
        m_pickPalette = palette;
        m_pickIndex = index;
        m_pickStart = ToColorRef(m_morePalettes[std::size_t(palette - 1)][index - 1]);
    }
    OnSetCursor();
}

void CCorvaneDlg::OnBnClickedPickColor1() {
    StartPick(1);
}

void CCorvaneDlg::OnBnClickedPickColor2() {
    StartPick(2);
}

void CCorvaneDlg::OnBnClickedPickColor3() {
    StartPick(3);
}

void CCorvaneDlg::OnBnClickedPickColor4() {
    StartPick(4);
}

void CCorvaneDlg::RestorePickColour() {
    if (m_pickIndex == 0) return;
    std::vector<tiles::Palette> all = AllPalettes();
    all[std::size_t(m_pickPalette)][std::size_t(m_pickIndex - 1)] = ToColor(m_pickStart);
    ShowPalettes(all);  // shows nothing anew when the colour is as it was
}

void CCorvaneDlg::CancelPick() {
    RestorePickColour();
    m_pickIndex = 0;
    m_pickPalette = 0;
    OnSetCursor();
}

void CCorvaneDlg::keyPressEvent(QKeyEvent* event) {
    if (m_pickIndex != 0 && event->key() == Qt::Key_Escape &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        CancelPick();
        return;
    }
    CDialog::keyPressEvent(event);
}

void CCorvaneDlg::leaveEvent(QEvent* event) {
    RestorePickColour();
    CDialog::leaveEvent(event);
}

namespace {

// Where a pointer event happened in the window, exactly: from the window system's own
// position in the window. The widget position is worked out from the screen position less
// the window's, which at a scale factor is rounded to a whole window pixel, a device pixel
// off when the window stands at an odd device pixel. The movement the toolkit makes up as the
// pointer enters a widget carries no such position; its widget position is the best there is
// until the next real one.
QPointF ClientPoint(const QMouseEvent* event) {
    const QPointF scene = event->scenePosition();
    return (scene - event->position()).manhattanLength() <= 2.0 ? scene : event->position();
}

}  // namespace

void CCorvaneDlg::mouseMoveEvent(QMouseEvent* event) {
    // Every movement over the window first sets the cursor, as the window system asks for it.
    OnSetCursor();
    OnMouseMove(ClientPoint(event));
    CDialog::mouseMoveEvent(event);
}

void CCorvaneDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Qt hands a release to the window that had the press; it belongs to whatever is under
    // the pointer: outside the window, or over a control that takes the mouse, it is none of
    // the window's business.
    const QPointF point = ClientPoint(event);
    const QWidget* under = childAt(point.toPoint());
    if (event->button() == Qt::LeftButton && QRectF(rect()).contains(point) &&
        (!under || under == m_picture.View()))
        OnLButtonUp(point);
    CDialog::mouseReleaseEvent(event);
}

namespace {

// The one local file a drag carries, or empty when it carries anything else.
QString DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

namespace {

// A drag of one local file is taken, and answered as a copy: the file is only read, and a
// file manager that takes the answer as a move would remove the original.
void AnswerDrag(QDragMoveEvent* event) {
    if (DroppedFile(event->mimeData()).isEmpty() || !(event->possibleActions() & Qt::CopyAction))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace

void CCorvaneDlg::dragEnterEvent(QDragEnterEvent* event) {
    AnswerDrag(event);
}

void CCorvaneDlg::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDrag(event);
}

void CCorvaneDlg::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // After the drop has finished, as the load may open boxes of its own.
    QTimer::singleShot(0, this, [this, path] { RunGuarded([&] { LoadPicture(path); }); });
}

void CCorvaneDlg::OnSetCursor() {
    // While a result is being made the busy cursor, but the cross stays while picking: the
    // colour follows the pointer at once, the result a moment later.
    setCursor(m_pickIndex != 0  ? Qt::CrossCursor
              : ResultPending() ? Qt::BusyCursor
                                : Qt::ArrowCursor);
}

bool CCorvaneDlg::InPicture(QPointF point, QPoint* imagePoint) const {
    // Through the view's scroll and zoom, read afresh each time.
    const PictureView* view = m_picture.View();
    if (!view) return false;
    const std::optional<QPoint> pixel = view->PixelAt(view->viewport()->mapFrom(this, point));
    if (!pixel) return false;
    *imagePoint = *pixel;
    return true;
}

bool CCorvaneDlg::TakeSample(QPoint imagePoint) {
    if (imagePoint.x() >= m_image.Width() || imagePoint.y() >= m_image.Height()) return false;
    std::vector<tiles::Palette> all = AllPalettes();
    all[std::size_t(m_pickPalette)][std::size_t(m_pickIndex - 1)] =
        m_image.Pixel(imagePoint.x(), imagePoint.y());
    ShowPalettes(all);  // the swatch follows the pointer
    return true;
}

void CCorvaneDlg::OnMouseMove(QPointF point) {
    if (m_pickIndex == 0) return;
    QPoint imagePoint;
    // Off the picture (or where the working image has no pixel) the colour is as before.
    if (!InPicture(point, &imagePoint) || !TakeSample(imagePoint)) RestorePickColour();
}

void CCorvaneDlg::OnLButtonUp(QPointF point) {
    if (m_pickIndex == 0) return;
    QPoint imagePoint;
    if (InPicture(point, &imagePoint)) {
        // Where the working image has no pixel the colour stays as it was before the pick.
        if (!TakeSample(imagePoint)) RestorePickColour();
        const std::vector<tiles::Palette> picked = AllPalettes();
        std::vector<tiles::Palette> before = picked;
        before[std::size_t(m_pickPalette)][std::size_t(m_pickIndex - 1)] = ToColor(m_pickStart);
        m_pickIndex = 0;
        m_pickPalette = 0;
        OnSetCursor();  // at once, not at the next movement
        // One step of Undo from the colour before the pick to the one taken.
        ShowPalettes(before);
        SetPalettes(picked);
    } else {
        // The pick mode goes on until a release over the picture, or Escape.
        RestorePickColour();
        MessageBox(QStringLiteral("Click on point in picture to select color."));
    }
}
