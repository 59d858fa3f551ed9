#!/usr/bin/env python3
"""Golden request bindings and derived identifiers of the knowledge and memory,
communications and meetings, automation draft and voice contracts.

Independent of the C++ code: Python's hashlib, json and uuid only. Each field
is framed as a 4-byte big-endian length followed by its bytes. Run it and copy
the printed values into the tests when a vector is added or changed.
"""
import hashlib
import json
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
    print(f"{name} ({len(fields)} fields): {digest(fields)}")


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


INTENT = "01234567-89ab-cdef-0123-456789abcdef"
NOTE = "11111111-2222-4333-8444-555555555555"
EPISODE = "22222222-3333-4444-8555-666666666666"
OPERATION = "33333333-4444-4555-8666-777777777777"
PLANNED_NS = "2025-03-01T09:30:00.123456789Z"      # planned at ...:00.123456789
PLANNED_WHOLE_NS = "2025-03-01T09:30:00.000000000Z"  # planned at a whole second
OCCURRED_NS = "2025-02-28T18:00:00.000000000Z"

print("# knowledge and memory (times in the nanosecond form)")
show("knowledge.note.create",
     ["kova.knowledge.note.create.request-binding.v1", INTENT, NOTE, "Список покупок",
      "  молоко\nхлеб  ", PLANNED_NS])
show("knowledge.note.update",
     ["kova.knowledge.note.update.request-binding.v1", INTENT, NOTE, "7", "Список покупок",
      "  молоко\nхлеб  ", PLANNED_NS])
show("knowledge.note.delete",
     ["kova.knowledge.note.delete.request-binding.v1", INTENT, NOTE, "7", PLANNED_NS])
show("knowledge.note.delete whole second",
     ["kova.knowledge.note.delete.request-binding.v1", INTENT, NOTE, "7", PLANNED_WHOLE_NS])
show("memory.episode.remember",
     ["kova.memory.episode.remember.request-binding.v1", INTENT, EPISODE, "Встреча с Анной",
      OCCURRED_NS, PLANNED_NS])
show("memory.episode.update without expected",
     ["kova.memory.episode.update.request-binding.v1", INTENT, EPISODE, "Встреча с Анной",
      PLANNED_NS])
show("memory.episode.update with expected",
     ["kova.memory.episode.update.request-binding.v1", INTENT, EPISODE, "Встреча с Анной",
      PLANNED_NS, OPERATION])
show("memory.episode.delete",
     ["kova.memory.episode.delete.request-binding.v1", INTENT, EPISODE, PLANNED_NS])
episode_json = compact({"episodeId": EPISODE, "content": "Встреча с Анной",
                        "occurredAt": "2025-02-28T18:00:00Z",
                        "rememberedAt": "2025-03-01T09:00:00Z", "source": "explicitUser"})
print("  episode JSON text:", episode_json)
show("memory.episode.import with episode, no expected",
     ["kova.memory.episode.import.request-binding.v1", INTENT, EPISODE, "", episode_json,
      PLANNED_NS])
show("memory.episode.import without episode, with expected",
     ["kova.memory.episode.import.request-binding.v1", INTENT, EPISODE, OPERATION, "null",
      PLANNED_NS])

print("# communications and meetings (one identifier; plannedAt in the millisecond form)")
CM = "kova.communications-meetings.request-binding.v1"
PLANNED_MS = "2025-03-01T09:30:00.123Z"
P1 = "55555555-6666-4777-8888-999999999999"
P2 = "66666666-7777-4888-8999-aaaaaaaaaaaa"
DRAFT = "77777777-8888-4999-8aaa-bbbbbbbbbbbb"
SESSION = "88888888-9999-4aaa-8bbb-cccccccccccc"
ATTESTATION = "99999999-aaaa-4bbb-8ccc-dddddddddddd"
show("person.record.create (Cyrillic name)",
     [CM, "person.record.create", INTENT, PLANNED_MS, P1, "Анна Петрова"])
person_json = compact({"personId": P1, "displayName": "Анна Петрова",
                       "createdAt": "2025-03-01T09:00:00Z"})
print("  person JSON text:", person_json)
show("person.record.import no expected", [CM, "person.record.import", INTENT, PLANNED_MS,
                                          person_json, ""])
show("communication.draft.create",
     [CM, "communication.draft.create", INTENT, PLANNED_MS, DRAFT, "email", P1 + "," + P2,
      "Привет", "Текст письма"])
show("communication.draft.create recipients reversed",
     [CM, "communication.draft.create", INTENT, PLANNED_MS, DRAFT, "email", P2 + "," + P1,
      "Привет", "Текст письма"])
draft_json = compact({"draftId": DRAFT, "channel": "sms", "recipientPersonIds": [P1],
                      "subject": "", "body": "Текст", "createdAt": "2025-03-01T09:00:00Z"})
print("  draft JSON text:", draft_json)
show("communication.draft.import with expected",
     [CM, "communication.draft.import", INTENT, PLANNED_MS, draft_json, OPERATION])
show("meeting.session.prepare",
     [CM, "meeting.session.prepare", INTENT, PLANNED_MS, SESSION, "Планёрка", P1 + "," + P2,
      "2025-03-02T10:00:00.000000000Z", "2025-03-02T11:00:00.500000000Z"])
show("meeting.consent.attest",
     [CM, "meeting.consent.attest", INTENT, PLANNED_MS, ATTESTATION, SESSION, P1,
      "audio_capture", "granted", "3"])

print("# automation drafts")


def draft_id(kind_word, intent):
    d = hashlib.sha256(framed(["kova.automation-agents.draft-id.v1", kind_word, intent])).digest()
    b = bytearray(d[:16])
    b[6] = (b[6] & 0x0F) | 0x80
    b[8] = (b[8] & 0x3F) | 0x80
    return str(uuid.UUID(bytes=bytes(b)))


for word in ("skill", "routine", "agentRun"):
    print(f"draft id ({word}, {INTENT}) = {draft_id(word, INTENT)}")
print(f"draft id (skill, nil) = {draft_id('skill', '00000000-0000-0000-0000-000000000000')}")
PROJECT = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"
SKILL_ID = draft_id("skill", INTENT)
show("skill.draft.create",
     ["kova.skill.draft.create.request-binding.v1", INTENT, PROJECT, SKILL_ID, "41", "1", "skill",
      "Утренняя сводка", "Собери\tновости\nи погоду", PLANNED_MS])
ROUTINE_ID = draft_id("routine", INTENT)
show("routine.draft.create",
     ["kova.routine.draft.create.request-binding.v1", INTENT, PROJECT, ROUTINE_ID, "0", "1",
      "routine", "Вечер", "steps: 3", PLANNED_MS])
RUN_ID = draft_id("agentRun", INTENT)
show("agent.run.draft.create",
     ["kova.agent-run.draft.create.request-binding.v1", INTENT, PROJECT, RUN_ID, "9007199254740990",
      "1", "agentRun", "Отчёт", "Собрать отчёт", PLANNED_MS])
