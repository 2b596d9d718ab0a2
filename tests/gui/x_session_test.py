#!/usr/bin/env python3
"""The generator window in a real X session with a window manager (Xvfb and openbox).

What only a real display shows: the window centred on the screen by the frame the window
manager gave it, the About box centred over it by both frames, the swatches' pixels on the
screen, and the default-button frame: once the focus is in a tile box, no visible push button
is drawn differently from one that never had the focus. The window's class matches the desktop
entry's StartupWMClass. Then, at QT_SCALE_FACTOR=2, a picture whose pixels encode their own
coordinates: the colour picked at a device pixel is the one the screen shows there, and the
window, taller than the screen at that scale, fits on it. The window may be resized and
maximised. Last, on a screen of 800 x 600 at
scale 2, the window and the data window fit the screen and the far controls are reached.

Usage: x_session_test.py PATH_TO_CORVANE
Exits 77 (skipped) with a message when the display or the window manager cannot start.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
SCREEN = (1280, 1024)
TITLE = "Sarnet 2 Bit Per Pixel Bitmap Generator"
# The swatches: 15 x 15 squares at these client pixels, in the default palette.
SWATCHES = [((335, 15), (255, 255, 255)), ((335, 35), (240, 244, 32)),
            ((450, 15), (80, 152, 208)), ((450, 35), (224, 144, 40))]


def dialog_rect(x, y, cx, cy):
    """A template rectangle in client pixels: 1.5 px a horizontal unit, 1.625 a vertical one."""
    def rx(n):
        return (n * 3 + 1) // 2

    def ry(n):
        return (n * 13 + 4) // 8
    return rx(x), ry(y), rx(x + cx) - rx(x), ry(y + cy) - ry(y)


BUTTONS = {
    "Load Image": dialog_rect(6, 6, 54, 18),
    "Load Raw Data": dialog_rect(6, 30, 54, 18),
    "Generate Raw Data": dialog_rect(336, 6, 72, 22),
    "Pick Color #1": dialog_rect(166, 7, 53, 13),
    "Pick Color #2": dialog_rect(166, 19, 53, 13),
    "Pick Color #3": dialog_rect(242, 7, 53, 13),
    "Pick Color #4": dialog_rect(242, 19, 53, 13),
}
REFERENCE = "Pick Color #4"  # never has the focus here

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def skip(why):
    print("SKIP:", why)
    sys.exit(SKIP)


def run(env, *args):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=30)


def wait_for(predicate, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def window_id(env, title):
    out = run(env, "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$").stdout.split()
    return out[0] if out else None


def frame_of(env, wid):
    """(client x, y, w, h) and (frame x, y, w, h) in root coordinates, once the frame is known."""
    info = run(env, "xwininfo", "-id", wid).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    extents = run(env, "xprop", "-id", wid, "_NET_FRAME_EXTENTS").stdout
    if "=" not in extents:
        return None
    left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    w, h = int(values["Width"]), int(values["Height"])
    return (x, y, w, h), (x - left, y - top, w + left + right, h + top + bottom)


def centre(rect):
    x, y, w, h = rect
    return x + w / 2.0, y + h / 2.0


def screenshot(env):
    """The root window as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env,
                          capture_output=True, timeout=30).stdout
    # P6 header: magic, width, height, maximum, each followed by white space.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1:]


def pixel(shot, x, y):
    width, _, rgb = shot
    i = (y * width + x) * 3
    return tuple(rgb[i:i + 3])


def border(shot, client, rect):
    """The pixels of a button's outline: the middle of its top, left and right edges (the
    bottom edge may lie under the button below)."""
    cx, cy = client[0] + rect[0], client[1] + rect[1]
    w, h = rect[2], rect[3]
    points = [(cx + w // 2, cy), (cx, cy + h // 2), (cx + w - 1, cy + h // 2)]
    return [pixel(shot, x, y) for x, y in points]


def coordinates_picture(path, width, height):
    """A binary PPM whose pixel (x, y) is red x, green y (low bytes), blue their high nibbles."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes((x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + rows)


def scaled_pick(env, corvane, scratch, processes, app_err):
    scale = 2
    picture = os.path.join(scratch, "coordinates.ppm")
    coordinates_picture(picture, 300, 200)
    scaled_env = dict(env, QT_SCALE_FACTOR=str(scale))
    # No key is left down from the session before (the Escape sent to the About box).
    run(env, "xdotool", "keyup", "Escape")
    time.sleep(0.3)
    app = subprocess.Popen([corvane, picture], env=scaled_env, cwd=scratch,
                           stdout=subprocess.DEVNULL, stderr=app_err)
    processes.append(app)
    wid = wait_for(lambda: window_id(env, TITLE) or app.poll() is not None, 60.0)
    check(wid not in (None, True) and app.poll() is None,
          "at scale %d the window did not appear (exit status %s)" % (scale, app.poll()))
    if wid in (None, True):
        return
    run(env, "xdotool", "windowactivate", "--sync", wid)
    time.sleep(1.0)  # the picture loads once the window is up
    framed = wait_for(lambda: frame_of(env, wid), 5.0)
    check(framed is not None, "at scale %d the window manager reported no frame" % scale)
    if not framed:
        return
    client, frame = framed
    check(frame[1] >= 0 and frame[1] + frame[3] <= SCREEN[1],
          "at scale %d frame %s is not on the %dx%d screen" % (scale, frame, *SCREEN))

    def at(logical):
        return client[0] + logical[0] * scale, client[1] + logical[1] * scale
    # Pick Color #1, then a click on the picture at device pixels that no whole window pixel
    # names (odd ones), where the picture starts at window pixel (11, 137).
    x, y, w, h = BUTTONS["Pick Color #1"]
    run(env, "xdotool", "mousemove", *map(str, at((x + w // 2, y + h // 2))))
    time.sleep(0.3)
    run(env, "xdotool", "click", "1")
    time.sleep(0.3)
    for offset in ((37, 23), (101, 77), (3, 5)):
        px, py = at((11, 137))
        px, py = px + offset[0], py + offset[1]
        shot = screenshot(env)
        shown = pixel(shot, px, py)
        expected = (offset[0] // scale, offset[1] // scale)
        decoded = (shown[0] | (shown[2] >> 4) << 8, shown[1] | (shown[2] & 0xF) << 8)
        check(decoded == expected, "at scale %d device pixel %s shows picture pixel %s, not %s"
              % (scale, offset, decoded, expected))
        # Onto the picture first: entering it, the toolkit makes up a movement of its own
        # that carries no exact position; the pick follows the next real one.
        run(env, "xdotool", "mousemove", str(px + 9), str(py + 9))
        time.sleep(0.2)
        run(env, "xdotool", "mousemove", str(px), str(py))
        # The swatch follows the pointer once the window has had the movement.
        wait_for(lambda: pixel(screenshot(env), *at((335 + 7, 15 + 7))) == shown, 3.0)
        swatch = pixel(screenshot(env), *at((335 + 7, 15 + 7)))
        check(swatch == shown, "at scale %d the pointer on device pixel %s picks %s, the screen "
              "shows %s" % (scale, offset, swatch, shown))
    run(env, "xdotool", "click", "1")
    run(env, "xdotool", "key", "--window", wid, "Escape")


def start_display(size, scratch, processes, read_fds):
    """Xvfb with a screen of size and openbox on it; the environment that reaches them."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                             "%dx%dx24" % size, "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    processes.append(xvfb)
    read_fds.append(read_fd)
    # The number ends with a line end, written apart: the pipe stays open until the end, as
    # the server stops when it cannot write it.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    number = number.decode().strip()
    if not number:
        skip("Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + number, HOME=scratch, XDG_CONFIG_HOME=scratch)
    for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "FONTCONFIG_FILE"):
        env.pop(name, None)
    openbox = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(openbox)
    if not wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                    run(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout):
        skip("openbox did not start")
    return env


def small_scaled_screen(corvane, scratch, processes, read_fds, app_err):
    """On a screen of 800 x 600 at scale 2 the window fits the screen, its contents scrolling,
    and the controls at its far right are reached from the keyboard: Tab brings "?" into view
    and Space opens the About box; Generate Raw Data opens the data window, which fits too."""
    size, scale = (800, 600), 2
    env = start_display(size, scratch, processes, read_fds)
    app = subprocess.Popen([corvane], env=dict(env, QT_SCALE_FACTOR=str(scale)), cwd=scratch,
                           stdout=subprocess.DEVNULL, stderr=app_err)
    processes.append(app)
    wid = wait_for(lambda: window_id(env, TITLE) or app.poll() is not None, 60.0)
    check(wid not in (None, True) and app.poll() is None,
          "on the small screen the window did not appear (exit status %s)" % app.poll())
    if wid in (None, True):
        return
    run(env, "xdotool", "windowactivate", "--sync", wid)

    def fits(window):
        framed = frame_of(env, window)
        return framed and framed[1][0] >= 0 and framed[1][1] >= 0 and \
            framed[1][0] + framed[1][2] <= size[0] and framed[1][1] + framed[1][3] <= size[1]
    wait_for(lambda: fits(wid), 5.0)
    check(fits(wid), "on the %dx%d screen at scale %d the frame %s is not on the screen" %
          (size[0], size[1], scale, (frame_of(env, wid) or (None, None))[1]))
    # From Load Image, which has the focus at start: the tile boxes, the picture, Generate, the
    # four Pick Color buttons, then "?".
    for _ in range(9):
        run(env, "xdotool", "key", "--window", wid, "Tab")
        time.sleep(0.1)
    run(env, "xdotool", "key", "--window", wid, "space")
    about = wait_for(lambda: window_id(env, "About Corvane"), 10.0)
    check(about is not None, "on the small screen, Tab to \"?\" and Space opened no About box")
    if about:
        check(wait_for(lambda: fits(about), 5.0), "the About box is not on the small screen")
        run(env, "xdotool", "key", "--window", about, "Escape")
        wait_for(lambda: window_id(env, "About Corvane") is None, 5.0)
    run(env, "xdotool", "windowactivate", "--sync", wid)
    for _ in range(5):
        run(env, "xdotool", "key", "--window", wid, "shift+Tab")
        time.sleep(0.1)
    run(env, "xdotool", "key", "--window", wid, "space")
    data = wait_for(lambda: window_id(env, "2-Bit Bitmap Data"), 20.0)
    check(data is not None, "on the small screen, Shift+Tab to Generate Raw Data and Space "
          "opened no data window")
    if data:
        check(wait_for(lambda: fits(data), 5.0), "the data window is not on the small screen")
        run(env, "xdotool", "key", "--window", data, "Escape")
    app.terminate()
    app.wait(timeout=10)


def main():
    corvane = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import"):
        if not shutil.which(tool):
            skip(tool + " is not installed (scripts/deps installs it)")

    scratch = tempfile.mkdtemp()
    processes, read_fds = [], []
    app_err = None
    try:
        env = start_display(SCREEN, scratch, processes, read_fds)

        # What the program says goes to a file, shown when anything fails (a sanitizer build
        # writes its report there).
        app_err = open(os.path.join(scratch, "corvane.err"), "wb")
        app = subprocess.Popen([corvane], env=env, cwd=scratch, stdout=subprocess.DEVNULL,
                               stderr=app_err)
        processes.append(app)
        # Up to a minute (a sanitizer build starts slowly), unless the program ends first.
        wid = wait_for(lambda: window_id(env, TITLE) or app.poll() is not None, 60.0)
        if app.poll() is not None:
            wid = None
        check(wid is not None, "the generator window did not appear (exit status %s)" %
              app.poll())
        if wid is None:
            return
        run(env, "xdotool", "windowactivate", "--sync", wid)

        # Centred on the screen by its frame, once the window manager has framed it (given a
        # few seconds on a busy machine).
        def generator_centred():
            framed = frame_of(env, wid)
            if not framed:
                return False
            x, y = centre(framed[1])
            return abs(x - SCREEN[0] / 2) <= 2 and abs(y - SCREEN[1] / 2) <= 2
        wait_for(generator_centred, 5.0)
        framed = frame_of(env, wid)
        check(framed is not None, "the window manager reported no frame")
        if framed is None:
            return
        client, frame = framed
        check(frame[3] > client[3], "the window manager gave the window no title bar")
        fx, fy = centre(frame)
        check(abs(fx - SCREEN[0] / 2) <= 2 and abs(fy - SCREEN[1] / 2) <= 2,
              "frame %s is not centred on the %dx%d screen" % (frame, *SCREEN))

        # The swatches as the screen shows them, and the default-button frame on Load Image,
        # which has the focus at start.
        shot = screenshot(env)
        for (sx, sy), colour in SWATCHES:
            for dx, dy in ((0, 0), (7, 7), (14, 14)):
                got = pixel(shot, client[0] + sx + dx, client[1] + sy + dy)
                check(got == colour, "swatch at (%d, %d) shows %s, not %s" %
                      (sx + dx, sy + dy, got, colour))
        reference = border(shot, client, BUTTONS[REFERENCE])
        check(border(shot, client, BUTTONS["Load Image"]) != reference,
              "Load Image, focused at start, looks like a button that is not the default")

        # Focus in a tile box: no visible push button wears the default frame.
        run(env, "xdotool", "key", "--window", wid, "Tab")
        time.sleep(0.5)
        shot = screenshot(env)
        reference = border(shot, client, BUTTONS[REFERENCE])
        for name, rect in BUTTONS.items():
            check(border(shot, client, rect) == reference,
                  "%s is drawn as the default button while the focus is in a tile box" % name)

        # The About box, from "?", centred over the generator by both frames.
        about_button = dialog_rect(331, 31, 21, 21)
        run(env, "xdotool", "mousemove", str(client[0] + about_button[0] + 10),
            str(client[1] + about_button[1] + 10), "click", "1")
        about = wait_for(lambda: window_id(env, "About Corvane"))
        check(about is not None, "the About box did not open")
        if about:
            def about_centred():
                framed = frame_of(env, about)
                if not framed:
                    return False
                ax, ay = centre(framed[1])
                return abs(ax - fx) <= 2 and abs(ay - fy) <= 2
            wait_for(about_centred, 5.0)
            about_frame = (frame_of(env, about) or (None, None))[1]
            check(about_centred(),
                  "About box frame %s is not centred over the generator's %s" %
                  (about_frame, frame))
            run(env, "xdotool", "key", "--window", about, "Escape")
        check(wait_for(lambda: window_id(env, TITLE), 5.0) is not None and app.poll() is None,
              "the program ended during the session (exit status %s)" % app.poll())

        # The window is matched to its desktop entry by its class.
        wm_class = run(env, "xprop", "-id", wid, "WM_CLASS").stdout
        entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res",
                             "org.example.Corvane.desktop.in")
        with open(entry) as f:
            startup = [line.split("=", 1)[1].strip() for line in f
                       if line.startswith("StartupWMClass=")]
        check(startup and ('"%s"' % startup[0]) in wm_class.split("=", 1)[-1].split(",")[-1],
              "WM_CLASS %s does not match StartupWMClass %s" % (wm_class.strip(), startup))
        # The window may be resized and maximised, and takes the size it is given.
        allowed = run(env, "xprop", "-id", wid, "_NET_WM_ALLOWED_ACTIONS").stdout
        for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                       "_NET_WM_ACTION_MAXIMIZE_VERT"):
            check(action in allowed, "the window manager does not offer %s" % action)
        run(env, "xdotool", "windowsize", wid, "1000", "900")
        check(wait_for(lambda: (frame_of(env, wid) or ((0, 0, 0, 0),))[0][2:] == (1000, 900),
                       5.0), "the window did not take the size 1000 x 900")
        app.terminate()
        app.wait(timeout=10)
        scaled_pick(env, corvane, scratch, processes, app_err)
        small_scaled_screen(corvane, scratch, processes, read_fds, app_err)
    finally:
        for fd in read_fds:
            os.close(fd)
        for p in reversed(processes):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        if app_err:
            app_err.close()
            if failures:
                with open(app_err.name, "rb") as said:
                    text = said.read()[-20000:].decode(errors="replace")
                print("What the program said:\n" + text if text.strip() else
                      "The program said nothing.")
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)
