#!/usr/bin/env python3
"""Golden request-binding digests of the social, image, video, content and phone
plans, computed independently of the C++ code.

Each binding is SHA-256 over length-prefixed fields (4-byte big-endian length,
then the bytes); the first field is the binding identifier. The plans that are
bound whole are written here as their compact JSON texts, byte for byte as the
tests read and write them. Run it and paste the printed digests into the tests.
"""
import hashlib
import struct

OPERATION = "11111111-1111-4111-8111-111111111111"
PLAN = "22222222-2222-4222-8222-222222222222"
INTENT = "33333333-3333-4333-8333-333333333333"
CONNECTION = "44444444-4444-4444-8444-444444444444"
HASH = "0123456789abcdef" * 4


def framed(fields):
    out = b""
    for f in fields:
        b = f.encode() if isinstance(f, str) else f
        out += struct.pack(">I", len(b)) + b
    return out


def digest(fields):
    return hashlib.sha256(framed(fields)).hexdigest()


def social_plan(kind, capability, target):
    target_text = "null" if target is None else '"' + target + '"'
    return (
        '{"kind":"' + kind + '","operationId":"' + OPERATION + '","planId":"' + PLAN
        + '","intentId":"' + INTENT + '","capability":"' + capability + '","payload":'
        '{"publication":{"account":{"platform":"telegram","id":"-1001234567890"},'
        '"title":"Анонс","body":"Новый выпуск\\nуже вышел","visibility":"public","revision":3},'
        '"target":' + target_text + ',"connectionRevision":"' + CONNECTION + '",'
        '"schedule":null,"media":null},"risk":"externalIrreversible","confirmation":"required",'
        '"plannedAt":"2026-03-01T09:00:00.120Z"}'
    )


SOCIAL = [
    ("socialPostPublish", "social.post.publish", None),
    ("socialPostUpdate", "social.post.update", "post_17"),
    ("socialCommentReply", "social.comment.reply", "c-42"),
    ("socialCommentModerate", "social.comment.moderate", "c-43"),
]

CONTENT_PLAN = (
    '{"kind":"contentPrepare","operationId":"' + OPERATION + '","planId":"' + PLAN
    + '","intentId":"' + INTENT + '","capability":"content.prepare","job":{"kind":"clip",'
    '"source":{"path":"/home/user/Видео/clip.MOV","fingerprint":{"sizeBytes":1048576,'
    '"modifiedMs":1767225600000,"contentHash":"' + HASH + '"}},"start_ms":0,"end_ms":180000,'
    '"vertical":true},"risk":"localIrreversible","confirmation":"notRequired",'
    '"plannedAt":"2026-03-01T09:00:00Z"}'
)


EVENT = "88888888-8888-4888-8888-888888888888"
REMINDER = ('{"kind":"reminder","reminder":{"title":"Позвонить маме",'
            '"due":"2026-03-01T10:00:00+03:00"}}')
NUMBER = '{"kind":"number","number":"+7 (999) 123-45-67"}'


def main():
    for kind, capability, target in SOCIAL:
        print(kind, digest(["kova.social.review.v1", INTENT, social_plan(kind, capability, target)]))
    print("contentPrepare", digest(["kova.content.prepare.v1", CONTENT_PLAN]))
    print("imageGenerate", digest(["kova.image.generate.request-binding.v1", INTENT,
                                   "кот на ковре", "2K", "2026-03-01T09:00:00.120Z"]))
    print("videoGenerate", digest(["kova.video.generate.request-binding.v1", INTENT,
                                   "кот на ковре", "10s", "1080p", "2026-03-01T09:00:00.120Z"]))
    print("phoneStoreWrite", digest(["kova.phone.store.write.request-binding.v1", INTENT, EVENT,
                                     REMINDER, "2026-03-01T09:00:00.120Z"]))
    print("phoneCallPlace/mission", digest(["kova.phone.call.place.request-binding.v1", INTENT,
                                            NUMBER, "2026-03-01T09:00:00.120Z",
                                            "assistant-mission.v1", "Узнать, как дела"]))
    print("phoneCallPlace/intercom", digest(["kova.phone.call.place.request-binding.v1", INTENT,
                                             '{"kind":"intercom"}', "2026-03-01T09:00:00.120Z"]))
    # Observation payload digests: the length (4 bytes, big-endian), then the bytes.
    for payload in ["", "Привет, мир"]:
        b = payload.encode()
        print("observation", repr(payload), hashlib.sha256(struct.pack(">I", len(b)) + b).hexdigest())
    # Only the plan identifier differs: the whole social plan is bound.
    other = social_plan(*SOCIAL[0]).replace(PLAN, "55555555-5555-4555-8555-555555555555")
    print("socialPostPublish/otherPlan", digest(["kova.social.review.v1", INTENT, other]))


if __name__ == "__main__":
    main()
