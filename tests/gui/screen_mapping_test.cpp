// The picture on the screen and the pixel the pointer picks agree at every zoom and scale
// factor: the picture's pixels encode their own coordinates, so a screenshot says which pixel
// each device pixel shows. Run once per scale factor (QT_SCALE_FACTOR set by ctest).
#include <cmath>

#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include "modal.h"
#include "platform/picture_view.h"
#include "tests/support/picture_files.h"
#include "ui/corvane_dlg.h"

using guitest::Control;

namespace {

// Wide enough that "fit" is below 1/6 in the window's room.
constexpr int kWidth = 4000, kHeight = 300;

// Red and green the low bytes of x and y, blue their high nibbles.
QRgb Encode(int x, int y) {
    return qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8));
}
QPoint Decode(QRgb c) {
    return {qRed(c) | (qBlue(c) >> 4) << 8, qGreen(c) | (qBlue(c) & 0xF) << 8};
}

tiles::Image Coordinates() {
    tiles::Image picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgb c = Encode(x, y);
            picture.SetPixel(x, y, tiles::MakeColor(qRed(c), qGreen(c), qBlue(c)));
        }
    return picture;
}

}  // namespace

class ScreenMappingTest : public QObject {
    Q_OBJECT
    guitest::ScratchFolder m_dir;
    QString m_picture;

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.Enter());
        m_picture = m_dir.filePath(QStringLiteral("coordinates.png"));
        QFile file(m_picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(testing_support::EncodePng(Coordinates())));
    }
    void init() { guitest::StartWatchdog(); }
    void cleanup() {
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
    }
    void cleanupTestCase() { m_dir.Leave(); }

    // Every device pixel of the picture area shows the pixel that PixelAt gives for a pointer
    // on it (or the background where it gives none), scrolled away from the corner; a pick
    // through the window takes what the screenshot shows.
    void drawnIsPicked_data() {
        QTest::addColumn<double>("zoom");  // 0 for "fit"
        QTest::newRow("1/6") << 1.0 / 6;
        QTest::newRow("1/4") << 0.25;
        QTest::newRow("1/2") << 0.5;
        QTest::newRow("fit") << 0.0;
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
        QTest::newRow("16") << 16.0;
    }
    void drawnIsPicked() {
        QFETCH(double, zoom);
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            w->LoadPicture(m_picture);  // as Load Image does once a file is chosen
            QCOMPARE(view->Picture().width(), kWidth);
            view->SetZoom(zoom > 0 ? zoom : view->FitZoom());
            QVERIFY(zoom == 0 || qFuzzyCompare(view->Zoom(), zoom));
            if (zoom > view->FitZoom()) {
                // An odd place in the middle, so that no edge lines up by chance.
                auto* h = view->horizontalScrollBar();
                auto* v = view->verticalScrollBar();
                h->setValue(h->maximum() / 3 + 7);
                v->setValue(v->maximum() / 2 + 3);
            }
            const double ratio = w->devicePixelRatioF();
            const QImage shot = w->grab().toImage();
            const QColor background = w->palette().color(QPalette::Window);
            QWidget* port = view->viewport();
            // The device pixels whose centres lie on the viewport (at a fractional scale the
            // ones on its edges are shared with what lies around it).
            const QRectF logical(port->mapTo(w, QPointF(0, 0)), QSizeF(port->size()));
            const auto first = [ratio](double edge) { return int(std::floor(edge * ratio + 0.5)); };
            const QRect area(QPoint(first(logical.left()), first(logical.top())),
                             QPoint(first(logical.right()) - 1, first(logical.bottom()) - 1));
            int shown = 0;
            for (int dy = area.top(); dy <= area.bottom(); ++dy)
                for (int dx = area.left(); dx <= area.right(); ++dx) {
                    // A pointer on the device pixel, as the window system gives it.
                    const QPointF pointer = QPointF(dx, dy) / ratio;
                    const auto pixel = view->PixelAt(port->mapFrom(w, pointer));
                    const QRgb drawn = shot.pixel(dx, dy);
                    if (!pixel) {
                        if (QColor(drawn) != background)
                            QFAIL(qPrintable(QStringLiteral("device (%1, %2) shows (%3, %4) "
                                                            "but picks nothing")
                                                 .arg(dx)
                                                 .arg(dy)
                                                 .arg(Decode(drawn).x())
                                                 .arg(Decode(drawn).y())));
                        continue;
                    }
                    ++shown;
                    if (Decode(drawn) != *pixel)
                        QFAIL(qPrintable(
                            QStringLiteral("device (%1, %2) shows (%3, %4), picks (%5, %6)")
                                .arg(dx)
                                .arg(dy)
                                .arg(Decode(drawn).x())
                                .arg(Decode(drawn).y())
                                .arg(pixel->x())
                                .arg(pixel->y())));
                }
            QVERIFY(shown > area.width() * area.height() / 4);

            // Through the window's own pointer handling, at device pixels that a whole
            // window pixel cannot name at a fractional scale.
            guitest::Click(Control(w, "IDC_PICK_COLOR1"));
            for (const QPointF at : {QPointF(0.37, 0.61), QPointF(0.5, 0.25), QPointF(0.73, 0.9)}) {
                // Odd device pixels, which no whole window pixel names at scale 2.
                const QPoint device((area.left() + int(at.x() * area.width())) | 1,
                                    (area.top() + int(at.y() * area.height())) | 1);
                const QPointF pointer = QPointF(device) / ratio;
                QMouseEvent move(QEvent::MouseMove, pointer, w->mapToGlobal(pointer), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(w, &move);
                const QRgb drawn = shot.pixel(device);
                QCOMPARE(QColor(platform::GetRValue(w->m_color1), platform::GetGValue(w->m_color1),
                                platform::GetBValue(w->m_color1)),
                         QColor(drawn));
            }
            guitest::Key(w, Qt::Key_Escape);  // ends the pick
            guitest::Key(w, Qt::Key_Escape);
        });
    }
};

QTEST_MAIN(ScreenMappingTest)
#include "screen_mapping_test.moc"
