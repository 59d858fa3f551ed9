// A cortex worker for the work lane's tests. It takes the worker's
// arguments ("--cortex-worker", the bundle folder, the trust file) and
// plays "<trust file>.replies", one line a step:
//   ready <json>               send the ready reply
//   echo                       read "prepare", answer with its snapshot
//   add                        ... with one entity more than it was sent
//   drop                       ... without the first entity it was sent
//   propose <digest> <json>    read "infer", propose the decision <json>
//                              for its snapshot under model <digest>
//   refuse <reason>            read a request, refuse it
//   sleep <ms>                 sleep, then go on with the next line
//   exit                       end at once
// After the last line it reads requests until its input ends.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/json/cortex.h"
#include "kova/json/api.h"
#include "kova/json/value.h"
#include "kova/models/worker_pipes.h"

namespace {

namespace cx = kova::contracts::cortex;
std::uint64_t sequence = 0;

bool read_exact(char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(0, out + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The JSON text of the next request; none once input ends.
std::optional<std::string> read_request() {
  unsigned char header[4];
  if (!read_exact(reinterpret_cast<char*>(header), 4)) return std::nullopt;
  const std::size_t size = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                           (std::size_t{header[2]} << 8) | header[3];
  std::string frame(size, '\0');
  if (!read_exact(frame.data(), size)) return std::nullopt;
  // The request's JSON text follows the frame's version, number and kind.
  return frame.size() > 11 ? frame.substr(11) : std::string();
}

// The request's snapshot; none for a request without one.
std::optional<cx::Snapshot> snapshot_of(const std::string& request) {
  auto value = kova::json::parse_json(request);
  if (!value) return std::nullopt;
  const kova::json::JsonValue* snapshot = value->find("snapshot");
  if (snapshot == nullptr) return std::nullopt;
  auto read = kova::json::from_value<cx::Snapshot>(*snapshot);
  if (!read) return std::nullopt;
  return *std::move(read);
}

void reply(const std::string& json) {
  const std::string frame = kova::models::encode_frame(sequence++, 1, json);
  (void)kova::os::write_all(1, frame);
}

void prepared(const cx::Snapshot& snapshot) {
  reply("{\"kind\":\"prepared\",\"snapshot\":" + kova::json::to_json(snapshot) + "}");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "--cortex-worker") return 2;
  std::ifstream script(std::string(argv[3]) + ".replies");
  std::string line;
  while (std::getline(script, line)) {
    const std::string verb = line.substr(0, line.find(' '));
    const std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    if (verb == "ready") {
      reply(rest);
      continue;
    }
    if (verb == "exit") return 0;
    if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(rest)));
      continue;
    }
    const std::optional<std::string> request = read_request();
    if (!request) return 0;
    const std::optional<cx::Snapshot> snapshot = snapshot_of(*request);
    if (!snapshot && verb != "refuse") continue;
    if (verb == "echo") {
      prepared(*snapshot);
    } else if (verb == "add") {
      cx::Snapshot more = *snapshot;
      if (!more.entities.empty()) {
        cx::Entity extra = more.entities.front();
        extra.source.key += "#extra";
        more.entities.push_back(extra);
      }
      prepared(more);
    } else if (verb == "drop") {
      cx::Snapshot fewer = *snapshot;
      if (!fewer.entities.empty()) fewer.entities.erase(fewer.entities.begin());
      fewer.relations.clear();
      prepared(fewer);
    } else if (verb == "propose") {
      const std::string digest = rest.substr(0, rest.find(' '));
      const std::string decision = rest.substr(digest.size() + 1);
      const std::string binding = snapshot->binding().value_or(std::string(64, '0'));
      std::string memory = "[";
      for (int i = 0; i < 16384; ++i) memory += i == 0 ? "0" : ",0";
      reply("{\"kind\":\"proposed\",\"proposal\":{\"snapshotBinding\":\"" + binding +
            "\",\"modelDigest\":\"" + digest + "\",\"decision\":" + decision +
            ",\"confidencePpm\":900000,\"citedRefs\":[],\"unresolved\":[]},\"memory\":" + memory +
            "]}");
    } else if (verb == "refuse") {
      reply("{\"kind\":\"refused\",\"reason\":\"" + rest + "\"}");
    }
  }
  while (read_request()) {
  }
  return 0;
}
