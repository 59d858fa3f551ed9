#!/usr/bin/env python3
"""Computes the intent identifiers of the phone's done, snooze and call
actions pinned in node/host/tests/phone_notify_ports_test.cpp and
domains/phone/host/tests/notify_test.cpp.

Independent of the C++ code: Python's uuid only. The identifier is the
name-based (version 5) UUID in the task's namespace of
"phone.action.<kind>.v1:" + the due time in UTC with milliseconds and "Z";
a call's is in the URL namespace, of "phone.action.call.v1:" + the dial
user part.
"""
import uuid

# The tests' tasks 1 and 2 (task_n in the test).
TASK_1 = uuid.UUID("7a000000-0000-4000-8000-000000000001")
TASK_2 = uuid.UUID("7a000000-0000-4000-8000-000000000002")
print("snooze of task 1, due 14:30 -> 14:40 (+03:00) =",
      uuid.uuid5(TASK_1, "phone.action.snooze.v1:2026-12-21T11:40:00.000Z"))
print("done of task 2, due 14:30 (+03:00) =",
      uuid.uuid5(TASK_2, "phone.action.done.v1:2026-12-21T11:30:00.000Z"))
print("call of +7 (999) 123-45-67 =",
      uuid.uuid5(uuid.NAMESPACE_URL, "phone.action.call.v1:+79991234567"))
