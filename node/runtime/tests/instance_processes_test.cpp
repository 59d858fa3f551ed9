// Ownership and the activation exchange between real processes: the probe
// program (tests/probe/instance_probe.cpp) stands in for a daemon.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/hex.h"
#include "kova/node_runtime/owner_record.h"
#include "kova/testkit/text.h"
#include "kova_test_paths.h"
#include "runtime_test_support.h"

namespace kova::node_runtime {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::read_text;
using testing::Socket;
using testing::TempFolder;
using testing::write_text;

// Run as "start" with a folder and an answer mode, or as "activate" with a folder only.
const char* const kProbe = KOVA_INSTANCE_PROBE;

// The exchange's MAC labels, pinned here: changing them breaks hand-over
// between an old and a new daemon.
constexpr std::string_view kRequestLabel = "kova-activate-request-v1";
// The label leads the authenticated message, so a MAC made for one direction does not verify in
// the other, even with the same key, nonce and challenge.
constexpr std::string_view kAcknowledgementLabel = "kova-activate-acknowledge-v1";

// HMAC-SHA256 over the label as text, followed by the nonce and the challenge as raw bytes, not as
// hex. With the request label that is 24 + 16 + 16 = 56 bytes. The result is 64 hex digits. It is
// computed here with OpenSSL directly, so that both sides of the exchange are checked against a
// second calculation.
std::string mac_hex(std::string_view label, const std::vector<std::uint8_t>& key,
                    const std::string& nonce_hex, const std::string& challenge_hex) {
  std::string message(label);
  for (const auto& hex : {nonce_hex, challenge_hex}) {
    // Text that is not hex adds nothing to the message, so it leads to a MAC that does not match
    // and not to an error here.
    const auto bytes = base::hex_decode(hex).value_or(std::vector<std::uint8_t>{});
    message.append(bytes.begin(), bytes.end());
  }
  std::array<std::uint8_t, 32> mac{};
  unsigned int length = 0;
  // SHA-256 yields 32 bytes, which exactly fills the array; the reported length is therefore not
  // used.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
  return base::hex_encode(mac);
}

// What a peer of the owner knows from the data folder.
struct Peer {
  std::vector<std::uint8_t> key;
  std::string nonce;  // hex
  std::uint16_t port = 0;

  // Call it once the owner has printed its "owned" line, as the tests here do. A key or record
  // that does not parse gives an empty key, or an empty nonce and port 0, and the failure then
  // shows in the exchange. The nonce and port belong to one owner, so a successor needs a new
  // Peer.
  static Peer of(const fs::path& dir) {
    const auto record = read_owner_record_json(read_text(dir / "kova.activation.owner.json"));
    return Peer{base::hex_decode(read_text(dir / "ukcy.yurnjydtft.eap"))
                    .value_or(std::vector<std::uint8_t>{}),
                record ? record->nonce : "", record ? record->port : std::uint16_t{0}};
  }
  std::string hello() const { return "1:hello:" + nonce + "\n"; }
  // The line has 11 + 32 + 1 + 32 + 1 + 64 + 1 = 142 bytes, the last one being the newline. Some
  // cases below cut it at fixed distances from its end.
  std::string activate(const std::string& challenge) const {
    return "1:activate:" + nonce + ":" + challenge + ":" +
           mac_hex(kRequestLabel, key, nonce, challenge) + "\n";
  }
  // The nonce is not sent in this line, but the MAC still covers it, which ties the
  // acknowledgement to this owner.
  std::string activated(const std::string& challenge) const {
    return "1:activated:" + challenge + ":" +
           mac_hex(kAcknowledgementLabel, key, nonce, challenge) + "\n";
  }
};

// The result always differs from the input in exactly one character and is still well-formed, so
// only the comparison of the MAC can turn it down. The line needs at least two characters.
std::string flip_last_digit(std::string line) {
  // The digit before the newline.
  char& digit = line[line.size() - 2];
  digit = digit == '0' ? '1' : '0';
  return line;
}

// Digits have no case, so the result differs only if the text holds a letter. The lambda takes an
// unsigned char because toupper is undefined for negative values other than EOF.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Comparing the content alone would miss a file that was written again with the same bytes. A
// replacement by rename shows in the inode, a rewrite in place shows in the modification time.
struct FileState {
  std::string content;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  mode_t mode = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// A file that is not there gives the default state, so two missing files compare equal; a test
// that relies on equality must also show that the file exists.
FileState state_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return FileState{read_text(path), info.st_ino,
                   info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                   info.st_mode & 07777};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // The order of a directory listing is unspecified, so it is sorted to be comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// A full exchange with the key on disk; the owner's answer after the challenge.
std::optional<std::string> exchange_with(const fs::path& dir) {
  const Peer peer = Peer::of(dir);
  const Socket connection = Socket::connect_to(peer.port);
  if (!connection.valid() || !connection.send_text(peer.hello())) return std::nullopt;
  const auto challenge_line = connection.line();
  // A challenge line has 12 + 32 + 1 = 45 bytes: prefix, digits, newline. Anything else, such as
  // "REJECT\n" with 7 bytes, is already the owner's final answer and is handed back as it is.
  if (!challenge_line || challenge_line->size() != 45) return challenge_line;
  if (!connection.send_text(peer.activate(challenge_line->substr(12, 32)))) return std::nullopt;
  return connection.rest();
}

TEST(OwnershipBetweenProcesses, ExactlyOneOfSeveralStartsOwnsTheFolder) {
  struct Case {
    const char* owner_mode;  // how the owner answers activation requests
    std::string others_say;
    // The probe's exit status after "start": 2 when it failed, 3 when it activated the running
    // owner, 0 after it owned the folder and released it.
    int others_exit;
    std::string answer_with_disk_key;  // "": the activated line
  };
  const Case cases[] = {
      // The node drops every request: the others give up at their deadline.
      {"drop", "failed 1", 2, "RETRY\n"},
      // Acceptance never turned on: "RETRY" until the deadline.
      {"idle", "failed 1", 2, "RETRY\n"},
      // An owner that acknowledges sends the others away.
      {"ack", "activated", 3, ""},
  };
  // All are started in a row without waiting for any of them, so they compete for the lock.
  constexpr std::size_t kProcesses = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner_mode);
    const TempFolder temp;
    const fs::path dir = temp.path() / "data";
    std::vector<std::unique_ptr<ChildProcess>> probes;
    for (std::size_t i = 0; i < kProcesses; ++i) {
      probes.push_back(std::make_unique<ChildProcess>(
          std::vector<std::string>{kProbe, "start", dir.string(), c.owner_mode}));
      ASSERT_TRUE(probes.back()->started());
    }
    // Read the first line of every probe as it comes, so the owner's files
    // are captured as soon as it has settled, while the others still try.
    std::vector<std::optional<std::string>> first(kProcesses);
    std::optional<std::size_t> owner;
    FileState record, key, lock;
    const auto deadline = testing::Clock::now() + testing::kPatience;
    // Ends when each probe has produced its first line or the patience runs out; in the second
    // case an unset entry fails a check below.
    while (std::count(first.begin(), first.end(), std::nullopt) > 0 &&
           testing::Clock::now() < deadline) {
      std::vector<pollfd> waiting;
      std::vector<std::size_t> index;
      for (std::size_t i = 0; i < kProcesses; ++i) {
        if (first[i]) continue;
        waiting.push_back(pollfd{probes[i]->output_fd(), POLLIN, 0});
        // Maps a poll slot back to its probe: if probes 0 and 2 have already spoken, slots 0, 1
        // and 2 belong to probes 1, 3 and 4.
        index.push_back(i);
      }
      // A timeout or an interrupted call only leads back to the loop condition, so the deadline is
      // looked at again about once a second.
      if (::poll(waiting.data(), waiting.size(), 1000) <= 0) continue;
      for (std::size_t k = 0; k < waiting.size(); ++k) {
        // Any event counts, not just readable data: a probe that exits without output shows up as
        // a hang-up.
        if (waiting[k].revents == 0) continue;
        const std::size_t i = index[k];
        // The placeholder marks a probe that ended silently as done. Left unset, it would be
        // polled again and again until the deadline.
        first[i] = probes[i]->next_line().value_or("<no line>");
        if (first[i]->starts_with("owned ")) {
          ASSERT_FALSE(owner.has_value()) << "two owners";
          owner = i;
          record = state_of(dir / "kova.activation.owner.json");
          key = state_of(dir / "ukcy.yurnjydtft.eap");
          lock = state_of(dir / "kova.instance.lock");
        }
      }
    }
    ASSERT_TRUE(owner.has_value());
    const auto written = read_owner_record_json(record.content);
    ASSERT_TRUE(written.has_value());
    // The port that the owner announced must be the one that others find in its record.
    EXPECT_EQ(*first[*owner], "owned " + std::to_string(written->port));

    for (std::size_t i = 0; i < kProcesses; ++i) {
      if (i == *owner) continue;
      EXPECT_EQ(first[i], c.others_say);
      // Once all the others have exited they can no longer touch the folder, so the comparisons
      // below see the final state of the files.
      EXPECT_EQ(probes[i]->wait(), c.others_exit);
    }
    // The owner's files are exactly as it wrote them, and nothing was added.
    EXPECT_EQ(state_of(dir / "kova.activation.owner.json"), record);
    EXPECT_EQ(state_of(dir / "ukcy.yurnjydtft.eap"), key);
    EXPECT_EQ(state_of(dir / "kova.instance.lock"), lock);
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"kova.activation.owner.json", "kova.instance.lock",
                                        "ukcy.yurnjydtft.eap"}));
    // They still describe the running owner: its in-memory key matches the
    // key file (a different key would be answered "REJECT").
    const std::string expected_answer =
        c.answer_with_disk_key.empty() ? std::string("1:activated:") : c.answer_with_disk_key;
    // Only the start of an acknowledgement can be compared, because the challenge, and with it the
    // rest of the line, is chosen during the exchange.
    EXPECT_TRUE(exchange_with(dir).value_or("").starts_with(expected_answer));

    ChildProcess& owner_probe = *probes[*owner];
    // The end of its input is what tells the probe to release the folder and exit.
    owner_probe.close_input();
    std::optional<std::string> line;
    // The number of "request" lines depends on how often the others asked, so they are skipped.
    // The loop leaves the first other line, or none at the end of the output, in line for the
    // check below.
    while ((line = owner_probe.next_line()) && *line == "request") {
    }
    EXPECT_EQ(line, "released");
    EXPECT_EQ(owner_probe.wait(), 0);
    EXPECT_FALSE(fs::exists(dir / "kova.activation.owner.json"));
  }
}

TEST(OwnershipBetweenProcesses, TakeoverWaitsForTheLockWithoutAsking) {
  const TempFolder temp;
  const fs::path dir = temp.path();
  // In this mode the owner would acknowledge a request and send the asker away, so a successor
  // that asked could not become the owner later on.
  ChildProcess owner({kProbe, "start", dir.string(), "ack"});
  ASSERT_TRUE(owner.next_line().value_or("").starts_with("owned "));
  const FileState key = state_of(dir / "ukcy.yurnjydtft.eap");

  ChildProcess successor({kProbe, "start", dir.string(), "ack"}, {"KOVA_UPDATE_TAKEOVER=1"});
  // While the old owner holds the folder the successor only waits: give it a
  // while in which a normal start would have asked many times.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  owner.close_input();
  EXPECT_EQ(owner.next_line(), "released");  // no "request" came before it
  EXPECT_EQ(owner.wait(), 0);

  const auto owned = successor.next_line();
  ASSERT_TRUE(owned.has_value());
  ASSERT_TRUE(owned->starts_with("owned "));
  // "owned " has 6 characters, and the port follows. The record is read again here because it must
  // now be the successor's.
  EXPECT_EQ(Peer::of(dir).port, std::stoi(owned->substr(6)));
  EXPECT_EQ(state_of(dir / "ukcy.yurnjydtft.eap"), key);  // the key is kept across owners
  successor.close_input();
  EXPECT_EQ(successor.next_line(), "released");
  EXPECT_EQ(successor.wait(), 0);
}

// The owner side of the exchange, spoken to by a scripted requester.
TEST(ActivationExchange, OwnerAnswersEachLine) {
  // Challenge lets the case go on to its activate line. Reject is an answer line, Silent means the
  // connection yields no byte at all, and HangUp is something the requester does, not the owner.
  enum class Hello { Challenge, Reject, Silent, HangUp };
  enum class Final { Activated, Reject, Retry };
  struct Case {
    const char* name;
    const char* owner_mode;
    // A function and not a fixed text, because the nonce is known only once the owner is running.
    // The lambdas in the table capture nothing, so they convert to plain function pointers.
    std::string (*hello)(const Peer&);
    // Closes only the sending direction: the owner sees the end of the input while its answer can
    // still be read.
    bool half_close_after_hello;
    Hello hello_answer;
    // Only when the owner sent a challenge:
    std::string (*activate)(const Peer&, const std::string& challenge) = nullptr;
    bool half_close_after_activate = false;
    Final final_answer = Final::Reject;
  };
  const auto good_hello = [](const Peer& p) { return p.hello(); };
  const auto good_activate = [](const Peer& p, const std::string& ch) { return p.activate(ch); };
  // The limit for a hello is 257 bytes including the newline. 256 letters and a newline make a
  // complete line that is answered with "REJECT"; one letter more goes over the limit and gets no
  // answer. After the challenge the rule differs: an over-long or unfinished activate line is
  // answered with "REJECT".
  const Case cases[] = {
      {"good exchange", "ack", good_hello, false, Hello::Challenge, good_activate, false,
       Final::Activated},
      {"acceptance off", "idle", good_hello, false, Hello::Challenge, good_activate, false,
       Final::Retry},
      {"request dropped by the node", "drop", good_hello, false, Hello::Challenge, good_activate,
       false, Final::Retry},
      {"request declined", "decline", good_hello, false, Hello::Challenge, good_activate, false,
       Final::Retry},
      {"hello with another nonce", "ack",
       [](const Peer&) { return "1:hello:" + std::string(32, 'c') + "\n"; }, false, Hello::Reject},
      {"hello with upper-case nonce", "ack",
       [](const Peer& p) { return "1:hello:" + upper(p.nonce) + "\n"; }, false, Hello::Reject},
      {"hello with text before the newline", "ack",
       [](const Peer& p) { return "1:hello:" + p.nonce + " \n"; }, false, Hello::Reject},
      {"hello of version 2", "ack", [](const Peer& p) { return "2:hello:" + p.nonce + "\n"; },
       false, Hello::Reject},
      {"hello of 257 bytes", "ack", [](const Peer&) { return testkit::repeat("h", 256) + "\n"; },
       false, Hello::Reject},
      {"hello over 257 bytes", "ack", [](const Peer&) { return testkit::repeat("h", 257) + "\n"; },
       false, Hello::Silent},
      {"hello without newline before the end", "ack",
       [](const Peer& p) { return "1:hello:" + p.nonce; }, true, Hello::Silent},
      {"nothing said", "ack", [](const Peer&) { return std::string(); }, false, Hello::Silent},
      // The owner then writes to a connection that is gone; that must not
      // end the owner (the exit status is checked at the end).
      {"requester hangs up after the hello", "ack", good_hello, false, Hello::HangUp},
      {"wrong MAC", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) { return flip_last_digit(p.activate(ch)); }, false,
       Final::Reject},
      {"acknowledgement MAC instead of request MAC", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) {
         // Key, nonce and challenge are all correct here; only the label is that of the other
         // direction.
         return "1:activate:" + p.nonce + ":" + ch + ":" +
                mac_hex(kAcknowledgementLabel, p.key, p.nonce, ch) + "\n";
       },
       false, Final::Reject},
      {"upper-case MAC", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) {
         const std::string line = p.activate(ch);
         // The last 65 bytes are the 64 MAC digits and the newline. The 77 bytes before them stay
         // as they are, so the nonce and the challenge remain valid.
         return line.substr(0, line.size() - 65) + upper(line.substr(line.size() - 65));
       },
       false, Final::Reject},
      {"another challenge", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string&) { return p.activate(std::string(32, 'd')); }, false,
       Final::Reject},
      {"another nonce", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) {
         Peer other = p;
         // The changed nonce goes into the field and into the MAC alike. The line is consistent in
         // itself, so it can be refused only because the nonce is not this owner's.
         other.nonce = std::string(32, 'a');
         return other.activate(ch);
       },
       false, Final::Reject},
      {"four fields", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) {
         // The nonce field is left out but the MAC is the right one, so the number of fields is
         // the only fault.
         return "1:activate:" + ch + ":" + mac_hex(kRequestLabel, p.key, p.nonce, ch) + "\n";
       },
       false, Final::Reject},
      {"six fields", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) {
         std::string line = p.activate(ch);
         // Inserted in front of the newline, the colon adds an empty sixth field after a correct
         // MAC.
         return line.insert(line.size() - 1, ":");
       },
       false, Final::Reject},
      {"version 2", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) { return "2" + p.activate(ch).substr(1); }, false,
       Final::Reject},
      {"invalid UTF-8", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) { return "\xff" + p.activate(ch); }, false,
       Final::Reject},
      {"activate without newline before the end", "ack", good_hello, false, Hello::Challenge,
       [](const Peer& p, const std::string& ch) {
         std::string line = p.activate(ch);
         line.pop_back();
         return line;
       },
       true, Final::Reject},
      {"over-long activate line", "ack", good_hello, false, Hello::Challenge,
       [](const Peer&, const std::string&) { return testkit::repeat("a", 300) + "\n"; }, false,
       Final::Reject},
  };

  // One owner per mode serves all of its cases in turn, so each case also shows that the owner
  // outlived the bad requesters before it.
  std::map<std::string, std::unique_ptr<ChildProcess>> owners;
  std::map<std::string, TempFolder> folders;
  std::map<std::string, int> good_exchanges;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mode = c.owner_mode;
    if (!owners.contains(mode)) {
      owners[mode] = std::make_unique<ChildProcess>(
          std::vector<std::string>{kProbe, "start", folders[mode].path().string(), mode});
      // Waiting for this line makes sure that the key and the record are on disk before they are
      // read below.
      ASSERT_TRUE(owners[mode]->next_line().value_or("").starts_with("owned "));
    }
    const Peer peer = Peer::of(folders[mode].path());
    const Socket connection = Socket::connect_to(peer.port);
    ASSERT_TRUE(connection.valid());
    ASSERT_TRUE(connection.send_text(c.hello(peer)));
    if (c.half_close_after_hello) ::shutdown(connection.fd(), SHUT_WR);
    if (c.hello_answer == Hello::HangUp) {
      // Wait until the challenge is there, then reset the connection unread.
      pollfd entry{connection.fd(), POLLIN, 0};
      ASSERT_EQ(::poll(&entry, 1, 30000), 1);
      // Lingering switched on with a time of zero makes the close send a reset instead of an
      // orderly end. The close itself happens when connection goes out of scope at the continue.
      const linger reset{1, 0};
      ::setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      continue;
    }
    if (c.hello_answer == Hello::Reject) {
      // Reads everything up to the end, so additional output after the answer would fail as well.
      EXPECT_EQ(connection.rest(), "REJECT\n");
      continue;
    }
    if (c.hello_answer == Hello::Silent) {
      EXPECT_EQ(connection.rest(), "");
      continue;
    }
    const auto challenge_line = connection.line();
    ASSERT_TRUE(challenge_line.has_value());
    ASSERT_EQ(challenge_line->size(), 45u);
    ASSERT_TRUE(challenge_line->starts_with("1:challenge:"));
    const std::string challenge = challenge_line->substr(12, 32);
    ASSERT_EQ(challenge.find_first_not_of("0123456789abcdef"), std::string::npos);

    ASSERT_TRUE(connection.send_text(c.activate(peer, challenge)));
    if (c.half_close_after_activate) ::shutdown(connection.fd(), SHUT_WR);
    switch (c.final_answer) {
      case Final::Activated:
        // The expected line is built from the key on disk, so this also verifies the MAC that the
        // owner computed.
        EXPECT_EQ(connection.rest(), peer.activated(challenge));
        break;
      case Final::Retry:
        EXPECT_EQ(connection.rest(), "RETRY\n");
        break;
      case Final::Reject:
        EXPECT_EQ(connection.rest(), "REJECT\n");
        break;
    }
    // "RETRY" counts too: it is given after the MAC was accepted, when the node did not agree or
    // was not asked.
    if (c.final_answer != Final::Reject) ++good_exchanges[mode];
  }
  // Only authenticated exchanges of an accepting owner ever reach the node.
  for (auto& [mode, owner] : owners) {
    SCOPED_TRACE(mode);
    owner->close_input();
    int requests = 0;
    std::optional<std::string> line;
    while ((line = owner->next_line()) && *line == "request") ++requests;
    EXPECT_EQ(line, "released");
    // For "ack" this is 1, since all its other cases are turned away earlier. For "idle" it is 0
    // although one exchange was authenticated, because acceptance is checked before the node is
    // asked.
    EXPECT_EQ(requests, mode == "idle" ? 0 : good_exchanges[mode]);
    EXPECT_EQ(owner->wait(), 0);
  }
}

// The requester side of the exchange, against a scripted owner.
TEST(ActivationExchange, RequesterAcceptsOnlyAValidAcknowledgement) {
  const std::vector<std::uint8_t> key(32, 0x5a);
  const std::string nonce = "00112233445566778899aabbccddeeff";
  const std::string challenge = "ffeeddccbbaa99887766554433221100";
  // This peer only builds lines, so its port is never used; the real one goes into the record of
  // each case.
  const Peer peer{key, nonce, 0};
  // The values are the probe's exit statuses after "activate", which is why they are fixed.
  enum class Outcome { Activated = 0, Refused = 1, Failed = 2 };
  struct Case {
    const char* name;
    std::string challenge_line;  // empty: close right after the hello
    std::string final_line;      // empty: no activate line is expected
    Outcome expected;
  };
  const Case cases[] = {
      {"good exchange", "1:challenge:" + challenge + "\n", peer.activated(challenge),
       Outcome::Activated},
      {"RETRY", "1:challenge:" + challenge + "\n", "RETRY\n", Outcome::Refused},
      {"REJECT", "1:challenge:" + challenge + "\n", "REJECT\n", Outcome::Refused},
      {"wrong acknowledgement MAC", "1:challenge:" + challenge + "\n",
       flip_last_digit(peer.activated(challenge)), Outcome::Refused},
      {"request MAC echoed as acknowledgement", "1:challenge:" + challenge + "\n",
       "1:activated:" + challenge + ":" + mac_hex(kRequestLabel, key, nonce, challenge) + "\n",
       Outcome::Refused},
      {"acknowledgement of another challenge", "1:challenge:" + challenge + "\n",
       peer.activated(std::string(32, '7')), Outcome::Refused},
      {"challenge line of 44 bytes", "1:challenge:" + challenge.substr(1) + "\n", "",
       Outcome::Refused},
      {"challenge line of 46 bytes", "1:challenge:" + challenge + "0\n", "", Outcome::Refused},
      {"upper-case challenge", "1:challenge:" + upper(challenge) + "\n", "", Outcome::Refused},
      {"over-long challenge line", testkit::repeat("c", 300), "", Outcome::Refused},
      {"owner closes after the hello", "", "", Outcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp;
    std::uint16_t port = 0;
    const Socket listener = Socket::listen_loopback(&port);
    ASSERT_TRUE(listener.valid());
    write_text(temp.path() / "ukcy.yurnjydtft.eap", base::hex_encode(key));
    // The key and the record must both be in place before the requester starts, as it learns the
    // port, the nonce and the key from them.
    write_text(temp.path() / "kova.activation.owner.json",
               write_owner_record_json(OwnerRecord{1, port, nonce}));

    ChildProcess requester({kProbe, "activate", temp.path().string()});
    const Socket connection = listener.accept_one();
    ASSERT_TRUE(connection.valid());
    EXPECT_EQ(connection.line(), peer.hello());
    if (!c.challenge_line.empty()) {
      ASSERT_TRUE(connection.send_text(c.challenge_line));
      // With a malformed challenge no activate line is read; the case rests on the exit status
      // alone.
      if (!c.final_line.empty()) {
        // The requester's MAC is checked here independently of its code.
        EXPECT_EQ(connection.line(), peer.activate(challenge));
        (void)connection.send_text(c.final_line);
      }
    }
    ::shutdown(connection.fd(), SHUT_RDWR);
    // The connection has been shut down in both directions by now, so a requester that is still
    // reading meets the end of the stream instead of waiting for more.
    EXPECT_EQ(requester.wait(), static_cast<int>(c.expected));
  }
}

TEST(ActivationExchange, RequesterNeedsAValidKeyAndAUsableRecord) {
  const std::string key_hex(64, 'a');
  const std::string nonce(32, 'b');
  // The listener below is closed again at once, which leaves a valid port number on which nobody
  // listens.
  std::uint16_t dead_port = 0;
  { const Socket closed = Socket::listen_loopback(&dead_port); }
  // The cases draw this line between the two: a key that is missing or malformed, or a record that
  // is missing or too long, is Failed. A record that was read but leads to no usable owner is
  // Refused.
  enum class Outcome { Activated = 0, Refused = 1, Failed = 2 };
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::optional<std::string> record;
    Outcome expected;
  };
  const auto record = [](std::uint8_t version, std::uint16_t port, std::string n) {
    return write_owner_record_json(OwnerRecord{version, port, std::move(n)});
  };
  // Trailing white space is allowed after the record: pads it to `size` bytes.
  const auto padded = [](std::string text, std::size_t size) {
    // The size must not be smaller than the text, since resize would then cut the record instead
    // of padding it.
    text.resize(size, ' ');
    return text;
  };
  // The pair of 512 and 513 bytes marks the size limit of the record. At 512 it is still read, and
  // the attempt is refused only because the port is dead; at 513 it fails before that.
  const Case cases[] = {
      {"owner gone (dead port)", key_hex, record(1, dead_port, nonce), Outcome::Refused},
      {"key with trailing newline", key_hex + "\n", record(1, dead_port, nonce), Outcome::Failed},
      {"key of 63 bytes", key_hex.substr(1), record(1, dead_port, nonce), Outcome::Failed},
      {"upper-case key", std::string(64, 'A'), record(1, dead_port, nonce), Outcome::Failed},
      {"no key", std::nullopt, record(1, dead_port, nonce), Outcome::Failed},
      {"no record", key_hex, std::nullopt, Outcome::Failed},
      {"record of 513 bytes", key_hex, padded(record(1, dead_port, nonce), 513), Outcome::Failed},
      {"record of 512 bytes", key_hex, padded(record(1, dead_port, nonce), 512), Outcome::Refused},
      {"record of version 2", key_hex, record(2, dead_port, nonce), Outcome::Refused},
      {"record with port 0", key_hex, record(1, 0, nonce), Outcome::Refused},
      {"record with a 31-digit nonce", key_hex, record(1, dead_port, nonce.substr(1)),
       Outcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp;
    if (c.key) write_text(temp.path() / "ukcy.yurnjydtft.eap", *c.key);
    if (c.record) write_text(temp.path() / "kova.activation.owner.json", *c.record);
    ChildProcess requester({kProbe, "activate", temp.path().string()});
    EXPECT_EQ(requester.wait(), static_cast<int>(c.expected));
  }
}

}  // namespace
}  // namespace kova::node_runtime
