#include "ui/app_icon.h"

#include <iterator>

#include <QGuiApplication>
#include <QPixmap>

// Outside any namespace, as Qt's resource initialisers are declared there. Calling it from
// the library keeps the linker from dropping the compiled-in icons.
static void InitResources() {
    Q_INIT_RESOURCE(corvane);
}

namespace ui {

namespace {

QIcon IconUpTo(int largest) {
    InitResources();
    QIcon icon;
    for (int size : kAppIconSizes)
        if (size <= largest)
            // As pixmaps, not files: a file sends the toolkit looking through its icon engine
            // plugins first, which costs more than the pictures.
            icon.addPixmap(QPixmap(QStringLiteral(":/icons/corvane-%1.png").arg(size)));
    return icon;
}

}  // namespace

QIcon AppIcon() {
    return IconUpTo(kAppIconSizes[std::size(kAppIconSizes) - 1]);
}

QIcon WindowIcon() {
    const QIcon set = QGuiApplication::windowIcon();
    return set.isNull() ? IconUpTo(128) : set;
}

}  // namespace ui
