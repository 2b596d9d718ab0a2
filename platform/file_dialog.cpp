#include "platform/file_dialog.h"

#include <mutex>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include "platform/message_box.h"
#include "platform/win_app.h"

namespace platform {

void DisableToolkitSettings() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A folder below a character device can never be created, so every attempt to save
        // fails quietly and nothing is read back either.
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
            QSettings::setPath(format, QSettings::SystemScope, QStringLiteral("/dev/null"));
        }
    });
}

CFileDialog::CFileDialog(bool openFileDialog, QString defaultExtension, QString fileName,
                         unsigned flags, QString filter, QWidget* parent)
    : m_open(openFileDialog),
      m_defaultExtension(std::move(defaultExtension)),
      m_fileName(std::move(fileName)),
      m_flags(flags),
      m_filter(std::move(filter)),
      m_parent(parent) {}

QStringList CFileDialog::NameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Pairs of text and patterns; the closing "||" leaves empty parts that end the list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // Qt reads "*.*" literally, which hides names without a dot; it means every file.
            if (pattern == u"*.*") pattern = QStringLiteral("*");
        }
        // The dialog hides the trailing pattern list, so the user sees the text as given.
        result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return result;
}

int CFileDialog::DoModal() {
    DisableToolkitSettings();
    QFileDialog dialog(m_parent ? m_parent : AfxGetOwner());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & OFN_OVERWRITEPROMPT));
    const QStringList filters = NameFilters(m_filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // Pipes and devices are listed and can be chosen too; the commands say why they refuse them.
    dialog.setFilter(dialog.filter() | QDir::System);
    dialog.setDefaultSuffix(m_defaultExtension);
    if (m_fileName.isEmpty()) {
        dialog.setDirectory(QDir::current());
    } else {
        const QFileInfo info(m_fileName);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return IDCANCEL;
    m_pathName = QFileInfo(files.first()).absoluteFilePath();
    return IDOK;
}

}  // namespace platform
