// The rendezvous: how a client finds the running daemon.
//
// In the private folder "kovad" of the data folder (mode 0700) the daemon
// keeps two files:
//   "node.sock"  the listening Unix-domain stream socket, mode 0600;
//   "door.json"  {"address":<socket path>,"token":<64 hex>,"node":<uuid>,
//                 "pid":<decimal>,"protocol":2}, compact, mode 0600.
// The token is two random version-4 UUIDs in simple form (32 lower-case hex
// digits each) joined; the node identifier a third one, hyphenated. Both are
// drawn at every start and live only in memory and in "door.json".
//
// Order of use:
//   Rendezvous door = prepare_door(data_dir);          // touches no file
//   TRY(create_private_dir(door));
//   os::UniqueFd listener = TRY(bind_listener(door));   // socket up before the door
//   TRY(write_door(door));                              // appears whole (rename)
//   ...
//   remove_door(door);                                  // at exit; never fails
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/os/file.h"

namespace kova::daemon {

inline constexpr std::string_view kPrivateFolderName = "kovad";
inline constexpr std::string_view kSocketName = "node.sock";
inline constexpr std::string_view kDoorName = "door.json";
// The longest socket path, shorter than the 104-byte path field of the
// smallest socket address the clients' systems have.
inline constexpr std::size_t kMaxSocketPathLen = 103;

struct Rendezvous {
  std::filesystem::path folder;  // the data folder joined with "kovad"
  // The socket path as text: the bytes of folder/"node.sock" with every
  // sequence that is not UTF-8 replaced by U+FFFD. The socket is bound,
  // given its mode and removed at exactly this path, so the published and
  // the bound path always agree.
  std::string address;
  std::string token;  // 64 lower-case hexadecimal digits
  std::string node;   // canonical hyphenated UUID, 36 characters
};

// Fixes the folder and the address and draws the token and the node
// identifier from the system entropy source (a failure of the source ends
// the process). Touches no file.
[[nodiscard]] Rendezvous prepare_door(const std::filesystem::path& data_dir);

// Makes the private folder exist with mode 0700, creating missing folders
// above it with the default mode. The folder itself is opened without
// following links and must be a folder owned by this user (a symbolic link
// fails with ELOOP, a folder of another owner with EPERM); its mode is then
// set on the open descriptor, so it cannot land on another file.
[[nodiscard]] std::expected<void, os::OsError> create_private_dir(const Rendezvous& door);

// The listening socket at `address`: removes a file left there (none is
// fine), binds (a path over kMaxSocketPathLen bytes fails with
// ENAMETOOLONG), listens with the largest backlog the system allows, sets
// the socket file's mode to 0600 and checks that the path then holds this
// user's socket with exactly that mode (EPERM otherwise). REQUIRES:
// create_private_dir succeeded, so nobody else can reach the socket between
// bind and chmod. The descriptor is non-blocking and close-on-exec.
[[nodiscard]] std::expected<os::UniqueFd, os::OsError> bind_listener(const Rendezvous& door);

// The compact JSON text of "door.json" for the process `pid`.
[[nodiscard]] std::string door_json(const Rendezvous& door, std::uint32_t pid);

// Writes "door.json" whole: through "door.json.<pid>" (a leftover of that
// name is removed first; created exclusively with mode 0600), then a rename
// over "door.json". A temporary file left by a failure stays. Nothing is
// flushed to stable storage: the door lives only as long as this run.
[[nodiscard]] std::expected<void, os::OsError> write_door(const Rendezvous& door);

// Removes "door.json" and the socket file, ignoring every failure. Nothing
// is removed unless the private folder is a folder of this user (not a link).
void remove_door(const Rendezvous& door) noexcept;

}  // namespace kova::daemon
