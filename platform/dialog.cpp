#include "platform/dialog.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string>

#include <QAction>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

#include "platform/dialog_units.h"
#include "platform/file_error.h"
#include "platform/multi_line_edit.h"
#include "platform/picture_view.h"
#include "platform/static_control.h"
#include "platform/win_app.h"

namespace platform {
namespace {

// Thrown by CDataExchange::Fail and caught by UpdateData: the exchange stops at that control.
struct ExchangeFailed {};

std::optional<int> ParseInt(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    int value = 0;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (begin == end || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace
}  // namespace platform

// Outside any namespace, as Qt's resource initialisers are declared there.
static void InitFontResources() {
    Q_INIT_RESOURCE(fonts);
}

namespace platform {

namespace {

// Makes one face compiled into the program known to Qt, once: each is read only when a window
// first needs it (the listing's only with the data window), as reading one costs start-up time.
void RegisterFont(std::once_flag& once, const char* file) {
    std::call_once(once, [file] {
        InitFontResources();
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    });
}

std::once_flag g_dialogFace, g_fixedFace;

}  // namespace

void RegisterShippedFonts() {
    RegisterFont(g_dialogFace, ":/fonts/DejaVuSansCondensed.ttf");
    RegisterFont(g_fixedFace, ":/fonts/DejaVuSansMono.ttf");
}

QWidget* CDataExchange::PrepareCtrl(int id) {
    m_lastControl = m_pDlgWnd->GetDlgItem(id);
    Q_ASSERT_X(m_lastControl, "CDataExchange", "no control with that id");
    return m_lastControl;
}

void CDataExchange::Fail() {
    if (m_lastControl) {
        m_lastControl->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(m_lastControl)) edit->selectAll();
    }
    throw ExchangeFailed{};
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareCtrl(id));
    if (!pDX->m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    const std::optional<int> parsed = ParseInt(edit->text());
    if (!parsed) {
        AfxMessageBox(QStringLiteral("Enter an integer."));
        pDX->Fail();
    }
    value = *parsed;
}

void DDX_Text(CDataExchange* pDX, int id, QString& value) {
    QWidget* control = pDX->PrepareCtrl(id);
    if (auto* edit = qobject_cast<MultiLineEdit*>(control)) {
        if (pDX->m_bSaveAndValidate)
            value = edit->Text(u"\r\n");
        else
            edit->SetText(value);
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        if (pDX->m_bSaveAndValidate)
            value = line->text();
        else
            line->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (pDX->m_bSaveAndValidate)
            value = label->text();
        else
            label->setText(value);
    }
}

void DDX_Radio(CDataExchange* pDX, int id, int& value) {
    auto* first = qobject_cast<QRadioButton*>(pDX->PrepareCtrl(id));
    QButtonGroup* group = first ? first->group() : nullptr;
    if (!group) return;
    const QList<QAbstractButton*> buttons = group->buttons();  // in template order
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (qsizetype i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked()) value = static_cast<int>(i);
        return;
    }
    // Unchecking needs the group's exclusiveness off for a moment (value -1 checks none).
    group->setExclusive(false);
    for (qsizetype i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == value);
    group->setExclusive(true);
}

void DDX_Control(CDataExchange* pDX, int id, CStatic& control) {
    control.Attach(qobject_cast<PictureView*>(pDX->PrepareCtrl(id)));
}

void AppendMenu(QMenu* menu, unsigned flags, unsigned id, const QString& text) {
    if (flags & MF_SEPARATOR)
        menu->addSeparator();
    else
        menu->addAction(text)->setData(id);
}

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(nullptr), m_template(dialogTemplate), m_owner(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    setFont(DialogFont());
    const QRect client = MapDialogRect(0, 0, dialogTemplate.cx, dialogTemplate.cy);
    if (dialogTemplate.resizable) {
        setWindowFlag(Qt::WindowMaximizeButtonHint);
        resize(client.size());
    } else {
        setFixedSize(client.size());
    }
    m_commands[IDOK] = [this] { OnOK(); };
    m_commands[IDCANCEL] = [this] { OnCancel(); };
}

CDialog::~CDialog() = default;

QFont CDialog::DialogFont() {
    // A narrow sans face at 10 pixels keeps every template text inside its control while the
    // controls keep their template sizes; the fit is checked by the tests with font metrics.
    // The face is compiled into the program, so no installation lacks it.
    RegisterFont(g_dialogFace, ":/fonts/DejaVuSansCondensed.ttf");
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

QFont CDialog::FixedFont() {
    RegisterFont(g_fixedFace, ":/fonts/DejaVuSansMono.ttf");
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}

void CDialog::CreateControls() {
    QButtonGroup* radioGroup = nullptr;
    for (const ControlTemplate& t : m_template.controls) {
        const QString text = QString::fromUtf8(t.text ? t.text : "");
        QWidget* control = nullptr;
        if (t.style & WS_GROUP || t.kind != ControlKind::AutoRadio) radioGroup = nullptr;
        switch (t.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                auto* button = new QPushButton(text, this);
                button->setAutoDefault(true);
                if (t.kind == ControlKind::DefPushButton) {
                    // Qt's default too: the frame goes back to it whenever the focus leaves a
                    // push button, and it is hidden in every template, so no visible button
                    // claims Enter while Enter in fact reaches this one.
                    m_defaultId = t.id;
                    button->setDefault(true);
                }
                const int id = t.id;
                connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
                control = button;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(this);
                if (t.style & ES_NUMBER)
                    edit->setValidator(new QRegularExpressionValidator(
                        QRegularExpression(QStringLiteral("[0-9]*")), edit));
                edit->installEventFilter(this);  // the Menu key: see eventFilter
                control = edit;
                break;
            }
            case ControlKind::MultiLineEdit: {
                auto* edit = new MultiLineEdit(this);
                edit->setFont(FixedFont());
                control = edit;
                break;
            }
            case ControlKind::Picture: {
                // Its room, from the template position to the edges of the contents less the
                // same margin as on the left, is given by LayoutContents.
                control = new PictureView(this);
                break;
            }
            case ControlKind::Text:
            case ControlKind::Icon: {
                auto* label = new QLabel(this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setTextFormat(Qt::PlainText);
                if (t.kind == ControlKind::Text) {
                    label->setWordWrap(true);
                    label->setText(text);
                } else if (t.kind == ControlKind::Icon) {
                    label->setPixmap(QPixmap(text));
                }
                // Statics let the mouse through to the window, as they do not notify.
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                control = label;
                break;
            }
            case ControlKind::GroupBox: {
                auto* box = new QGroupBox(text, this);
                box->setAttribute(Qt::WA_TransparentForMouseEvents);
                control = box;
                break;
            }
            case ControlKind::AutoRadio: {
                auto* radio = new QRadioButton(text, this);
                if (!radioGroup) radioGroup = new QButtonGroup(this);
                radioGroup->addButton(radio);
                control = radio;
                break;
            }
        }
        control->setObjectName(QString::fromUtf8(t.name ? t.name : ""));
        QRect home = MapDialogRect(t.x, t.y, t.cx, t.cy);
        if (t.kind == ControlKind::Icon) home.setSize(QSize(32, 32));
        if (t.kind != ControlKind::Picture) control->setGeometry(home);
        m_placed.emplace_back(control, home);
        // A radio group is one tab stop, at its checked button (see focusNextPrevChild), and the
        // arrows move within it.
        const bool tabStop = (t.style & WS_TABSTOP) || t.kind == ControlKind::AutoRadio;
        if (control->focusPolicy() != Qt::NoFocus)
            control->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        control->setVisible(t.style & WS_VISIBLE);
        if (t.id != -1) m_controls[t.id] = control;
    }
}

void CDialog::FitToScreen(QSize frameExtra) {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* shown = owner ? owner->screen() : screen();
    if (!shown) return LayoutContents();
    // The template size where the screen's free area holds it, else as much as it holds (the
    // contents then scroll); a resizable window may be made larger, or smaller down to what its
    // controls need.
    const QSize full = MapDialogRect(0, 0, m_template.cx, m_template.cy).size();
    const QSize room = shown->availableGeometry().size() - frameExtra;
    const QSize fitted = full.boundedTo(room).expandedTo(QSize(100, 60));
    if (m_template.resizable) {
        setMinimumSize(NeededSize().boundedTo(fitted));
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(fitted);
    } else {
        setFixedSize(fitted);
    }
    m_fitted = fitted;
    LayoutContents();
}

QSize CDialog::NeededSize() const {
    QRect needed;
    int margin = 0;
    for (const auto& [control, home] : m_placed) {
        if (!control || !control->isVisibleTo(this)) continue;
        if (qobject_cast<const PictureView*>(control.data())) {
            const int least = 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
            needed |= QRect(home.topLeft(), QSize(least, least));
            if (margin == 0) margin = home.left();
        } else {
            needed |= home;
        }
    }
    return QSize(needed.right() + 1 + margin, needed.bottom() + 1 + margin);
}

void CDialog::LayoutContents() {
    if (m_laying) return;
    m_laying = true;
    const QSize need = NeededSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    bool needH = width() < need.width();
    bool needV = height() < need.height();
    if (needH && !needV) needV = height() - bar < need.height();
    if (needV && !needH) needH = width() - bar < need.width();
    const QSize view(width() - (needV ? bar : 0), height() - (needH ? bar : 0));
    const QSize content = view.expandedTo(need);
    const auto setUp = [this](QScrollBar*& scrollBar, Qt::Orientation orientation, bool needed) {
        if (!needed) {
            if (scrollBar) scrollBar->hide();
            return;
        }
        if (!scrollBar) {
            scrollBar = new QScrollBar(orientation, this);
            scrollBar->setObjectName(orientation == Qt::Horizontal
                                         ? QStringLiteral("contentsHorizontalScrollBar")
                                         : QStringLiteral("contentsVerticalScrollBar"));
            connect(scrollBar, &QScrollBar::valueChanged, this, [this] {
                ScrollTo(QPoint(m_hBar && m_hBar->isVisibleTo(this) ? m_hBar->value() : 0,
                                m_vBar && m_vBar->isVisibleTo(this) ? m_vBar->value() : 0));
            });
        }
        scrollBar->show();
        scrollBar->raise();
    };
    setUp(m_hBar, Qt::Horizontal, needH);
    setUp(m_vBar, Qt::Vertical, needV);
    const QPoint most(content.width() - view.width(), content.height() - view.height());
    m_scroll = QPoint(std::clamp(m_scroll.x(), 0, most.x()), std::clamp(m_scroll.y(), 0, most.y()));
    if (needH) {
        const QSignalBlocker quiet(m_hBar);
        m_hBar->setGeometry(0, view.height(), view.width(), bar);
        m_hBar->setRange(0, most.x());
        m_hBar->setPageStep(view.width());
        m_hBar->setSingleStep(std::max(1, view.width() / 20));
        m_hBar->setValue(m_scroll.x());
    }
    if (needV) {
        const QSignalBlocker quiet(m_vBar);
        m_vBar->setGeometry(view.width(), 0, bar, view.height());
        m_vBar->setRange(0, most.y());
        m_vBar->setPageStep(view.height());
        m_vBar->setSingleStep(std::max(1, view.height() / 20));
        m_vBar->setValue(m_scroll.y());
    }
    for (const auto& [control, home] : m_placed) {
        if (!control) continue;
        if (auto* picture = qobject_cast<PictureView*>(control.data())) {
            const int margin = home.left();
            picture->SetRoom(QRect(home.topLeft(), QPoint(content.width() - margin - 1,
                                                          content.height() - margin - 1))
                                 .translated(-m_scroll));
        } else {
            control->setGeometry(home.translated(-m_scroll));
        }
    }
    m_laying = false;
}

void CDialog::ScrollTo(QPoint offset) {
    if (offset == m_scroll) return;
    m_scroll = offset;
    LayoutContents();
    update();
}

void CDialog::PlaceWithContents(QWidget* child, const QRect& home) {
    m_placed.emplace_back(child, home);
    child->setGeometry(home.translated(-m_scroll));
}

void CDialog::EnsureVisible(QWidget* child) {
    if (!child || (!m_hBar && !m_vBar)) return;
    QRect home;
    for (const auto& [control, at] : m_placed)
        if (control && (control == child || control->isAncestorOf(child)))
            home = qobject_cast<PictureView*>(control.data())
                       ? control->geometry().translated(m_scroll)
                       : at;
    if (home.isNull()) return;
    QPoint offset = m_scroll;
    const auto along = [](int scroll, int start, int end, int view) {
        if (end > scroll + view) scroll = end - view;
        if (start < scroll) scroll = start;
        return scroll;
    };
    if (m_hBar && m_hBar->isVisibleTo(this))
        offset.setX(std::clamp(along(offset.x(), home.left(), home.right() + 1, m_hBar->width()), 0,
                               m_hBar->maximum()));
    if (m_vBar && m_vBar->isVisibleTo(this))
        offset.setY(std::clamp(along(offset.y(), home.top(), home.bottom() + 1, m_vBar->height()),
                               0, m_vBar->maximum()));
    ScrollTo(offset);
}

void CDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutContents();
}

void CDialog::DestroyWindow() {
    // Deleting the children takes the button groups and validators with them.
    const QList<QObject*> children = this->children();
    for (QObject* child : children)
        if (child->isWidgetType() || qobject_cast<QButtonGroup*>(child)) delete child;
    m_controls.clear();
    m_placed.clear();
    m_systemMenu = nullptr;  // child widgets too
    m_hBar = m_vBar = nullptr;
    m_scroll = QPoint();
}

QMenu* CDialog::GetSystemMenu() {
    if (!m_systemMenu) {
        m_systemMenu = new QMenu(this);
        m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
        QAction* close = m_systemMenu->addAction(QStringLiteral("&Close"));
        close->setData(SC_CLOSE);
        close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
        close->setShortcutContext(Qt::WidgetShortcut);  // shown in the menu; the window's below
        // Alt+F4 on the window too, for where no window manager takes it.
        auto* shortcut = new QAction(m_systemMenu);
        shortcut->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
        connect(shortcut, &QAction::triggered, this, [this] { OnSysCommand(SC_CLOSE, 0); });
        addAction(shortcut);
    }
    return m_systemMenu;
}

void CDialog::OnSysCommand(unsigned id, qintptr) {
    if ((id & 0xFFF0) == SC_CLOSE) close();
}

void CDialog::contextMenuEvent(QContextMenuEvent* event) {
    // Only over the background, the statics and the picture, which let the mouse through to
    // the window.
    const QWidget* under = childAt(event->pos());
    if (!m_systemMenu || (event->reason() == QContextMenuEvent::Mouse && under &&
                          !qobject_cast<const PictureView*>(under))) {
        event->ignore();
        return;
    }
    // The command runs once the menu has closed, as its own modal windows may follow.
    if (QAction* chosen = m_systemMenu->exec(event->globalPos());
        chosen && chosen->data().isValid())
        RunGuarded([&] { OnSysCommand(chosen->data().toUInt(), 0); });
}

bool CDialog::focusNextPrevChild(bool next) {
    // The buttons of a radio group other than its checked one are passed over (all but the
    // first, when none is checked).
    const auto passedOver = [](QWidget* w) {
        auto* radio = qobject_cast<QRadioButton*>(w);
        QButtonGroup* group = radio ? radio->group() : nullptr;
        if (!group || radio->isChecked()) return false;
        return group->checkedButton() || group->buttons().value(0) != radio;
    };
    QWidget* start = focusWidget();
    for (int i = 0; i < 64; ++i) {
        if (!QDialog::focusNextPrevChild(next)) return false;
        QWidget* now = focusWidget();
        if (!passedOver(now) || now == start) break;
    }
    // Where the contents scroll, the control the keyboard reached comes into view.
    EnsureVisible(focusWidget());
    return true;
}

void CDialog::FocusFirstTabStop() {
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

int CDialog::DoModal() {
    QWidget* owner = m_owner ? m_owner : AfxGetOwner();
    if (owner == this) owner = nullptr;
    setParent(owner, windowFlags());
    m_ended = false;
    m_result = IDCANCEL;
    CreateControls();
    // The controls go whatever happens, an exception from OnInitDialog included.
    struct Teardown {
        CDialog* dialog;
        ~Teardown() {
            dialog->DestroyWindow();
            dialog->setParent(nullptr, dialog->windowFlags());
        }
    } teardown{this};
    // Before OnInitDialog, so that a picture it shows is laid out in the room it will have.
    // The frame is not known yet: the owner's is the best guess.
    const QWidget* ownerWindow = owner ? owner->window() : nullptr;
    FitToScreen(ownerWindow && ownerWindow->isVisible()
                    ? ownerWindow->frameGeometry().size() - ownerWindow->size()
                    : QSize());
    if (OnInitDialog()) FocusFirstTabStop();
    if (m_ended) return m_result;
    exec();
    return m_result;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const ExchangeFailed&) {
        return false;
    }
    return true;
}

void CDialog::EndDialog(int result) {
    m_ended = true;
    m_result = result;
    done(result);
}

QWidget* CDialog::GetDlgItem(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

int CDialog::MessageBox(const QString& text, const QString& caption, unsigned type) {
    return platform::MessageBox(this, text, caption, type);
}

void CDialog::Invalidate(bool) {
    update();
}

void CDialog::OnCommand(int id) {
    const auto it = m_commands.find(id);
    if (it != m_commands.end()) RunGuarded(it->second);
}

void CDialog::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Reached only when no push button has the focus: it presses the default one.
                OnCommand(m_defaultId);
                return;
            case Qt::Key_Escape:
                OnCommand(IDCANCEL);
                return;
            default:
                break;
        }
    }
    if (mods == Qt::ShiftModifier && event->key() == Qt::Key_F10) {
        // The keyboard's way to the window menu where the window system has none of its own
        // (the Menu key comes as a context-menu request by itself).
        KeyboardMenu();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialog::KeyboardMenu() {
    QWidget* focus = focusWidget();
    const QPoint at = focus ? focus->mapTo(this, focus->rect().center()) : rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
    contextMenuEvent(&request);
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
    // In a one-line edit box the Menu key opens the window menu, as Shift+F10 does there; the
    // right button keeps the box's own menu.
    if (event->type() == QEvent::ContextMenu && qobject_cast<QLineEdit*>(watched) &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard &&
        m_systemMenu) {
        KeyboardMenu();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt centres a new window before the window manager has framed it, guessing the frame, so
    // the frame ends up off centre by the title bar. For a few seconds after showing, the
    // window is centred again each time its frame takes a new size: the border and the title
    // bar may come in steps, and a busy window manager takes its time. A move by the user in
    // the meantime stays, as it changes no size. A Wayland compositor places windows itself
    // and tells nobody where.
    if (event->spontaneous() || QGuiApplication::platformName() == u"wayland") return;
    if (!m_frameWatch) {
        m_frameWatch = new QTimer(this);
        m_frameWatch->setInterval(20);
        connect(m_frameWatch, &QTimer::timeout, this, [this] {
            if (++m_frameChecks >= 250) m_frameWatch->stop();
            const QSize frame = frameGeometry().size();
            if (frame == m_centredFrame) return;
            // A frame that no longer fits shrinks the window first (from the template size,
            // so that a larger frame never leaves it smaller than it must be); a size the user
            // gave it stays.
            if (size() == m_fitted) FitToScreen(frame - size());
            m_centredFrame = frameGeometry().size();
            CentreByFrame();
        });
    }
    m_frameChecks = 0;
    m_centredFrame = QSize();
    m_frameWatch->start();
}

void CDialog::hideEvent(QHideEvent* event) {
    if (m_frameWatch) m_frameWatch->stop();
    QDialog::hideEvent(event);
}

void CDialog::CentreByFrame() {
    QScreen* shown = screen();
    if (!shown) return;
    const QRect free = shown->availableGeometry();
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect frame = frameGeometry();
    frame.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : free.center());
    // Never past the free area's right and bottom, and never past its left and top, so the
    // title bar stays within reach.
    frame.moveRight(std::min(frame.right(), free.right()));
    frame.moveBottom(std::min(frame.bottom(), free.bottom()));
    frame.moveLeft(std::max(frame.left(), free.left()));
    frame.moveTop(std::max(frame.top(), free.top()));
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void CDialog::reject() {
    OnCommand(IDCANCEL);
}

void CDialog::accept() {
    OnCommand(IDOK);
}

}  // namespace platform
