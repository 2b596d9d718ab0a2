// Static picture control: shows a display copy of an image at one pixel per image pixel.
#pragma once

#include <QPixmap>
#include <QRect>

#include "tiles/image.h"

class QLabel;

namespace platform {

// A separate copy of the image's pixels, as the screen shows them.
QPixmap DisplayCopy(const tiles::CImage& image);

class CStatic {
  public:
    // Binds the object to its control; done by DDX_Control.
    void Attach(QLabel* label) { m_label = label; }
    QLabel* GetSafeHwnd() const { return m_label; }

    // Shows the bitmap with the control's top-left corner fixed; the control takes the
    // bitmap's size. Parts that fall outside the window are clipped.
    void SetBitmap(const QPixmap& bitmap);
    QPixmap GetBitmap() const;

    // The control's rectangle in global (screen) coordinates.
    QRect GetWindowRect() const;

  private:
    QLabel* m_label = nullptr;
};

}  // namespace platform
