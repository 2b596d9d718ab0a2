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
    for (const char* file :
         {":/icons/corvane-16.png", ":/icons/corvane-32.png", ":/icons/corvane-48.png"})
        icon.addFile(QString::fromLatin1(file));
    return icon;
}

}  // namespace ui
