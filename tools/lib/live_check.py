"""The checks of tools/live-check.sh. Each starts its own sender, lets the probe or csrt-track receive, and judges."""
import argparse
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from live_checks_camera import CameraChecks
from live_checks_sources import SourceChecks
from live_senders import Sender, free_port, own_sender, test_picture

BOX = "40,160,48,64"


def share(values, part):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(part * len(ordered)))] if ordered else float("nan")


def slope(points):
    """Milliseconds a second by least squares."""
    n = len(points)
    mean_t = sum(t for t, _ in points) / n
    mean_v = sum(v for _, v in points) / n
    spread = sum((t - mean_t) ** 2 for t, _ in points)
    return sum((t - mean_t) * (v - mean_v) for t, v in points) / spread if spread else 0.0


class Check(SourceChecks, CameraChecks):
    def __init__(self, options):
        self.options = options
        self.short = options.short
        self.failed = False
        self.probe_program = os.path.join(options.build, "bin", "live_probe")
        self.track_program = os.path.join(options.build, "bin", "csrt-track")

    def say(self, text):
        print(text, flush=True)

    def judge(self, name, holds, figures, timed=False):
        """`timed`: a figure that depends on the machine; the short form only says it."""
        judged = not (timed and self.short)
        if judged and not holds:
            self.failed = True
        self.say(f"{name}: {'ok' if holds else 'NOT OK' if judged else 'not judged'}: {figures}")

    def probe(self, address, seconds, *more):
        """The probe's lines and what it complained of."""
        done = subprocess.run([self.probe_program, address, str(seconds), *more], capture_output=True, text=True,
                              timeout=seconds + 30)
        return [json.loads(line) for line in done.stdout.splitlines()], done.stderr.strip()

    def frames_of(self, lines):
        return [line for line in lines if "frame" in line]

    def judge_ages(self, name, lines, p95, largest, settle=2.0):
        frames = self.frames_of(lines)
        if len(frames) < 5:
            self.judge(name, False, f"{len(frames)} frames")
            return
        begin = frames[0]["at"] + settle
        real = [(f["at"], f["real_age_ms"]) for f in frames if f["real_age_ms"] >= 0 and f["at"] > begin]
        drawn = [f["drawn_ms"] for f in frames if f["real_age_ms"] >= 0]
        ages = [age for _, age in real]
        numbers = (f"{len(frames)} frames, {sum(f['dropped'] for f in frames)} dropped, age p50 {share(ages, .5):.0f} "
                   f"p95 {share(ages, .95):.0f} largest {max(ages, default=-1):.0f} ms, slope {slope(real):.2f} ms/s")
        good = ages and share(ages, .95) <= p95 and max(ages) <= largest and abs(slope(real)) < 1.0
        self.judge(name + " age", bool(good), numbers, timed=True)
        self.judge(name + " never twice", len(drawn) > 4 and len(drawn) == len(set(drawn)), f"{len(drawn)} pictures")
        off = [abs(f["age_ms"] - f["real_age_ms"]) for f in frames if f["sender"] and f["real_age_ms"] >= 0]
        if off:
            self.judge(name + " estimated age", max(off) <= 10,
                       f"by the sender's clock on {len(off)} frames, off by {share(off, .5):.1f} (median) "
                       f"{max(off):.1f} (largest) ms", timed=True)

    # ------------------------------------------------------------------------------------------------- the checks

    def rtsp(self):
        seconds, port = 8 if self.short else 60, free_port()
        with own_sender("rtsp", port, seconds + 20):
            lines, _ = self.probe(f"rtsp://127.0.0.1:{port}/test", seconds, "--work", "200")
        self.judge_ages("rtsp, 200 ms of work a frame,", lines, 100, 300)

    def ts(self):
        seconds, port = 6 if self.short else 60, free_port(socket.SOCK_DGRAM)
        with own_sender("ts", port, seconds + 20):
            lines, _ = self.probe(f"udp://127.0.0.1:{port}", seconds, "--work", "200")
        self.judge_ages("udp, MPEG-TS, 200 ms of work a frame,", lines, 300, 500)

    def ffmpeg(self):
        port = free_port(socket.SOCK_DGRAM)
        with Sender(*test_picture(30, "h264", "-f", "mpegts", f"udp://127.0.0.1:{port}?pkt_size=1316"), ready=False):
            self.judge_receiving("ffmpeg, MPEG-TS over UDP", f"udp://127.0.0.1:{port}")

    def rtp(self):
        port = free_port(socket.SOCK_DGRAM)
        with Sender("gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "num-buffers=750", "!",
                    "video/x-raw,format=I420,width=640,height=360,framerate=25/1", "!", "x264enc", "tune=zerolatency",
                    "key-int-max=25", "!", "rtph264pay", "config-interval=-1", "!", "udpsink", "host=127.0.0.1",
                    f"port={port}", ready=False):
            self.judge_receiving("gst-launch, RTP", f"rtp://127.0.0.1:{port}")

    def with_probe(self, address, seconds, act):
        """Lets `act` happen while the probe runs; its lines."""
        process = subprocess.Popen([self.probe_program, address, str(seconds)], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(json.loads(line) for line in process.stdout))
        reader.start()
        try:
            act()
            process.wait(timeout=seconds + 20)
        finally:
            if process.poll() is None:
                process.kill()
            reader.join(timeout=5)
            process.wait(timeout=5)
            process.stdout.close()
        return lines

    def stopped(self):
        port, times = free_port(), {}
        with own_sender("rtsp", port, 40) as sender:

            def act():
                time.sleep(4)
                times["stopped"] = time.time()
                sender.signal(signal.SIGSTOP)
                time.sleep(3)
                sender.signal(signal.SIGCONT)
                times["continued"] = time.time()

            lines = self.with_probe(f"rtsp://127.0.0.1:{port}/test", 11, act)
        said = [line["at"] for line in lines if "no_signal" in line and line["at"] > times["stopped"]]
        last = max((f["at"] for f in self.frames_of(lines) if f["at"] < times["continued"]), default=0.0)
        back = [f["at"] for f in self.frames_of(lines) if f["at"] > times["continued"]]
        self.judge("stopped for 3 s", bool(said) and bool(back),
                   f"said {len(said)} times, {len(back)} frames after its return")
        if said and back:
            self.judge("stopped for 3 s, how soon", said[0] - last <= 1.2 and back[0] - times["continued"] <= 1.0,
                       f"said {said[0] - last:.2f} s after the last frame, frames {back[0] - times['continued']:.2f} s "
                       "after its return", timed=True)

    def killed(self):
        port, times, kept = free_port(), {}, []

        def act():
            time.sleep(4)
            kept[0].end()
            time.sleep(2)
            kept.append(own_sender("rtsp", port, 30))
            times["listening"] = time.time()

        kept.append(own_sender("rtsp", port, 30))
        try:
            lines = self.with_probe(f"rtsp://127.0.0.1:{port}/test", 13, act)
        finally:
            for sender in kept:
                sender.end()
        back = [f["at"] for f in self.frames_of(lines) if f["at"] > times["listening"]]
        said = [line for line in lines if "no_signal" in line]
        self.judge("killed and started again", bool(back) and bool(said),
                   f"{len(back)} frames after that, {lines[-1]['connections']} connections")
        if back:
            self.judge("killed and started again, how soon", back[0] - times["listening"] <= 1.5,
                       f"frames {back[0] - times['listening']:.2f} s after it listened", timed=True)

    def reconnect(self):
        times, port = 10 if self.short else 100, free_port()
        with own_sender("rtsp", port, 240):
            lines, said = self.probe(f"rtsp://127.0.0.1:{port}/test", 200, "--reconnect", str(times))
        if len(lines) < 2:
            self.judge("reconnections", False, said)
            return
        # The first ones load plugins and fill caches.
        first = lines[1] if len(lines) > 2 else lines[0]
        files, memory = lines[-1]["files"] - first["files"], lines[-1]["resident_mb"] - first["resident_mb"]
        self.judge(f"{times} reconnections", files <= 0 and (self.short or memory <= 5),
                   f"{files:+d} open files, {memory:+.1f} MB from the {first['reconnections']}th to the "
                   f"{lines[-1]['reconnections']}th")

    def track(self, address, *more, limit=30, environment=None):
        source = [address] if address else []
        return subprocess.run([self.track_program, "track", *source, "--box", BOX, "--records", "-", "--quiet", *more],
                              capture_output=True, text=True, timeout=limit, stdin=subprocess.DEVNULL,
                              env={**os.environ, **(environment or {})})

    def expect_sentence(self, name, address, *more, word="", status=3, environment=None):
        begin = time.time()
        done = self.track(address, *more, environment=environment)
        lines = done.stderr.strip().splitlines()
        good = done.returncode == status and len(lines) == 1 and lines[0].startswith("csrt-track: ")
        good = good and word in lines[0]
        self.judge(name, good, f"exit {done.returncode} after {time.time() - begin:.1f} s: {done.stderr.strip()}")

    def wrong(self):
        port, other = free_port(), free_port(socket.SOCK_DGRAM)
        self.expect_sentence("nobody listens", f"rtsp://127.0.0.1:{port}/test", word="cannot receive")
        self.expect_sentence("no such camera", "/dev/video97", word="there is no camera")
        self.expect_sentence("no such port", "udp://127.0.0.1:99999", word="is not a port", status=2)
        self.expect_sentence("nothing is sent", f"udp://127.0.0.1:{other}", "--connect-timeout", "2",
                             word="cannot receive")
        self.expect_sentence("no pipeline", "", "--gstreamer", "videotestsrc ! nosuchelement ! appsink name=out",
                             word="nosuchelement")
        with own_sender("rtsp", port, 30, "--user", "anna:secret"):
            self.expect_sentence("wrong path", f"rtsp://anna:secret@127.0.0.1:{port}/nothing", word="cannot receive")
            self.expect_sentence("wrong password", f"rtsp://anna:guess@127.0.0.1:{port}/test", word="password")
            done = self.track(f"rtsp://anna:secret@127.0.0.1:{port}/test", "--frames", "5")
            self.judge("right password", done.returncode == 0 and "secret" not in done.stdout + done.stderr,
                       f"exit {done.returncode}, {len(done.stdout.splitlines())} records {done.stderr.strip()}")

    def garbage(self):
        """Random packets, then the real stream among them, then every third packet lost."""
        port, inner, stop = free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_DGRAM), threading.Event()
        source = random.Random(3)
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        relay.bind(("127.0.0.1", inner))
        relay.settimeout(0.2)

        def pass_on():
            while not stop.is_set():
                try:
                    data = relay.recv(65536)
                except socket.timeout:
                    continue
                if source.random() >= 0.3:
                    out.sendto(data, ("127.0.0.1", port))

        def noise():
            while not stop.is_set():
                out.sendto(source.randbytes(1316), ("127.0.0.1", port))
                stop.wait(0.05)

        try:
            thread = threading.Thread(target=noise)
            thread.start()
            self.expect_sentence("only garbage comes", f"udp://127.0.0.1:{port}", "--connect-timeout", "3",
                                 word="cannot receive")
            stop.set()
            thread.join(timeout=2)
            stop.clear()
            thread = threading.Thread(target=pass_on)
            thread.start()
            with own_sender("ts", inner, 30):
                lines, said = self.probe(f"udp://127.0.0.1:{port}", 6)
            frames = self.frames_of(lines)
            self.judge("30 % of the packets lost", len(frames) > 3 and lines[-1]["damaged"] > 0,
                       f"{len(frames)} frames in 6 s, {lines[-1].get('damaged') if lines else said} damaged")
        finally:
            stop.set()
            out.close()
            thread.join(timeout=2)
            relay.close()

    def resized(self):
        port = free_port(socket.SOCK_DGRAM)
        sizes = ["size=640x360", "size=480x270"]
        lines = []

        def act():
            for size in sizes:
                with Sender("ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
                            f"testsrc2={size}:rate=25", "-t", "5", "-c:v", "libx264", "-tune", "zerolatency", "-g",
                            "10", "-f", "mpegts", f"udp://127.0.0.1:{port}?pkt_size=1316", ready=False) as sender:
                    sender.process.wait(timeout=20)

        lines = self.with_probe(f"udp://127.0.0.1:{port}", 14, act)
        end = lines[-1] if lines else {}
        self.judge("another size and time stamps that begin anew", end.get("resized", 0) > 0 and
                   end.get("stamp_jumps", 0) > 0,
                   f"{end.get('decoded')} pictures, {end.get('resized')} of them resized, "
                   f"{end.get('stamp_jumps')} jumps of the time stamps")

    def compare_clip(self, name, command, box, rate, least):
        """The same boxes from the stream as from the file, where no frame was dropped."""
        with tempfile.TemporaryDirectory() as room:
            mp4 = os.path.join(room, "clip.mp4")
            subprocess.run([*command, "-r", str(rate), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-tune", "zerolatency",
                            "-g", "10", mp4], check=True)
            options = ["--box", box, "--records", "-", "--quiet"]

            def file_boxes(start):
                file_run = subprocess.run([self.track_program, "track", mp4, "--start", str(start), *options],
                                          capture_output=True, text=True, timeout=300)
                return [json.loads(line).get("box") for line in file_run.stdout.splitlines()]

            by_file = file_boxes(0)
            for attempt in range(3):  # a machine that is busy with other things drops frames: then once more
                calls, said = self.live_calls(mp4, len(by_file), rate, options)
                # The sender begins anew for the next connection: compared is its first time through.
                calls = [record for record in calls if record["frame"] < len(by_file)]
                until = next((i for i, record in enumerate(calls) if record["dropped"] > 0), len(calls))
                if until >= least:
                    break
            boxes = [record.get("box") for record in calls[:until]]
            # What was sent before the receiver listened is not known to it; without the first key frame the tenth is
            # the first that can be decoded.
            for begun in range(21):
                file_part = by_file if begun == 0 else file_boxes(begun)
                same = sum(a == b for a, b in zip(file_part, boxes))
                until = min(until, len(file_part))
                if same == until:
                    break
        seen = sum(box is not None for box in boxes)
        dropped = sum(record["dropped"] for record in calls)
        self.judge(name, until >= least and same == until,
                   f"{same} of {until} answers before the first dropped frame the same, {seen} of them boxes; "
                   f"attempt {attempt + 1}: {len(calls)} of {len(by_file)} frames, {dropped} dropped, age p95 "
                   f"{share([c['age_ms'] for c in calls], .95):.0f} ms {said}")
        self.judge(name + ", from the first on", begun == 0, f"from frame {begun} on", timed=True)

    def live_calls(self, mp4, frames, rate, options):
        """The records of a run over a clip sent at its own rate, but for those without a frame; what was said."""
        port, seconds = free_port(), frames / rate
        with own_sender("rtsp", port, seconds + 30, "--clip", mp4):
            done = subprocess.run([self.track_program, "track", f"rtsp://127.0.0.1:{port}/test", *options, "--frames",
                                   str(frames), "--give-up", "3"], capture_output=True, text=True, timeout=seconds + 60)
        records = [json.loads(line) for line in done.stdout.splitlines()]
        return [record for record in records if record["call"] != "none"], done.stderr.strip()[:200]

    def clip(self):
        with tempfile.TemporaryDirectory() as room:
            scene = os.path.join(room, "scene.avi")
            subprocess.run([self.track_program, "draw-scene", scene, "--frames", "40"], check=True, capture_output=True)
            self.compare_clip("the same boxes as from the file",
                              ["ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", scene, "-vf", "setpts=N/6/TB"],
                              "116,165,32,60", 6, 10)

    def street(self):
        """The same with a minute of a real street, at its own rate."""
        fetch = ". tools/install-deps.sh; . tools/fetch-clip.sh; csrt_fetch_clip"
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        clip = subprocess.run(["bash", "-c", fetch], cwd=root, stdout=subprocess.PIPE, text=True).stdout.strip()
        if not clip:
            self.say("the same boxes in a real street: not tried, there is no clip")
            return
        self.compare_clip("the same boxes in a real street",
                          ["ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", os.path.join(root, clip), "-vf",
                           "select=gte(n\\,240),setpts=N/10/TB"], "664,268,38,108", 10, 100)

    def control(self):
        port = free_port()
        with tempfile.TemporaryDirectory() as room, own_sender("rtsp", port, 40):
            path = os.path.join(room, "control")
            process = subprocess.Popen([self.track_program, "track", f"rtsp://127.0.0.1:{port}/test", "--control", path,
                                        "--quiet", "--give-up", "5"], stdin=subprocess.DEVNULL)
            try:
                for _ in range(150):
                    if os.path.exists(path):
                        break
                    time.sleep(0.1)
                mode = os.stat(path).st_mode & 0o777
                with socket.socket(socket.AF_UNIX) as link:
                    link.settimeout(15)
                    link.connect(path)
                    lines = link.makefile("rw")

                    def ask(text):
                        lines.write(text + "\n")
                        lines.flush()
                        return json.loads(lines.readline())

                    before = ask("status")
                    time.sleep(1)
                    kept = ask("status")["frames_kept"]
                    old = ask(f"box 40%,45%,8%,18% frame={max(kept[0], kept[1] - 8)}")
                    wrong, gone, stop = ask("jump"), ask("box 1,2,30,40 frame=100000"), ask("stop")
                status = process.wait(timeout=20)
            finally:
                if process.poll() is None:
                    process.kill()
                process.wait(timeout=5)
            good = (mode == 0o600 and before["ok"] and old["ok"] and old["started"] and not wrong["ok"] and
                    not gone["ok"] and stop["ok"] and status == 0 and not os.path.exists(path))
            self.judge("control socket", good, f"mode {mode:o}, an old frame: caught up {old.get('caught_up')}, "
                       f"exit {status}, {gone.get('error')}")

    def watch(self, address, name):
        for _ in range(8):  # a busy machine sends little in a few seconds: then once more
            lines, said = self.probe(address, 5)
            if len(self.frames_of(lines)) > 5:
                break
            time.sleep(1)
        frames = len(self.frames_of(lines))
        self.judge(f"drawn picture by {name}", frames > 5, f"{frames} frames {said}")

    def outputs(self):
        """The drawn picture sent on and received again; a folder of minutes; a grid."""
        port, rtsp, udp = free_port(), free_port(), free_port(socket.SOCK_DGRAM)
        with tempfile.TemporaryDirectory() as room, own_sender("rtsp", port, 150):
            folder = os.path.join(room, "kept")
            for name, address in (("rtsp", f"rtsp://127.0.0.1:{rtsp}/track"), ("udp", f"udp://127.0.0.1:{udp}")):
                older = set(os.listdir(folder)) if os.path.isdir(folder) else set()
                process = subprocess.Popen([self.track_program, "track", f"rtsp://127.0.0.1:{port}/test", "--box", BOX,
                                            "--stream", address, "--record-dir", folder, "--record-quota", "50M",
                                            "--quiet"], stdin=subprocess.DEVNULL)
                try:
                    self.watch(address, name)
                finally:
                    process.send_signal(signal.SIGTERM)
                    status = process.wait(timeout=20)
                self.judge(f"ended by SIGTERM ({name})", status == 143, f"exit {status}")
                self.judge_minutes(folder, name, sorted(set(os.listdir(folder)) - older))
            grid = os.path.join(room, "grid.png")
            done = subprocess.run([self.track_program, "grid", f"rtsp://127.0.0.1:{port}/test", "--out", grid],
                                  capture_output=True, text=True, timeout=30)
            self.judge("grid", done.returncode == 0 and os.path.getsize(grid) > 1000, done.stdout.strip())

    def judge_minutes(self, folder, name, files):
        """A video and a file of records for each minute; the first of them has something in it."""
        minutes = sorted({os.path.splitext(file)[0] for file in files})
        whole = files == sorted(minute + kind for minute in minutes for kind in (".jsonl", ".mkv"))
        filled = all(os.path.getsize(os.path.join(folder, file)) > 1000 for file in files[:2])
        self.judge(f"folder of records ({name})", bool(minutes) and whole and filled, " ".join(files))


ALL = ["rtsp", "ts", "ffmpeg", "rtp", "http", "sdp", "stdin", "pipeline", "alone", "stopped", "killed", "reconnect",
       "wrong", "decoder", "garbage", "resized", "jumps", "clip", "street", "klv", "synchronous", "simulated",
       "sidecar", "control", "outputs"]


def missing():
    """What is not installed, in words; empty when all is there."""
    lacking = [program for program in ("ffmpeg", "gst-launch-1.0") if shutil.which(program) is None]
    test = "import gi; gi.require_version('GstRtspServer', '1.0'); from gi.repository import GstRtspServer, Gst; " \
           "Gst.init(None); assert Gst.ElementFactory.find('x264enc') and Gst.ElementFactory.find('avdec_h264')"
    if subprocess.run(["/usr/bin/python3", "-c", test], capture_output=True).returncode != 0:
        lacking.append("python3-gi with gir1.2-gst-rtsp-server-1.0, gstreamer1.0-plugins-ugly and gstreamer1.0-libav")
    return lacking


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--short", action="store_true")
    parser.add_argument("checks", nargs="*")
    options = parser.parse_args()
    unknown = [name for name in options.checks if name not in ALL]
    if unknown:
        sys.exit(f"live-check.sh: there is no check {' '.join(unknown)}; there are {' '.join(ALL)}")
    if missing():
        print("skipped: not installed: " + ", ".join(missing()))
        sys.exit(77)
    check = Check(options)
    if not os.path.exists(check.probe_program):
        print(f"skipped: there is no {check.probe_program}")
        sys.exit(77)
    for name in options.checks or ALL:
        getattr(check, name)()
    sys.exit(1 if check.failed else 0)


main()
