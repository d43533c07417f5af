"""Open to picture in the window: scene_ms (QORM_FRAME_STATS) for a first
scene given on the command line and for a second one dropped on the window,
and the Viewer's stage creation time from the debug log. Run under an X
server (xvfb-run); QORM_EXE replaces BUILD/bin/qorm.

    python3 scripts/open-to-picture.py BUILD FIRST.ply SECOND.ply [RUNS]
"""
import datetime
import os
import re
import subprocess
import sys
import tempfile
import time

build, first, second = sys.argv[1:4]
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
qorm = os.environ.get("QORM_EXE", os.path.join(build, "bin", "qorm"))
drop = os.path.join(build, "bin", "xdnd-drop")
STAMP = r"\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)Z "


def wait_for(path, text, count, timeout=240):
    end = time.time() + timeout
    while time.time() < end:
        with open(path, errors="replace") as f:
            if f.read().count(text) >= count:
                return True
        time.sleep(0.2)
    return False


def stamps(pattern, text):
    return [datetime.datetime.fromisoformat(t) for t in re.findall(STAMP + pattern, text)]


def one(drop_second, err):
    with open(err, "w") as e:
        app = subprocess.Popen([qorm, first], stderr=e, stdout=subprocess.DEVNULL,
                               env=dict(os.environ, QORM_FRAME_STATS="1", SPDLOG_LEVEL="info,brisa=debug"))
    assert wait_for(err, "Viewer created", 1), open(err).read()[-2000:]
    time.sleep(3)
    if drop_second:
        subprocess.run(["xdotool", "search", "--name", "^QORM", "windowmove", "0", "0"], check=False)
        time.sleep(1)
        subprocess.run([drop, "800", "400", second], check=True)
        assert wait_for(err, "Viewer created", 2), open(err).read()[-2000:]
        time.sleep(3)
    subprocess.run(["xdotool", "search", "--name", "^QORM", "windowclose"], check=False)
    app.wait(120)
    text = open(err).read()
    scene_ms = float(re.search(r"frame-stats .*scene_ms=([-0-9.]+)", text).group(1))
    starts, ends = stamps(r"debug brisa\] Creating preprocessor", text), stamps(r"info  brisa\] Viewer created", text)
    stages_ms = (ends[-1] - starts[-1]).total_seconds() * 1000
    print(f"  scene_ms {scene_ms:.1f} stages_ms {stages_ms:.0f}", flush=True)
    return scene_ms, stages_ms


with tempfile.TemporaryDirectory() as tmp:
    for label, drop_second in (("first", False), ("second", True)):
        results = [one(drop_second, os.path.join(tmp, "err.txt")) for _ in range(runs)]
        scene = sorted(r[0] for r in results)
        stages = sorted(r[1] for r in results)
        print(f"{label}: scene_ms median {scene[runs // 2]:.0f} {scene}, stages_ms median {stages[runs // 2]:.0f}",
              flush=True)
