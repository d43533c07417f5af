#!/usr/bin/env python3
"""Typing into the preset name field of the real window under X while every
frame is deliberately slow (QORM_TEST_FRAME_DELAY_MS): after Ctrl+A, text
typed at 20 and at 200 ms per character replaces the field's text exactly
(read back through Ctrl+A, Ctrl+C and the X clipboard), and in first-person
mode the letters W, A, S, D and Space typed there do not move the camera.

usage: window_typing_test.py QORM MAKE_DEMO_SCENE
Exit status 77 (skipped) without a display or the X tools."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from window_navigation_test import SKIP, Window, differing_pixels, highlight_box, region, run, wait_stable

FRAME_DELAY_MS = 150
FIELD = (36, 54, 85)  # a text field's or slider's frame over the side panel


def lowest_field(shot, x_limit):
    """(x0, y0, x1, y1) of the lowest band of rows left of x_limit that holds
    a wide run of the field colour: the preset name field."""
    w, h, px = shot
    rows = []
    for y in range(h):
        row = y * w * 3
        n = sum(1 for x in range(x_limit) if px[row + x * 3:row + x * 3 + 3] == bytes(FIELD))
        if n >= 100:
            rows.append(y)
    if not rows:
        return None
    y1 = rows[-1]
    y0 = y1
    while y0 - 1 in rows:
        y0 -= 1
    row = ((y0 + y1) // 2) * w * 3
    xs = [x for x in range(x_limit) if px[row + x * 3:row + x * 3 + 3] == bytes(FIELD)]
    return min(xs), y0, max(xs), y1


def layout_rect(dump, name):
    """(x0, y0, x1, y1) in window points of the item `name` in the window's
    QORM_LAYOUT_DUMP file, or None."""
    try:
        with open(dump) as f:
            for line in f:
                *label, x0, y0, x1, y1 = line.split()
                if " ".join(label) == name:
                    return tuple(int(float(v)) for v in (x0, y0, x1, y1))
    except (OSError, ValueError):
        pass
    return None


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=20).stdout.decode()


def main():
    if not os.environ.get("DISPLAY") or not all(shutil.which(t) for t in ("xdotool", "import", "xclip")):
        print("no X display or X tools: skipped")
        return SKIP
    qorm, make_scene = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="qorm_typing_window_")
    proc = None
    try:
        scene = os.path.join(work, "scene.ply")
        run(make_scene, scene, "--count", "4000")
        log = open(os.path.join(work, "qorm.log"), "wb")
        dump = os.path.join(work, "layout.txt")
        env = dict(os.environ, QORM_TEST_FRAME_DELAY_MS=str(FRAME_DELAY_MS), QORM_LAYOUT_DUMP=dump)
        proc = subprocess.Popen([qorm, scene], cwd=work, stdout=log, stderr=log, env=env)
        wid = run("timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)).split()[0]
        time.sleep(1)
        win = Window(wid)
        run("xdotool", "windowfocus", "--sync", wid)
        view = (int(win.width * 0.4), int(win.height * 0.15), int(win.width * 0.95), int(win.height * 0.95))
        side = int(win.width * 0.3)
        header = tuple(round(p * 0.69 + c * 0.31) for p, c in zip((30, 30, 42), (66, 150, 250)))
        win.move(win.width - 5, win.height - 5)
        # The first frames can take a while on the software GPU. The loaded
        # scene adds its name and size above the navigation section, moving
        # the mode buttons down: look for them once the scene is drawn.
        background = bytes([13, 13, 20])
        wait_stable(win, view, timeout=180,
                    need=lambda px: differing_pixels(px, background * (len(px) // 3)) > len(px) // 3 // 100)
        # Then wait until the selected mode stays in place for two looks.
        deadline = time.time() + 180
        blender = seen = None
        while not blender and time.time() < deadline:
            time.sleep(1)
            found = highlight_box(win.capture(), side, header)
            blender = found if found and found == seen else None
            seen = found
        assert blender, "no selected mode found in the side panel"
        win.move(blender[2] + 20, (blender[1] + blender[3]) // 2)
        run("xdotool", "click", "1")
        time.sleep(2)
        win.move(win.width - 5, win.height - 5)
        time.sleep(2)
        wasd = highlight_box(win.capture(), side, header)
        assert wasd and wasd[0] > blender[2], f"mode did not switch: {blender} -> {wasd}"

        # The sections scroll: bring the end of the navigation section, with
        # the preset name field, into view (the wheel over the panel, a notch
        # at a time, until the window has drawn the field inside the
        # sections' area).
        def field_in_view():
            field, sections = layout_rect(dump, "input.preset_name"), layout_rect(dump, "sections")
            if field and sections and sections[1] <= field[1] and field[3] <= sections[3]:
                return field
            return None
        field = None
        for _ in range(40):
            field = field_in_view()
            if field:
                break
            win.move(side // 2, win.height // 2)
            run("xdotool", "click", "5")
            time.sleep(1)
        assert field, f"the preset name field is not in view: {layout_rect(dump, 'input.preset_name')}"
        win.move(win.width - 5, win.height - 5)
        time.sleep(2)
        field = field_in_view()
        assert field, "the preset name field left the view"
        assert lowest_field(win.capture(), side), "no field drawn in the side panel"
        fx, fy = (field[0] + field[2]) // 2, (field[1] + field[3]) // 2
        win.move(fx, fy)
        still = wait_stable(win, view)
        run("xdotool", "click", "1")
        time.sleep(1)
        run("xdotool", "type", "--delay", "20", "old name")
        for delay in (20, 200):
            text = f"wasd sad {delay} Dawns"
            run("xdotool", "key", "ctrl+a")
            run("xdotool", "type", "--delay", str(delay), text)
            # Read the field back: select all and copy to the clipboard.
            run("xdotool", "key", "ctrl+a")
            run("xdotool", "key", "ctrl+c")
            deadline = time.time() + 60
            got = None
            while time.time() < deadline:
                time.sleep(1)
                got = clipboard()
                if got == text:
                    break
            assert got == text, f"at {delay} ms a character the field holds {got!r}, typed {text!r}"
            after = wait_stable(win, view)
            # A camera that moves shifts the whole scene (a third of the
            # viewport's pixels and more); a small overlay such as a hint
            # text may come and go with the pointer.
            moved = differing_pixels(still, after)
            assert moved < len(still) // 3 // 100, \
                f"typing at {delay} ms a character moved the camera ({moved} pixels changed)"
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
