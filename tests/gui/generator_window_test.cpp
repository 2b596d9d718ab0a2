// The generator window and the About box: start-up state, fonts, keys, the system menu.
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "corvane_version.h"
#include "modal.h"
#include "platform/dialog.h"
#include "platform/picture_view.h"
#include "ui/about_dlg.h"
#include "ui/corvane_dlg.h"
#include "ui/two_bit_bitmap.h"

using guitest::AppName;
using guitest::BoxSeen;
using guitest::Control;

namespace {

// Every text of the window that does not fit its control at the control's size, as
// "text: needs W × H in w × h".
QStringList Overflows(QWidget* window) {
    QStringList problems;
    const auto check = [&](QWidget* w, const QString& text, QSize need) {
        if (need.width() > w->width() || need.height() > w->height())
            problems << QStringLiteral("%1: needs %2 × %3 in %4 × %5")
                            .arg(text)
                            .arg(need.width())
                            .arg(need.height())
                            .arg(w->width())
                            .arg(w->height());
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        const QFontMetrics fm(w->font());
        QStyle* style = w->style();
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            const int chrome =
                style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            check(w, button->text(),
                  QSize(fm.horizontalAdvance(button->text()), fm.height()) + QSize(chrome, chrome));
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth);
            const int spacing = style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
            check(w, radio->text(),
                  QSize(indicator + spacing + fm.horizontalAdvance(radio->text()),
                        std::max(fm.height(),
                                 style->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight))));
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            check(w, box->title(), QSize(fm.horizontalAdvance(box->title()) + 8, fm.height()));
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const QRect used =
                fm.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
            check(w, label->text(), used.size());
        }
    }
    return problems;
}

}  // namespace

// The visible push buttons of window that wear the default frame.
QStringList VisibleDefaults(QWidget* window) {
    QStringList names;
    for (auto* button : window->findChildren<QPushButton*>())
        if (button->isVisible() && button->isDefault()) names << button->objectName();
    return names;
}

class GeneratorWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { guitest::StartWatchdog(); }
    void cleanup() {
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
    }

    void startUpState() {
        guitest::RunGenerator([](CCorvaneDlg* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("Sarnet 2 Bit Per Pixel Bitmap Generator"));
            QCOMPARE(w->size(), QSize(635, 686));  // 423 × 422 dialog units
            // It may be made larger, and smaller down to what its controls need.
            QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
            QCOMPARE(w->minimumSize(),
                     QSize(612 + 11, 137 + 2 * w->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                                         16 + 11));
            const QPoint offCentre =
                w->frameGeometry().center() - w->screen()->availableGeometry().center();
            QVERIFY(offCentre.manhattanLength() <= 2);  // centred on the screen
            QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
            QVERIFY(!w->findChild<QScrollBar*>("contentsHorizontalScrollBar"));
            QVERIFY(!w->findChild<QScrollBar*>("contentsVerticalScrollBar"));
            QCOMPARE(Control<QLineEdit>(w, "IDC_X_TILES")->text(), QStringLiteral("15"));
            QCOMPARE(Control<QLineEdit>(w, "IDC_Y_TILES")->text(), QStringLiteral("12"));
            QVERIFY(Control<QRadioButton>(w, "IDC_X_THEN_Y")->isChecked());
            QVERIFY(!Control<QRadioButton>(w, "IDC_Y_THEN_X")->isChecked());
            QCOMPARE(QApplication::focusWidget(), Control(w, "IDC_LOAD_IMAGE"));
            QVERIFY(!Control(w, "IDOK")->isVisible());
            QVERIFY(!Control(w, "IDCANCEL")->isVisible());
            QVERIFY(!w->windowIcon().isNull());

            // The picture at one pixel per pixel, with its top-left corner where the template
            // puts it (7, 84 dialog units).
            QCOMPARE(Control(w, "IDC_PICTURE")->geometry(), QRect(11, 137, 236, 191));

            // The swatches, read back from the window as drawn: each 15 × 15 square is its
            // colour edge to edge, and the pixels around it are not.
            const QImage shot = w->grab().toImage();
            const QColor colors[4] = {QColor(255, 255, 255), QColor(240, 244, 32),
                                      QColor(80, 152, 208), QColor(224, 144, 40)};
            for (int i = 0; i < 4; ++i) {
                const QRect square(CCorvaneDlg::kSwatchOrigins[i], QSize(15, 15));
                for (int y = square.top(); y <= square.bottom(); ++y)
                    for (int x = square.left(); x <= square.right(); ++x)
                        QCOMPARE(shot.pixelColor(x, y), colors[i]);
                QVERIFY(shot.pixelColor(square.left() - 1, square.top()) != colors[i]);
                QVERIFY(shot.pixelColor(square.right() + 1, square.bottom()) != colors[i]);
                QVERIFY(shot.pixelColor(square.left(), square.bottom() + 1) != colors[i]);
            }
            // Each swatch stands right of its Pick Color button, level with it.
            const char* buttons[4] = {"IDC_PICK_COLOR1", "IDC_PICK_COLOR2", "IDC_PICK_COLOR3",
                                      "IDC_PICK_COLOR4"};
            for (int i = 0; i < 4; ++i) {
                const QRect button = Control(w, buttons[i])->geometry();
                const QPoint swatch = CCorvaneDlg::kSwatchOrigins[i];
                QVERIFY(swatch.x() > button.right() && swatch.x() - button.right() < 10);
                QVERIFY(swatch.y() >= button.top() - 2 && swatch.y() + 15 <= button.bottom() + 2);
            }
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Tab visits the visible tab stops in template order, the picture area among them; the
    // radio buttons and the group box are not.
    void tabOrder() {
        guitest::RunGenerator([](CCorvaneDlg* w) {
            // The raster direction is one stop, at its checked button, as a radio group is.
            const QStringList expected = {"IDC_X_TILES",     "IDC_Y_TILES",     "IDC_PICTURE",
                                          "IDC_GENERATE",    "IDC_PICK_COLOR1", "IDC_PICK_COLOR2",
                                          "IDC_PICK_COLOR3", "IDC_PICK_COLOR4", "IDC_ABOUT_BUTTON",
                                          "IDC_LOAD_RAW",    "IDC_X_THEN_Y",    "IDC_LOAD_IMAGE"};
            for (const QString& name : expected) {
                guitest::Key(w, Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget()->objectName(), name);
            }
            // The arrows change the direction; Tab and Shift+Tab then stop at the new one.
            guitest::Key(w, Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_X_THEN_Y"));
            guitest::Key(w, Qt::Key_Right);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_Y_THEN_X"));
            QVERIFY(Control<QRadioButton>(w, "IDC_Y_THEN_X")->isChecked());
            guitest::Key(w, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_LOAD_IMAGE"));
            guitest::Key(w, Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_Y_THEN_X"));
            guitest::Key(w, Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_LOAD_RAW"));
            guitest::Key(w, Qt::Key_Tab);
            guitest::Key(w, Qt::Key_Left);
            QVERIFY(Control<QRadioButton>(w, "IDC_X_THEN_Y")->isChecked());
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Every control of the generator window and of the data window lies on the screen's free
    // area, frame and all; where the windows fit they keep their template sizes, and where
    // they do not, the picture and the preview shrink and scroll over every pixel. Run on
    // the default screen, and by ctest on small and scaled ones.
    void fitsTheScreen() {
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        QStringList outside;
        const auto check = [&](QWidget* window, QSize templateSize, const char* view) {
            // Once the frame is known, which takes a window manager a moment.
            QTRY_VERIFY_WITH_TIMEOUT(free.contains(window->frameGeometry()), 2000);
            for (QWidget* child : window->findChildren<QWidget*>()) {
                if (!child->isVisible() || child->isWindow()) continue;
                const QRect on(child->mapToGlobal(QPoint(0, 0)), child->size());
                if (!free.contains(on)) outside << child->objectName();
            }
            const bool fits = templateSize.height() + 60 <= free.height() &&
                              templateSize.width() + 20 <= free.width();
            if (fits) QCOMPARE(window->size(), templateSize);
            auto* picture = Control<platform::PictureView>(window, view);
            const QSize shown = picture->Picture().size();
            QVERIFY(picture->viewport()->height() + picture->verticalScrollBar()->maximum() >=
                    shown.height());
            QVERIFY(picture->viewport()->width() + picture->horizontalScrollBar()->maximum() >=
                    shown.width());
        };
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            check(w, QSize(635, 686), "IDC_PICTURE");  // 423 × 422 dialog units
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                QVERIFY(guitest::WaitActive(data));
                check(data, QSize(680, 608), "IDC_PREVIEW");  // 453 × 374 dialog units
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral(", "))));
    }

    // Every control can be brought onto the screen: the keyboard's tab stops scroll into view
    // as Tab reaches them, and every other control is on the screen at some position of the
    // scroll bars the window has where the screen is smaller than it is (800 × 600 at scale 2).
    void everyControlReachable() {
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        // Wholly on the screen, or as much of it as the window shows at once (a listing may be
        // wider than the screen).
        const auto onScreen = [&](QWidget* child) {
            QWidget* window = child->window();
            QSize view = window->size();
            for (const char* name : {"contentsHorizontalScrollBar", "contentsVerticalScrollBar"})
                if (auto* bar = window->findChild<QScrollBar*>(name); bar && bar->isVisible())
                    view -= bar->orientation() == Qt::Horizontal ? QSize(0, bar->height())
                                                                 : QSize(bar->width(), 0);
            const QRect shown = QRect(window->mapToGlobal(QPoint(0, 0)), view).intersected(free);
            const QRect at(child->mapToGlobal(QPoint(0, 0)), child->size());
            const QRect seen = at.intersected(shown);
            return seen.width() >= std::min(at.width(), shown.width()) &&
                   seen.height() >= std::min(at.height(), shown.height());
        };
        const auto check = [&](QWidget* window) {
            QTRY_VERIFY_WITH_TIMEOUT(free.contains(window->frameGeometry()), 2000);
            QStringList unreached;
            // The tab stops, once round.
            QWidget* first = QApplication::focusWidget();
            for (int i = 0; i < 30; ++i) {
                guitest::Key(window, Qt::Key_Tab);
                QWidget* now = QApplication::focusWidget();
                if (!onScreen(now)) unreached << "Tab to " + now->objectName();
                if (now == first) break;
            }
            // Everything else, at the positions of the bars 8 pixels apart.
            auto* across = window->findChild<QScrollBar*>("contentsHorizontalScrollBar");
            auto* down = window->findChild<QScrollBar*>("contentsVerticalScrollBar");
            const auto positions = [](QScrollBar* bar) {
                QList<int> at{0};
                if (bar && bar->isVisible())
                    for (int v = 8; v < bar->maximum() + 8; v += 8)
                        at << std::min(v, bar->maximum());
                return at;
            };
            for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!child->isVisible() || child->isWindow() || child == across || child == down)
                    continue;
                bool seen = false;
                for (int x : positions(across))
                    for (int y : positions(down)) {
                        if (across && across->isVisible()) across->setValue(x);
                        if (down && down->isVisible()) down->setValue(y);
                        seen = seen || onScreen(child);
                    }
                if (!seen)
                    unreached << (child->objectName().isEmpty() ? child->metaObject()->className()
                                                                : child->objectName());
            }
            QVERIFY2(unreached.isEmpty(), qPrintable(unreached.join(", ")));
        };
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            check(w);
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                QVERIFY(guitest::WaitActive(data));
                check(data);
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Made larger, the window gives the picture area the room and every other control stays
    // where it was; made as small as it goes, the same; back at its first size, all is as at
    // the start. The data window likewise.
    void resizedWindowKeepsEveryPlace() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.png"));
        QImage large(1500, 1200, QImage::Format_RGB32);
        large.fill(QColor(10, 200, 30));
        QVERIFY(large.save(path));
        const auto places = [](QWidget* window, QWidget* except) {
            QList<QRect> at;
            for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child != except && !child->isWindow()) at << child->geometry();
            return at;
        };
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            guitest::AnswerFileDialog(path);
            guitest::Click(Control(w, "IDC_LOAD_IMAGE"));
            QCOMPARE(view->Picture().size(), QSize(1500, 1200));
            const QList<QRect> start = places(w, view);
            const QRect startView = view->geometry();
            QCOMPARE(startView, QRect(11, 137, 635 - 22, 686 - 137 - 11));
            w->resize(1100, 900);
            QCOMPARE(view->geometry(), QRect(11, 137, 1100 - 22, 900 - 137 - 11));
            QCOMPARE(places(w, view), start);
            w->resize(w->minimumSize());
            QCOMPARE(view->geometry().topLeft(), QPoint(11, 137));
            QCOMPARE(view->geometry().bottomRight(), QPoint(w->width() - 12, w->height() - 12));
            QCOMPARE(places(w, view), start);
            w->resize(635, 686);
            QCOMPARE(view->geometry(), startView);
            QCOMPARE(places(w, view), start);

            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                QVERIFY(guitest::WaitActive(data));
                QVERIFY(data->windowFlags() & Qt::WindowMaximizeButtonHint);
                auto* preview = Control<platform::PictureView>(data, "IDC_PREVIEW");
                const QList<QRect> before = places(data, preview);
                const QPoint corner = preview->geometry().topLeft();
                data->resize(1200, 1000);
                QCOMPARE(preview->geometry(),
                         QRect(corner, QPoint(1200 - corner.x() - 1, 1000 - corner.x() - 1)));
                QCOMPARE(places(data, preview), before);
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    void textsFitTheirControls() {
        QStringList problems;
        QString font;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            font = QFontInfo(w->font()).family();
            problems << Overflows(w);
            guitest::WhenOpen<CAboutDlg>([&](CAboutDlg* about) {
                problems << Overflows(about);
                guitest::Key(about, Qt::Key_Escape);
            });
            guitest::Click(Control<QPushButton>(w, "IDC_ABOUT_BUTTON"));
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                problems << Overflows(data);
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control<QPushButton>(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY2(problems.isEmpty(), qPrintable(font + ": " + problems.join(u"; ")));
        QCOMPARE(font, QStringLiteral("DejaVu Sans Condensed"));  // the face the program brings
    }

    // The hidden OK button is the window's default: a focused push button wears the default
    // frame as it takes Enter, and once the focus leaves the push buttons no visible one does,
    // since Enter then ends the window.
    void defaultButtonFrame() {
        guitest::RunGenerator([](CCorvaneDlg* w) {
            QCOMPARE(VisibleDefaults(w), QStringList{"IDC_LOAD_IMAGE"});
            guitest::Key(w, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_X_TILES"));
            QCOMPARE(VisibleDefaults(w), QStringList());
            QVERIFY(Control<QPushButton>(w, "IDOK")->isDefault());
            for (const char* button : {"IDC_GENERATE", "IDC_PICK_COLOR4", "IDC_LOAD_RAW"}) {
                Control(w, button)->setFocus(Qt::TabFocusReason);
                QCOMPARE(VisibleDefaults(w), QStringList{button});
                Control(w, "IDC_Y_TILES")->setFocus(Qt::BacktabFocusReason);
                QCOMPARE(VisibleDefaults(w), QStringList());
            }
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // How the window ends: Enter anywhere but on a push button gives IDOK once the counts
    // read; Escape, the close box and Alt+F4 give IDCANCEL.
    void endingTheWindow_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");
        QTest::newRow("Enter in a tile box") << "IDC_Y_TILES" << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("keypad Enter")
            << "IDC_X_TILES" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Escape") << "IDC_LOAD_IMAGE" << int(Qt::Key_Escape) << 0 << 2;
        QTest::newRow("Alt+F4") << "IDC_LOAD_IMAGE" << int(Qt::Key_F4) << int(Qt::AltModifier) << 2;
        QTest::newRow("close box") << "IDC_LOAD_IMAGE" << 0 << 0 << 2;
    }
    void endingTheWindow() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        const int result = guitest::RunGenerator([&](CCorvaneDlg* w) {
            Control(w, qPrintable(focus))->setFocus();
            if (key)
                guitest::Key(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            else
                w->windowHandle()->close();
        });
        QCOMPARE(result, expected);
    }

    // Enter on a push button presses it rather than ending the window.
    void enterPressesTheFocusedButton() {
        bool aboutOpened = false;
        const int result = guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<CAboutDlg>([&](CAboutDlg* about) {
                aboutOpened = true;
                guitest::Key(about, Qt::Key_Return);
            });
            Control(w, "IDC_ABOUT_BUTTON")->setFocus();
            guitest::Key(w, Qt::Key_Return);
            QVERIFY(guitest::StaysOpen(w));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(aboutOpened);
        QCOMPARE(result, 2);
    }

    // A count that is not an integer: the box says so, the window stays open with the focus
    // back in that box, and Escape still ends it.
    void enterAnInteger_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty X") << "IDC_X_TILES"
                                 << "";
        QTest::newRow("empty Y") << "IDC_Y_TILES"
                                 << "";
        QTest::newRow("beyond int") << "IDC_X_TILES"
                                    << "99999999999";
    }
    void enterAnInteger() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        BoxSeen seen;
        const int result = guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* edit = Control<QLineEdit>(w, qPrintable(box));
            edit->setFocus();
            guitest::Key(w, Qt::Key_A, Qt::ControlModifier);
            guitest::Key(w, Qt::Key_Delete);
            QTest::keyClicks(QApplication::focusWidget(), typed);
            // Letters cannot be typed at all.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x-"));
            QCOMPARE(edit->text(), typed);
            guitest::AnswerBox(&seen);
            guitest::Key(w, Qt::Key_Return);
            QVERIFY(guitest::StaysOpen(w));
            QCOMPARE(w->focusWidget(), edit);
            QCOMPARE(edit->selectedText(), typed);
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(result, 2);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, QStringLiteral("Enter an integer."));
        QCOMPARE(seen.title, AppName());
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }

    // A tile count that does not read stops Generate where the box says so: no data window,
    // and the focus back in the box. (Load Raw Data goes on to its file dialog with the
    // member as it was; its own tests keep that.)
    void generateStopsOnABadCount() {
        BoxSeen seen;
        bool dataWindow = false;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* edit = Control<QLineEdit>(w, "IDC_X_TILES");
            edit->clear();
            guitest::AnswerBox(&seen);
            QTimer watch;
            connect(&watch, &QTimer::timeout, [&] {
                if (auto* data = qobject_cast<C2BitBitmap*>(QApplication::activeModalWidget())) {
                    dataWindow = true;
                    static_cast<QDialog*>(data)->reject();
                }
            });
            watch.start(10);
            guitest::Click(Control(w, "IDC_GENERATE"));
            QVERIFY(guitest::StaysOpen(w));
            QCOMPARE(w->focusWidget(), edit);
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(seen.text, QStringLiteral("Enter an integer."));
        QVERIFY(!dataWindow);
    }

    // The About box opens from the "?" button and from the menu that a right click on the
    // window's background or its picture brings up; Enter, Escape, OK and the close box all
    // close it.
    void aboutBox_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("close");
        QTest::newRow("? button, Enter") << "button"
                                         << "Enter";
        QTest::newRow("menu on background, Escape") << "background"
                                                    << "Escape";
        QTest::newRow("menu on picture, OK") << "picture"
                                             << "OK";
        QTest::newRow("? button, close box") << "button"
                                             << "close box";
        QTest::newRow("Shift+F10, Escape") << "Shift+F10"
                                           << "Escape";
        QTest::newRow("Menu key in a tile box, Escape") << "Menu key"
                                                        << "Escape";
    }
    void aboutBox() {
        QFETCH(QString, route);
        QFETCH(QString, close);
        bool checked = false;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<CAboutDlg>([&](CAboutDlg* about) {
                QVERIFY(guitest::WaitActive(about));
                QCOMPARE(about->windowTitle(), QStringLiteral("About Corvane"));
                QCOMPARE(about->size(), QSize(353, 89));  // 235 × 55 dialog units
                QCOMPARE(about->parentWidget(), w);
                // Centred on the window once its frame is known, a few milliseconds after it shows.
                QTRY_VERIFY(
                    (about->geometry().center() - w->geometry().center()).manhattanLength() <= 2);
                QStringList texts;
                for (auto* label : about->findChildren<QLabel*>())
                    if (!label->text().isEmpty()) texts << label->text();
                QCOMPARE(texts.size(), 3);
                QCOMPARE(texts.first(), QStringLiteral(CORVANE_VERSION_TITLE));
                // The icon is drawn from the image made for the screen's scale (64 pixels at
                // scale 2), not the 32-pixel one enlarged.
                const QPixmap icon = Control<QLabel>(about, "icon")->pixmap();
                QVERIFY(!icon.isNull());
                QCOMPARE(icon.deviceIndependentSize(), QSizeF(32, 32));
                QCOMPARE(icon.devicePixelRatio(), about->devicePixelRatioF());
                QCOMPARE(about->findChildren<QPushButton*>().size(), 1);
                checked = true;
                if (close == "Enter")
                    guitest::Key(about, Qt::Key_Return);
                else if (close == "Escape")
                    guitest::Key(about, Qt::Key_Escape);
                else if (close == "OK")
                    guitest::Click(Control<QPushButton>(about, "IDOK"));
                else
                    about->windowHandle()->close();
            });
            if (route == "button") {
                guitest::Click(Control<QPushButton>(w, "IDC_ABOUT_BUTTON"));
            } else {
                guitest::WhenOpen<QMenu>([](QMenu* menu) {
                    const QList<QAction*> items = menu->actions();
                    // then the palette and photo commands and unique tiles
                    QCOMPARE(items.size(), 18);
                    QCOMPARE(items[0]->text(), QStringLiteral("&Close"));
                    QCOMPARE(items[0]->shortcut(), QKeySequence(QStringLiteral("Alt+F4")));
                    QVERIFY(items[1]->isSeparator());
                    QCOMPARE(items[2]->text(), QStringLiteral("&About Corvane..."));
                    QVERIFY(items[3]->isSeparator());
                    QCOMPARE(items[4]->text(), QStringLiteral("&Edit"));
                    QCOMPARE(items[5]->text(), QStringLiteral("Edit Colour\u2026"));
                    QVERIFY(items[8]->isSeparator());
                    QCOMPARE(items[9]->text(), QStringLiteral("Suggest Colours"));
                    QCOMPARE(items[10]->text(), QStringLiteral("Pack Picture's Colours"));
                    QCOMPARE(items[11]->text(), QStringLiteral("Palettes"));
                    QCOMPARE(items[14]->text(), QStringLiteral("Show &Result"));
                    QVERIFY(items[15]->isSeparator());
                    QCOMPARE(items[16]->text(), QStringLiteral("Unique Tiles"));
                    QCOMPARE(items[17]->text(), QStringLiteral("Mirrored Tiles Count as One"));
                    guitest::Click(menu, Qt::LeftButton, menu->actionGeometry(items[2]).center());
                });
                const QPoint at = route == "picture"
                                      ? Control(w, "IDC_PICTURE")->geometry().center()
                                      : QPoint(400, 500);
                if (route == "Shift+F10") {
                    guitest::Key(w, Qt::Key_F10, Qt::ShiftModifier);
                } else if (route == "Menu key") {
                    // The window system's request for a menu from the keyboard, which goes to
                    // the focus widget: the window's menu, not the edit box's.
                    auto* edit = Control(w, "IDC_X_TILES");
                    edit->setFocus();
                    const QPoint centre = edit->rect().center();
                    QContextMenuEvent request(QContextMenuEvent::Keyboard, centre,
                                              edit->mapToGlobal(centre));
                    QApplication::sendEvent(edit, &request);
                } else
                    guitest::Click(w, Qt::RightButton, at);
            }
            QVERIFY(guitest::StaysOpen(w));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(checked);
    }

    // The menu's Close ends the window; a right click on a button or an edit box opens no
    // menu of ours.
    void systemMenu() {
        const int result = guitest::RunGenerator([](CCorvaneDlg* w) {
            guitest::Click(Control(w, "IDC_GENERATE"), Qt::RightButton);
            QTest::qWait(50);
            QVERIFY(!QApplication::activePopupWidget());
            guitest::WhenOpen<QMenu>([](QMenu* menu) {
                guitest::Click(menu, Qt::LeftButton,
                               menu->actionGeometry(menu->actions().first()).center());
            });
            guitest::Click(w, Qt::RightButton, QPoint(20, 600));
        });
        QCOMPARE(result, 2);
    }
};

QTEST_MAIN(GeneratorWindowTest)
#include "generator_window_test.moc"
