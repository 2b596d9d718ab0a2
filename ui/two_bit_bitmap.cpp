#include "ui/two_bit_bitmap.h"

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>

#include <QFile>
#include <QFileInfo>

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/multi_line_edit.h"
#include "tiles/output_file.h"
#include "tiles/paths.h"
#include "tiles/tile_data_file.h"
#include "tiles/tile_encoder.h"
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

void C2BitBitmap::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PREVIEW, m_preview);
    DDX_Text(pDX, IDC_QUAT_VIEW, m_quatText);
    DDX_Text(pDX, IDC_INFO, m_info);
}

bool C2BitBitmap::Convert(platform::WorkProgress* progress) {
    const auto check = [progress] {
        if (progress) progress->Check();
    };
    const tiles::Palette palette{m_color1, m_color2, m_color3, m_color4};
    m_info = QString::fromStdString(tiles::FormatTileSummary(m_xTiles, m_yTiles));
    const bool gridHasPixels = m_xTiles > 0 && m_yTiles > 0;
    if (progress) progress->SetTotal(3);
    // One pass makes the preview and the packed bytes; the listing is formatted from the bytes.
    if (!tiles::PackPicture(*m_pSource, palette, m_xTiles, m_yTiles,
                            m_yThenX ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY,
                            m_image, m_data, kLimits) &&
        gridHasPixels) {
        m_converted = false;
        return false;
    }
    check();
    if (progress) progress->Advance();
    {
        // What the window shows, made here rather than as it opens: the preview's display copy
        // beside the listing's wide text and its lines, on the two cores.
        std::thread copier([this] { m_previewCopy = DisplayCopy(m_image); });
        const std::size_t longs = m_data.size() / 4;
        std::string mess(longs * tiles::kListingLineBytes, '\0');
        tiles::FormatListing(reinterpret_cast<const std::uint8_t*>(m_data.data()), longs,
                             mess.data());
        if (progress) progress->Advance();
        m_quatText = QString::fromLatin1(mess);
        mess = std::string();
        m_listingLines = MultiLineEdit::SplitLines(m_quatText);
        copier.join();
    }
    check();
    if (progress) progress->Advance();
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

    m_preview.SetBitmap(m_previewCopy.isNull() ? DisplayCopy(m_image) : m_previewCopy);
    m_previewCopy = QImage();  // the control holds it now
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
    const std::string path = QFile::encodeName(filenameOut).toStdString();
    // The file is replaced only once all of it is written and the user has not cancelled; a
    // cancel before that removes the temporary and leaves the old file as it was.
    const bool saved =
        RunWork(this, QStringLiteral("Saving tile data..."), [&](WorkProgress& progress) {
            constexpr std::size_t kChunk = std::size_t{1} << 20;
            tiles::OutputSet outputs;
            tiles::OutputFile& out = outputs.Add(path);
            progress.SetTotal(m_data.size());
            for (std::size_t at = 0; at < m_data.size(); at += kChunk) {
                progress.Check();
                out.Write(std::string_view(m_data).substr(at, kChunk));
                progress.Advance(std::min(kChunk, m_data.size() - at));
            }
            progress.Check();
            outputs.Commit();
        });
    if (saved) MessageBox(QStringLiteral("Save to file complete."));
}
