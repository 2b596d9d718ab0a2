#include "platform/file_error.h"

#include <new>

#include <QFile>

#include "platform/message_box.h"

namespace platform {

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const CFileException& error) {
        AfxMessageBox(QFile::decodeName(tiles::FileErrorMessage(error).c_str()), MB_ICONSTOP);
    } catch (const std::bad_alloc&) {
        AfxMessageBox(QStringLiteral("Out of memory."), MB_ICONSTOP);
    }
}

}  // namespace platform
