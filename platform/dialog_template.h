// Dialog templates: a window's caption, size and controls, declared as data.
#pragma once

#include <span>

namespace platform {

// Kinds of control a template can hold.
enum class ControlKind {
    PushButton,
    DefPushButton,  // the button that Enter presses when no other push button has the focus
    Edit,           // one-line edit box
    MultiLineEdit,  // scrolling, non-wrapping edit box for many lines
    Text,           // static text, left aligned, wrapping at word breaks like a label
    Picture,        // static picture that takes the size of the bitmap it is given
    Icon,           // static icon: the application icon at 32 × 32 pixels
    GroupBox,
    AutoRadio,
};

// Styles, as far as a kind leaves a choice.
enum ControlStyle : unsigned {
    WS_VISIBLE = 0x1,
    WS_TABSTOP = 0x2,
    WS_GROUP = 0x4,   // starts a new group: ends the radio group before it
    ES_NUMBER = 0x8,  // only digits can be typed
};

struct ControlTemplate {
    int id;            // -1 for controls that nothing refers to
    const char* name;  // object name, for finding the control ("IDC_GENERATE"); may be empty
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;  // dialog units
    unsigned style;
};

struct DialogTemplate {
    const char* caption;
    int cx, cy;                                 // client size in dialog units, at the start
    std::span<const ControlTemplate> controls;  // template order: creation, tab and group order
    // A frame the user may resize and maximise: the picture rooms grow and shrink with it, every
    // other control keeping its place. Otherwise the frame is fixed.
    bool resizable = false;
};

}  // namespace platform
