#!/usr/bin/env python3
"""Computes the golden values of the model bundle manifest pinned in the
model host's tests: the signing payload of a one-file manifest and the
SHA-256 of its canonical JSON text.

Independent of the C++ code: Python's struct, json and hashlib only.
"""
import hashlib
import json
import struct

content_digest = hashlib.sha256(b"hello").digest()
key_id = bytes.fromhex("00112233445566778899aabbccddeeff")
signature = bytes([0xAB]) * 64

payload = b"kova.local-bundle-manifest\x00"
payload += struct.pack(">H", 1)                       # schema version
payload += struct.pack(">H", 1) + b"a"                # bundle id
payload += bytes([6])                                 # kind "cortex"
payload += struct.pack(">III", 1, 2, 3)               # version
payload += bytes([1, 1, 1])                           # macos, aarch64, stable
payload += struct.pack(">I", 1)                       # key epoch
payload += struct.pack(">H", 1)                       # file count
payload += struct.pack(">H", 1) + b"m" + bytes([16])  # path, role "auxiliary"
payload += struct.pack(">Q", 5) + content_digest
payload += key_id
payload += struct.pack(">H", 1) + bytes([1])          # protocol, "kovaLocalV1"
payload += struct.pack(">III", 0, 1, 0) + struct.pack(">III", 0, 1, 0)

manifest = {
    "schemaVersion": 1,
    "bundleId": "a",
    "kind": "cortex",
    "version": {"major": 1, "minor": 2, "patch": 3},
    "platform": "macos",
    "architecture": "aarch64",
    "channel": "stable",
    "keyEpoch": 1,
    "files": [{"relativePath": "m", "role": "auxiliary", "sizeBytes": 5,
               "sha256": content_digest.hex()}],
    "signingKeyId": key_id.hex(),
    "signature": signature.hex(),
    "compatibility": {"hostProtocolVersion": 1, "runtimeAbi": "kovaLocalV1",
                      "minHostVersion": {"major": 0, "minor": 1, "patch": 0},
                      "maxHostVersion": {"major": 0, "minor": 1, "patch": 0}},
}
canonical = json.dumps(manifest, separators=(",", ":")).encode()

print(f"payload bytes={len(payload)}")
print(f"payload={payload.hex()}")
print(f"manifest digest={hashlib.sha256(canonical).hexdigest()}")
