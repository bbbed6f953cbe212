#!/usr/bin/env python3
"""Rewrites the boxes of an MP4 file that ffmpeg wrote, for the decoding tests.

    mp4_boxes.py set-elst IN OUT '[[duration, media_time], ...]'
        replaces the sound track's edit list (version 0 entries, rate 1), adding one when the
        track has none
    mp4_boxes.py add-itunsmpb IN OUT 'TEXT'
        appends a "udta" box to "moov" holding an iTunes "----" item named iTunSMPB

Only "moov" changes size, so the file's "moov" must come after its "mdat" (ffmpeg's
default): the sample offsets then stay valid.
"""

import json
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"udta", b"ilst", b"----"}


def parse(data):
    boxes = []
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = len(data) - at
        payload = data[at + header:at + size]
        boxes.append([kind, parse(payload) if kind in CONTAINERS else payload])
        at += size
    return boxes


def serialise(boxes):
    out = b""
    for kind, content in boxes:
        payload = serialise(content) if isinstance(content, list) else content
        out += struct.pack(">I4s", len(payload) + 8, kind) + payload
    return out


def child(boxes, kind):
    for box in boxes:
        if box[0] == kind:
            return box
    return None


def sound_track(moov):
    for kind, content in moov:
        if kind != b"trak":
            continue
        handler = child(child(content, b"mdia")[1], b"hdlr")[1]
        if handler[8:12] == b"soun":
            return content
    raise SystemExit("no sound track")


def set_edit_list(top, entries):
    track = sound_track(child(top, b"moov")[1])
    payload = struct.pack(">BxxxI", 0, len(entries))
    for duration, media_time in entries:
        payload += struct.pack(">IiHH", duration, media_time, 1, 0)
    edits = child(track, b"edts")
    if edits is None:
        edits = [b"edts", []]
        track.insert(1, edits)
    edits[1] = [[b"elst", payload]]


def add_itunes_gapless(top, text):
    item = [b"----", [
        [b"mean", b"\0\0\0\0com.apple.iTunes"],
        [b"name", b"\0\0\0\0iTunSMPB"],
        [b"data", struct.pack(">II", 1, 0) + text.encode("ascii")],
    ]]
    handler = b"\0\0\0\0" + b"\0\0\0\0" + b"mdir" + b"appl" + b"\0" * 9
    meta = b"\0\0\0\0" + serialise([[b"hdlr", handler], [b"ilst", [item]]])
    child(top, b"moov")[1].append([b"udta", [[b"meta", meta]]])


def main():
    command, source, target, argument = sys.argv[1:5]
    data = open(source, "rb").read()
    top = parse(data)
    kinds = [kind for kind, _ in top]
    if kinds.index(b"moov") < kinds.index(b"mdat"):
        raise SystemExit("moov must follow mdat")
    if command == "set-elst":
        set_edit_list(top, json.loads(argument))
    elif command == "add-itunsmpb":
        add_itunes_gapless(top, argument)
    else:
        raise SystemExit("unknown command " + command)
    open(target, "wb").write(serialise(top))


if __name__ == "__main__":
    main()
