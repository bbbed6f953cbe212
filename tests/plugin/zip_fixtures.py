#!/usr/bin/env python3
"""ZIP archives for the ZIP reader and package tests, made with zipfile and the zip command,
and zipfile's own view of an archive as the oracle.

    zip_fixtures.py reader FOLDER      writes every reader fixture into FOLDER
    zip_fixtures.py package FOLDER     writes the package fixtures into FOLDER
    zip_fixtures.py named FOLDER       writes archives refused for an entry whose name holds U+202E
    zip_fixtures.py describe ARCHIVE   prints zipfile's entries (folders left out) as JSON
    zip_fixtures.py check ARCHIVE      prints what the writer tests assert about a package

Byte patches change fields of the central directory (and, where said, the local header) of an
archive zipfile wrote, to make the cases no tool writes on purpose.
"""

import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import zipfile
import zlib


def random_bytes(size, seed):
    out = bytearray()
    state = seed
    while len(out) < size:
        state = hashlib.sha256(state.to_bytes(8, "little") + bytes(out[-32:])).digest()
        out += state
        state = int.from_bytes(state[:8], "little")
    return bytes(out[:size])


def build(entries, method=zipfile.ZIP_STORED, comment=b""):
    """entries: list of (name, data) or (ZipInfo, data)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in entries:
            archive.writestr(name, data)
        archive.comment = comment
    return bytearray(buffer.getvalue())


def end_record(data):
    at = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, at + 10)
    return at, count, size, offset


def central_headers(data):
    _, count, _, offset = end_record(data)
    headers = []
    at = offset
    for _ in range(count):
        headers.append(at)
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + name + extra + comment
    return headers


def patch_central(data, index, field, fmt, value):
    offsets = {"flags": 8, "method": 10, "crc": 16, "csize": 20, "usize": 24, "comment": 32, "attrs": 38,
               "signature": 0}
    struct.pack_into(fmt, data, central_headers(data)[index] + offsets[field], value)


def local_offset(data, index):
    return struct.unpack_from("<I", data, central_headers(data)[index] + 42)[0]


def patch_end(data, field, fmt, value):
    offsets = {"count": 10, "size": 12, "offset": 16}
    at = end_record(data)[0]
    struct.pack_into(fmt, data, at + offsets[field], value)
    if field == "count":
        struct.pack_into(fmt, data, at + 8, value)


class Unseekable(io.RawIOBase):
    """A write-only stream without tell or seek: zipfile then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


SAMPLE = [
    ("project.json", b'{"state": {}}\n'),
    ("Audio/Take 1.wav", random_bytes(200_000, 1)),
    ("Audio/empty.bin", b""),
    ("Ünïcode/Tåke.wav", b"caf\xc3\xa9" * 1000),
    ("text/long.txt", b"grain " * 200_000),
]


def zip_command(folder, name, arguments, stdin=None, cwd=None):
    target = os.path.join(folder, name)
    if os.path.exists(target):
        os.remove(target)
    # Writing to "-" sends the archive down a pipe, which zip cannot seek back on.
    result = subprocess.run(["zip", "-q"] + arguments, input=stdin, cwd=cwd, check=True,
                            stdout=subprocess.PIPE if arguments[0] == "-" else None)
    if arguments[0] == "-":
        with open(target, "wb") as f:
            f.write(result.stdout)


def write_reader_fixtures(folder):
    os.makedirs(folder, exist_ok=True)

    def save(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    # Archives zipfile reads the same way: the oracle cases.
    save("stored.zip", build(SAMPLE))
    save("deflated.zip", build(SAMPLE, zipfile.ZIP_DEFLATED))
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in SAMPLE:
            archive.writestr(name, data)
        archive.writestr(zipfile.ZipInfo("stored-with-descriptor.bin"), random_bytes(5000, 2))
    save("descriptors.zip", stream.data)
    save("empty.zip", build([]))
    save("comment.zip", build(SAMPLE[:2], comment=b"\x01" * 65535))

    save("bzip2.zip", build(SAMPLE[:1], zipfile.ZIP_BZIP2))
    save("lzma.zip", build(SAMPLE[:1], zipfile.ZIP_LZMA))

    # The zip command: ZIP64, a pipe (data descriptors), encryption and a link.
    sources = os.path.join(folder, "zip-sources")
    os.makedirs(sources, exist_ok=True)
    with open(os.path.join(sources, "take.wav"), "wb") as f:
        f.write(random_bytes(70_000, 3))
    if os.path.lexists(os.path.join(sources, "link.wav")):
        os.remove(os.path.join(sources, "link.wav"))
    os.symlink("take.wav", os.path.join(sources, "link.wav"))
    zip_command(folder, "zip64.zip", ["-fz", os.path.join(folder, "zip64.zip"), "take.wav"], cwd=sources)
    zip_command(folder, "pipe.zip", ["-", "-"], stdin=random_bytes(90_000, 4) + b"\0" * 50_000)
    zip_command(folder, "encrypted.zip", ["-P", "secret", os.path.join(folder, "encrypted.zip"), "take.wav"],
                cwd=sources)
    zip_command(folder, "link.zip", ["-y", os.path.join(folder, "link.zip"), "take.wav", "link.wav"], cwd=sources)

    save("tiny21.bin", b"PK\x05\x06" + b"\0" * 17)
    save("tail65536.zip", build(SAMPLE[:1]) + b"\0" * 65536)
    save("entries4096.zip", build([("e%04d" % i, b"") for i in range(4096)]))
    save("entries4097.zip", build([("e%04d" % i, b"") for i in range(4097)]))

    # 256 central headers of 65,536 bytes each (46 + 4-byte name + comment) make 16 MiB.
    def long_directory(extra):
        infos = []
        for i in range(256):
            info = zipfile.ZipInfo("f%03d" % i)
            info.comment = b"c" * (65536 - 46 - 4 + (extra if i == 255 else 0))
            infos.append((info, b"x"))
        return build(infos)

    save("directory16MiB.zip", long_directory(0))
    save("directory16MiBplus1.zip", long_directory(1))

    save("duplicate-case.zip", build([("Project.json", b"1"), ("project.JSON", b"2")]))
    save("duplicate-slashes.zip", build([("a//b", b"1"), ("a/b", b"2")]))
    for i, name in enumerate(["../project.json", "/project.json", "a/./b", "C:x", "a\\..\\b"]):
        save("unsafe%d.zip" % i, build([("fine.txt", b"ok"), (name, b"bad")]))
    save("skipped.zip", build([("Audio/", b""), ("__MACOSX/._project.json", b"mac"), ("Audio/.DS_Store", b"ds"),
                               ("audio/.ds_store", b"kept"), ("project.json", b"{}")]))
    latin = build([("caf?.txt", b"latin")])
    for at in (local_offset(latin, 0) + 30 + 3, central_headers(latin)[0] + 46 + 3):
        latin[at] = 0xE9
    save("latin1.zip", latin)
    save("backslash.zip", build([("Audio\\Take.wav", b"take")]))

    data = build(SAMPLE[:2])
    patch_central(data, 1, "crc", "<I", zlib.crc32(SAMPLE[1][1]) ^ 1)
    save("bad-crc.zip", data)
    data = build(SAMPLE[:2])
    patch_central(data, 1, "csize", "<I", len(SAMPLE[1][1]) - 1)
    save("stored-sizes.zip", data)

    deflated = SAMPLE[4][1]
    for name, declared in [("deflate-over.zip", len(deflated) - 1), ("deflate-under.zip", len(deflated) + 1),
                           ("deflate-huge.zip", 3_900_000_000)]:
        data = build([("long.txt", deflated)], zipfile.ZIP_DEFLATED)
        patch_central(data, 0, "usize", "<I", declared)
        save(name, data)
    data = build([("long.txt", deflated)], zipfile.ZIP_DEFLATED)
    csize = struct.unpack_from("<I", data, central_headers(data)[0] + 20)[0]
    patch_central(data, 0, "csize", "<I", csize // 2)
    save("deflate-cut.zip", data)

    data = build(SAMPLE[:2])
    data[local_offset(data, 1)] = ord("X")
    save("local-signature.zip", data)

    data = build(SAMPLE[:2])
    patch_end(data, "count", "<H", 0xFFFF)
    save("zip64-count.zip", data)
    data = build(SAMPLE[:2])
    patch_central(data, 1, "usize", "<I", 0xFFFFFFFF)
    save("zip64-entry.zip", data)
    data = build(SAMPLE[:2])
    patch_end(data, "offset", "<I", len(data) - end_record(data)[2] + 1)
    save("outside.zip", data)
    data = build(SAMPLE[:2])
    patch_central(data, 1, "signature", "<I", 0x02014b51)
    save("damaged-signature.zip", data)
    data = build(SAMPLE[:2])
    patch_end(data, "count", "<H", 3)
    save("damaged-count.zip", data)
    data = build(SAMPLE[:2])
    patch_central(data, 1, "comment", "<H", 0xFFFF)
    save("comment-past-end.zip", data)
    patch_end(data, "count", "<H", 3)
    save("comment-past-end-count.zip", data)

    data = build([("first.wav", b"1"), ("second.wav", b"2")])
    patch_central(data, 0, "attrs", "<I", 0xA1FF << 16)
    patch_central(data, 1, "flags", "<H", 1)
    save("order.zip", data)

    data = build([("a.bin", b""), ("__MACOSX/b.bin", b"")])
    patch_central(data, 0, "usize", "<I", 2_000_000_000)
    patch_central(data, 1, "usize", "<I", 2_000_000_000)
    save("total4e9.zip", data)
    patch_central(data, 1, "usize", "<I", 2_000_000_001)
    save("total4e9plus1.zip", data)


# An entry name holding a right-to-left override (U+202E), as a hostile or careless writer may
# choose it.
NAMED = "\u202etake.wav"


def write_named_fixtures(folder):
    """One archive for each refusal that names an entry, the entry being NAMED. named-bad-crc.zip
    is also a package whose audio is that entry, so that opening the project reads it."""
    os.makedirs(folder, exist_ok=True)
    text = b"grain " * 2000

    def save(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    def with_project(patch):
        data = build([("project.json", project_json(NAMED)), (NAMED, text)])
        patch(data)
        return data

    save("named-link.zip", with_project(lambda d: patch_central(d, 1, "attrs", "<I", 0xA1FF << 16)))
    save("named-outside.zip", build([("../" + NAMED, b"bad")]))
    save("named-twice.zip", build([(NAMED, b"1"), (NAMED.upper(), b"2")]))
    save("named-bad-crc.zip", with_project(lambda d: patch_central(d, 1, "crc", "<I", zlib.crc32(text) ^ 1)))
    save("named-stored-sizes.zip", with_project(lambda d: patch_central(d, 1, "csize", "<I", len(text) - 1)))
    save("named-local-signature.zip", with_project(lambda d: d.__setitem__(local_offset(d, 1), ord("X"))))

    data = build([(NAMED, text)], zipfile.ZIP_DEFLATED)
    patch_central(data, 0, "usize", "<I", len(text) - 1)
    save("named-deflate-over.zip", data)
    data = build([(NAMED, text)], zipfile.ZIP_DEFLATED)
    patch_central(data, 0, "csize", "<I", struct.unpack_from("<I", data, central_headers(data)[0] + 20)[0] // 2)
    save("named-deflate-cut.zip", data)


def project_json(source_audio=None, origin=None, padding=0):
    document = {"projectVersion": 1, "state": {}}
    if source_audio is not None:
        document["sourceAudio"] = source_audio
    if origin is not None:
        document["origin"] = origin
    return json.dumps(document).encode() + b" " * padding


def write_package_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    take = random_bytes(30_000, 5)

    def save(name, entries, method=zipfile.ZIP_STORED):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(build(entries, method))

    save("root.quillmere", [("project.json", project_json("Audio/Take.wav", "root")), ("Audio/Take.wav", take)])
    save("prefix.quillmere", [("My Song/project.json", project_json("Audio/Take.wav", "prefix")),
                              ("My Song/Audio/Take.wav", take)])
    save("prefix-deflated.quillmere", [("My Song/", b""), ("My Song/project.json", project_json("audio/take.WAV")),
                                       ("My Song/Audio/Take.wav", take)], zipfile.ZIP_DEFLATED)
    save("two-folders.quillmere", [("A/project.json", project_json(origin="A")),
                                   ("B/project.json", project_json(origin="B"))])
    save("two-folders-root.quillmere", [("A/project.json", project_json(origin="A")),
                                        ("B/project.json", project_json(origin="B")),
                                        ("project.json", project_json(origin="root"))])
    save("upper.quillmere", [("PROJECT.JSON", project_json(origin="upper"))])
    save("hidden.quillmere", [(".hidden/project.json", project_json(origin="hidden"))])
    save("deep.quillmere", [("a/b/project.json", project_json(origin="deep"))])
    save("none.quillmere", [("Audio/Take.wav", take)])
    for i, source in enumerate(["/Audio/Take.wav", "../Take.wav", "Audio/../Take.wav", "Audio/Missing.wav", "",
                                "Audio\\Take.wav"]):
        save("unsafe-audio%d.quillmere" % i, [("project.json", project_json(source, "unsafe")),
                                              ("Audio/Take.wav", take), ("Take.wav", take)])
    save("not-json.quillmere", [("project.json", b'{"state": {}, // comment\n}')])
    save("newer.quillmere", [("project.json", b'{"projectVersion": 3, "state": {}}')])
    base = len(project_json(origin="big"))
    save("json16MiB.quillmere", [("project.json", project_json(origin="big", padding=16_777_216 - base))],
         zipfile.ZIP_DEFLATED)
    save("json16MiBplus1.quillmere", [("project.json", project_json(origin="big", padding=16_777_217 - base))],
         zipfile.ZIP_DEFLATED)
    with open(os.path.join(folder, "take.wav"), "wb") as f:
        f.write(take)


def describe(path):
    entries = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            if info.is_dir():
                continue
            data = archive.read(info)
            entries.append({"name": info.filename, "method": info.compress_type, "crc": info.CRC,
                            "compressedSize": info.compress_size, "size": info.file_size,
                            "sha256": hashlib.sha256(data).hexdigest()})
    print(json.dumps(entries))


def check(path):
    with zipfile.ZipFile(path) as archive:
        entries = []
        for info in archive.infolist():
            data = archive.read(info)
            entries.append({"name": info.filename, "method": info.compress_type, "flags": info.flag_bits,
                            "date": list(info.date_time), "mode": info.external_attr >> 16,
                            "system": info.create_system, "version": info.create_version,
                            "extract": info.extract_version, "crcOk": zlib.crc32(data) == info.CRC,
                            "size": info.file_size, "compressedSize": info.compress_size,
                            "sha256": hashlib.sha256(data).hexdigest(), "extra": len(info.extra),
                            "comment": len(info.comment)})
        print(json.dumps({"testzip": archive.testzip(), "comment": len(archive.comment), "entries": entries}))


if __name__ == "__main__":
    command, argument = sys.argv[1], sys.argv[2]
    {"reader": write_reader_fixtures, "package": write_package_fixtures, "named": write_named_fixtures,
     "describe": describe, "check": check}[command](argument)
