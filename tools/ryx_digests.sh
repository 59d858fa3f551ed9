#!/bin/sh
# Computes, apart from the C++ code, the figures the routing tests pin: the
# wire contract's length, the contract digest (the contract's bytes followed
# by the slot map's), the catalog digest, and the counts of the catalog and
# the slot map.
#
#   tools/ryx_digests.sh
set -eu
dir=$(dirname "$0")/../lanes/brain/llama/src/ryx/runtime/documents
contract=$dir/wire-contract.json
catalog=$dir/ryx-catalog.json
slots=$dir/ryx-slots.json

echo "contract bytes:  $(wc -c < "$contract")"
echo "slot map bytes:  $(wc -c < "$slots")"
echo "contract sha256: $(cat "$contract" "$slots" | sha256sum | cut -d' ' -f1)"
echo "catalog sha256:  $(sha256sum < "$catalog" | cut -d' ' -f1)"
python3 - "$catalog" "$slots" <<'PY'
import json, sys
from collections import Counter
catalog = json.load(open(sys.argv[1], encoding="utf-8"))
slot_map = json.load(open(sys.argv[2], encoding="utf-8"))
status = Counter(a["status"] for a in catalog)
print("catalog actions:", len(catalog), "implemented:", status["implemented"],
      "partial:", status["partial"], "planned:", status["planned"],
      "domains:", len({a["domain"] for a in catalog}))
print("longest description:", max(len(a["description"]) for a in catalog))
slots = [s for entry in slot_map.values() for s in entry["slots"]]
print("slot map entries:", len(slot_map),
      "with slots:", sum(1 for e in slot_map.values() if e["slots"]),
      "slots:", len(slots), "required:", sum(s["required"] for s in slots),
      "enum slots:", sum(s["kind"] == "enum" for s in slots),
      "enum values:", sum(len(s.get("enum_values", [])) for s in slots),
      "with host-only arguments:", sum(1 for e in slot_map.values() if e["host_only_arguments"]))
PY
