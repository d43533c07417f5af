#!/usr/bin/env python3
"""Navigation in the real window under X: a middle-drag in the viewport
changes the rendered scene, and in first-person mode a click captures the
mouse (the pointer cannot leave the window and moving it turns the view)
until Esc gives it back.

usage: window_navigation_test.py QORM MAKE_DEMO_SCENE
Exit status 77 (skipped) without a display or the X tools."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, timeout=30, **kw).stdout.decode()


class Window:
    def __init__(self, wid):
        self.wid = wid
        geo = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", wid).split())
        self.x, self.y = int(geo["X"]), int(geo["Y"])
        self.width, self.height = int(geo["WIDTH"]), int(geo["HEIGHT"])

    def capture(self):
        """The window's pixels as (width, height, RGB bytes)."""
        data = subprocess.run(["import", "-window", self.wid, "-depth", "8", "ppm:-"], check=True,
                              capture_output=True, timeout=30).stdout
        # P6 header: magic, width, height, maxval, each followed by white space.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        assert fields[0] == b"P6", fields
        w, h = int(fields[1]), int(fields[2])
        return w, h, data[pos + 1:pos + 1 + w * h * 3]

    def move(self, x, y):
        run("xdotool", "mousemove", "--window", self.wid, str(x), str(y))

    def pointer(self):
        loc = dict(line.split("=", 1) for line in run("xdotool", "getmouselocation", "--shell").split())
        return int(loc["X"]) - self.x, int(loc["Y"]) - self.y


def region(shot, box):
    """The bytes of the rectangle box = (x0, y0, x1, y1)."""
    w, _, px = shot
    x0, y0, x1, y1 = box
    return b"".join(px[(y * w + x0) * 3:(y * w + x1) * 3] for y in range(y0, y1))


def differing_pixels(a, b):
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def wait_stable(win, box, timeout=60.0, need=None):
    """Waits until three captures of box in a row, 0.4 s apart, are
    equal (and need(region) holds), so a slow frame is not taken for a still
    picture; returns that region."""
    end = time.time() + timeout
    last, same = None, 0
    while time.time() < end:
        cur = region(win.capture(), box)
        same = same + 1 if cur == last else 0
        if same >= 2 and (need is None or need(cur)):
            return cur
        last = cur
        time.sleep(0.4)
    raise AssertionError("the viewport did not settle")


def highlight_box(shot, x_limit, color, tol=6, y_start=40):
    """Bounding box of the pixels left of x_limit and below the 40-point top
    bar (whose anti-aliased product name has edge pixels of about the same
    colour) within tol of color."""
    w, h, px = shot
    xs, ys = [], []
    for y in range(y_start, h):
        row = y * w * 3
        for x in range(x_limit):
            i = row + x * 3
            if all(abs(px[i + k] - color[k]) <= tol for k in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs), max(ys)


def main():
    if not os.environ.get("DISPLAY") or not all(shutil.which(t) for t in ("xdotool", "import")):
        print("no X display or X tools: skipped")
        return SKIP
    qorm, make_scene = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="qorm_nav_window_")
    proc = None
    try:
        scene = os.path.join(work, "scene.ply")
        run(make_scene, scene, "--count", "4000")
        log = open(os.path.join(work, "qorm.log"), "wb")
        proc = subprocess.Popen([qorm, scene], cwd=work, stdout=log, stderr=log)
        wid = run("timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)).split()[0]
        time.sleep(1)
        win = Window(wid)
        # Well inside the viewport, right of the side panel and below the top bar.
        view = (int(win.width * 0.4), int(win.height * 0.15), int(win.width * 0.95), int(win.height * 0.95))
        cx, cy = (view[0] + view[2]) // 2, (view[1] + view[3]) // 2
        background = bytes([13, 13, 20])

        def scene_drawn(px):
            return differing_pixels(px, background * (len(px) // 3)) > len(px) // 3 // 100

        before = wait_stable(win, view, timeout=120, need=scene_drawn)

        # 1. Middle-drag orbits: the picture changes.
        win.move(cx, cy)
        run("xdotool", "mousedown", "2")
        for _ in range(10):
            run("xdotool", "mousemove_relative", "--", "12", "4")
            time.sleep(0.1)
        run("xdotool", "mouseup", "2")
        after = wait_stable(win, view)
        changed = differing_pixels(before, after)
        assert changed > len(before) // 3 // 50, f"middle-drag changed only {changed} pixels"

        # 2. Switch to first-person: the selected mode is drawn with the dark
        # theme's header colour over the side panel fill; "WASD" follows it.
        header = tuple(round(p * 0.69 + c * 0.31) for p, c in zip((30, 30, 42), (66, 150, 250)))
        side = int(win.width * 0.3)
        blender = highlight_box(win.capture(), side, header)
        assert blender, "no selected mode found in the side panel"
        win.move(blender[2] + 20, (blender[1] + blender[3]) // 2)
        run("xdotool", "mousedown", "1")
        time.sleep(0.2)
        run("xdotool", "mouseup", "1")
        time.sleep(1)
        win.move(cx, cy)
        time.sleep(0.5)
        wasd = highlight_box(win.capture(), side, header)
        assert wasd and wasd[0] > blender[2], f"mode did not switch: {blender} -> {wasd}"

        # 3. A click in the viewport captures: the pointer is confined to the
        # window and its motion turns the view.
        screen_w, screen_h = (int(v) for v in run("xdotool", "getdisplaygeometry").split())
        outside = (min(win.x + win.width + 100, screen_w - 1), min(win.y + win.height + 100, screen_h - 1))
        assert outside[0] >= win.x + win.width, "the screen leaves no room beside the window"
        start = wait_stable(win, view)
        run("xdotool", "mousedown", "1")
        time.sleep(0.2)
        run("xdotool", "mouseup", "1")
        time.sleep(1)
        for _ in range(8):
            run("xdotool", "mousemove_relative", "--", "15", "0")
            time.sleep(0.1)
        turned = wait_stable(win, view)
        assert differing_pixels(start, turned) > len(start) // 3 // 50, "captured motion did not turn the view"
        run("xdotool", "mousemove", str(outside[0]), str(outside[1]))
        time.sleep(0.5)
        px, py = win.pointer()
        assert 0 <= px < win.width and 0 <= py < win.height, f"pointer left the captured window: {(px, py)}"

        # 4. Esc releases: the pointer leaves the window freely, and motion
        # over the viewport no longer turns the view.
        win.move(cx, cy)
        time.sleep(0.5)
        # A quick tap, pressed and released between two slow frames, must
        # still be seen.
        run("xdotool", "key", "Escape")
        time.sleep(1)
        released = wait_stable(win, view)
        run("xdotool", "mousemove", str(outside[0]), str(outside[1]))
        time.sleep(0.5)
        px, py = win.pointer()
        assert (px + win.x, py + win.y) == outside, f"pointer still held after Esc: {(px, py)}"
        win.move(cx - 100, cy + 50)
        time.sleep(0.3)
        win.move(cx + 80, cy - 40)
        time.sleep(1)
        assert wait_stable(win, view) == released, "free motion turned the view"
        print("ok")
        return 0
    finally:
        if proc:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
