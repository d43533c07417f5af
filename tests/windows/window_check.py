#!/usr/bin/env python3
"""The Windows program's window under Wine on the current X display.

    window_check.py WINE_RUN QORM_EXE SCENE SHOT.png [--chinese]

Starts QORM_EXE on SCENE through the WINE_RUN wrapper, waits for its window
and the loaded scene, optionally switches the interface to Chinese (the top
bar's toggle, found through the layout dump), takes a screenshot, checks that
the viewport shows the scene (many distinct colours where the splats are,
not a flat background), then asks the window to close as Windows does
(WM_CLOSE through taskkill) and requires exit status 0. Exit 0 on success,
1 with a reason otherwise.
"""
import os
import subprocess
import sys
import tempfile
import time


def run(args, **kw):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kw)


def window_id():
    r = run(["xdotool", "search", "--onlyvisible", "--name", "^QORM"])
    ids = r.stdout.split()
    return ids[0] if ids else None


def layout(dump):
    items = {}
    try:
        with open(dump, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 5:
                    items[parts[0]] = tuple(float(v) for v in parts[1:])
    except FileNotFoundError:
        pass
    return items


def distinct_colours(png, box):
    x0, y0, x1, y1 = (int(v) for v in box)
    crop = f"{x1 - x0}x{y1 - y0}+{x0}+{y0}"
    r = run(["convert", png, "-crop", crop, "+repage", "-format", "%k", "info:"])
    return int(r.stdout.strip() or 0)


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    wine_run, exe, scene, shot = sys.argv[1:5]
    chinese = "--chinese" in sys.argv[5:]
    work = tempfile.mkdtemp(prefix="qorm-wine-window-")
    dump = os.path.join(work, "layout.txt")
    log_path = os.path.join(work, "qorm.log")
    env = dict(os.environ, QORM_LAYOUT_DUMP=dump)
    with open(log_path, "w") as log:
        app = subprocess.Popen([wine_run, exe, scene], stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                               cwd=os.path.dirname(os.path.abspath(scene)))
    try:
        wid = None
        deadline = time.time() + 90
        while wid is None and time.time() < deadline and app.poll() is None:
            time.sleep(0.5)
            wid = window_id()
        if wid is None:
            print("no QORM window appeared", file=sys.stderr)
            return 1
        run(["xdotool", "windowmove", wid, "0", "0"])
        # The scene is drawn once the log names the drawing path.
        deadline = time.time() + 120
        while time.time() < deadline:
            with open(log_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if "Splats drawn by" in text or "rror" in text:
                break
            time.sleep(0.5)
        if chinese:
            for _ in range(40):
                items = layout(dump)
                if "toggle.chinese" in items:
                    break
                time.sleep(0.25)
            x0, y0, x1, y1 = items["toggle.chinese"]
            run(["xdotool", "mousemove", str(int((x0 + x1) / 2)), str(int((y0 + y1) / 2))])
            run(["xdotool", "click", "1"])
        # A few moves over the window keep frames coming until the picture settles.
        for i in range(6):
            run(["xdotool", "mousemove", str(300 + 10 * i), str(300)])
            time.sleep(0.5)
        time.sleep(2)
        r = run(["import", "-window", wid, "png:" + shot])
        if r.returncode != 0:
            print("screenshot failed: " + r.stderr, file=sys.stderr)
            return 1
        items = layout(dump)
        geometry = run(["xdotool", "getwindowgeometry", wid]).stdout
        # The viewport is the window's part right of the side panel.
        panel_right = max((b[2] for n, b in items.items() if n.startswith(("button.", "heading.", "input."))),
                          default=330)
        width, height = 1280, 800
        for line in geometry.splitlines():
            if "Geometry:" in line:
                width, height = (int(v) for v in line.split()[-1].split("x"))
        colours = distinct_colours(shot, (panel_right + 10, 60, width - 10, height - 40))
        if colours < 500:
            print(f"the viewport shows {colours} colours: no scene drawn", file=sys.stderr)
            return 1
        run([wine_run, "taskkill", "/IM", os.path.basename(exe)])
        try:
            code = app.wait(timeout=60)
        except subprocess.TimeoutExpired:
            print("the window did not close on WM_CLOSE", file=sys.stderr)
            return 1
        if code != 0:
            print(f"qorm.exe exited with {code}", file=sys.stderr)
            return 1
        print(f"window ok: {colours} colours in the viewport, exit 0")
        return 0
    finally:
        if app.poll() is None:
            app.kill()
        with open(log_path, encoding="utf-8", errors="replace") as f:
            tail = f.read()[-3000:]
        if tail:
            sys.stderr.write("--- qorm.exe log (tail) ---\n" + tail + "\n")


if __name__ == "__main__":
    sys.exit(main())
