// The dialog base: a window built from a template, run modally, with data exchange between
// its members and its controls and the default OK and Cancel behaviour.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QDialog>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QTimer>

#include "platform/dialog_template.h"
#include "platform/message_box.h"

namespace platform {

class CDialog;
class CStatic;

// System commands and menu item kinds.
constexpr unsigned SC_CLOSE = 0xF060;
enum : unsigned { MF_STRING = 0x0, MF_SEPARATOR = 0x800 };

// Makes the fonts compiled into the program (the dialog and listing faces) known to Qt. Safe to
// call again; DialogFont and FixedFont each make their own face known.
void RegisterShippedFonts();

// Appends an item to a window's system menu; choosing it sends id to the window's
// OnSysCommand.
void AppendMenu(QMenu* menu, unsigned flags, unsigned id = 0, const QString& text = {});

// One exchange between a dialog's members and its controls, in one direction.
class CDataExchange {
  public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    // The control with that id, remembered as the one a failure concerns.
    QWidget* PrepareCtrl(int id);

    // Ends a failed exchange: the focus goes back to the control last prepared, its text
    // selected, and the exchange stops there. The caller has already told the user why.
    [[noreturn]] void Fail();

    const bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
    CDialog* const m_pDlgWnd;

  private:
    QWidget* m_lastControl = nullptr;
};

// An integer in an edit box. Reading text that is not an integer in int's range (blanks
// around it allowed) says "Enter an integer." and fails the exchange.
void DDX_Text(CDataExchange* pDX, int id, int& value);

// Text of an edit box or a static text. In a multi-line edit box the member's line ends are
// "\r\n"; the box shows lines.
void DDX_Text(CDataExchange* pDX, int id, QString& value);

// The index of the checked button in the radio group that starts at id; -1 when none is.
void DDX_Radio(CDataExchange* pDX, int id, int& value);

// Binds a picture control object to its control.
void DDX_Control(CDataExchange* pDX, int id, CStatic& control);

class CDialog : public QDialog {
    Q_OBJECT
  public:
    // The template must outlive the dialog. parent is the owner; none means the window that
    // is active when DoModal runs (the topmost modal window or the main window).
    explicit CDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~CDialog() override;

    // Creates the controls, runs OnInitDialog, shows the window centred over its owner (or
    // on the screen when it has none) and runs it until EndDialog; then destroys the controls.
    // Returns EndDialog's result.
    virtual int DoModal();

    // Runs DoDataExchange in one direction; false when the exchange failed.
    bool UpdateData(bool saveAndValidate = true);

    // Ends the modal run with result; may be called from OnInitDialog, and the window then
    // never shows.
    void EndDialog(int result);

    // The control with that template id, or null.
    QWidget* GetDlgItem(int id) const;

    // A box owned by this window, with no icon unless type asks for one.
    int MessageBox(const QString& text, const QString& caption = {}, unsigned type = MB_OK);

    // Repaints the whole window, background included.
    void Invalidate(bool erase = true);

    // Runs the handler of a command (a button's click, or IDOK and IDCANCEL) under the file
    // error guard.
    void OnCommand(int id);

    // The window's system menu, made on first use with "&Close" (Alt+F4). The window manager's
    // own menu cannot be extended, so this one opens on a right click on the window's
    // background or on a static control; controls with menus of their own keep them.
    QMenu* GetSystemMenu();

    // The font of every dialog: chosen so that each template text fits its control.
    static QFont DialogFont();

    // The fixed-pitch font of multi-line edit boxes.
    static QFont FixedFont();

    // Where the window is smaller than its controls need (a small screen, a large scale factor)
    // its contents scroll, with scroll bars along its right and bottom edges; this is how far,
    // (0, 0) otherwise. What the window paints itself at content point p is at p - ScrollOffset().
    QPoint ScrollOffset() const { return m_scroll; }
    // Makes a child that is no template control move with the contents, at home in content
    // coordinates.
    void PlaceWithContents(QWidget* child, const QRect& home);
    // Scrolls the contents so that child is in view, as far as the window allows.
    void EnsureVisible(QWidget* child);

  protected:
    // After the controls exist: exchanges the members into the controls. Returning true gives
    // the focus to the first visible tab stop.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    // Reads the controls; ends the window with IDOK unless that fails.
    virtual void OnOK();
    // Ends the window with IDCANCEL, reading nothing.
    virtual void OnCancel();
    // Tears the window's controls down once the modal run has ended.
    virtual void DestroyWindow();
    // A command of the system menu; SC_CLOSE closes the window as the close box does.
    virtual void OnSysCommand(unsigned id, qintptr param);

    // Binds a button's click to a handler; IDOK and IDCANCEL start bound to OnOK and OnCancel.
    template <class D>
    void OnBnClicked(int id, void (D::*handler)()) {
        m_commands[id] = [this, handler] { (static_cast<D*>(this)->*handler)(); };
    }

    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;  // Escape and the close box
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override;

  private:
    void CreateControls();
    // Centres the window's frame over its owner's frame, or on the screen's free area when it
    // has none, kept on that area.
    void CentreByFrame();
    // Sizes the window to the template size where the screen's free area holds it with a frame
    // of frameExtra around it, else to that area: the picture rooms shrink first (they scroll),
    // then the contents scroll. Every control keeps its place.
    void FitToScreen(QSize frameExtra);
    // The size the contents need: every control at its place, the picture rooms at their least
    // (a corner with its scroll bars), and the picture's margin right of and below them.
    QSize NeededSize() const;
    // Lays the contents out in the window's present size: the picture rooms reach to the edges
    // of the contents, which are the window's less the scroll bars it needs, or the needed size
    // where that is larger; then every control stands at its home less the scroll offset.
    void LayoutContents();
    void ScrollTo(QPoint offset);
    void FocusFirstTabStop();
    // Opens the window menu at the focus widget, as the keyboard asks for it.
    void KeyboardMenu();

    const DialogTemplate& m_template;
    QWidget* m_owner;
    std::map<int, std::function<void()>> m_commands;
    std::map<int, QWidget*> m_controls;
    QMenu* m_systemMenu = nullptr;
    // Every control with its home in content coordinates (a picture: its top-left corner).
    std::vector<std::pair<QPointer<QWidget>, QRect>> m_placed;
    QScrollBar* m_hBar = nullptr;
    QScrollBar* m_vBar = nullptr;
    QPoint m_scroll;
    bool m_laying = false;
    QSize m_fitted;                  // the size FitToScreen gave the window last
    QTimer* m_frameWatch = nullptr;  // waits for the window manager's frame after showing
    int m_frameChecks = 0;
    QSize m_centredFrame;  // the frame's size when last centred
    int m_defaultId = IDOK;
    bool m_ended = false;
    int m_result = IDCANCEL;
};

}  // namespace platform
