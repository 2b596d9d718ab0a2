// File dialogs: Qt's own dialog, never the desktop's, so that it behaves the same everywhere.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/message_box.h"  // IDOK, IDCANCEL

class QWidget;

namespace platform {

// Ask before replacing an existing file (save dialogs only).
constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;

class CFileDialog {
  public:
    // filter lists pairs of display text and patterns, all separated by '|' and ended by "||":
    // "Pictures (*.bmp;*.jpg;*.png)|*.bmp;*.jpg;*.png|All Files (*.*)|*.*||". Patterns within a
    // pair are separated by ';'. defaultExtension ("dat", without the dot) is added to a file
    // name typed without an extension. fileName may be a whole path: the dialog then opens in
    // its folder with its name filled in; an empty one opens the current folder.
    CFileDialog(bool openFileDialog, QString defaultExtension = {}, QString fileName = {},
                unsigned flags = 0, QString filter = {}, QWidget* parent = nullptr);

    // IDOK when the user chose a file, IDCANCEL otherwise.
    int DoModal();

    // The chosen file's absolute path.
    QString GetPathName() const { return m_pathName; }

    // The filter as Qt name filters: each pair becomes "Display text (pattern pattern)".
    static QStringList NameFilters(const QString& filter);

  private:
    bool m_open;
    QString m_defaultExtension;
    QString m_fileName;
    unsigned m_flags;
    QString m_filter;
    QWidget* m_parent;
    QString m_pathName;
};

// Points the toolkit's own settings (the file dialog's history and geometry) at a place where
// nothing can be written, so that the program leaves no file of its own behind.
void DisableToolkitSettings();

}  // namespace platform
