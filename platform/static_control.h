// Static picture control: shows a display copy of an image, at one pixel per image pixel until
// the user zooms.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>

#include "tiles/image.h"

namespace platform {

class PictureView;

// A separate copy of the image's pixels, as the screen shows them: a plain copy of the rows,
// which Qt draws as they are.
QImage DisplayCopy(const tiles::Image& image);

// The image's pixels as the screen shows them, read in place where the layout allows (else a
// copy): the result must not be drawn once the image has changed or gone.
QImage DisplayView(const tiles::Image& image);

class CStatic {
  public:
    // Binds the object to its control; done by DDX_Control. Once the control is deleted (the
    // window destroyed) the object shows nothing and has no bitmap.
    void Attach(PictureView* view);
    PictureView* View() const;

    // Shows the bitmap at 1× with the control's top-left corner fixed; the control takes the
    // bitmap's size as far as the window has room, and scrolls beyond that.
    void SetBitmap(const QImage& bitmap);
    // The same in place of a bitmap of the same size, keeping zoom and scroll.
    void ReplaceBitmap(const QImage& bitmap);
    QImage GetBitmap() const;

  private:
    QPointer<PictureView> m_view;  // null again once the control is deleted
};

}  // namespace platform
