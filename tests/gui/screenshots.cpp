// Renders the generator window, the About box and the data window on the sample picture, then
// the generator window with a large picture loaded, scrolled, and the sample zoomed, into PNG
// files: corvane_screenshots OUTPUT_FOLDER. Run with QT_QPA_PLATFORM=offscreen.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "modal.h"
#include "platform/picture_view.h"
#include "platform/win_app.h"
#include "res/sample.h"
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

        // A picture larger than the window: the sample five times over, smoothly scaled.
        QTemporaryDir pictures;
        const tiles::Image sample = res::SamplePicture();
        QImage small(sample.Width(), sample.Height(), QImage::Format_RGB32);
        for (int y = 0; y < sample.Height(); ++y)
            for (int x = 0; x < sample.Width(); ++x) {
                const tiles::Color c = sample.Pixel(x, y);
                small.setPixel(x, y,
                               qRgb(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c)));
            }
        const QString large = pictures.filePath(QStringLiteral("large.png"));
        const QString original = pictures.filePath(QStringLiteral("sample.png"));
        small.scaled(small.size() * 5, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(large);
        small.save(original);
        auto* view = window->findChild<platform::PictureView*>(QStringLiteral("IDC_PICTURE"));
        window->LoadPicture(large);
        save(window, "generator-loaded.png");
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        save(window, "generator-scrolled.png");
        window->LoadPicture(original);
        view->SetZoom(2.0);
        save(window, "generator-zoomed.png");
        guitest::Key(window, Qt::Key_Escape);
    });
    dlg.DoModal();
    return saved == 6 ? 0 : 1;
}
