/*
 * Sorts a path, by one stat call, into regular or unusable on the one side and the named special
 * kinds on the other.
 */
#include "platform/file_kind.h"

#include <sys/stat.h>

#include <QFile>

namespace platform {

QString SpecialFileKind(const QString& path) {
    struct stat st {};
    // A failed stat returns before its mode is read.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return QLatin1String(S_ISFIFO(st.st_mode)                         ? "a pipe"
                         : S_ISDIR(st.st_mode)                        ? "a folder"
                         : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                      : "a special file");
}

}  // namespace platform
