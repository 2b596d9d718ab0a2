// Speed of the generator window's commands on a 4000 × 3000 photo-like JPEG, each beside what it
// cannot beat, measured in the same run:
//   BM_DecodeOnly        the core decoding the file into an image surface
//   BM_LoadImageCommand  Load Image once the file is chosen: decoding on the worker, the display
//                        copy, the picture control laid out (target: at most 1.1 × BM_DecodeOnly)
//   BM_CliGenerate       corvane-cli generate writing the packed bytes and the listing
//   BM_GenerateCommand   Generate Raw Data until the data window is up and painted (target: at
//                        most 1.2 × BM_CliGenerate)
//   BM_PickingOverResult/0 and /1  a pick dragged across the picture, with Show Result off and
//                        on (Floyd–Steinberg): the counter busiest_ms is the longest the window's
//                        thread was held by one movement or by showing a result (target: with
//                        Show Result on, within a frame, 16 ms, and near the time with it off)
// Another picture may be given with CORVANE_BENCH_PICTURE. Runs under the offscreen platform
// unless told otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/win_app.h"
#include "tiles/read/picture_loader.h"
#include "ui/corvane_dlg.h"
#include "ui/resource.h"
#include "ui/two_bit_bitmap.h"

namespace {

QTemporaryDir& Scratch() {
    static QTemporaryDir dir;
    return dir;
}

// Smooth shapes in many colours with a little grain, as a photograph compresses.
QString Picture() {
    if (const char* given = std::getenv("CORVANE_BENCH_PICTURE"))
        return QString::fromLocal8Bit(given);
    const QString path = Scratch().filePath(QStringLiteral("photo.jpg"));
    if (QFile::exists(path)) return path;
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    std::mt19937 rng(5);
    painter.fillRect(image.rect(), QColor(90, 140, 200));
    for (int i = 0; i < 60; ++i) {
        const QPointF centre(rng() % 4000, rng() % 3000);
        QRadialGradient gradient(centre, 200 + rng() % 900);
        gradient.setColorAt(0, QColor::fromHsv(rng() % 360, 100 + rng() % 155, 120 + rng() % 135));
        gradient.setColorAt(1, Qt::transparent);
        painter.fillRect(image.rect(), gradient);
    }
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = static_cast<int>(rng() % 9) - 4;
            row[x] = qRgb(std::clamp(qRed(row[x]) + grain, 0, 255),
                          std::clamp(qGreen(row[x]) + grain, 0, 255),
                          std::clamp(qBlue(row[x]) + grain, 0, 255));
        }
    }
    image.save(path, "JPEG", 90);
    return path;
}

// Runs body inside a generator window that is up, as the program runs it.
void InGenerator(const std::function<void(CCorvaneDlg&)>& body) {
    static platform::CWinApp app;
    CCorvaneDlg dlg;
    app.m_pMainWnd = &dlg;
    QTimer::singleShot(0, &dlg, [&] {
        body(dlg);
        dlg.EndDialog(platform::IDCANCEL);
    });
    dlg.DoModal();
    app.m_pMainWnd = nullptr;
}

// Runs act on every data window as it is shown, for as long as it is in scope.
class WhenShown : public QObject {
  public:
    explicit WhenShown(std::function<void(C2BitBitmap*)> act) : m_act(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~WhenShown() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* data = qobject_cast<C2BitBitmap*>(watched)) m_act(data);
        return false;
    }

  private:
    std::function<void(C2BitBitmap*)> m_act;
};

void BM_DecodeOnly(benchmark::State& state) {
    const std::string path = QFile::encodeName(Picture()).toStdString();
    for (auto _ : state) {
        const tiles::Image image = tiles::LoadPicture(path);
        benchmark::DoNotOptimize(image.Width());
    }
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadImageCommand(benchmark::State& state) {
    const QString path = Picture();
    InGenerator([&](CCorvaneDlg& w) {
        for (auto _ : state) {
            w.LoadPicture(path);
            benchmark::DoNotOptimize(w.m_image.Width());
        }
    });
}
BENCHMARK(BM_LoadImageCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CliGenerate(benchmark::State& state) {
    const QString path = Picture();
    const QStringList arguments = {QStringLiteral("generate"),
                                   path,
                                   QStringLiteral("-q"),
                                   QStringLiteral("-o"),
                                   Scratch().filePath(QStringLiteral("cli.dat")),
                                   QStringLiteral("--listing"),
                                   Scratch().filePath(QStringLiteral("cli.txt"))};
    for (auto _ : state) {
        QProcess cli;
        cli.start(QStringLiteral(CORVANE_CLI), arguments);
        if (!cli.waitForFinished(120000) || cli.exitCode() != 0) {
            static std::string why;
            why = "corvane-cli failed: " + cli.readAllStandardError().toStdString();
            state.SkipWithError(why.c_str());
        }
    }
}
BENCHMARK(BM_CliGenerate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_GenerateCommand(benchmark::State& state) {
    const QString path = Picture();
    InGenerator([&](CCorvaneDlg& w) {
        w.LoadPicture(path);
        auto* generate = w.findChild<QPushButton*>(QStringLiteral("IDC_GENERATE"));
        // The data window is ended once it is up and painted. It is caught as it is shown, not
        // polled for: a timer that fires at every turn of the event loop would keep the main
        // thread busy while the conversion runs on the others.
        WhenShown whenShown([](C2BitBitmap* data) {
            QTimer::singleShot(0, data, [data] {
                benchmark::DoNotOptimize(data->grab());
                data->EndDialog(platform::IDCANCEL);
            });
        });
        for (auto _ : state) generate->click();
    });
}
BENCHMARK(BM_GenerateCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A pick of Color #1 dragged across the picture, 40 movements a pass, with Show Result on or
// off; the window's thread is timed for each movement and for each turn of the event loop
// between them (where a result made on the worker is shown), and the longest is reported.
void BM_PickingOverResult(benchmark::State& state) {
    const QString path = Picture();
    const bool showResult = state.range(0) != 0;
    InGenerator([&](CCorvaneDlg& w) {
        w.LoadPicture(path);
        w.OnPhotoCommand(IDM_DITHER_FLOYD_STEINBERG);
        if (showResult) w.OnPhotoCommand(IDM_SHOW_RESULT);
        while (w.ResultPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto* pick = w.findChild<QPushButton*>(QStringLiteral("IDC_PICK_COLOR1"));
        QWidget* view = w.findChild<QWidget*>(QStringLiteral("IDC_PICTURE"));
        double busiest = 0;
        const auto timed = [&busiest](const std::function<void()>& step) {
            const auto start = std::chrono::steady_clock::now();
            step();
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            busiest = std::max(busiest, took.count());
        };
        for (auto _ : state) {
            pick->click();
            for (int i = 0; i < 40; ++i) {
                const QPointF at(view->x() + 5 + i * (view->width() - 10) / 40.0,
                                 view->y() + view->height() / 2.0);
                QMouseEvent move(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                timed([&] { QApplication::sendEvent(&w, &move); });
                timed([] { QApplication::processEvents(); });
            }
            // The last result is waited for, a turn of the loop at a time, each timed (the waits
            // between them are not: the thread is free then).
            while (w.ResultPending()) {
                timed([] { QApplication::processEvents(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&w, &escape);
        }
        state.counters["busiest_ms"] = busiest;
    });
}
BENCHMARK(BM_PickingOverResult)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
