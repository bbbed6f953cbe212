#!/usr/bin/env python3
"""Writes a host-state blob the way a song saved elsewhere would hold it, for Vst3ScanTest.

vst3_state_blob.py [--no-audio] WAV BLOB
    one region over the whole of WAV, the source named by the file's name, its fingerprint,
    digest and size in META and the file's bytes in AUDI (left out with --no-audio, as a song
    saved with a source too large to embed).
"""

import hashlib
import json
import os
import struct
import sys
import uuid


def chunk(tag, payload):
    return struct.pack("<4sQ", tag, len(payload)) + payload


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode("utf-8")


def main():
    args = sys.argv[1:]
    embed = "--no-audio" not in args
    args = [a for a in args if a != "--no-audio"]
    if len(args) != 2:
        print("usage: vst3_state_blob.py [--no-audio] WAV BLOB", file=sys.stderr)
        sys.exit(1)

    wav, target = args
    with open(wav, "rb") as f:
        audio = f.read()

    digest = hashlib.sha256(audio).hexdigest()
    name = os.path.basename(wav)
    region = str(uuid.uuid4()).upper()

    meta = {
        "quillmereStateVersion": 1,
        "quillmereSourceName": name,
        "quillmereSourceFingerprint": digest[:32],
        "quillmereSourceSHA256": digest,
        "quillmereSourceByteCount": len(audio),
        "quillmereLibraryName": os.path.splitext(name)[0],
        "quillmereProjectOrigin": "plugin",
    }
    project = {
        "version": 4,
        "regions": [{"id": region, "slot": 0, "start": 0.0, "end": 1.0, "isEnabled": True, "isSoloed": False}],
        "activeRegionID": region,
    }

    blob = b"QLDS" + struct.pack("<I", 1)
    blob += chunk(b"META", compact(meta)) + chunk(b"PROJ", compact(project))
    if embed:
        blob += chunk(b"AUDI", audio)

    with open(target, "wb") as f:
        f.write(blob)


if __name__ == "__main__":
    main()
