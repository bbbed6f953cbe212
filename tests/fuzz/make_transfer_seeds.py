#!/usr/bin/env python3
"""Writes the hand-made seeds of the receiver's fuzz targets: a few manifests for
corpus/Manifest, and a few packages for corpus/ReceivedPackage, each behind the one byte that
tells the target after how many stop questions to stop. libFuzzer grows both from here."""
import io
import json
import pathlib
import sys
import zipfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "transfer"))
import transfer_tool  # noqa: E402  (its packages' damaged CRC is made the same way here)


def manifest(**changes):
    record = {"protocol": "tessalune-lan-sync", "version": 1,
              "artifact_id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
              "artifact_type": "quillmere.project.v1", "artifact_version": 1, "size": 1234,
              "sha256": "ab" * 32, "display_name": "Take \u00e9\u00e9 \u2603"}
    record.update(changes)
    return json.dumps({k: v for k, v in record.items() if v is not Ellipsis}, ensure_ascii=False).encode()


def package(entries, bad_crc=False):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, method in entries:
            archive.writestr(name, data, method)
    data = bytearray(buffer.getvalue())
    if bad_crc:
        transfer_tool.flip_second_crc(data)
    return bytes(data)


def project(source_audio=None):
    document = {"projectVersion": 1, "state": {}}
    if source_audio is not None:
        document["sourceAudio"] = source_audio
    return json.dumps(document).encode()


stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
manifests = {
    "whole": manifest(),
    "no-name": manifest(display_name=...),
    "null-name": manifest(display_name=None),
    "escaped": b'{"protocol":"tessalune-lan-sync","version":1,"artifact_id":"0f8fad5b-d9cb-469f-a165-70867728950e",'
               b'"artifact_type":"a.b-c","artifact_version":1,"size":9007199254740993,"sha256":"'
               + b"0" * 64 + b'","display_name":"\\u0000\\ud83c\\udfb5\\/"}',
    "bad-sha": manifest(sha256="xy" * 32),
}
packages = {
    "plain": (3, package([("project.json", project(), stored)])),
    "audio": (5, package([("project.json", project("Audio/Take.wav"), stored),
                          ("Audio/Take.wav", b"RIFF" + bytes(200), deflated)])),
    "missing-audio": (2, package([("project.json", project("Audio/Take.wav"), stored)])),
    "bad-crc": (4, package([("project.json", project(), deflated),
                            ("Notes/unused.txt", b"not needed to open the project", stored)], True)),
    "folder-prefix": (1, package([("Song/project.json", project("Take.wav"), deflated),
                                  ("Song/Take.wav", bytes(5000), deflated)])),
    "not-json": (0, package([("project.json", b"{", stored)])),
}

for name, data in manifests.items():
    (here / "corpus" / "Manifest").mkdir(parents=True, exist_ok=True)
    (here / "corpus" / "Manifest" / f"seed-{name}.json").write_bytes(data)
for name, (stop_after, data) in packages.items():
    (here / "corpus" / "ReceivedPackage").mkdir(parents=True, exist_ok=True)
    (here / "corpus" / "ReceivedPackage" / f"seed-{name}").write_bytes(bytes([stop_after]) + data)
