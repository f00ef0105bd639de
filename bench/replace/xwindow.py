"""The built program driven as a user drives it, in an X server of its own (Xvfb): started in
the corpus folder, every name added with ->>, the two texts typed, the back-up box set, 开始替换
pressed; the time runs from that press until the count message is on the screen.

The clicks and the wait go through Xlib and XTest directly (ctypes), so that waiting for the
message costs the program nothing: no helper process is started while it runs.
"""
import ctypes
import ctypes.util
import os
import subprocess
import time

TITLE = "Zembrit Ver 1.0"
DPI = 96  # a fresh Xvfb sets no Xft.dpi: Qt lays out at 96 dots per inch


def px(twips):
    return (twips * DPI + 720) // 1440


# Centres of the controls, in twips from the window's corner.
ADD_ALL = (4800 + 735 // 2, 2400 + 375 // 2)   # Command3
FIND_BOX = (1200 + 3015 // 2, 4680 + 270 // 2)  # Text1
REPLACEMENT_BOX = (1200 + 3015 // 2, 5040 + 270 // 2)  # Text2
BACKUP_BOX = (4320 + 90, 4680 + 90)  # Check1, on its box
START = (4320 + 975 // 2, 4920 + 375 // 2)  # Command5
EXIT = (7200 + 855 // 2, 4920 + 375 // 2)  # Command6


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2


class XServer:
    """Xvfb on a free display, with Xlib and XTest at hand."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.dpy = ctypes.c_void_p(self.x11.XOpenDisplay(self.display.encode()))
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        self.env = dict(os.environ, DISPLAY=self.display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("QT_QPA_PLATFORM", None)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)
        self.xvfb.kill()
        self.xvfb.wait()

    def viewable_windows(self):
        root_ret, parent_ret = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        self.x11.XQueryTree(self.dpy, ctypes.c_ulong(self.root), ctypes.byref(root_ret),
                            ctypes.byref(parent_ret), ctypes.byref(children),
                            ctypes.byref(count))
        found = []
        attributes = XWindowAttributes()
        for i in range(count.value):
            if self.x11.XGetWindowAttributes(self.dpy, ctypes.c_ulong(children[i]),
                                             ctypes.byref(attributes)) and \
                    attributes.map_state == IS_VIEWABLE and attributes.width > 50:
                found.append((children[i], attributes.x, attributes.y))
        if children:
            self.x11.XFree(children)
        return found

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XFlush(self.dpy)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True,
                       stdout=subprocess.DEVNULL)


def run_in_window(server, program, folder, find, replacement, backup, peak_file=None):
    """One run through the window; returns the seconds from the press of 开始替换 until the
    count message shows. peak_file: where /usr/bin/time writes the program's peak resident size
    (KB), the window's whole life long."""
    before = {w for w, _, _ in server.viewable_windows()}
    argv = [program] if peak_file is None else ["/usr/bin/time", "-f", "%M", "-o", peak_file,
                                                program]
    app = subprocess.Popen(argv, cwd=folder, env=server.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    main = None
    for _ in range(3000):
        fresh = [w for w in server.viewable_windows() if w[0] not in before]
        if fresh:
            main = fresh[0]
            break
        time.sleep(0.01)
    if main is None:
        app.kill()
        raise RuntimeError("the main window did not show")
    time.sleep(0.3)  # its first paint
    _, wx, wy = main

    def at(point):
        return wx + px(point[0]), wy + px(point[1])

    server.click(*at(ADD_ALL))
    time.sleep(0.2)
    server.click(*at(FIND_BOX))
    server.xdotool("type", "--delay", "1", find)
    server.click(*at(REPLACEMENT_BOX))
    server.xdotool("type", "--delay", "1", replacement)
    if not backup:
        server.click(*at(BACKUP_BOX))  # ticked when the window opens
    time.sleep(0.3)

    shown = {w for w, _, _ in server.viewable_windows()}
    server.click(*at(START))
    start = time.perf_counter()
    box = None
    while box is None:
        for w in server.viewable_windows():
            if w[0] not in shown:
                box = w
        if box is None:
            time.sleep(0.002)
        if time.perf_counter() - start > 600:
            app.kill()
            raise RuntimeError("no message after the run")
    seconds = time.perf_counter() - start
    # The count message: its OK button takes Enter; no error message may follow.
    time.sleep(0.2)
    server.xdotool("key", "Return")  # the message has the focus
    time.sleep(0.5)
    left = [w for w in server.viewable_windows() if w[0] not in before and w[0] != main[0]]
    if left:
        app.kill()
        raise RuntimeError("an error message followed the count")
    server.click(*at(EXIT))
    try:
        app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        app.kill()
        raise RuntimeError("the exit button did not end the program")
    return seconds


if __name__ == "__main__":
    # python3 xwindow.py <program> <folder> <find> <replacement> on|off
    import sys
    server = XServer()
    try:
        print(f"seconds={run_in_window(server, os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == 'on'):.3f}")
    finally:
        server.close()
