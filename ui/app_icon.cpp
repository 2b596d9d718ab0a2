#include "ui/app_icon.h"

// Outside any namespace, as Qt's resource initialisers are declared there. Calling it from
// the library keeps the linker from dropping the compiled-in icons.
static void InitResources() {
    Q_INIT_RESOURCE(corvane);
}

namespace ui {

QIcon AppIcon() {
    InitResources();
    QIcon icon;
    for (int size : kAppIconSizes)
        icon.addFile(QStringLiteral(":/icons/corvane-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace ui
