// Renders the generator window, the About box and the data window on the sample picture, then
// the generator window with a large picture loaded, scrolled, and the sample zoomed, a photo-like
// picture before and after, and a scene in one palette and in four, into PNG files:
// corvane_screenshots OUTPUT_FOLDER. Run with QT_QPA_PLATFORM=offscreen.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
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
#include "ui/resource.h"
#include "ui/two_bit_bitmap.h"

namespace {

// A landscape drawn for the photo screenshot: a sky from blue to a warm horizon, a sun with its
// glow, hills in layers, and a grain of noise, so that it has the many colours of a photo.
QImage PhotoLike() {
    constexpr int kWidth = 400, kHeight = 280;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // The seed is fixed, so each run draws the same grain. Unsigned arithmetic wraps at 32 bits,
    // and the noise comes from the top four bits because the low bits of such a generator repeat
    // after short cycles.
    quint32 seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 28) - 8;  // -8..7
    };
    // Glow and noise can push a channel past its range, and qRgb keeps only the low eight bits:
    // 262 would come out as 6, a dark speck in the sun, where the clamp gives 255.
    auto clamp = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double t = double(y) / kHeight;
            double r = 60 + 190 * t, g = 110 + 100 * t, b = 210 - 60 * t;
            const double sun = std::hypot(x - 290.0, y - 120.0);
            // The glow falls from 1 at the sun's centre to 0 at 120 pixels, and squaring it
            // softens the rim: 60 pixels out it is 0.5, which adds 30 to red, 22.5 to green and 5
            // to blue.
            const double glow = std::max(0.0, 1 - sun / 120);
            r += 120 * glow * glow;
            g += 90 * glow * glow;
            b += 20 * glow * glow;
            if (sun < 22) r = 255, g = 245, b = 215;
            // Both ridges are rows counted from the top, far between 143 and 197, near between 184
            // and 246. They can cross, so the near hill is tested first and covers the far one.
            const double far = 170 + 18 * std::sin(x / 37.0) + 9 * std::sin(x / 13.0 + 1);
            const double near = 215 + 25 * std::sin(x / 61.0 + 2) + 6 * std::sin(x / 9.0);
            if (y > near) {
                const double d = (y - near) / (kHeight - near + 1);
                r = 50 + 40 * d, g = 95 + 50 * (1 - d), b = 40 + 10 * d;
            } else if (y > far) {
                const double d = (y - far) / 60;
                r = 95 - 20 * d, g = 115 - 10 * d, b = 140 - 30 * d;
            }
            // Each channel draws its own noise, which makes the grain coloured instead of grey.
            image.setPixel(x, y, qRgb(clamp(r + noise()), clamp(g + noise()), clamp(b + noise())));
        }
    return image;
}

// A photo-like scene for the several palettes picture, 24 × 14 tiles: a sky from deep blue to a
// warm haze, a red balloon shaded by the sun, a sunlit green hill and bluish far hills, with a
// grain of noise; over it, a white text box with a dark outline as a game draws one.
QImage PalettesScene() {
    constexpr int kWidth = 384, kHeight = 224;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    quint32 seed = 2027;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 29) - 4;  // -4..3
    };
    auto clamp = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double t = std::min(1.0, y / 150.0);
            double r = 35 + 215 * t * t, g = 85 + 120 * t, b = 190 - 40 * t;
            const double glow = std::max(0.0, 1 - std::hypot(x - 300.0, y - 60.0) / 110);
            // Towards a warm white near the sun.
            const double k = 0.85 * glow * glow;
            r += (255 - r) * k;
            g += (238 - g) * k;
            b += (190 - b) * k;
            const double balloon = std::hypot(x - 96.0, y - 62.0);
            if (balloon < 24) {
                // Lit from the upper right, where the sun is.
                const double light = std::max(0.0, ((x - 96.0) - (y - 62.0)) / 34 + 0.3);
                r = 150 + 100 * std::min(1.0, light);
                g = 20 + 40 * light * light;
                b = 25 + 30 * light * light;
            } else if (x == 96 && y >= 86 && y < 120) {
                r = g = b = 40;  // the string
            }
            const double far = 138 + 10 * std::sin(x / 29.0) + 5 * std::sin(x / 11.0 + 2);
            const double hill = 150 + 28 * std::cos((x - 250) / 70.0) + 4 * std::sin(x / 17.0);
            if (y > hill) {
                // Brighter where the slope faces the sun, darker further down.
                const double slope = std::sin((x - 250) / 70.0) * 0.4;
                const double d = (y - hill) / (kHeight - hill + 1);
                const double lit = std::clamp(0.75 - slope - 0.5 * d, 0.0, 1.0);
                r = 40 + 150 * lit, g = 90 + 120 * lit, b = 30 + 40 * lit;
            } else if (y > far) {
                const double d = (y - far) / 40;
                r = 120 - 25 * d, g = 135 - 20 * d, b = 165 - 25 * d;
            }
            image.setPixel(x, y, qRgb(clamp(r + noise()), clamp(g + noise()), clamp(b + noise())));
        }
    QPainter painter(&image);
    const QRect box(20, 168, 200, 40);
    painter.setPen(QPen(QColor(24, 24, 40), 3));
    painter.setBrush(Qt::white);
    painter.drawRect(box);
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("A fine day!"));
    return image;
}

}  // namespace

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
                small.setPixel(x, y, qRgb(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c)));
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

        // A photo-like picture, before and after: Suggest Colours, Floyd-Steinberg, Show Result.
        const QString photo = pictures.filePath(QStringLiteral("photo.png"));
        PhotoLike().save(photo);
        window->LoadPicture(photo);
        guitest::WaitActive(window);
        QApplication::processEvents();
        const QImage before = window->grab().toImage();
        window->OnPhotoCommand(IDM_SUGGEST_COLOURS);
        window->OnPhotoCommand(IDM_DITHER_FLOYD_STEINBERG);
        window->OnPhotoCommand(IDM_SHOW_RESULT);
        while (window->ResultPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        const QImage after = window->grab().toImage();
        // Side by side, each window down to the end of the picture.
        const QRect area =
            QRect(0, 0, before.width(), view->geometry().bottom() + 12).intersected(before.rect());
        QImage pair(area.width() * 2 + 8, area.height(), QImage::Format_RGB32);
        pair.fill(Qt::white);
        {
            QPainter painter(&pair);
            painter.drawImage(0, 0, before, area.x(), area.y(), area.width(), area.height());
            painter.drawImage(area.width() + 8, 0, after, area.x(), area.y(), area.width(),
                              area.height());
        }
        const QString pairPath = out.filePath(QStringLiteral("generator-photo.png"));
        if (pair.save(pairPath)) {
            std::printf("%s\n", qPrintable(pairPath));
            ++saved;
        }

        // The scene in one palette and in four, as Suggest Colours chooses them, without
        // dithering and with Floyd-Steinberg: each result as Show Result draws it.
        window->OnPhotoCommand(IDM_SHOW_RESULT);  // off: the photo again
        const QString scene = pictures.filePath(QStringLiteral("scene.png"));
        PalettesScene().save(scene);
        window->LoadPicture(scene);
        window->OnPhotoCommand(IDM_DITHER_NONE);
        window->OnPhotoCommand(IDM_MATCH_OKLAB);
        const auto result = [&] {
            if (!window->m_showResult) window->OnPhotoCommand(IDM_SHOW_RESULT);
            while (window->ResultPending())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
            return view->Picture().copy();
        };
        const QImage picture = view->Picture().copy();
        guitest::ChooseFromWindowMenu(window, {"Suggest Colours"});
        const QImage onePalette = result();
        guitest::ChooseFromWindowMenu(window, {"Palettes", "4"});
        guitest::ChooseFromWindowMenu(window, {"Suggest Colours"});
        const QImage fourPalettes = result();
        window->OnPhotoCommand(IDM_DITHER_FLOYD_STEINBERG);
        const QImage fourDithered = result();
        guitest::ChooseFromWindowMenu(window, {"Palettes", "1"});
        const std::pair<QImage, QString> panels[] = {
            {picture, QStringLiteral("the picture")},
            {onePalette, QStringLiteral("one palette")},
            {fourPalettes, QStringLiteral("--palettes 4")},
            {fourDithered, QStringLiteral("--palettes 4 --dither floyd-steinberg")},
        };
        constexpr int kGap = 8, kCaption = 22;
        const QSize cell = picture.size() + QSize(kGap, kCaption);
        QImage sheet(2 * cell.width() - kGap, 2 * cell.height(), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        {
            QPainter painter(&sheet);
            for (int i = 0; i < 4; ++i) {
                const QPoint at((i % 2) * cell.width(), (i / 2) * cell.height());
                painter.drawImage(at, panels[i].first);
                painter.drawText(
                    QRect(at + QPoint(0, picture.height()), QSize(picture.width(), kCaption)),
                    Qt::AlignCenter, panels[i].second);
            }
        }
        const QString sheetPath = out.filePath(QStringLiteral("palettes-photo.png"));
        if (sheet.save(sheetPath)) {
            std::printf("%s\n", qPrintable(sheetPath));
            ++saved;
        }
        guitest::Key(window, Qt::Key_Escape);
    });
    dlg.DoModal();
    return saved == 8 ? 0 : 1;
}
