#include "ui/two_bit_bitmap.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "platform/file_dialog.h"
#include "platform/file_kind.h"
#include "platform/message_box.h"
#include "platform/multi_line_edit.h"
#include "platform/picture_view.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/row_kernels.h"
#include "tiles/paths.h"
#include "tiles/read/image_source.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"
#include "tiles/write/output_file.h"
#include "ui/resource.h"

using namespace platform;

namespace {

constexpr ControlTemplate kControls[] = {
    {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 396, 7, 50, 14, WS_TABSTOP},
    {IDCANCEL, "IDCANCEL", ControlKind::PushButton, "Cancel", 396, 24, 50, 14, WS_TABSTOP},
    {IDC_PREVIEW, "IDC_PREVIEW", ControlKind::Picture, "", 7, 196, 15, 13, WS_VISIBLE},
    {IDC_QUAT_VIEW, "IDC_QUAT_VIEW", ControlKind::MultiLineEdit, "", 7, 55, 299, 118,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_INFO, "IDC_INFO", ControlKind::Text, "Static", 14, 17, 187, 19, WS_VISIBLE | WS_GROUP},
    {IDC_SAVE_DATA, "IDC_SAVE_DATA", ControlKind::PushButton, "Save Binary Data to File", 319, 101,
     112, 28, WS_VISIBLE | WS_TABSTOP},
    {-1, "", ControlKind::Text, "Quat Data View:", 7, 42, 113, 10, WS_VISIBLE | WS_GROUP},
    {-1, "", ControlKind::Text, "Image Preview:", 7, 183, 118, 10, WS_VISIBLE | WS_GROUP},
};

constexpr DialogTemplate kTemplate{"2-Bit Bitmap Data", 453, 374, kControls};

// Writes the listing lines of the packed bytes into the wide text, each line at 33 · its long,
// a slice at a time (so the narrow text never exists whole). Slices are taken from next, so
// that two threads can share the work, each taking the next slice when it is free.
void WriteListing(const std::uint8_t* packed, std::size_t longs, std::atomic<std::size_t>& next,
                  QChar* text) {
    constexpr std::size_t kSliceLongs = 1024;
    std::vector<char> slice(kSliceLongs * tiles::kListingLineBytes);
    for (std::size_t at; (at = next.fetch_add(kSliceLongs)) < longs;) {
        const std::size_t count = std::min(kSliceLongs, longs - at);
        tiles::FormatListing(packed + 4 * at, count, slice.data());
        QChar* out = text + at * tiles::kListingLineBytes;
        const std::size_t chars = count * tiles::kListingLineBytes;
        for (std::size_t i = 0; i < chars; ++i)  // the listing is ASCII
            out[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(slice[i])));
    }
}

// The view's lines of a listing: every line 31 characters ended by "\r\n", so the lines are
// found by position rather than by search, as views into the text; the line end at the very
// end leaves an empty last line.
MultiLineEdit::Split ListingLines(const QString& listing, std::size_t longs) {
    constexpr std::size_t kLine = tiles::kListingLineBytes - 2;
    MultiLineEdit::Split split;
    split.lines.reserve(longs + 1);
    const QChar* const chars = listing.constData();
    for (std::size_t n = 0; n < longs; ++n)
        split.lines.push_back(
            QString::fromRawData(chars + n * tiles::kListingLineBytes, qsizetype{kLine}));
    split.lines.push_back(QString::fromRawData(chars + longs * tiles::kListingLineBytes, 0));
    split.longest = longs > 0 ? qsizetype{kLine} : 0;
    return split;
}

}  // namespace

QString ReplaceExtension(const QString& path, const QString& newExtension) {
    return QFile::decodeName(tiles::ReplaceExtension(QFile::encodeName(path).toStdString(),
                                                     QFile::encodeName(newExtension).toStdString())
                                 .c_str());
}

C2BitBitmap::C2BitBitmap(QWidget* parent) : CDialog(kTemplate, parent) {
    setObjectName(QStringLiteral("IDD_2BITBITMAP"));
    OnBnClicked(IDOK, &C2BitBitmap::OnBnClickedOk);
    OnBnClicked(IDC_SAVE_DATA, &C2BitBitmap::OnBnClickedSaveData);
}

C2BitBitmap::~C2BitBitmap() {
    // The preview control reads m_image in place: a control still standing lets go of it
    // before m_image goes (DestroyWindow has usually deleted the controls already).
    if (auto* view = qobject_cast<PictureView*>(GetDlgItem(IDC_PREVIEW))) view->SetPicture({});
}

void C2BitBitmap::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PREVIEW, m_preview);
    DDX_Text(pDX, IDC_QUAT_VIEW, m_quatText);
    DDX_Text(pDX, IDC_INFO, m_info);
}

tiles::Grid C2BitBitmap::Grid() const {
    return {m_xTiles, m_yTiles, m_yThenX ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY};
}

tiles::Palette C2BitBitmap::Palette() const {
    return {ToColor(m_color1), ToColor(m_color2), ToColor(m_color3), ToColor(m_color4)};
}

namespace {

// The engine's progress as the window's: a band a step, and the listing one more.
tiles::StreamSettings WatchedBy(WorkProgress* progress) {
    tiles::StreamSettings settings;
    if (progress)
        settings.progress = [progress](int done, int bands) {
            progress->SetTotal(static_cast<std::uint64_t>(bands) + 1);
            progress->SetDone(static_cast<std::uint64_t>(done));
            progress->Check();
        };
    return settings;
}

}  // namespace

bool C2BitBitmap::Convert(platform::WorkProgress* progress) {
    const tiles::Grid grid = Grid();
    m_info = QString::fromStdString(tiles::FormatTileSummary(m_xTiles, m_yTiles));
    m_data.clear();
    m_image = tiles::Image();
    if (tiles::HasPixels(grid)) {
        try {
            tiles::CheckGrid(grid, kLimits);
        } catch (const tiles::GridError&) {
            m_converted = false;
            return false;
        }
        // The preview and the packed bytes in one run of the engine, as the command line makes
        // them; the listing is formatted from the bytes.
        m_image = tiles::Image(static_cast<int>(tiles::GridPixels(m_xTiles)),
                               static_cast<int>(tiles::GridPixels(m_yTiles)));
        tiles::ImagePicture preview(m_image, Palette());
        tiles::TileOutputs outputs;
        outputs.preview = &preview;
        outputs.dataInMemory = &m_data;
        tiles::ImageSource source(*m_pSource, QFile::encodeName(m_fileName).toStdString());
        tiles::StreamTiles(source, grid, tiles::PaletteTable(Palette()), outputs,
                           WatchedBy(progress), m_matching);
    }
    {
        // The listing the window shows, made here rather than as it opens, on the two cores.
        const std::size_t longs = m_data.size() / tiles::kTileRowBytes;
        const auto* packed = reinterpret_cast<const std::uint8_t*>(m_data.data());
        m_quatText =
            QString(static_cast<qsizetype>(longs * tiles::kListingLineBytes), Qt::Uninitialized);
        QChar* text = m_quatText.data();
        std::atomic<std::size_t> next{0};
        std::thread helper([&] { WriteListing(packed, longs, next, text); });
        WriteListing(packed, longs, next, text);
        helper.join();
        if (progress) progress->Advance();
        m_listingLines = ListingLines(m_quatText, longs);
    }
    if (progress) progress->Check();
    m_converted = true;
    return true;
}

bool C2BitBitmap::OnInitDialog() {
    {
        // The base binds the preview and shows the texts; a listing converted beforehand is
        // held aside meanwhile, so that it fills its view once, below.
        QString listing = std::exchange(m_quatText, QString());
        QString info = std::exchange(m_info, QString());
        CDialog::OnInitDialog();
        m_quatText = std::move(listing);
        m_info = std::move(info);
    }

    if (!m_converted) Convert();
    if (!*m_converted) {
        // Too large to hold: say so and never show the window.
        AfxMessageBox(QStringLiteral("%1 × %2 tiles are too many to show: %3. Set fewer tiles.")
                          .arg(m_xTiles)
                          .arg(m_yTiles)
                          .arg(QString::fromStdString(tiles::DescribeOverLimit(
                              std::int64_t{16} * m_xTiles, std::int64_t{16} * m_yTiles, kLimits))));
        EndDialog(IDCANCEL);
        return false;
    }

    m_preview.SetBitmap(DisplayView(m_image));
    Invalidate(true);
    {
        // The listing goes in with the lines split by Convert; the exchange sets the rest.
        QString listing = std::exchange(m_quatText, QString());
        UpdateData(false);
        m_quatText = std::move(listing);
        if (auto* view = qobject_cast<MultiLineEdit*>(GetDlgItem(IDC_QUAT_VIEW)))
            view->SetText(m_quatText, std::move(m_listingLines));
    }
    return true;
}

void C2BitBitmap::OnBnClickedOk() {
    OnOK();
}

void C2BitBitmap::OnBnClickedSaveData() {
    const QString sext;
    QString mFileTitle = ReplaceExtension(m_fileName, sext);
    // A name that still holds a dot would be taken as having an extension and saved without
    // ".dat", where Load Raw Data's filter does not show it.
    if (QFileInfo(mFileTitle).fileName().contains(u'.')) mFileTitle += QStringLiteral(".dat");
    CFileDialog cfd(false, QStringLiteral("dat"), mFileTitle, OFN_OVERWRITEPROMPT,
                    QStringLiteral("Bitmap Data File (*.dat)|*.dat|All Files (*.*)|*.*||"));
    if (cfd.DoModal() != IDOK) return;
    const QString filenameOut = cfd.GetPathName();
    // A pipe or a device would be written as the bytes come, and opening one waits for a reader
    // with no way to cancel: only files are saved to.
    if (const QString kind = SpecialFileKind(filenameOut); !kind.isEmpty()) {
        MessageBox(
            QStringLiteral("%1 is %2, not a file that can be saved to.").arg(filenameOut, kind), {},
            MB_ICONSTOP);
        return;
    }
    const std::string path = QFile::encodeName(filenameOut).toStdString();
    // The engine writes the file as the command line's -o does. The file is replaced only once
    // all of it is written and the user has not cancelled; a cancel before that removes the
    // temporary and leaves the old file as it was. Once the replacing has begun it completes,
    // and the save is reported.
    const bool saved =
        RunWork(this, QStringLiteral("Saving tile data..."), [&](WorkProgress& progress) {
            tiles::OutputSet outputs;
            tiles::TileOutputs to;
            to.data = &outputs.Add(path);
            const tiles::Grid grid = Grid();
            if (tiles::HasPixels(grid)) {
                tiles::ImageSource source(*m_pSource, QFile::encodeName(m_fileName).toStdString());
                tiles::StreamTiles(source, grid, tiles::PaletteTable(Palette()), to,
                                   WatchedBy(&progress), m_matching);
            }
            progress.BeginCommit();
            outputs.Commit();
        });
    if (saved) MessageBox(QStringLiteral("Save to file complete."));
}
