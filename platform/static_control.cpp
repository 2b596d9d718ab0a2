/*
 * Converts images into QImages and hands bitmaps to the picture view bound by Attach. DisplayCopy
 * gives pixels of their own, while DisplayView borrows the image's memory on little-endian
 * machines. CStatic forwards to its view and does nothing when there is none.
 */
#include "platform/static_control.h"

#include <bit>

#include <QImage>

#include "platform/picture_view.h"

namespace platform {

QImage DisplayCopy(const tiles::Image& image) {
    if (image.Empty()) return {};
    const int width = image.Width(), height = image.Height();
    if constexpr (std::endian::native == std::endian::little) {
        // A colour 0x00BBGGRR lies in memory as R, G, B, 0: Qt's RGBX8888 layout, so the
        // copy is the rows as they are, and drawing reads them so.
        const QImage view(reinterpret_cast<const uchar*>(image.Row(0)), width, height,
                          static_cast<qsizetype>(width) * 4, QImage::Format_RGBX8888);
        // view only borrows the image's memory; copy() gives the result its own, so it may outlive
        // the image.
        return view.copy();
    } else {
        QImage copy(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const tiles::Color* row = image.Row(y);
            auto* out = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(tiles::RedOf(row[x]), tiles::GreenOf(row[x]), tiles::BlueOf(row[x]));
        }
        return copy;
    }
}

QImage DisplayView(const tiles::Image& image) {
    if (image.Empty()) return {};
    if constexpr (std::endian::native == std::endian::little) {
        // The stride is four bytes per pixel, 12 for a width of 3, so the rows must follow Row(0)
        // without gaps.
        return QImage(reinterpret_cast<const uchar*>(image.Row(0)), image.Width(), image.Height(),
                      static_cast<qsizetype>(image.Width()) * 4, QImage::Format_RGBX8888);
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

void CStatic::ReplaceBitmap(const QImage& bitmap) {
    if (m_view) m_view->ReplacePicture(bitmap);
}

// May differ in format from what was set: the view turns a bitmap that is neither 32-bit nor
// Indexed8 into ARGB32.
QImage CStatic::GetBitmap() const {
    return m_view ? m_view->Picture() : QImage();
}

}  // namespace platform
