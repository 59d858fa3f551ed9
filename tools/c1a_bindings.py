#!/usr/bin/env python3
"""Golden request bindings of the day, project and calendar capabilities.

Computed from the binding field lists with Python's hashlib alone,
independently of the C++ code; the contracts tests pin the printed digests
(platform/contracts/tests/{day,projects,calendar}_binding_test.cpp).
Every list starts with its binding identifier; each field is fed as a
32-bit big-endian length and its bytes.
"""
import hashlib
import json
import struct


def framed(fields):
    out = b""
    for f in fields:
        b = f.encode() if isinstance(f, str) else f
        out += struct.pack(">I", len(b)) + b
    return out


def digest(fields):
    return hashlib.sha256(framed(fields)).hexdigest()


def show(name, fields):
    print(f"{name}: {digest(fields)}")


def jstr(text):
    """A JSON string as the contracts' writer writes it (no ASCII escaping)."""
    return json.dumps(text, ensure_ascii=False)


INTENT = "01234567-89ab-cdef-0123-456789abcdef"
TASK = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c"
PROJECT = "7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12"
RECORD = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"
DAY = "2025-03-01"
PLANNED_MS = "2025-03-01T09:30:00.120Z"  # plannedAt 09:30:00.120 (millisecond form)
DUE_AUTO = "2025-03-01T18:00:00Z"  # dueAt 18:00:00 (automatic form)
DUE_HALF_AUTO = "2025-03-01T18:00:00.500Z"  # dueAt 18:00:00.5 (automatic form)
DUE_MS = "2025-03-01T18:00:00.000Z"

print("# Tasks of the day")
CREATE = "kova.create-task.request-binding.v2"
show("day.task.create no due (empty text)", [CREATE, INTENT, DAY, "Купить хлеб", "", PLANNED_MS])
show("day.task.create due", [CREATE, INTENT, DAY, "Купить хлеб", DUE_MS, PLANNED_MS])

STATE = "kova.day.task.state.set.request-binding.v1"
show("day.task.state.set open", [STATE, INTENT, TASK, DAY, "7", "open"])
show("day.task.state.set completed", [STATE, INTENT, TASK, DAY, "7", "completed"])

DUE = "kova.day.task.due.set.request-binding.v1"
show("day.task.due.set due", [DUE, INTENT, TASK, DAY, "7", DUE_AUTO])
show("day.task.due.set due with fraction", [DUE, INTENT, TASK, DAY, "7", DUE_HALF_AUTO])
show("day.task.due.set cleared (null)", [DUE, INTENT, TASK, DAY, "7", "null"])
# The two other ways of binding an absent value, for comparison only.
show("day.task.due.set cleared as empty text", [DUE, INTENT, TASK, DAY, "7", ""])
show("day.task.due.set cleared left out", [DUE, INTENT, TASK, DAY, "7"])

DELETE = "kova.day.task.delete.request-binding.v1"
show("day.task.delete", [DELETE, INTENT, TASK, DAY, "7", ""])
show("day.task.delete revision 2^53-1", [DELETE, INTENT, TASK, DAY, "9007199254740991", ""])

FIRE = "kova.day.task.due.fire.request-binding.v1"
show("day.task.due.fire", [FIRE, INTENT, TASK, DAY, "7", DUE_AUTO])

EDIT = "day.task.edit"
edit_plain = '[7,"Buy milk",null,"open",null,null]'
print("edit array plain:", edit_plain)
show("day.task.edit revision 7", [EDIT, INTENT, TASK, DAY, "7", edit_plain])
edit_no_revision = '[null,"Buy milk",null,"open",null,null]'
show("day.task.edit no revision", [EDIT, INTENT, TASK, DAY, "0", edit_no_revision])
edit_full = "[" + ",".join(
    ["12", jstr('Say "hi"\\\t\u00e9'), jstr(DUE_HALF_AUTO), jstr("completed"), jstr("weekly"),
     jstr(PROJECT)]) + "]"
print("edit array full:", edit_full)
show("day.task.edit full", [EDIT, INTENT, TASK, DAY, "12", edit_full])

print("# Projects")
show("project.create", ["kova.project.create.request-binding.v1", INTENT, PROJECT, "4", "Alpha",
                        PLANNED_MS])
show("project.select", ["kova.project.select.request-binding.v1", INTENT, PROJECT, "4",
                        PLANNED_MS])
RC = "kova.project.record.create.request-binding.v1"
show("project.record.create due", [RC, INTENT, PROJECT, RECORD, "risk", "Vendor delay", DUE_MS,
                                   PLANNED_MS])
show("project.record.create no due (empty text)", [RC, INTENT, PROJECT, RECORD, "dependency",
                                                   "Vendor delay", "", PLANNED_MS])
show("project.record.resolve", ["kova.project.record.resolve.request-binding.v1", INTENT, RECORD,
                                PLANNED_MS])
show("project.rename", ["kova.project.rename.request-binding.v1", INTENT, PROJECT, "Бета",
                        PLANNED_MS])
show("project.archive", ["kova.project.archive.request-binding.v1", INTENT, PROJECT, PLANNED_MS])
show("project.restore", ["kova.project.restore.request-binding.v1", INTENT, PROJECT, PLANNED_MS])
PATH = "exports/project-" + PROJECT[:8] + "-20250301-093000-" + INTENT[-8:] + ".json"
print("export path:", PATH, len(PATH))
payload = b'{"name":"Alpha"}'
show("project.export", ["kova.project.export.request-binding.v1", INTENT, PROJECT, PATH,
                        hashlib.sha256(payload).hexdigest(), PLANNED_MS])
changed = b'{"name":"Alphb"}'
show("project.export payload changed", ["kova.project.export.request-binding.v1", INTENT, PROJECT,
                                        PATH, hashlib.sha256(changed).hexdigest(), PLANNED_MS])
print("sha256(payload):", hashlib.sha256(payload).hexdigest())
print("sha256(empty):", hashlib.sha256(b"").hexdigest())

print("# Calendar")
SAVE = "kova.calendar.event.save.request-binding.v1"
plain_event = ('{"uid":"","title":"Standup","start":"2025-03-03T09:00:00Z",'
               '"end":"2025-03-03T09:15:00Z","allDay":false,"location":""}')
show("calendar.event.save plain ThisEvent", [SAVE, INTENT, plain_event, "ThisEvent", PLANNED_MS])
show("calendar.event.save plain FutureEvents", [SAVE, INTENT, plain_event, "FutureEvents",
                                                PLANNED_MS])
show("calendar.event.save plain thisEvent (JSON form, wrong)", [SAVE, INTENT, plain_event,
                                                                "thisEvent", PLANNED_MS])
full_event = ('{"uid":"EVT-1","title":' + jstr('Планёрка "A"') +
              ',"start":"2025-03-03T09:00:00Z","end":"2025-03-03T09:15:00.250Z","allDay":false,'
              '"location":"Room 4","calendar":"Work","notes":' + jstr("Bring\nslides") +
              ',"alarms":[15,60],"availability":"busy",'
              '"recurrence":{"frequency":"weekly","interval":2,"until":"2025-06-30T00:00:00Z",'
              '"custom":true},"occurrence":"2025-03-10T09:00:00Z","readOnly":true}')
print("full event:", full_event)
show("calendar.event.save full FutureEvents", [SAVE, INTENT, full_event, "FutureEvents",
                                               PLANNED_MS])
REMOVE = "kova.calendar.event.remove.request-binding.v1"
show("calendar.event.remove occurrence ThisEvent", [REMOVE, INTENT, "EVT-1",
                                                    "2025-03-10T09:00:00.000Z", "ThisEvent",
                                                    PLANNED_MS])
show("calendar.event.remove no occurrence (empty text) FutureEvents",
     [REMOVE, INTENT, "EVT-1", "", "FutureEvents", PLANNED_MS])
