#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_records_packet: view flags, JSON length, JSON, payload."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_records_packet")


def target(i, retcode=0):
    return {
        "rectangle": {"left": 10 * i, "top": 20, "right": 10 * i + 8, "bottom": 28},
        "circ": {"x": 10 * i + 4, "y": 24, "d": 8.5, "s": 0.9},
        "offset": {"x": 0.25 * i, "y": -0.019},
        "offset_best": {"x": 0.2, "y": -0.4},
        "Retcode": retcode,
    }


def seed(name, document, payload=b"", flags=3):
    text = document if isinstance(document, str) else json.dumps(document)
    data = text.encode()
    with open(os.path.join(OUT, name), "wb") as out:
        out.write(bytes([flags]) + struct.pack("<H", len(data)) + data + payload)


def main():
    os.makedirs(OUT, exist_ok=True)
    jpeg = b"\xff\xd8" + bytes(range(40)) + b"\xff\xd9"
    seed("heartbeat", {"method": "heartbeat", "time": "2021-03-04 05:06:07.089"})
    seed("sysevent", {"method": "sysevent", "event": "online", "msg": "started"})
    seed("found", {"method": "record", "trgsrc": 13, "time": "2021-03-04 05:06:07.089",
                   "targets": [target(i) for i in range(3)],
                   "full_images": [{"offset": 0, "bytes": len(jpeg)}]}, jpeg)
    seed("measurement", {"method": "record", "trgsrc": 14, "time": "2021-03-04 05:06:08.000",
                         "targets": [target(0), target(1, 1), target(2)],
                         "full_images": [{"offset": 0, "bytes": len(jpeg)}]}, jpeg)
    seed("images", {"method": "record", "trgsrc": 1, "time": "2021-03-04 05:06:09.000",
                    "full_images": [{"offset": 0, "bytes": 10}, {"offset": 10, "bytes": 10},
                                    {"offset": 15, "bytes": 99}, {"offset": -1, "bytes": 1}]},
         jpeg)
    seed("time_path", {"method": "record", "trgsrc": 1, "time": "../x",
                       "full_images": [{"offset": 0, "bytes": 4}]}, jpeg)
    seed("cut", '{"method":"record","trgsrc":14,"targets":[{"offset":{"x":1')


if __name__ == "__main__":
    main()
