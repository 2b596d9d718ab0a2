// Message boxes: modal, captioned with the application's name unless given a caption.
#pragma once

#include <QString>

class QWidget;

namespace platform {

// Box types and results, with the values the command handlers compare against.
enum : unsigned {
    MB_OK = 0x0,
    MB_ICONSTOP = 0x10,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

// The application's box: an OK-only box gets the exclamation icon. Owned by the topmost
// modal window or the main window. A detail, when given, is shown on request below the text.
int AfxMessageBox(const QString& text, unsigned type = MB_OK, const QString& detail = {});

// A window's box: only the icon that type asks for. An empty caption means the
// application's name.
int MessageBox(QWidget* owner, const QString& text, const QString& caption = {},
               unsigned type = MB_OK, const QString& detail = {});

}  // namespace platform
