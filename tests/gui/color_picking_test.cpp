// Picking palette colours from the picture with the mouse: the pick mode, the samples, the
// message for a release elsewhere, and the cursor.
#include <optional>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "modal.h"
#include "platform/picture_view.h"
#include "res/sample.h"
#include "tests/support/picture_files.h"
#include "tiles/write/picture_writer.h"
#include "ui/corvane_dlg.h"

using guitest::AppName;
using guitest::BoxSeen;
using guitest::Control;

namespace {

const char* const kPickButtons[4] = {"IDC_PICK_COLOR1", "IDC_PICK_COLOR2", "IDC_PICK_COLOR3",
                                     "IDC_PICK_COLOR4"};

tiles::Palette Colors(CCorvaneDlg* w) {
    return {platform::ToColor(w->m_color1), platform::ToColor(w->m_color2),
            platform::ToColor(w->m_color3), platform::ToColor(w->m_color4)};
}

// The picture control's rectangle in the window.
QRect PictureRect(CCorvaneDlg* w) {
    return Control(w, "IDC_PICTURE")->geometry();
}

// Moves the pointer, no button held, to a point of the window.
void Move(CCorvaneDlg* w, QPoint at) {
    QTest::mouseMove(w->windowHandle(), at);
}

// Moves to a pixel of the picture, (x, y) from its top-left corner.
void MoveOnPicture(CCorvaneDlg* w, int x, int y) {
    Move(w, PictureRect(w).topLeft() + QPoint(x, y));
}

// A left click at a point of the window: the release is what picks.
void ClickAt(CCorvaneDlg* w, QPoint at) {
    guitest::Click(w, Qt::LeftButton, at);
}

// The swatch of colour i (0 to 3) as drawn.
QColor Swatch(CCorvaneDlg* w, int i) {
    return w->grab().toImage().pixelColor(CCorvaneDlg::kSwatchOrigins[i] + QPoint(7, 7));
}

QColor ToQColor(tiles::Color c) {
    return QColor(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c));
}

// A picture with a distinct colour at every pixel.
tiles::Image Picture(int width, int height) {
    tiles::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, tiles::MakeColor(x, y, 77));
    return image;
}

// A picture whose pixels all differ, up to 4096 × 4096.
tiles::Image Distinct(int width, int height) {
    tiles::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, tiles::MakeColor(x % 256, y % 256, (x / 256) * 16 + y / 256));
    return image;
}

// Runs a load command and answers its file dialog and, if given, the box that follows.
void Load(CCorvaneDlg* w, const char* button, const QString& path, BoxSeen* box = nullptr) {
    guitest::AnswerFileDialog(path, [box](QFileDialog*) {
        if (box) guitest::AnswerBox(box);
    });
    guitest::Click(Control(w, button));
}

void TypeCount(CCorvaneDlg* w, const char* box, const QString& text) {
    Control(w, box)->setFocus();
    guitest::Key(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

}  // namespace

class ColorPickingTest : public QObject {
    Q_OBJECT
    guitest::ScratchFolder m_dir;
    const tiles::Image m_sample = res::SamplePicture();

  private slots:
    void init() {
        guitest::StartWatchdog();
        QVERIFY(m_dir.Enter());
    }
    void cleanup() {
        m_dir.Leave();
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
    }

    // For each colour: the swatch follows the pointer over the picture, keeps the last
    // sample off it, and a release over the picture fixes the sample and ends the pick mode,
    // after which the pointer changes nothing. The other colours stay as they were.
    void pickFollowsThePointer_data() {
        QTest::addColumn<int>("index");
        for (int k = 1; k <= 4; ++k) QTest::addRow("Color #%d", k) << k;
    }
    void pickFollowsThePointer() {
        QFETCH(int, index);
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            const tiles::Palette before = Colors(w);
            tiles::Palette expected = before;
            guitest::Click(Control(w, kPickButtons[index - 1]));
            QCOMPARE(w->m_pickIndex, index);
            QCOMPARE(Colors(w), before);  // the button alone samples nothing

            const QPoint path[] = {{0, 0}, {120, 40}, {235, 190}, {60, 150}};
            for (QPoint p : path) {
                MoveOnPicture(w, p.x(), p.y());
                expected[index - 1] = m_sample.Pixel(p.x(), p.y());
                QCOMPARE(Colors(w), expected);
                QCOMPARE(Swatch(w, index - 1), ToQColor(expected[index - 1]));
            }
            // Off the picture the colour is as before the pick, and back on it the sample again.
            Move(w, PictureRect(w).bottomRight() + QPoint(20, 20));
            QCOMPARE(Colors(w), before);
            QCOMPARE(Swatch(w, index - 1), ToQColor(before[index - 1]));
            MoveOnPicture(w, 60, 150);
            QCOMPARE(Colors(w), expected);

            ClickAt(w, PictureRect(w).topLeft() + QPoint(200, 100));
            expected[index - 1] = m_sample.Pixel(200, 100);
            QCOMPARE(Colors(w), expected);
            QCOMPARE(w->m_pickIndex, 0);

            // Not picking: moving and clicking over the picture change nothing and ask
            // nothing.
            MoveOnPicture(w, 10, 10);
            ClickAt(w, PictureRect(w).topLeft() + QPoint(10, 10));
            QCOMPARE(QApplication::activeModalWidget(), w);
            QCOMPARE(Colors(w), expected);
            QCOMPARE(Swatch(w, index - 1), ToQColor(expected[index - 1]));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Escape during a pick ends it with the colour as it was, and the window goes on: the next
    // pick works and Escape outside a pick ends the window.
    void escapeCancelsThePick() {
        const int result = guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::Click(Control(w, "IDC_PICK_COLOR2"));
            MoveOnPicture(w, 40, 50);
            QCOMPARE(platform::ToColor(w->m_color2), m_sample.Pixel(40, 50));
            guitest::Key(w, Qt::Key_Escape);
            QVERIFY(guitest::StaysOpen(w));
            QCOMPARE(w->m_pickIndex, 0);
            QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
            QCOMPARE(Colors(w), tiles::kDefaultPalette);
            QCOMPARE(Swatch(w, 1), ToQColor(tiles::kDefaultPalette[1]));
            MoveOnPicture(w, 41, 51);  // not picking: nothing follows the pointer
            QCOMPARE(Colors(w), tiles::kDefaultPalette);
            guitest::Click(Control(w, "IDC_PICK_COLOR2"));
            ClickAt(w, PictureRect(w).topLeft() + QPoint(7, 8));
            QCOMPARE(platform::ToColor(w->m_color2), m_sample.Pixel(7, 8));
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(result, int(platform::IDCANCEL));
    }

    // Undo and Redo, from the keys and from the window menu's Edit, step through the picks
    // made; a new pick after an Undo drops what Redo would have brought back.
    void undoAndRedoPicks() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            const tiles::Palette start = Colors(w);
            const auto pick = [&](const char* button, QPoint at) {
                guitest::Click(Control(w, button));
                ClickAt(w, PictureRect(w).topLeft() + at);
            };
            pick("IDC_PICK_COLOR1", {10, 10});
            pick("IDC_PICK_COLOR3", {20, 30});
            const tiles::Palette both{m_sample.Pixel(10, 10), start[1], m_sample.Pixel(20, 30),
                                      start[3]};
            QCOMPARE(Colors(w), both);
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(Colors(w), (tiles::Palette{both[0], start[1], start[2], start[3]}));
            QCOMPARE(Swatch(w, 2), ToQColor(start[2]));
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(Colors(w), start);
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);  // nothing more to undo
            QCOMPARE(Colors(w), start);
            guitest::Key(w, Qt::Key_Y, Qt::ControlModifier);
            QCOMPARE(Colors(w), (tiles::Palette{both[0], start[1], start[2], start[3]}));
            // Redo from the menu.
            guitest::WhenOpen<QMenu>([](QMenu* menu) {
                QAction* edit = nullptr;
                for (QAction* a : menu->actions())
                    if (a->text() == "&Edit") edit = a;
                QVERIFY(edit && edit->menu());
                const QList<QAction*> items = edit->menu()->actions();
                QCOMPARE(items.size(), 2);
                QCOMPARE(items[0]->text(), QStringLiteral("&Undo"));
                QCOMPARE(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
                QVERIFY(items[0]->isEnabled());
                QCOMPARE(items[1]->text(), QStringLiteral("&Redo"));
                QVERIFY(items[1]->isEnabled());
                menu->setActiveAction(edit);
                QTest::keyClick(menu, Qt::Key_Right);
                QTRY_VERIFY(edit->menu()->isVisible());
                guitest::Click(edit->menu(), Qt::LeftButton,
                               edit->menu()->actionGeometry(items[1]).center());
            });
            guitest::Click(w, Qt::RightButton, QPoint(400, 500));
            QCOMPARE(Colors(w), both);
            // A new step after an Undo: Redo has nothing left.
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);
            pick("IDC_PICK_COLOR4", {5, 5});
            guitest::Key(w, Qt::Key_Y, Qt::ControlModifier);
            QCOMPARE(Colors(w),
                     (tiles::Palette{both[0], start[1], start[2], m_sample.Pixel(5, 5)}));
            // A pick that ends with the colour it had is no step.
            const tiles::Color own = m_sample.Pixel(5, 5);
            pick("IDC_PICK_COLOR4", {5, 5});
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(platform::ToColor(w->m_color4) != own);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Releases at the picture's edges and elsewhere on the window. The left and top edges
    // are the picture's first column and row; the lines of the right and bottom edges, the
    // background and a label are not the picture: the box asks for a click on it and the
    // pick mode goes on with the colour as it was before the pick.
    void releasePoints_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QPoint>("offset");  // from the picture's top-left corner
        QTest::addColumn<QPoint>("pixel");   // sampled, or (-1, -1) for none
        QTest::newRow("top-left corner") << "picture" << QPoint(0, 0) << QPoint(0, 0);
        QTest::newRow("left edge") << "picture" << QPoint(0, 100) << QPoint(0, 100);
        QTest::newRow("top edge") << "picture" << QPoint(150, 0) << QPoint(150, 0);
        QTest::newRow("bottom-right pixel") << "picture" << QPoint(235, 190) << QPoint(235, 190);
        QTest::newRow("right edge line") << "picture" << QPoint(236, 50) << QPoint(-1, -1);
        QTest::newRow("bottom edge line") << "picture" << QPoint(50, 191) << QPoint(-1, -1);
        QTest::newRow("left of the picture") << "picture" << QPoint(-1, 50) << QPoint(-1, -1);
        QTest::newRow("background") << "window" << QPoint(400, 500) << QPoint(-1, -1);
        QTest::newRow("label") << "label" << QPoint() << QPoint(-1, -1);
        QTest::newRow("group box") << "group box" << QPoint() << QPoint(-1, -1);
    }
    void releasePoints() {
        QFETCH(QString, where);
        QFETCH(QPoint, offset);
        QFETCH(QPoint, pixel);
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            QPoint at = offset;
            if (where == "picture") {
                at += PictureRect(w).topLeft();
            } else if (where != "window") {
                QWidget* target = nullptr;
                for (auto* child : w->findChildren<QWidget*>())
                    if ((where == "label" && qobject_cast<QLabel*>(child) &&
                         qobject_cast<QLabel*>(child)->text() == "#X Tiles:") ||
                        (where == "group box" && child->inherits("QGroupBox")))
                        target = child;
                QVERIFY(target);
                // A point of the label itself, or of the box's frame clear of its buttons.
                at = target->geometry().topLeft() + QPoint(3, 4);
            }
            guitest::Click(Control(w, "IDC_PICK_COLOR2"));
            MoveOnPicture(w, 5, 6);  // the last sample before the release
            const tiles::Color last = m_sample.Pixel(5, 6);
            QCOMPARE(platform::ToColor(w->m_color2), last);
            if (pixel.x() < 0) guitest::AnswerBox(&box);
            Move(w, at);
            ClickAt(w, at);
            if (pixel.x() >= 0) {
                QCOMPARE(platform::ToColor(w->m_color2), m_sample.Pixel(pixel.x(), pixel.y()));
                QCOMPARE(w->m_pickIndex, 0);
            } else {
                QCOMPARE(platform::ToColor(w->m_color2), tiles::kDefaultPalette[1]);
                QCOMPARE(w->m_pickIndex, 2);
                guitest::Key(w, Qt::Key_Escape);  // ends the pick
            }
            QCOMPARE(platform::ToColor(w->m_color1), tiles::kDefaultPalette[0]);
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(box.shown, pixel.x() < 0);
        if (box.shown) {
            QCOMPARE(box.text, QStringLiteral("Click on point in picture to select color."));
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QCOMPARE(box.title, AppName());
            QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        }
    }

    // Another Pick Color button switches the target; the first colour is as it was before its
    // pick. A release after the box goes on picking the same colour.
    void switchingTarget() {
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::Click(Control(w, "IDC_PICK_COLOR1"));
            MoveOnPicture(w, 30, 40);
            guitest::Click(Control(w, "IDC_PICK_COLOR4"));
            QCOMPARE(w->m_pickIndex, 4);
            MoveOnPicture(w, 100, 120);
            guitest::AnswerBox(&box);
            ClickAt(w, QPoint(400, 500));
            QCOMPARE(w->m_pickIndex, 4);
            ClickAt(w, PictureRect(w).topLeft() + QPoint(100, 120));
            QCOMPARE(w->m_pickIndex, 0);
            QCOMPARE(Colors(w),
                     (tiles::Palette{tiles::kDefaultPalette[0], tiles::kDefaultPalette[1],
                                     tiles::kDefaultPalette[2], m_sample.Pixel(100, 120)}));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(box.shown);
    }

    // The cross shows while picking once the pointer moves over the window or the picture,
    // not before; buttons keep the arrow; a release over the picture brings the arrow back
    // at once.
    void cursor() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Move(w, QPoint(400, 500));
            QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
            guitest::Click(Control(w, "IDC_PICK_COLOR3"));
            QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
            Move(w, QPoint(400, 500));
            QCOMPARE(w->cursor().shape(), Qt::CrossCursor);
            MoveOnPicture(w, 50, 50);
            QCOMPARE(w->cursor().shape(), Qt::CrossCursor);
            for (const char* button : {"IDC_GENERATE", "IDC_PICK_COLOR1", "IDC_X_THEN_Y"})
                QCOMPARE(Control(w, button)->cursor().shape(), Qt::ArrowCursor);
            QCOMPARE(Control(w, "IDC_X_TILES")->cursor().shape(), Qt::IBeamCursor);
            ClickAt(w, PictureRect(w).topLeft() + QPoint(50, 50));
            QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // The pick mode outlives a load, and after a load the picture shown is the working
    // image: a point of the picture samples the new picture's pixel there.
    void pickAfterLoad() {
        const QString path = m_dir.filePath(QStringLiteral("wide.png"));
        const tiles::Image picture = Picture(250, 30);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(testing_support::EncodePng(picture)));
        }
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::Click(Control(w, "IDC_PICK_COLOR2"));
            Load(w, "IDC_LOAD_IMAGE", path);
            QCOMPARE(w->m_pickIndex, 2);
            QCOMPARE(PictureRect(w).size(), QSize(250, 30));
            MoveOnPicture(w, 249, 29);
            QCOMPARE(platform::ToColor(w->m_color2), picture.Pixel(249, 29));
            // Below the new, shorter picture is no longer the picture.
            BoxSeen box;
            guitest::AnswerBox(&box);
            ClickAt(w, PictureRect(w).topLeft() + QPoint(10, 100));
            QVERIFY(box.shown);
            ClickAt(w, PictureRect(w).topLeft() + QPoint(17, 3));
            QCOMPARE(platform::ToColor(w->m_color2), picture.Pixel(17, 3));
            QCOMPARE(w->m_pickIndex, 0);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // A picture larger than the room below the controls fills the room and scrolls; one that
    // is small zooms up. Either way the pointer samples the working image's pixel under it,
    // and Ctrl+wheel keeps the pixel under the pointer in place.
    void pickThroughScrollAndZoom() {
        const QString big = m_dir.filePath(QStringLiteral("big.png"));
        const QString sprite = m_dir.filePath(QStringLiteral("sprite.png"));
        const tiles::Image bigPicture = Distinct(1000, 800);
        const tiles::Image spritePicture = Distinct(16, 16);
        for (auto [path, picture] :
             {std::pair{big, &bigPicture}, std::pair{sprite, &spritePicture}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(testing_support::EncodePng(*picture)));
        }
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            Load(w, "IDC_LOAD_IMAGE", big);
            // From (11, 137) to the window's edges less the same margin: 613 × 538.
            QCOMPARE(view->geometry(), QRect(11, 137, 635 - 22, 686 - 137 - 11));
            QCOMPARE(w->size(), QSize(635, 686));
            guitest::Click(Control(w, "IDC_PICK_COLOR1"));
            view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            view->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            const QPoint scroll(view->horizontalScrollBar()->value(),
                                view->verticalScrollBar()->value());
            QVERIFY(scroll.x() > 0 && scroll.y() > 0);
            MoveOnPicture(w, 30, 40);
            QCOMPARE(platform::ToColor(w->m_color1),
                     bigPicture.Pixel(30 + scroll.x(), 40 + scroll.y()));
            // The last column is within reach.
            const int lastX = view->viewport()->width() - 1;
            MoveOnPicture(w, lastX, 40);
            QCOMPARE(platform::ToColor(w->m_color1), bigPicture.Pixel(999, 40 + scroll.y()));

            // Ctrl+wheel zooms in around the pointer: the same pixel stays under it.
            const QPoint at = PictureRect(w).topLeft() + QPoint(200, 150);
            Move(w, at);
            const tiles::Color before = platform::ToColor(w->m_color1);
            QWheelEvent wheel(QPointF(200, 150), view->mapToGlobal(QPointF(200, 150)), {},
                              QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(view, &wheel);
            QCOMPARE(view->Zoom(), 2.0);
            Move(w, at + QPoint(1, 0));
            Move(w, at);
            QCOMPARE(platform::ToColor(w->m_color1), before);
            // Zoomed out whole, every pixel is on screen; Ctrl+0 is 1× again.
            for (int i = 0; i < 20; ++i) guitest::Key(w, Qt::Key_Minus, Qt::ControlModifier);
            QCOMPARE(view->Zoom(), view->FitZoom());
            QVERIFY(!view->horizontalScrollBar()->isVisible());
            MoveOnPicture(w, view->viewport()->width() - 1, view->viewport()->height() - 1);
            QCOMPARE(platform::ToColor(w->m_color1), bigPicture.Pixel(999, 799));
            guitest::Key(w, Qt::Key_0, Qt::ControlModifier);
            QCOMPARE(view->Zoom(), 1.0);

            // A sprite at 4× is picked pixel by pixel.
            Load(w, "IDC_LOAD_IMAGE", sprite);
            QCOMPARE(view->Zoom(), 1.0);
            QCOMPARE(view->geometry(), QRect(11, 137, 16, 16));
            for (int i = 0; i < 3; ++i) guitest::Key(w, Qt::Key_Plus, Qt::ControlModifier);
            QCOMPARE(view->Zoom(), 4.0);
            QCOMPARE(view->geometry(), QRect(11, 137, 64, 64));
            ClickAt(w, PictureRect(w).topLeft() + QPoint(33, 17));
            QCOMPARE(platform::ToColor(w->m_color1), spritePicture.Pixel(8, 4));
            QCOMPARE(w->m_pickIndex, 0);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // The picture area is reached with Tab (after the tile boxes), the arrows and page keys
    // scroll it and Ctrl+plus zooms; a click on it does not take the focus from a box.
    void pictureFromTheKeyboard() {
        const QString big = m_dir.filePath(QStringLiteral("big.png"));
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(testing_support::EncodePng(Distinct(1000, 800))));
        }
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            Load(w, "IDC_LOAD_IMAGE", big);
            Control(w, "IDC_Y_TILES")->setFocus();
            guitest::Key(w, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), view);
            guitest::Key(w, Qt::Key_Right);
            guitest::Key(w, Qt::Key_Down);
            QVERIFY(view->horizontalScrollBar()->value() > 0);
            QVERIFY(view->verticalScrollBar()->value() > 0);
            guitest::Key(w, Qt::Key_PageDown);
            QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
            guitest::Key(w, Qt::Key_Plus, Qt::ControlModifier);
            QCOMPARE(view->Zoom(), 2.0);
            guitest::Key(w, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Control(w, "IDC_GENERATE"));
            Control(w, "IDC_X_TILES")->setFocus();
            ClickAt(w, PictureRect(w).topLeft() + QPoint(5, 5));
            QCOMPARE(QApplication::focusWidget(), Control(w, "IDC_X_TILES"));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // A failed load leaves the working image and the picture as they were, so picking goes on
    // sampling the picture on screen.
    void pickAfterFailedLoad_data() {
        QTest::addColumn<bool>("rawData");
        QTest::newRow("Load Image failed") << false;
        QTest::newRow("Load Raw Data, size mismatch") << true;
    }
    void pickAfterFailedLoad() {
        QFETCH(bool, rawData);
        const QString path = m_dir.filePath(rawData ? "short.dat" : "broken.png");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not much");
        }
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            if (rawData) {
                TypeCount(w, "IDC_X_TILES", "1");
                TypeCount(w, "IDC_Y_TILES", "1");
            }
            Load(w, rawData ? "IDC_LOAD_RAW" : "IDC_LOAD_IMAGE", path, &box);
            QVERIFY(box.shown);
            QCOMPARE(PictureRect(w).size(), QSize(236, 191));  // still the sample
            guitest::Click(Control(w, "IDC_PICK_COLOR1"));
            MoveOnPicture(w, 200, 150);
            QCOMPARE(platform::ToColor(w->m_color1), m_sample.Pixel(200, 150));
            ClickAt(w, PictureRect(w).topLeft() + QPoint(235, 190));
            QCOMPARE(platform::ToColor(w->m_color1), m_sample.Pixel(235, 190));
            QCOMPARE(w->m_pickIndex, 0);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // A press on the picture released somewhere that is not the window's own surface belongs
    // to what is there: outside the window, or on a push button, nothing happens and the
    // pick mode goes on.
    void releaseAwayFromTheWindow_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("outside the window") << "outside";
        QTest::newRow("on a push button") << "button";
    }
    void releaseAwayFromTheWindow() {
        QFETCH(QString, where);
        bool boxOpened = false;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            // Whatever opens over the window is recorded and closed, so that the test goes on.
            QTimer watch;
            connect(&watch, &QTimer::timeout, [&] {
                if (auto* opened = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    opened && opened != w) {
                    boxOpened = true;
                    opened->reject();
                }
            });
            watch.start(20);
            guitest::Click(Control(w, "IDC_PICK_COLOR3"));
            MoveOnPicture(w, 10, 20);
            const QPoint press = PictureRect(w).topLeft() + QPoint(10, 20);
            const QPoint release = where == "outside"
                                       ? QPoint(w->width() + 40, w->height() / 2)
                                       : Control(w, "IDC_ABOUT_BUTTON")->geometry().center();
            QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, press);
            QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, release);
            QVERIFY(guitest::StaysOpen(w));
            QCOMPARE(QApplication::activeModalWidget(), w);
            QCOMPARE(w->m_pickIndex, 3);
            guitest::Key(w, Qt::Key_Escape);  // ends the pick
            QCOMPARE(w->m_pickIndex, 0);
            QCOMPARE(platform::ToColor(w->m_color3), tiles::kDefaultPalette[2]);
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(!boxOpened);
    }
};

QTEST_MAIN(ColorPickingTest)
#include "color_picking_test.moc"
