// The generator window's program: no command line beyond --version and --help, no settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <utility>

#include <QApplication>
#include <QList>

#include "app/corvane_app.h"
#include "corvane_version.h"
#include "ui/app_icon.h"

namespace {

// Qt ends the process with an abort when it finds no display; say so plainly first.
bool HaveDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Qt's messages while the application object connects to the display. A display that is
// named but cannot be reached (a stale DISPLAY, a server gone) ends in a fatal message and an
// abort; the program says so in its own one line instead and exits with status 1. The other
// messages are held and passed on once the connection stands.
QtMessageHandler g_qtHandler = nullptr;
QList<std::pair<QtMsgType, QString>>* g_held = nullptr;
std::string g_displayName;

void WhileConnecting(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "corvane: cannot open the display %s; corvane-cli converts without one\n",
                     g_displayName.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_held) g_held->append({type, message});
}

std::string DisplayName() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return std::string("'") + value + "' (" + name + ")";
    return "(none named)";
}

// The argument that the window does not take, if any: one picture may be named ("--" before a
// name that starts with a dash), nothing else. argv holds no option of Qt's by now.
const char* UnexpectedArgument(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) first = 2;
    const bool optionLike = argc > first && first == 1 && argv[first][0] == '-';
    if (argc > first + 1 || optionLike) return argv[optionLike ? first : first + 1];
    return nullptr;
}

int Unexpected(const char* argument) {
    std::fprintf(stderr, "corvane: unexpected argument '%s'; see corvane --help\n", argument);
    return 2;
}

// Whether an argument could be one of Qt's own options, which only the application object
// takes out of argv.
bool MayHoldToolkitOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (argv[i][0] == '-') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", CORVANE_VERSION_LINE);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "Usage: corvane [PICTURE]\n"
                "Opens the generator window, which turns a picture into 2-bit tile data,\n"
                "with PICTURE loaded when one is named.\n"
                "To convert without a window, use corvane-cli.\n");
            return 0;
        }
    }
    // Arguments are checked before the display is, where no option of Qt's can be among them:
    // a wrong command line is a wrong command line with a display or without.
    if (!MayHoldToolkitOptions(argc, argv) || !HaveDisplay(argc, argv))
        if (const char* unexpected = UnexpectedArgument(argc, argv)) return Unexpected(unexpected);
    if (!HaveDisplay(argc, argv)) {
        std::fprintf(stderr,
                     "corvane: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                     "unset); corvane-cli converts without one\n");
        return 1;
    }

    g_displayName = DisplayName();
    QList<std::pair<QtMsgType, QString>> held;
    g_held = &held;
    g_qtHandler = qInstallMessageHandler(WhileConnecting);
    QApplication app(argc, argv);  // takes Qt's own options out of argv
    qInstallMessageHandler(g_qtHandler);
    g_held = nullptr;
    for (const auto& [type, message] : held) qt_message_output(type, QMessageLogContext(), message);
    // The window's identity for the desktop: its entry's name (the Wayland application id) and,
    // on X11, the class "corvane" that the entry's StartupWMClass names.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Corvane"));
    if (const char* unexpected = UnexpectedArgument(argc, argv)) return Unexpected(unexpected);
    const int first = argc > 1 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    if (argc > first) theApp.m_openAtStart = QString::fromLocal8Bit(argv[first]);
    QApplication::setWindowIcon(ui::WindowIcon());
    theApp.InitInstance();
    return 0;
}
