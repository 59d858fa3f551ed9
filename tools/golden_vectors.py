#!/usr/bin/env python3
"""Computes the golden values pinned in the contracts tests.

Independent of the C++ code: Python's hashlib and uuid only. Run it and copy
the printed values into the tests when a vector is added.
"""
import hashlib
import struct
import uuid


def framed(fields):
    out = b""
    for f in fields:
        b = f.encode() if isinstance(f, str) else f
        out += struct.pack(">I", len(b)) + b
    return out


def digest(fields):
    return hashlib.sha256(framed(fields)).hexdigest()


def show(name, fields):
    print(f"{name}: framed={framed(fields).hex()}" if len(framed(fields)) < 40 else name)
    print(f"  sha256={digest(fields)}")


show("ab,empty", ["ab", ""])
show("a,b", ["a", "b"])

intent = "01234567-89ab-cdef-0123-456789abcdef"
create = "kova.create-task.request-binding.v2"
show("create no due", [create, intent, "2025-03-01", "Купить хлеб", "", "2025-03-01T09:30:00.000Z"])
show("create with due", [create, intent, "2025-03-01", "Купить хлеб", "2025-03-01T18:00:00.000Z",
                         "2025-03-01T09:30:00.000Z"])
show("create trailing space", [create, intent, "2025-03-01", "Купить хлеб ", "",
                               "2025-03-01T09:30:00.000Z"])
# Millisecond form truncates: 09:30:00.1239 is bound as 09:30:00.123Z.
show("create truncated planned", [create, intent, "2025-03-01", "Купить хлеб", "",
                                  "2025-03-01T09:30:00.123Z"])
show("field kinds", ["kova.test.request-binding.v1", "0", "18446744073709551615",
                     "-9223372036854775808", "0001-01-01", "-0001-12-31",
                     "2025-03-01T09:30:00.000000001Z", "2025-03-01T09:30:00.500Z",
                     intent + ",00000000-0000-0000-0000-000000000000", "",
                     hashlib.sha256("привет".encode()).hexdigest()])

ns = uuid.UUID(intent)
print("v5(intent, 'step:0') =", uuid.uuid5(ns, "step:0"))
print("v5(intent, '') =", uuid.uuid5(ns, ""))
d = hashlib.sha256(framed(["kova.test.derived-id.v1", intent])).digest()
b = bytearray(d[:16])
b[6] = (b[6] & 0x0F) | 0x80
b[8] = (b[8] & 0x3F) | 0x80
print("v8(sha256(framed(['kova.test.derived-id.v1', intent]))) =", uuid.UUID(bytes=bytes(b)))
print("sha1('abc') =", hashlib.sha1(b"abc").hexdigest())
print("sha256('abc') =", hashlib.sha256(b"abc").hexdigest())
