#!/usr/bin/env python3
"""The independent side of the transfer tests: packages made with zipfile, a raw-socket
sender that can stall, reset or close at any point, python's http.client as a sender, and
python's json reading what the receiver wrote.

    transfer_tool.py package OUT KIND [SIZE]     writes a package, prints {"sha256", "size"}
    transfer_tool.py send SPEC                   raw request (JSON spec), prints the answer
    transfer_tool.py http-post SPEC              http.client POST (JSON spec), prints the answer
    transfer_tool.py read-description FILE       prints what json and the bytes say of transfer.json
"""

import base64
import hashlib
import http.client
import io
import json
import socket
import struct
import sys
import time
import zipfile


def noise(size, seed):
    out = bytearray()
    block = seed.to_bytes(8, "little")
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def project_json(source_audio=None):
    document = {"projectVersion": 1, "state": {}}
    if source_audio is not None:
        document["sourceAudio"] = source_audio
    return json.dumps(document).encode()


def flip_second_crc(data):
    """Flips the stored CRC-32 of the second entry in the central directory of a ZIP."""
    end = data.rfind(b"PK\x05\x06")
    offset = struct.unpack_from("<I", data, end + 16)[0]
    name_length, extra, comment = struct.unpack_from("<HHH", data, offset + 28)
    second = offset + 46 + name_length + extra + comment
    crc = struct.unpack_from("<I", data, second + 16)[0]
    struct.pack_into("<I", data, second + 16, crc ^ 0xFFFFFFFF)


def package(out, kind, size):
    """kind: plain, audio (size bytes of audio), missing-audio, bad-crc (an unused entry
    whose CRC-32 is wrong), override-name (the same, the entry named "\u202etake.wav": a
    right-to-left override, then take.wav), not-zip, deflated-audio (size zero bytes of audio, deflated),
    deflated-zeros (one deflated entry of size zero bytes and no project.json), nested-json
    (a project.json of 100,000 nested brackets), audio-path-up and audio-path-absolute (a
    sourceAudio that names a file outside the package)."""
    buffer = io.BytesIO()
    if kind == "not-zip":
        buffer.write(noise(size or 1000, 3))
    else:
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            if kind == "plain":
                archive.writestr("project.json", project_json())
            elif kind == "audio":
                archive.writestr("project.json", project_json("Audio/Take.wav"))
                archive.writestr("Audio/Take.wav", noise(size or 30_000, 7))
            elif kind == "missing-audio":
                archive.writestr("project.json", project_json("Audio/Take.wav"))
            elif kind == "deflated-audio":
                archive.writestr("project.json", project_json("Audio/Take.wav"))
                archive.writestr("Audio/Take.wav", bytes(size), zipfile.ZIP_DEFLATED)
            elif kind == "deflated-zeros":
                archive.writestr("Audio/Silence.wav", bytes(size), zipfile.ZIP_DEFLATED)
            elif kind == "nested-json":
                archive.writestr("project.json", b"[" * 100_000 + b"]" * 100_000)
            elif kind == "audio-path-up":
                archive.writestr("project.json", project_json("../../../../etc/passwd"))
            elif kind == "audio-path-absolute":
                archive.writestr("project.json", project_json("/etc/passwd"))
            elif kind == "bad-crc":
                archive.writestr("project.json", project_json())
                archive.writestr("Notes/unused.txt", b"not needed to open the project")
            elif kind == "override-name":
                archive.writestr("project.json", project_json())
                archive.writestr("\u202etake.wav", b"not needed to open the project")
            else:
                raise SystemExit("unknown kind " + kind)
    data = bytearray(buffer.getvalue())
    if kind in ("bad-crc", "override-name"):
        flip_second_crc(data)
    with open(out, "wb") as f:
        f.write(data)
    print(json.dumps({"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}))


def parse_answer(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    interim = None
    if head.startswith(b"HTTP/1.1 100 "):
        interim = head.decode("latin-1")
        head, _, body = body.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    answer = {"raw_head": head.decode("latin-1"), "interim": interim, "body_text": body.decode("utf-8", "replace")}
    parts = lines[0].split(" ", 2) if lines and lines[0] else []
    if len(parts) == 3:
        answer["status"] = int(parts[1])
        answer["reason"] = parts[2]
    try:
        answer["body"] = json.loads(body, object_pairs_hook=lambda pairs: {"__keys__": [k for k, _ in pairs], **dict(pairs)})
    except ValueError:
        answer["body"] = None
    return answer


def read_all(sock, limit_seconds):
    sock.settimeout(limit_seconds)
    chunks = []
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    except socket.timeout:
        pass
    except ConnectionResetError:
        # What arrived before the reset still counts; a reset alone reads as no answer.
        pass
    return b"".join(chunks)


def send(spec):
    """spec: host, port, head (text), body_file (optional), steps: a list of actions run in
    order: ["head"], ["body", n] (the next n body bytes, -1 for the rest), ["pause", s],
    ["trickle", n, s] (n head bytes one by one, s seconds apart), ["reset"] (SO_LINGER 0, then
    close: the peer sees RST), ["close"], ["shutdown"] (no more bytes, the answer is read), ["read_interim"]; then the answer is read unless the
    connection was dropped. source binds the client's address."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if spec.get("source"):
        sock.bind((spec["source"], 0))
    sock.settimeout(spec.get("connect_timeout", 10))
    sock.connect((spec["host"], spec["port"]))
    head = spec.get("head", "").encode("latin-1")
    body = b""
    if spec.get("body_file"):
        with open(spec["body_file"], "rb") as f:
            body = f.read()
    head_at = 0
    body_at = 0
    interim = None
    try:
        for step in spec.get("steps", [["head"], ["body", -1]]):
            action = step[0]
            if action == "head":
                sock.sendall(head[head_at:])
                head_at = len(head)
            elif action == "trickle":
                for _ in range(step[1]):
                    sock.sendall(head[head_at:head_at + 1])
                    head_at += 1
                    time.sleep(step[2])
            elif action == "body":
                end = len(body) if step[1] < 0 else body_at + step[1]
                sock.sendall(body[body_at:end])
                body_at = end
            elif action == "pause":
                time.sleep(step[1])
            elif action == "read_interim":
                sock.settimeout(10)
                got = b""
                while not got.endswith(b"\r\n\r\n"):
                    chunk = sock.recv(1)
                    if not chunk:
                        break
                    got += chunk
                interim = got.decode("latin-1")
            elif action == "reset":
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                print(json.dumps({"dropped": True}))
                return
            elif action == "shutdown":
                sock.shutdown(socket.SHUT_WR)
            elif action == "close":
                sock.close()
                print(json.dumps({"dropped": True}))
                return
    except OSError as error:
        answer = parse_answer(read_all(sock, 3))
        answer["send_error"] = str(error)
        print(json.dumps(answer))
        return
    raw = read_all(sock, spec.get("read_timeout", 15))
    answer = parse_answer(raw)
    if interim is not None:
        answer["interim"] = interim
    sock.close()
    print(json.dumps(answer))


def http_post(spec):
    """spec: host, port, path, token, manifest (object, Base64-encoded here) or manifest_raw,
    size (bytes of body sent)."""
    connection = http.client.HTTPConnection(spec["host"], spec["port"], timeout=30)
    if "manifest_raw" in spec:
        encoded = spec["manifest_raw"]
    else:
        encoded = base64.b64encode(json.dumps(spec["manifest"]).encode()).decode()
    headers = {"Authorization": "Bearer " + spec["token"], "X-TSL-Manifest": encoded,
               "Content-Length": str(spec["size"])}
    try:
        connection.request("POST", spec["path"], body=noise(spec["size"], 11), headers=headers)
        response = connection.getresponse()
        body = response.read()
        print(json.dumps({"status": response.status, "body": json.loads(body)}))
    except (OSError, http.client.HTTPException) as error:
        print(json.dumps({"error": "%s: %s" % (type(error).__name__, error)}))


def read_description(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")
    pairs = json.loads(text, object_pairs_hook=lambda p: p)
    lines = data.split(b"\n")
    print(json.dumps({
        "keys": [k for k, _ in pairs],
        "values": {k: v for k, v in pairs},
        "multi_line": len(lines) > 3,
        "every_line_crlf": all(line.endswith(b"\r") for line in lines[:-1]) and lines[-1] == b"",
        "bare_cr": data.replace(b"\r\n", b"").count(b"\r"),
    }))


def main():
    command = sys.argv[1]
    if command == "package":
        package(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 0)
    elif command == "send":
        send(json.loads(sys.argv[2]))
    elif command == "http-post":
        http_post(json.loads(sys.argv[2]))
    elif command == "read-description":
        read_description(sys.argv[2])
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
