// Renders the generator window, the About box and the data window on the sample picture into
// PNG files: corvane_screenshots OUTPUT_FOLDER. Run with QT_QPA_PLATFORM=offscreen.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "modal.h"
#include "platform/win_app.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/corvane_dlg.h"
#include "ui/two_bit_bitmap.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "corvane_screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    QApplication::setWindowIcon(ui::AppIcon());
    platform::CWinApp theApp;
    CCorvaneDlg dlg;
    theApp.m_pMainWnd = &dlg;

    int saved = 0;
    const auto save = [&](QWidget* w, const char* name) {
        guitest::WaitActive(w);
        QApplication::processEvents();
        const QString path = out.filePath(QLatin1String(name));
        if (w->grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
            ++saved;
        }
    };
    guitest::WhenOpen<CCorvaneDlg>([&](CCorvaneDlg* window) {
        save(window, "generator-window.png");
        guitest::WhenOpen<CAboutDlg>([&](CAboutDlg* about) {
            save(about, "about-box.png");
            guitest::Key(about, Qt::Key_Return);
        });
        QTest::mouseClick(window->findChild<QPushButton*>("IDC_ABOUT_BUTTON"), Qt::LeftButton);
        guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
            save(data, "data-window.png");
            guitest::Key(data, Qt::Key_Escape);
        });
        QTest::mouseClick(window->findChild<QPushButton*>("IDC_GENERATE"), Qt::LeftButton);
        guitest::Key(window, Qt::Key_Escape);
    });
    dlg.DoModal();
    return saved == 3 ? 0 : 1;
}
