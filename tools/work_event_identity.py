#!/usr/bin/env python3
"""Computes the golden work event identities pinned in the work domain tests.

Independent of the C++ code: the hashed text is written by Python's json
module (no white space, non-ASCII kept, controls as \\b \\t \\n \\f \\r or
lower-case \\u00XX) and hashed with hashlib. Run it and copy the printed
values into domains/work/tests/event_identity_test.cpp.
"""
import hashlib
import json

WORK = "01234567-89ab-cdef-0123-456789abcdef"
OPERATION = "fedcba98-7654-3210-fedc-ba9876543210"

CASES = [
    ("user turn", WORK, "src", {"kind": "userTurn", "text": "Привет, мир"}),
    ("escaped source", WORK, 'a"b\\c\nd\x01', {"kind": "correction", "decisionId": "d1",
                                                "text": "fix /path\x7f\t"}),
    ("observed", WORK, OPERATION, {"kind": "observed", "operationId": OPERATION}),
    ("decision no sources", WORK, "s", {"kind": "decision", "proposalId": "p", "citedSources": []}),
    ("decision two sources", WORK, "s", {"kind": "decision", "proposalId": "p",
                                         "citedSources": ["b", "a"]}),
    ("stopped", WORK, "k", {"kind": "stopped"}),
    ("stopped other item", "01234567-89ab-cdef-0123-456789abcdee", "k", {"kind": "stopped"}),
]

for name, work, source, kind in CASES:
    text = json.dumps([work, source, kind], ensure_ascii=False, separators=(",", ":"))
    print(f"{name}: {json.dumps(text, ensure_ascii=True)}")
    print(f"  sha256={hashlib.sha256(text.encode('utf-8')).hexdigest()}")
