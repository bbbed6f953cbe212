#!/usr/bin/env python3
"""An independent reader and writer of host-state blobs for HostStateBlobTest.

check BLOB...  validates each blob the plug-in wrote (header, chunk layout and order,
               compact sorted JSON in raw UTF-8) and prints one JSON line per blob:
               {"tags": [...], "meta": {...}, "project": ..., "audioLength": n or null}.
               Exits with status 1 and a message at the first fault.
build FOLDER   writes blobs the plug-in never writes (unknown, lower-case and doubled
               chunks) for the test to read.
"""

import json
import re
import struct
import sys


def fail(path, message):
    print(f"{path}: {message}", file=sys.stderr)
    sys.exit(1)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def chunks_of(path, blob):
    if len(blob) < 8 or blob[:4] != b"QLDS":
        fail(path, "no QLDS header")
    (version,) = struct.unpack_from("<I", blob, 4)
    if version != 1:
        fail(path, f"container version {version}")
    offset, chunks = 8, []
    while offset < len(blob):
        if len(blob) - offset < 12:
            fail(path, "stray bytes after the last chunk")
        tag, length = struct.unpack_from("<4sQ", blob, offset)
        if length > len(blob) - offset - 12:
            fail(path, "a chunk runs past the end")
        chunks.append((tag.decode("ascii"), blob[offset + 12:offset + 12 + length]))
        offset += 12 + length
    return chunks


def json_payload(path, tag, payload):
    try:
        text = payload.decode("utf-8")
    except UnicodeDecodeError as error:
        fail(path, f"{tag} is not UTF-8: {error}")
    value = json.loads(text)
    if text != compact(value):
        fail(path, f"{tag} is not compact JSON with sorted keys and raw UTF-8: {text!r}")
    return value


def check(paths):
    for path in paths:
        with open(path, "rb") as stream:
            chunks = chunks_of(path, stream.read())
        tags = [tag for tag, _ in chunks]
        if not re.fullmatch(r"META(PROJ)?(AUDI)?", "".join(tags)):
            fail(path, f"chunks in the wrong order: {tags}")
        payloads = dict(chunks)
        meta = json_payload(path, "META", payloads["META"])
        if not isinstance(meta, dict):
            fail(path, "META is not an object")
        project = json_payload(path, "PROJ", payloads["PROJ"]) if "PROJ" in payloads else None
        audio = len(payloads["AUDI"]) if "AUDI" in payloads else None
        print(compact({"tags": tags, "meta": meta, "project": project, "audioLength": audio}))


def blob(*chunks):
    data = bytearray(b"QLDS" + struct.pack("<I", 1))
    for tag, payload in chunks:
        if not isinstance(payload, bytes):
            payload = json.dumps(payload).encode("utf-8")
        data += struct.pack("<4sQ", tag, len(payload)) + payload
    return bytes(data)


def build(folder):
    description = {
        "quillmereSourceName": "First",
        "quillmereSourceFingerprint": "0123456789abcdef0123456789abcdef",
        "quillmereSourceByteCount": 5,
        "quillmereSourceAudioFile": {"name": "First.wav", "byteCount": 5, "sha256": "ab" * 32},
        "interface": {"zoom": [1, 2.5, None]},
    }
    blobs = {
        # Skipped: a lower-case "meta" that would refuse the state, an unknown tag and one of NULs.
        "unknown.qlds": blob((b"meta", {"quillmereStateVersion": 2}), (b"XYZW", b"\xff" * 9),
                             (b"\0\0\0\0", b""), (b"META", {"quillmereSourceName": "Kept"})),
        # The last PROJ and AUDI win; the second META replaces texts and keeps what it lacks.
        "doubled.qlds": blob((b"PROJ", {"take": 1}), (b"META", description), (b"AUDI", b"first"),
                             (b"META", {"quillmereSourceName": "Second", "quillmereSourceByteCount": 2.5,
                                        "quillmereSourceFingerprint": 7}),
                             (b"AUDI", b"second"), (b"PROJ", {"take": 2})),
        "empty-audio.qlds": blob((b"META", {}), (b"AUDI", b"")),
    }
    for name, data in blobs.items():
        with open(f"{folder}/{name}", "wb") as stream:
            stream.write(data)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        check(sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "build":
        build(sys.argv[2])
    else:
        fail(sys.argv[0], "usage: check BLOB... | build FOLDER")
