#include "platform/static_control.h"

#include <bit>

#include <QImage>

#include "platform/picture_view.h"

namespace platform {

QImage DisplayCopy(const tiles::CImage& image) {
    if (image.IsNull()) return {};
    const int width = image.GetWidth(), height = image.GetHeight();
    if constexpr (std::endian::native == std::endian::little) {
        // A colour value 0x00BBGGRR lies in memory as R, G, B, 0: Qt's RGBX8888 layout, so the
        // copy is the rows as they are, and drawing reads them so.
        const QImage view(reinterpret_cast<const uchar*>(image.Row(0)), width, height,
                          static_cast<qsizetype>(width) * 4, QImage::Format_RGBX8888);
        return view.copy();
    } else {
        QImage copy(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const tiles::COLORREF* row = image.Row(y);
            auto* out = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(tiles::GetRValue(row[x]), tiles::GetGValue(row[x]),
                              tiles::GetBValue(row[x]));
        }
        return copy;
    }
}

QImage DisplayView(const tiles::CImage& image) {
    if (image.IsNull()) return {};
    if constexpr (std::endian::native == std::endian::little) {
        return QImage(reinterpret_cast<const uchar*>(image.Row(0)), image.GetWidth(),
                      image.GetHeight(), static_cast<qsizetype>(image.GetWidth()) * 4,
                      QImage::Format_RGBX8888);
    } else {
        return DisplayCopy(image);
    }
}

void CStatic::Attach(PictureView* view) {
    m_view = view;
}

PictureView* CStatic::View() const {
    return m_view.data();
}

void CStatic::SetBitmap(const QImage& bitmap) {
    if (m_view) m_view->SetPicture(bitmap);
}

QImage CStatic::GetBitmap() const {
    return m_view ? m_view->Picture() : QImage();
}

}  // namespace platform
