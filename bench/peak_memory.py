#!/usr/bin/env python3
"""Peak resident memory of qorm-render on generated demo scenes.

    bench/peak_memory.py BUILD_DIR [COUNT ...]     (default counts: 1000000 6000000)
    QORM_BENCH_SIZE=WxH sets the image size (default 640x360)

For each count: writes the demo scene (make-demo-scene, binary little-endian
with every splat property), renders it once with qorm-render
on the headless device, and prints the file size, the peak RSS of the
render (GNU time's maximum resident set size) and their ratio. The scene
must stay below three times its file size. Scenes are written to a
temporary folder and removed afterwards. Slow on small machines: the 6M
scene is 1.5 GB and takes minutes to render on lavapipe.

It also prints the peak before the first frame (loaded, packed, uploaded:
the program's own memory, from qorm-render's debug lines "Memory after
...") and the peak of the whole run. What a frame adds beyond the GPU
buffers is the software rasteriser's: llvmpipe bins the triangles of a
submission into scenes that its rasteriser threads work off, and while they
are behind, binned scenes queue up. Where the raster pipeline draws on a
software GPU, qorm-render therefore submits a frame's splats in ranges of
64 Ki, at most two queued at a time, which keeps that queue to 30-100 MB
at 1M splats. The tile renderer (lavapipe's path for scenes whose records
fit one binding) bins nothing there; qorm-render sizes its pair lists to
the view (16 bytes per pair). With
LP_NUM_THREADS=0 llvmpipe rasterises each scene as it is binned and there
is no queue at all; the
environment is passed on, so `LP_NUM_THREADS=0 bench/peak_memory.py build`
measures the program's own share.
"""
import re
import os
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    counts = [int(c) for c in sys.argv[2:]] or [1_000_000, 6_000_000]
    make = os.path.join(build, "bin", "make-demo-scene")
    render = os.path.join(build, "bin", "qorm-render")
    failed = False
    with tempfile.TemporaryDirectory(prefix="qorm_peak_memory_") as tmp:
        for count in counts:
            scene = os.path.join(tmp, f"demo_{count}.ply")
            subprocess.run([make, scene, "--count", str(count)], check=True)
            size = os.path.getsize(scene)
            start = time.monotonic()
            env = dict(os.environ, SPDLOG_LEVEL="info,qorm::render=debug")
            run = subprocess.run(["/usr/bin/time", "-f", "%M", render, scene, "-o", os.path.join(tmp, "out.png"),
                                  "--size", os.environ.get("QORM_BENCH_SIZE", "640x360")],
                                 stderr=subprocess.PIPE, text=True, env=env)
            seconds = time.monotonic() - start
            if run.returncode != 0:
                print(run.stderr, file=sys.stderr)
                failed = True
                continue
            peak = int(run.stderr.strip().splitlines()[-1]) * 1024
            ratio = peak / size
            before_frame = 0
            for line in run.stderr.splitlines():
                m = re.search(r"Memory after the upload: resident \d+ kB, peak (\d+) kB", line)
                if m:
                    before_frame = int(m.group(1)) * 1024
            print(f"splats={count} file_bytes={size} peak_before_frame_bytes={before_frame} "
                  f"before_frame_ratio={before_frame / size:.2f} peak_rss_bytes={peak} ratio={ratio:.2f} "
                  f"render_s={seconds:.1f} {'ok' if ratio < 3 else 'ABOVE 3x'}", flush=True)
            failed |= ratio >= 3
            os.remove(scene)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
