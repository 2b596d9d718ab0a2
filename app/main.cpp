// The generator window's program: no command line beyond --version and --help, no settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>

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
    if (!HaveDisplay(argc, argv)) {
        std::fprintf(stderr,
                     "corvane: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                     "unset); corvane-cli converts without one\n");
        return 1;
    }

    QApplication app(argc, argv);  // takes Qt's own options out of argv
    // One picture may be named ("--" before a name that starts with a dash); nothing else.
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) first = 2;
    const bool optionLike = argc > first && first == 1 && argv[first][0] == '-';
    if (argc > first + 1 || optionLike) {
        std::fprintf(stderr, "corvane: unexpected argument '%s'; see corvane --help\n",
                     argv[optionLike ? first : first + 1]);
        return 2;
    }
    if (argc > first) theApp.m_openAtStart = QString::fromLocal8Bit(argv[first]);
    QApplication::setWindowIcon(ui::AppIcon());
    theApp.InitInstance();
    return 0;
}
