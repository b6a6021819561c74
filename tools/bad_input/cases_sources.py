"""Sources: pipes, ends that come early, damage, changing sizes, frame rates, what cannot be opened."""
import json
import os
import struct
import zlib

from case import Case, write
from material import BOX, CLIP_BOX, picture

CLIP = ["--box", CLIP_BOX, "--quiet"]


def lines_of(folder, name="r.jsonl"):
    with open(os.path.join(folder, name), encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def all_tracked(frames):
    def check(folder, result):
        records = lines_of(folder)
        tracked = sum(1 for r in records if r["state"] == "tracked")
        good = len(records) == frames and tracked == frames - 1
        return None if good else f"{len(records)} records, {tracked} tracked"
    return check


def pipes():
    group = "pipes"
    track = f'--box {CLIP_BOX} --quiet --records r.jsonl'
    evaluate = '--truth t.txt --quiet --json r.json'

    def one(name, shell, status=0, says=(), **more):
        return Case(group, name, [], status, tuple(says), shell=shell, **more)

    return [
        one("track a named pipe", f'mkfifo p && (cat w.mkv >p &) && "$CSRT" track p {track}', check=all_tracked(12)),
        one("track a process's output", f'"$CSRT" track <(cat w.mkv) {track}', check=all_tracked(12)),
        one("track an AVI from a pipe", f'"$CSRT" track <(cat w.avi) {track}', check=all_tracked(12)),
        one("track standard input", f'cat w.mkv | "$CSRT" track /dev/stdin {track}', check=all_tracked(12)),
        one("start in a pipe", f'"$CSRT" track <(cat w.mkv) {track} --start 0 --frames 5', check=all_tracked(5)),
        one("start behind the end of a pipe", f'"$CSRT" track <(cat w.mkv) {track} --start 50', 3, ["--start 50"]),
        one("nothing comes through", f'"$CSRT" track <(true) {track}', 3, ["/dev/fd/"]),
        one("a text comes through", f'"$CSRT" track <(cat truth.csv) {track}', 3, ["/dev/fd/"]),
        one("a configuration", f'"$CSRT" track w.mkv {track} --config <(cat c.json)', check=all_tracked(12)),
        one("a configuration in a named pipe",
            f'mkfifo p && (cat c.json >p &) && "$CSRT" track w.mkv {track} --config p', check=all_tracked(12)),
        one("metadata", f'"$CSRT" track w.mkv {track} --metadata <(cat meta.csv)'),
        one("evaluate a pipe", 'for i in $(seq 12); do echo 116,165,32,60; done >t.txt; '
            f'"$CSRT" evaluate <(cat w.mkv) {evaluate}', leaves=("r.json",)),
        one("evaluate with the truth in a pipe", f'"$CSRT" evaluate frames --truth <(cat boxes.txt) --quiet --json r',
            leaves=("r",)),
        one("merge from pipes", '"$CSRT" merge <(cat part1.json) part2.json --json r.json', 1, leaves=("r.json",),
            one_line=False),
        one("compare from pipes", '"$CSRT" compare <(cat result.json) <(cat result.json)'),
        one("tune on a pipe", '"$CSRT" tune <(cat w.mkv) --truth boxes.txt --budget 0.01 --out o', 2, ["pipe"]),
        one("the records into a closed pipe", f'"$CSRT" track w.mkv --box {CLIP_BOX} --quiet --records - | true; '
            'exit ${PIPESTATUS[0]}', 6, ["standard output"]),
    ]


def cut(name, share):
    def prepare(folder):
        with open(os.path.join(folder, name), "rb") as file:
            data = file.read()
        write(folder, name, data[:int(len(data) * share)])
    return prepare


def spoil(name, begin, end):
    def prepare(folder):
        with open(os.path.join(folder, name), "rb") as file:
            data = bytearray(file.read())
        for at in range(int(len(data) * begin), int(len(data) * end), 7):
            data[at] ^= 0x5A
        write(folder, name, bytes(data))
    return prepare


def smaller(folder):
    write(folder, "frames/003.png", picture(3, 140, 100))


def noted(word, first=None):
    """A record says what was the matter with its frame."""
    def check(folder, result):
        notes = [(r["frame"], r.get("source_note", "")) for r in lines_of(folder)]
        found = [frame for frame, note in notes if word in note]
        if not found:
            return f"no record has a note with '{word}'"
        return None if first is None or found[0] == first else f"the first note is of frame {found[0]}"
    return check


def damage():
    group = "damaged sources"
    records = ["--records", "r.jsonl"]
    pictures = ["track", "frames", "--box", BOX]
    return [
        Case(group, "a video that ends early", ["track", "w.avi", "--box", CLIP_BOX] + records, 0,
             ("ends early", "of 12"), prepare=cut("w.avi", 0.5), leaves=("r.jsonl",), one_line=False),
        Case(group, "the same, strictly", ["track", "w.avi", "--strict"] + CLIP + records, 3, ("ends early",),
             prepare=cut("w.avi", 0.5), leaves=("r.jsonl",)),
        Case(group, "a Matroska that ends early, strictly", ["track", "w.mkv", "--strict"] + CLIP + records, 3,
             ("ends early",), prepare=cut("w.mkv", 0.6), leaves=("r.jsonl",)),
        Case(group, "damaged frames", ["track", "w.avi", "--box", CLIP_BOX] + records, 0, ("damaged",),
             prepare=spoil("w.avi", 0.4, 0.6), leaves=("r.jsonl",), one_line=False, check=noted("damaged")),
        Case(group, "damaged frames, strictly", ["track", "w.avi", "--strict"] + CLIP + records, 3, ("damaged",),
             prepare=spoil("w.avi", 0.4, 0.6), leaves=("r.jsonl",)),
        Case(group, "a whole video, strictly", ["track", "w.avi", "--strict"] + CLIP + records, 0, (),
             check=all_tracked(12)),
        Case(group, "a part of a video, strictly", ["track", "w.avi", "--strict", "--frames", "4"] + CLIP + records, 0,
             (), check=all_tracked(4)),
        Case(group, "a whole Matroska, strictly", ["track", "w.mkv", "--strict"] + CLIP + records, 0, (),
             check=all_tracked(12)),
        Case(group, "a picture of another size", pictures + records, 0, ("picture size", "140x100"), prepare=smaller,
             check=noted("140x100", 3), one_line=False),
        Case(group, "a picture of another size, strictly", pictures + ["--strict", "--quiet"] + records, 3,
             ("picture size",), prepare=smaller, leaves=("r.jsonl",)),
        Case(group, "a damaged picture in the middle", pictures + ["--quiet", "--video", "v.avi"] + records, 3,
             ("003.png",), prepare=lambda f: write(f, "frames/003.png", "no picture"), leaves=("r.jsonl", "v.avi")),
        Case(group, "a picture cut short", pictures + ["--quiet"] + records, 3, ("004.png",),
             prepare=cut("frames/004.png", 0.2)),
        Case(group, "records name their picture", pictures + ["--quiet"] + records, 0, (),
             check=lambda f, r: None if [x.get("file") for x in lines_of(f)][:2] == ["000.png", "001.png"]
             else f"they hold {[x.get('file') for x in lines_of(f)][:2]}"),
        Case(group, "records of a video name no file", ["track", "w.avi"] + CLIP + records, 0, (),
             check=lambda f, r: "a file is named" if "file" in lines_of(f)[0] else None),
    ]


def huge_png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b"")


def messages():
    group = "sources that cannot be opened"

    def one(name, source, says, status=3, prepare=None, **more):
        return Case(group, name, ["track", source] + CLIP + more.pop("args", []), status, tuple(says), prepare=prepare,
                    **more)

    def closed(name):
        return lambda folder: os.chmod(os.path.join(folder, name), 0)

    huge = {name: (lambda size: lambda f: write(f, "frames/000.png", huge_png(*size)))(size)
            for name, size in (("a million pixels wide", (2000000, 10)), ("2,147,483,647 pixels wide", (2**31 - 1, 1)),
                               ("60,000 x 60,000 pixels", (60000, 60000)))}
    cases = [one(f"a picture whose head says {name}", "frames", ["000.png", "too large"], prepare=prepare)
             for name, prepare in huge.items()]
    cases += [
        one("no such file", "none.mkv", ["there is no file 'none.mkv'"]),
        one("no such folder", "nowhere/w.mkv", ["there is no folder 'nowhere'"]),
        one("no such folder, with its stroke", "nowhere/", ["there is no folder 'nowhere"]),
        one("a pattern in no such folder", "nowhere/%03d.png", ["there is no folder 'nowhere'"]),
        one("a pattern that fits nothing", "frames/%05d.png", ["frames/%05d.png"]),
        one("an empty folder", "empty", ["'empty'", "no pictures"]),
        one("an empty file", "e.mkv", ["e.mkv"], prepare=lambda f: write(f, "e.mkv", "")),
        one("a text", "truth.csv", ["truth.csv", "text file"]),
        one("noise", "e.mkv", ["e.mkv"], prepare=lambda f: write(f, "e.mkv", bytes(range(1, 256)) * 40)),
        one("no such camera", "97", ["no camera"]),
        one("a file that may not be read", "w.mkv", ["w.mkv", "Permission denied"], prepare=closed("w.mkv"),
            not_root=True),
        one("a folder that may not be read", "frames", ["frames", "Permission denied"], prepare=closed("frames"),
            not_root=True),
        one("a file in a folder that may not be read", "frames/000.png", ["Permission denied"],
            prepare=closed("frames"), not_root=True),
        one("a picture that may not be read", "frames", ["000.png", "Permission denied"],
            prepare=closed("frames/000.png"), not_root=True),
        one("start at the end", "w.mkv", ["--start 12", "12 frames"], args=["--start", "12"]),
        one("start at the end of the pictures", "frames", ["--start 6", "6 frames"], args=["--start", "6"]),
        one("start behind the end", "w.mkv", ["--start 60", "12 frames"], args=["--start", "60"]),
        one("a stream with a password", "rtsp://user:secret@127.0.0.1:1/x", ["rtsp://user:***@127.0.0.1:1/x"],
            check=lambda f, r: "the password is shown" if "secret" in r.err + r.out else None),
        one("a stream whose password has an @", "http://user:sec@ret@127.0.0.1:1/x", ["user:***@127.0.0.1:1/x"],
            check=lambda f, r: "the password is shown" if "ret" in r.err + r.out else None),
        one("a stream with a token", "http://127.0.0.1:1/x?channel=2&password=secret", ["channel=2&password=***"],
            check=lambda f, r: "the password is shown" if "secret" in r.err + r.out else None),
        Case(group, "a stream's password in a wrong place", ["track", "w.mkv", "rtsp://user:secret@127.0.0.1/x"] + CLIP,
             2, ("user:***@",), check=lambda f, r: "the password is shown" if "secret" in r.err else None),
        one("a password in a stream's name is masked for evaluate", "", ["user:***@"], args=[], shell='"$CSRT" evaluate '
            'rtsp://user:secret@127.0.0.1:1/x --truth boxes.txt --quiet',
            check=lambda f, r: "the password is shown" if "secret" in r.err + r.out else None),
        Case(group, "an evaluation's source in no such folder", ["evaluate", "nowhere/otb", "--truth", "boxes.txt"], 3,
             ("there is no folder 'nowhere'",)),
        Case(group, "an evaluation's truth that may not be read", ["evaluate", "otb", "--quiet"], 2,
             ("groundtruth_rect.txt", "Permission denied"), prepare=closed("otb/groundtruth_rect.txt"), not_root=True),
        Case(group, "a configuration that may not be read", ["config", "check", "c.json"], 2,
             ("c.json", "Permission denied"), prepare=closed("c.json"), not_root=True),
        Case(group, "a saved run that may not be read", ["replay", "saved"], 3, ("run.json", "Permission denied"),
             prepare=closed("saved/run.json"), not_root=True),
        Case(group, "an output folder that may not be written", ["track", "w.mkv", "--report", "empty/r.html"] + CLIP, 2,
             ("--report", "Permission denied"), prepare=lambda f: os.chmod(f + "/empty", 0o555), not_root=True),
        Case(group, "a saved run where nothing may be written", ["track", "w.mkv", "--save-run", "empty/s"] + CLIP, 2,
             ("--save-run", "Permission denied"), prepare=lambda f: os.chmod(f + "/empty", 0o555), not_root=True),
    ]
    return cases


def cases():
    return pipes() + damage() + messages()
