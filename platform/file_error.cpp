/*
 * Turns failed file operations into sentences for the user and catches them around a command.
 * RunGuarded runs the handler, and a file error that escapes it goes through FileErrorMessage into
 * a message box.
 */
#include "platform/file_error.h"

#include <new>

#include <QFile>

#include "platform/message_box.h"

namespace platform {

std::string FileErrorMessage(const CFileException& error) {
    using Cause = CFileException::Cause;
    const std::string& p = error.path;
    switch (error.cause) {
        case Cause::NotFound:
        case Cause::NoFolder:
            return p + " was not found.";
        case Cause::AccessDenied:
        case Cause::Folder:
            return "Access to " + p + " was denied.";
        case Cause::BadPath:
            return p + " contains an incorrect path.";
        case Cause::DiskFull:
        case Cause::FileSizeLimit:
            return "Disk full while accessing " + p + ".";
        case Cause::SharingViolation:
            return "A sharing violation occurred while accessing " + p + ".";
        case Cause::TooLarge:
        case Cause::Changed:
        case Cause::Generic:
            // These leave the switch for the general sentence below, which a cause without a case
            // would reach too.
            break;
    }
    return "An unknown error occurred while accessing " + p + ".";
}

// Other exception types are not caught here and pass on to the caller.
void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const CFileException& error) {
        // The path is held as bytes, so the message is decoded the way Qt decodes file names.
        AfxMessageBox(QFile::decodeName(FileErrorMessage(error).c_str()), MB_ICONSTOP);
    } catch (const std::bad_alloc&) {
        AfxMessageBox(QStringLiteral("Out of memory."), MB_ICONSTOP);
    }
}

}  // namespace platform
