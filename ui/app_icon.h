// The application icon, at every size the icon theme installs.
#pragma once

#include <QIcon>

namespace ui {

inline constexpr int kAppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon AppIcon();

// The 32-pixel image, as the About box's icon control shows it.
inline constexpr const char* kAppIcon32 = ":/icons/corvane-32.png";

}  // namespace ui
