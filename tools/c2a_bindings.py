#!/usr/bin/env python3
"""Golden request-binding digests of the desktop automation, web, code and
work plans, computed independently of the C++ code.

Each binding is SHA-256 over length-prefixed fields (4-byte big-endian
length, then the bytes); the first field is the binding identifier. Run it
and paste the printed digests into the tests that pin them.
"""
import hashlib
import struct

INTENT = "11111111-2222-4333-8444-555555555555"
PLANNED = "2025-03-01T09:30:00.120Z"  # the millisecond form


def digest(*fields):
    h = hashlib.sha256()
    for f in fields:
        b = f if isinstance(f, bytes) else f.encode("utf-8")
        h.update(struct.pack(">I", len(b)))
        h.update(b)
    return h.digest()


def text_digest(value):
    b = value if isinstance(value, bytes) else value.encode("utf-8")
    return hashlib.sha256(b).hexdigest()


WINDOW_JSON = ('{"application":"Telegram","processId":4242,"windowId":7,'
               '"runtimeId":"42.7"}')
FINGERPRINT_JSON = "[" + ",".join(str(i) for i in range(32)) + "]"
EXPECTED_JSON = ('{"fingerprint":' + FINGERPRINT_JSON +
                 ',"grantId":null,"grantRevision":3,"expiresAt":"2025-03-01T09:40:00Z"}')
SELECTION_JSON = '{"fieldId":"message-box","digest":null}'


def machine():
    out = {}
    out["app.open"] = digest("kova.automation.app.open.request-binding.v1", INTENT, "Telegram",
                             PLANNED)
    out["app.quit"] = digest("kova.automation.app.quit.request-binding.v1", INTENT, "Telegram",
                             PLANNED)
    out["window.focus"] = digest("kova.automation.window.focus.request-binding.v1", INTENT,
                                 "Telegram", PLANNED)
    out["volume.set"] = digest("kova.automation.volume.set.request-binding.v1", INTENT, "40",
                               PLANNED)
    out["media.control"] = digest("kova.automation.media.control.request-binding.v1", INTENT,
                                  "PlayPause", PLANNED)
    out["session.control"] = digest("kova.automation.session.control.request-binding.v1", INTENT,
                                    "Lock", PLANNED)
    out["setting.set"] = digest("kova.automation.setting.set.request-binding.v1", INTENT,
                                '{"kind":"brightness","level":40}', PLANNED)
    out["file.open"] = digest("kova.automation.file.open.request-binding.v1", INTENT,
                              text_digest("/home/user/Документы/отчёт.pdf"), PLANNED)
    out["file.organize"] = digest("kova.automation.file.organize.request-binding.v1", INTENT,
                                  text_digest("/home/user/a.txt"),
                                  text_digest("/home/user/archive/a.txt"), "1024", "-5", PLANNED)
    out["screen.capture"] = digest("kova.automation.screen.capture.request-binding.v1", INTENT,
                                   '{"kind":"primaryScreen"}', text_digest("/captures/shot.png"),
                                   PLANNED)
    out["screen.capture.window"] = digest(
        "kova.automation.screen.capture.request-binding.v1", INTENT,
        '{"kind":"window","payload":' + WINDOW_JSON + "}",
        text_digest(b"/captures/\xffshot.png".decode("utf-8", "replace")), PLANNED)
    act = digest("kova.automation.element.act.request-binding.v1", INTENT, "4242", "7", "42.7",
                 "btn-send", "Invoke", PLANNED)
    out["element.act"] = act
    out["element.act.expected"] = digest("kova.element-act.expected.v1",
                                         '"' + act.hex() + '"', EXPECTED_JSON)
    insert = digest("kova.automation.text.insert.request-binding.v1", INTENT,
                    text_digest("Привет\tмир"), "4242", "7", "42.7", PLANNED)
    out["text.insert"] = insert
    out["text.insert.selection"] = digest("kova.insert-text.field-bound.v1",
                                          text_digest(insert), text_digest(SELECTION_JSON))
    return out


SESSION = "22222222-3333-4444-8555-666666666666"
NAVIGATE_REQUEST = ('{"session":"' + SESSION + '","tab":"tab-1","document":null,'
                    '"action":{"kind":"navigate","url":"https://ya.ru/"}}')
FILL_REQUEST = ('{"session":"' + SESSION + '","tab":"tab-1","document":"' + "ab" * 32 + '",'
                '"action":{"kind":"fill","node":12,"text":"Привет"}}')


def web():
    out = {}
    out["link.open"] = digest("kova.web.link.open.request-binding.v1", INTENT,
                              "https://ya.ru/search?text=кова", PLANNED)
    out["page.read active"] = digest("kova.web.page.read.request-binding.v1", INTENT, "active",
                                     PLANNED)
    out["page.read tab 0"] = digest("kova.web.page.read.request-binding.v1", INTENT, "0", PLANNED)
    out["bridge.connect"] = digest("kova.web.bridge.connect.request-binding.v1", INTENT, "600",
                                   PLANNED)
    out["page.act navigate"] = digest("kova.browser.action.v1", INTENT, NAVIGATE_REQUEST, PLANNED)
    out["page.act fill"] = digest("kova.browser.action.v1", INTENT, FILL_REQUEST, PLANNED)
    return out


REPO = "/home/user/src/kova"
SESSION_ID = "33333333-4444-4555-8666-777777777777"
VERIFICATION = "44444444-5555-4666-8777-888888888888"
POLICY_JSON = ('{"endpoint":"https://llm.local/v1","model":"qwen/coder-7b","steps":8,'
               '"verify":null,"resume":false}')
CANDIDATE_TEXT = ":".join(["a" * 40, "b" * 40, "c" * 40, "d" * 40, "refs/heads/main"])


def code():
    out = {}
    out["terminal.open"] = digest("kova.code.terminal.open.request-binding.v1", INTENT, REPO,
                                  PLANNED)
    out["terminal.close"] = digest("kova.code.terminal.close.request-binding.v1", INTENT,
                                   SESSION_ID, PLANNED)
    out["worktree.create"] = digest("kova.code.worktree.create.request-binding.v1", INTENT, REPO,
                                    "fix-login", PLANNED)
    out["worktree.remove"] = digest("kova.code.worktree.remove.request-binding.v1", INTENT, REPO,
                                    "fix-login", PLANNED)
    run = ["kova.code.agent.run.request-binding.v1", INTENT, REPO, "fix-login", "Почини вход",
           "claudeCode"]
    out["agent.run"] = digest(*run, PLANNED)
    out["agent.run owned"] = digest(*run, POLICY_JSON, PLANNED)
    verify = ["kova.code.agent.verify.request-binding.v1", INTENT, REPO, "fix-login",
              "ctest --output-on-failure"]
    out["agent.verify"] = digest(*verify, PLANNED)
    out["agent.verify candidate"] = digest(*verify, CANDIDATE_TEXT, PLANNED)
    accept = ["kova.code.agent.accept.request-binding.v1", INTENT, REPO, "fix-login"]
    out["agent.accept"] = digest(*accept, PLANNED)
    out["agent.accept verification"] = digest(*accept, "", VERIFICATION, PLANNED)
    out["agent.accept candidate"] = digest(*accept, CANDIDATE_TEXT, "", PLANNED)
    out["agent.accept both"] = digest(*accept, CANDIDATE_TEXT, VERIFICATION, PLANNED)
    return out


def work_plan(plan_id):
    return ('{"kind":"workChange","operationId":"aaaaaaaa-0000-4000-8000-000000000001",'
            '"planId":"' + plan_id + '","intentId":"' + INTENT + '",'
            '"capability":"work.change","workId":"99999999-0000-4000-8000-000000000000",'
            '"expectedRevision":3,"change":{"kind":"link","reference":{"kind":"task",'
            '"id":"88888888-0000-4000-8000-000000000000"}},"risk":"localReversible",'
            '"confirmation":"notRequired","plannedAt":"2025-03-01T09:30:00.120Z"}')


def work():
    # The whole plan is bound, so the plan identifier changes the digest.
    return {
        "change": digest("kova.work.change.v1", work_plan("aaaaaaaa-0000-4000-8000-000000000002")),
        "change other plan": digest("kova.work.change.v1",
                                    work_plan("aaaaaaaa-0000-4000-8000-000000000003")),
    }


def main():
    for name, value in work().items():
        print(f"work {name}: {value.hex()}")
    for name, value in code().items():
        print(f"code {name}: {value.hex()}")
    for name, value in machine().items():
        print(f"machine {name}: {value.hex()}")
    for name, value in web().items():
        print(f"web {name}: {value.hex()}")
    # The framing examples of the scheme itself.
    print("frame ab,'':", digest("ab", "").hex())


if __name__ == "__main__":
    main()
