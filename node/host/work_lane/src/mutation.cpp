// The binding of the work item's cached latent to the context it was made
// from.
#include "mutation.h"

#include <string_view>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/json/writer.h"

namespace kova::work_lane::mutation {
namespace {

std::string json_string(std::string_view text) {
  std::string out;
  json::JsonWriter(out).string(text);
  return out;
}

}  // namespace

std::string closed_versions(const contracts::cortex::Snapshot& snapshot) {
  std::string text = "[" + json_string(snapshot.work.id.to_string()) + "," +
                     std::to_string(snapshot.work.revision) + ",[";
  for (std::size_t i = 0; i < snapshot.entities.size(); ++i) {
    const contracts::cortex::Source& source = snapshot.entities[i].source;
    if (i > 0) text += ',';
    text += "[" + json_string(source.key) + "," + json_string(source.digest) +
            ",{\"start\":" + std::to_string(source.window.start) +
            ",\"end\":" + std::to_string(source.window.end) +
            ",\"total\":" + std::to_string(source.window.total) + "}]";
  }
  return base::hex_encode(base::sha256(text + "]]"));
}

}  // namespace kova::work_lane::mutation
