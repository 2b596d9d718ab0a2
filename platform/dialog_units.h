// Dialog units: the coordinates of the dialog templates.
//
// Templates are laid out for an 8-point dialog font whose base units at 96 dots per inch are
// 6 × 13 pixels, so one horizontal unit is 1.5 pixels and one vertical unit 1.625 pixels.
// The pixels are Qt's device-independent pixels: on a denser screen the whole window,
// swatches included, scales together.
#pragma once

#include <QRect>

namespace platform {

// n·num/den rounded half away from zero, in exact integer arithmetic.
constexpr int RoundedRatio(int n, int num, int den) {
    const long long scaled = static_cast<long long>(n) * num;
    const long long half = den / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / den : -((-scaled + half) / den));
}

constexpr int DluToPixelsX(int dlu) {
    return RoundedRatio(dlu, 3, 2);
}
constexpr int DluToPixelsY(int dlu) {
    return RoundedRatio(dlu, 13, 8);
}

// A template rectangle in pixels. Each edge is converted on its own, so adjacent controls
// stay adjacent and a width may differ by one pixel from DluToPixelsX(cx).
inline QRect MapDialogRect(int x, int y, int cx, int cy) {
    const int left = DluToPixelsX(x), top = DluToPixelsY(y);
    const int right = DluToPixelsX(x + cx), bottom = DluToPixelsY(y + cy);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace platform
