// The picture formats the program reads, in one list: the Load Image filter is made from it,
// and the desktop entry's MimeType and the manual page are checked against it by the tests.
// Every one is recognised by its content, whatever the name; PBM and the plain-text variants
// of PGM and PPM are not read, so no bitmap or "any map" type is offered.
#pragma once

#include <QString>
#include <QStringList>

namespace ui {

struct PictureFormat {
    const char* name;        // as the manual page names it
    const char* mimeType;    // as the desktop entry lists it
    const char* extensions;  // as the filter shows them, separated by spaces
};

inline constexpr PictureFormat kPictureFormats[] = {
    {"BMP", "image/bmp", "bmp"},
    {"JPEG", "image/jpeg", "jpg jpeg jpe"},
    {"PNG", "image/png", "png"},
    {"GIF", "image/gif", "gif"},
    {"TGA", "image/x-tga", "tga"},
    {"PGM", "image/x-portable-graymap", "pgm"},
    {"PPM", "image/x-portable-pixmap", "ppm"},
};

// The Load Image filter: the pictures by every extension above, then all files.
inline QString PictureFilter() {
    QStringList patterns;
    for (const PictureFormat& format : kPictureFormats)
        for (const QString& extension :
             QString::fromLatin1(format.extensions).split(u' ', Qt::SkipEmptyParts))
            patterns << QStringLiteral("*.") + extension;
    const QString list = patterns.join(u';');
    return QStringLiteral("Pictures (%1)|%1|All Files (*.*)|*.*||").arg(list);
}

}  // namespace ui
