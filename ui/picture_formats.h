// The Load Image filter, made from the core's table of the formats it reads (the desktop entry,
// the completions and the manual pages are made from the same table). Every format is
// recognised by its content, whatever the name.
#pragma once

#include <QString>

#include "tiles/picture_formats.h"

namespace ui {

// The Load Image filter: the pictures by every extension of the table, then all files.
inline QString PictureFilter() {
    const QString list = QString::fromStdString(tiles::PicturePatterns(";"));
    return QStringLiteral("Pictures (%1)|%1|All Files (*.*)|*.*||").arg(list);
}

}  // namespace ui
