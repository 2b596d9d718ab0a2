// The application icon, at every size the icon theme installs.
#pragma once

#include <QIcon>

namespace ui {

inline constexpr int kAppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon AppIcon();

// The icon the windows carry, up to 128 pixels: on X11 every size it holds is sent to the display
// as the window starts, and the larger ones only cost time there (launchers take the installed
// icon theme's). The application's window icon once main has set it, made afresh otherwise.
QIcon WindowIcon();

// The 32-pixel image, as the About box's icon control shows it.
inline constexpr const char* kAppIcon32 = ":/icons/corvane-32.png";

}  // namespace ui
