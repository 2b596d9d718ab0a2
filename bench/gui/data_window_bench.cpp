// Speed of the data window on large grids: opening it (quantising, encoding, filling the
// listing view, first paint), scrolling the listing, and the listing view against
// QPlainTextEdit on the same text. Runs under the offscreen platform unless told otherwise.
#include <benchmark/benchmark.h>

#include <random>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include "bench/noise_picture.h"
#include "platform/multi_line_edit.h"
#include "ui/two_bit_bitmap.h"

namespace {

using bench::Noise;

// Runs a data window for a side × side picture (side / 16 tiles each way); inOpen runs once
// the window is up, and ends it.
void OpenDataWindow(const tiles::Image& source, const std::function<void(C2BitBitmap&)>& inOpen) {
    C2BitBitmap dlg;
    dlg.m_pSource = &source;
    dlg.m_color1 = platform::ToColorRef(tiles::kDefaultPalette[0]);
    dlg.m_color2 = platform::ToColorRef(tiles::kDefaultPalette[1]);
    dlg.m_color3 = platform::ToColorRef(tiles::kDefaultPalette[2]);
    dlg.m_color4 = platform::ToColorRef(tiles::kDefaultPalette[3]);
    dlg.m_xTiles = source.Width() / 16;
    dlg.m_yTiles = source.Height() / 16;
    // The first pass of the window's own loop: it is shown by then.
    QTimer::singleShot(0, &dlg, [&] { inOpen(dlg); });
    dlg.DoModal();
}

platform::MultiLineEdit* ViewOf(C2BitBitmap& dlg) {
    return dlg.findChild<platform::MultiLineEdit*>(QStringLiteral("IDC_QUAT_VIEW"));
}

// From the Generate click's point of view: window made, filled, shown, painted, then closed.
void BM_DataWindowOpen(benchmark::State& state) {
    const tiles::Image source = Noise(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        OpenDataWindow(source, [](C2BitBitmap& dlg) {
            // Paints the whole window, whether or not the platform has exposed it yet.
            benchmark::DoNotOptimize(dlg.grab());
            dlg.EndDialog(platform::IDCANCEL);
        });
    }
    state.counters["lines"] = static_cast<double>(source.Width()) / 16 * source.Height();
}
BENCHMARK(BM_DataWindowOpen)->Arg(240)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// One jump through the listing and the repaint that shows it, in an open window.
void BM_DataWindowScroll(benchmark::State& state) {
    const tiles::Image source = Noise(static_cast<int>(state.range(0)));
    OpenDataWindow(source, [&](C2BitBitmap& dlg) {
        platform::MultiLineEdit* view = ViewOf(dlg);
        QScrollBar* bar = view->verticalScrollBar();
        std::mt19937 rng(2);
        for (auto _ : state) {
            bar->setValue(static_cast<int>(rng() % static_cast<unsigned>(bar->maximum() + 1)));
            benchmark::DoNotOptimize(view->viewport()->grab());
        }
        dlg.EndDialog(platform::IDCANCEL);
    });
}
BENCHMARK(BM_DataWindowScroll)->Arg(2048)->Unit(benchmark::kMicrosecond);

QString Listing(int lines) {
    QString text;
    text.reserve(static_cast<qsizetype>(lines) * 33);
    std::mt19937 rng(3);
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("     LONG %%");
        for (int d = 0; d < 16; ++d) {
            if (d && d % 4 == 0) text += u'_';
            text += QChar(u'0' + static_cast<char16_t>(rng() % 4));
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

// The listing view alone, filled with the listing of a 2048 × 2048 picture.
void BM_ListingViewSetText(benchmark::State& state) {
    const QString text = Listing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        platform::MultiLineEdit view;
        view.SetText(text);
        benchmark::DoNotOptimize(view.LineCount());
    }
}
BENCHMARK(BM_ListingViewSetText)->Arg(262144)->Unit(benchmark::kMillisecond);

// What Qt's own plain-text editor needs for the same text: the reason for a view of our own.
void BM_PlainTextEditSetText(benchmark::State& state) {
    const QString text = Listing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QPlainTextEdit view;
        view.setLineWrapMode(QPlainTextEdit::NoWrap);
        view.setPlainText(text);
        benchmark::DoNotOptimize(view.blockCount());
    }
}
BENCHMARK(BM_PlainTextEditSetText)->Arg(262144)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
