#!/usr/bin/env python3
"""Writes small audio files whose headers promise far more than they hold.

    hostile_audio.py <folder>

Each file is a few dozen bytes: a reader that believed its header would allocate gigabytes
(or, for the AIFF comment chunk, walk 65,535 entries past the end of the file).
"""
import struct
import sys
from pathlib import Path


def flac_header_only(channels, rate, seconds):
    # STREAMINFO: block sizes, frame sizes, then rate (20 bits), channels - 1 (3 bits),
    # bits per sample - 1 (5 bits) and the total sample count (36 bits), then the MD5.
    packed = (rate << 44) | ((channels - 1) << 41) | (15 << 36) | (rate * seconds)
    info = struct.pack(">HH", 4096, 4096) + b"\0" * 6 + packed.to_bytes(8, "big") + b"\0" * 16
    assert len(info) == 34
    return b"fLaC" + bytes([0x80]) + len(info).to_bytes(3, "big") + info


def wav_claiming(channels, data_size):
    fmt = struct.pack("<HHIIHH", 1, channels, 48000, 48000 * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_size)
    body += b"\0" * 8
    return b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + body


def extended80(value):
    # The 80-bit IEEE extended rate of an AIFF "COMM" chunk, for a whole number.
    exponent = value.bit_length() - 1
    mantissa = value << (63 - exponent)
    return struct.pack(">HQ", 16383 + exponent, mantissa)


def aiff_with_endless_comments(frames):
    comm = struct.pack(">hIh", 1, frames, 16) + extended80(44100)
    # "COMT" claims 65,535 comments; the file ends long before the first would be whole.
    comt = struct.pack(">H", 0xFFFF) + b"\0" * 600
    sound = struct.pack(">II", 0, 0) + b"\1\0" * frames
    chunks = b"COMM" + struct.pack(">I", len(comm)) + comm
    chunks += b"COMT" + struct.pack(">I", len(comt)) + comt
    chunks += b"SSND" + struct.pack(">I", len(sound)) + sound
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"AIFF" + chunks


def main():
    folder = Path(sys.argv[1])
    files = {
        "flac-8ch-1mhz-600s.flac": flac_header_only(8, 1048575, 600),
        "flac-2ch-48k-600s.flac": flac_header_only(2, 48000, 600),
        "wav-65ch-4gb.wav": wav_claiming(65, 0xFFFFFFFF),
        "wav-65ch-1gb.wav": wav_claiming(65, 1 << 30),
        "aiff-65535-comments.aiff": aiff_with_endless_comments(16),
    }
    for name, data in files.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
