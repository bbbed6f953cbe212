#!/usr/bin/env python3
"""The phone of the transfer panel's tests: reads the pairing URL that zbarimg decoded and
speaks to the receiver with python's http.client, as the companion app would.

    phone.py upload URL FILE REQUEST     POST FILE as an artifact; REQUEST is JSON (below);
                                      prints {"status", "body"} or {"error"}

REQUEST keys, all optional: display_name, artifact_id (a fixed one, so that a resend is the
same artifact), token (in place of the URL's), sha256 (in place of the file's), chunks (the
body in this many pieces) with pause (seconds between pieces), stall (seconds of silence
after the first half of the body, after which the rest is not sent).
"""

import base64
import hashlib
import http.client
import json
import sys
import time
import urllib.parse
import uuid


def pairing(url):
    parsed = urllib.parse.urlsplit(url)
    if parsed.scheme != "tslsync" or parsed.netloc != "pair":
        raise SystemExit("not a pairing URL: " + url)
    query = dict(urllib.parse.parse_qsl(parsed.query, strict_parsing=True))
    return query["host"], int(query["port"]), query["session"], query["token"]


def upload(url, path, request):
    host, port, session, token = pairing(url)
    with open(path, "rb") as f:
        body = f.read()
    manifest = {
        "protocol": "tessalune-lan-sync",
        "version": 1,
        "artifact_id": request.get("artifact_id", str(uuid.uuid4())),
        "artifact_type": "quillmere.project.v1",
        "artifact_version": 1,
        "size": len(body),
        "sha256": request.get("sha256", hashlib.sha256(body).hexdigest()),
    }
    if "display_name" in request:
        manifest["display_name"] = request["display_name"]

    connection = http.client.HTTPConnection(host, port, timeout=30)
    try:
        connection.putrequest("POST", "/v1/session/%s/artifact" % session, skip_accept_encoding=True)
        connection.putheader("Authorization", "Bearer " + request.get("token", token))
        connection.putheader("X-TSL-Manifest", base64.b64encode(json.dumps(manifest).encode()).decode())
        connection.putheader("Content-Type", "application/octet-stream")
        connection.putheader("Content-Length", str(len(body)))
        connection.endheaders()

        if "stall" in request:
            connection.send(body[: len(body) // 2])
            time.sleep(request["stall"])
        else:
            chunks = max(1, request.get("chunks", 1))
            step = -(-len(body) // chunks)
            for at in range(0, len(body), step):
                if at > 0:
                    time.sleep(request.get("pause", 0))
                connection.send(body[at : at + step])

        response = connection.getresponse()
        print(json.dumps({"status": response.status, "body": json.loads(response.read())}))
    except (OSError, http.client.HTTPException, ValueError) as error:
        print(json.dumps({"error": "%s: %s" % (type(error).__name__, error)}))
    finally:
        connection.close()


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "upload":
        upload(sys.argv[2], sys.argv[3], json.loads(sys.argv[4]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
