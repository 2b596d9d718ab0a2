// The program writes no file of its own: Qt's file dialog keeps its history in QtProject.conf
// under the configuration folder unless told otherwise. HOME and XDG_CONFIG_HOME point at an
// empty folder before Qt starts, and after the dialogs have run nothing may be there but
// caches that system libraries keep (fontconfig's, under .cache).
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include "modal.h"
#include "platform/file_dialog.h"

class SettingsTest : public QObject {
    Q_OBJECT
  public:
    explicit SettingsTest(QString home) : m_home(std::move(home)) {}

  private slots:
    void fileDialogsLeaveNoFile() {
        guitest::StartWatchdog();
        const QString folder = m_home + "/work";
        QVERIFY(QDir().mkpath(folder));
        guitest::AnswerFileDialog(folder + "/x.dat");
        platform::CFileDialog save(
            false, QStringLiteral("dat"), folder + "/x", platform::OFN_OVERWRITEPROMPT,
            QStringLiteral("Bitmap Data File (*.dat)|*.dat|All Files (*.*)|*.*||"));
        QCOMPARE(save.DoModal(), platform::IDOK);
        guitest::AnswerFileDialog(QString());
        platform::CFileDialog open(true, {}, {}, 0, QStringLiteral("All Files (*.*)|*.*||"));
        QCOMPARE(open.DoModal(), platform::IDCANCEL);

        QStringList written;
        QDirIterator it(m_home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(m_home + "/.cache/")) written << path;
        }
        QVERIFY2(written.isEmpty(), qPrintable(written.join(u", ")));
        QVERIFY(guitest::VisibleWindows().isEmpty());
    }

  private:
    QString m_home;
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    QApplication app(argc, argv);
    SettingsTest test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "settings_test.moc"
