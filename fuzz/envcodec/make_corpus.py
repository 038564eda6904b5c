#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_envcodec: a few valid packets behind the two control bytes
(block capacity selector, piece seed) the target reads first."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_envcodec")


def packet(json: bytes, payload: bytes = b"", json_pos: int = 0) -> bytes:
    head = b"ENV1" + struct.pack("<III", json_pos, len(json) + 1, len(payload))
    return head + struct.pack("<I", zlib.crc32(head)) + b"\0" * json_pos + json + b"\0" + payload


SEEDS = {
    "heartbeat": b"\x10\x01" + packet(b'{"method":"heartbeat","time":"2024-05-01 12:00:00.000"}'),
    "ack": b"\x04\x02" + packet(b'{\n\t"code" : 0,\n\t"method" : "get_configure_tpd",\n\t"msg" : "successed"\n}'),
    "record_payload": b"\x40\x03"
    + packet(b'{"method":"record","images":[{"offset":0,"bytes":16}]}', bytes(range(16))),
    "json_pos_gap": b"\x08\x04" + packet(b'{"a":1}', b"xy", json_pos=5),
    "two_with_garbage": b"\x20\x05" + b"ENV" + packet(b'{"n":1}') + b"\xff\x00E" + packet(b'{"n":2}', b"\x00" * 8),
    "oversize_then_ok": b"\x00\x06" + packet(b'{"big":1}', b"\x55" * 200) + packet(b"{}"),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
