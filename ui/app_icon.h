// The application icon, drawn at 16, 32 and 48 pixels.
#pragma once

#include <QIcon>

namespace ui {

QIcon AppIcon();

// The 32-pixel image, as the About box's icon control shows it.
inline constexpr const char* kAppIcon32 = ":/icons/corvane-32.png";

}  // namespace ui
