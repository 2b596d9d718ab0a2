/*
 * Shows modal boxes with an OK button on top of QMessageBox. AfxMessageBox picks the icon and
 * owner, then hands over to MessageBox, which fills in a missing caption or owner and waits for
 * the box to close.
 */
#include "platform/message_box.h"

#include <QMessageBox>

#include "platform/win_app.h"

namespace platform {

namespace {

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONSTOP:
            return QMessageBox::Critical;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type,
               const QString& detail) {
    QMessageBox box(IconOf(type), caption.isEmpty() ? AfxGetAppName() : caption, text,
                    QMessageBox::Ok, owner ? owner : AfxGetOwner());
    box.setTextFormat(Qt::PlainText);  // paths and user text are never markup
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
    return IDOK;
}

int AfxMessageBox(const QString& text, unsigned type, const QString& detail) {
    // Tests the icon bits alone: MB_OK leaves them 0 and gets the exclamation, MB_ICONSTOP (0x10)
    // stays.
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    return MessageBox(AfxGetOwner(), text, {}, type, detail);
}

}  // namespace platform
