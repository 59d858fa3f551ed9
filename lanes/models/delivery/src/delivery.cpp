/*
 * Small JSON documents are collected in memory under a byte limit, while bundle files are streamed
 * straight to disk, both through the client that client_for sets up. download_bundle takes the
 * files in list order and leaves the writing to PartialTransfer, which learns from the answer's
 * head whether to append or start over. A ".partial" gets its final name only after its size and
 * digest match. Nothing is remembered in memory between calls: what a broken-off call achieved is
 * read back from the disk, by size and digest for finished files and by size for ".partial" ones.
 */
#include "kova/models/delivery/delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/http/http.h"
#include "kova/integrations/pairing.h"
#include "kova/models/manifest.h"
#include "kova/os/file.h"
#include "kova/url/url.h"

namespace kova::models::delivery {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// 256 KiB per read while a file is hashed, so a large file is not held in memory whole.
constexpr std::size_t kCopyPiece = 262'144;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Subtracts before comparing because a + b could already have wrapped. With a = kMax - 1, adding 1
// gives kMax and adding 2 stays there, so progress counters cannot jump back to small values.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > kMax - a ? kMax : a + b;
}

// ASCII letters only and independent of the locale, which is enough for hex digests.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view without_leading_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  return text;
}

// The client for one kind of request: small documents are bounded as a
// whole (20 s), file bodies only by the connect time and by stalls of 60 s.
// An origin on loopback is reached over plain http through the system's
// resolver; any other origin only over https with checked names.
std::optional<http::Client> client_for(std::string_view origin, bool file_body) {
  // An origin that does not parse counts as not loopback and so falls under the https rule.
  const auto url = url::Url::parse(origin);
  const bool loopback = url && integrations::pairing::is_loopback_host(*url);
  http::BoundedClientSettings settings;
  settings.redirect = http::LimitedRedirects{5};
  settings.timeout = file_body ? http::kNoWholeTimeout : std::chrono::milliseconds(seconds(20));
  settings.connect_timeout = seconds(20);
  settings.stall_timeout = file_body ? seconds(60) : seconds(0);
  settings.system_resolver = loopback;
  settings.https_only = !loopback;
  return http::bounded_gateway_client(settings);
}

std::expected<std::string, DeliveryError> fetch_small(const DeliveryAddress& where,
                                                      const std::string& url, std::size_t limit) {
  const auto client = client_for(where.origin, false);
  if (!client) return std::unexpected(DeliveryError::Transport);
  // The body streams in, so that a refusal's status decides before its
  // size does.
  std::string body;
  bool refused = false;
  http::Request request{.url = url, .body_limit = limit};
  request.body_sink = [&](std::uint16_t status, const http::HeaderList&, std::string_view piece) {
    // The flag keeps the reason for stopping and is tested before `answer` below: a 404 with
    // 20,000 bytes under a limit of 16,384 is Transport, not TooLarge.
    if (status >= 400) {
      refused = true;
      return false;
    }
    body += piece;
    return true;
  };
  auto answer = http::run_blocking(
      [&](http::Runtime& runtime) { return client->send(runtime, request); }, http::HttpError{});
  if (refused) return std::unexpected(DeliveryError::Transport);
  if (!answer) {
    return std::unexpected(answer.error().kind == http::HttpErrorKind::BodyTooLarge
                               ? DeliveryError::TooLarge
                               : DeliveryError::Transport);
  }
  // An error answer without a body gives the sink no piece to judge, so the status is tested once
  // more.
  if (answer->status >= 400) return std::unexpected(DeliveryError::Transport);
  return body;
}

// The start of a "Content-Range" value "bytes <first>-<last>/<size>".
std::optional<std::uint64_t> content_range_start(std::string_view value) {
  const auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  value = trim(value);
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  std::string_view first = trim(value.substr(0, value.find('-')));
  if (first.starts_with('+')) first.remove_prefix(1);
  if (first.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (const char c : first) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying whether out * 10 + digit would pass kMax, so an oversized number is
    // refused instead of wrapping to a small start.
    if (out > (kMax - digit) / 10) return std::nullopt;
    out = out * 10 + digit;
  }
  return out;
}

std::optional<std::string> header_of(const http::HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The lengths must be equal first, since std::equal runs to the end of `key` and reads `name`
    // just as far. The casts are needed because std::tolower is undefined for negative char
    // values.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::nullopt;
}

// One file's transfer into its ".partial" file.
class PartialTransfer {
 public:
  // `partial`, `file` and `progress` are kept by reference and must outlive the transfer. `resume`
  // is 0 or the current size of the ".partial" file, and below the file's size, because take()
  // subtracts from that size. One object serves one run(), since its flags are never reset.
  PartialTransfer(const fs::path& partial, const ReleaseFile& file, std::uint64_t resume,
                  std::uint64_t bytes_before, std::uint64_t bytes_total,
                  const std::function<void(const DownloadProgress&)>& progress,
                  bool second_plain = false)
      : partial_(partial),
        file_(file),
        resume_(resume),
        second_plain_(second_plain),
        bytes_before_(bytes_before),
        bytes_total_(bytes_total),
        progress_(progress) {}

  // RetryPlain means that a 206 answer did not fit the ".partial" file, which is still untouched;
  // the caller has to ask again without Range.
  enum class Outcome : std::uint8_t { Done, RetryPlain };

  std::expected<Outcome, DeliveryError> run(const http::Client& client, const std::string& url) {
    // The client sets no useful bound here; take() bounds the body by the file's own size.
    http::Request request{.url = url, .body_limit = std::numeric_limits<std::size_t>::max()};
    if (resume_ > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(resume_) + "-");
    request.body_sink = [this](std::uint16_t status, const http::HeaderList& headers,
                               std::string_view piece) { return take(status, headers, piece); };
    auto answer = http::run_blocking(
        [&](http::Runtime& runtime) { return client.send(runtime, request); }, http::HttpError{});
    // The sink's own findings are read first, because a transfer it stopped could otherwise be
    // reported as Transport.
    if (failure_) return std::unexpected(*failure_);
    if (retry_plain_) return Outcome::RetryPlain;
    if (!answer || answer->status >= 400) return std::unexpected(DeliveryError::Transport);
    if (!decided_) {
      // An empty body: the head still decides where the file stands.
      if (!decide(answer->status, answer->headers)) {
        if (failure_) return std::unexpected(*failure_);
        return Outcome::RetryPlain;
      }
    }
    // Closed before the caller hashes and renames the file. A short body is an error but keeps its
    // bytes: with 600 of 1000 on disk, the next call asks from 600.
    fd_.reset();
    if (done_ != file_.size_bytes) return std::unexpected(DeliveryError::SizeMismatch);
    return Outcome::Done;
  }

 private:
  bool decide(std::uint16_t status, const http::HeaderList& headers) {
    decided_ = true;
    std::uint64_t start = 0;
    // Any partial answer must start where the ".partial" file ends; only
    // the second, plain request is taken whole whatever its status.
    if (status == 206 && !second_plain_) {
      const auto range = header_of(headers, "Content-Range");
      const auto first = range ? content_range_start(*range) : std::nullopt;
      if (!first || *first != resume_) {
        retry_plain_ = true;
        return false;
      }
      start = resume_;
    }
    // Opened without O_TRUNC, which would lose the bytes to resume; ftruncate sets the length
    // instead. A matching 206 with start 100 keeps the first 100 bytes, a 200 with start 0 drops
    // them all. The seek is needed because a newly opened descriptor writes at offset 0.
    fd_.reset(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd_.valid() || ::ftruncate(fd_.get(), static_cast<off_t>(start)) != 0 ||
        ::lseek(fd_.get(), static_cast<off_t>(start), SEEK_SET) < 0) {
      failure_ = DeliveryError::Io;
      return false;
    }
    done_ = start;
    return true;
  }

  bool take(std::uint16_t status, const http::HeaderList& headers, std::string_view piece) {
    // Leaving before decide() keeps an error page out of the file and an existing ".partial" as it
    // was.
    if (status >= 400) return false;
    if (!decided_ && !decide(status, headers)) return false;
    // Stop as soon as more than the file's size arrived: a faulty origin
    // cannot fill the disk.
    const bool over_long = piece.size() > file_.size_bytes - done_;
    // done_ never passes size_bytes, so the subtraction cannot wrap. With 900 of 1000 bytes
    // written, a piece of 300 is cut to 100, which is still written and reported before the
    // SizeMismatch. The file is then exactly 1000 long, and for that length download_bundle starts
    // afresh.
    if (over_long) piece = piece.substr(0, file_.size_bytes - done_);
    if (!piece.empty() && !os::write_all(fd_.get(), piece)) {
      failure_ = DeliveryError::Io;
      return false;
    }
    done_ += piece.size();
    progress_(DownloadProgress{file_.relative_path, done_, file_.size_bytes,
                               add_saturating(bytes_before_, done_), bytes_total_});
    if (over_long) {
      fd_.reset();
      failure_ = DeliveryError::SizeMismatch;
      return false;
    }
    return true;
  }

  const fs::path& partial_;
  const ReleaseFile& file_;
  std::uint64_t resume_;
  bool second_plain_;
  std::uint64_t bytes_before_;
  std::uint64_t bytes_total_;
  const std::function<void(const DownloadProgress&)>& progress_;
  os::UniqueFd fd_;
  bool decided_ = false;
  bool retry_plain_ = false;
  std::optional<DeliveryError> failure_;
  // Counts the bytes of the file on disk, including the resumed part, not just those of this
  // transfer.
  std::uint64_t done_ = 0;
};

}  // namespace

std::string url_stem(const DeliveryAddress& where) {
  std::string_view origin = where.origin;
  while (origin.ends_with('/')) origin.remove_suffix(1);
  // The stem ends in "/", which is why callers strip leading slashes from what they append.
  return std::string(origin) + "/updates/models/v1/" + where.platform + "/" + where.architecture +
         "/" + where.component + "/";
}

std::expected<BundleLocator, DeliveryError> parse_locator(std::string_view bytes) {
  auto locator = json::from_text<BundleLocator>(bytes);
  // Unreadable JSON and another schema version are the same error to callers.
  if (!locator || locator->schema_version != 1) {
    return std::unexpected(DeliveryError::InvalidLocator);
  }
  return std::move(*locator);
}

std::expected<BundleLocator, DeliveryError> fetch_locator(const DeliveryAddress& where) {
  auto body = fetch_small(where, url_stem(where) + "current.json", kLocatorByteLimit);
  if (!body) return std::unexpected(body.error());
  return parse_locator(*body);
}

std::expected<std::string, DeliveryError> fetch_manifest_document(const DeliveryAddress& where,
                                                                  const BundleLocator& locator) {
  auto body = fetch_small(
      where, url_stem(where) + std::string(without_leading_slashes(locator.manifest_path)),
      kDocumentByteLimit);
  if (!body) return std::unexpected(body.error());
  // Hashed exactly as received. The locator may write its digest in capitals, so that side is
  // lowered to the form hex_digest gives.
  if (hex_digest(*body) != lowered(locator.manifest_sha256)) {
    return std::unexpected(DeliveryError::DigestMismatch);
  }
  return body;
}

std::string hex_digest(std::string_view bytes) { return base::hex_encode(base::sha256(bytes)); }

std::expected<std::string, DeliveryError> file_hex_digest(const fs::path& path) {
  const os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(DeliveryError::Io);
  base::Sha256 hash;
  std::vector<std::uint8_t> buffer(kCopyPiece);
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before any byte came; that is no failure, so the read is
      // repeated.
      if (errno == EINTR) continue;
      return std::unexpected(DeliveryError::Io);
    }
    if (got == 0) break;
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
  }
  return base::hex_encode(std::move(hash).finish());
}

std::expected<void, DeliveryError> download_bundle(
    const DeliveryAddress& where, const BundleLocator& locator,
    const std::vector<ReleaseFile>& files, const fs::path& target,
    const std::function<void(const DownloadProgress&)>& progress) {
  const auto slash = locator.manifest_path.rfind('/');
  // The files lie beside the manifest: "releases/7/manifest.json" gives the folder "releases/7",
  // and "/manifest.json" gives an empty one, thus the stem itself. A path without "/" is refused
  // before anything is created.
  if (slash == std::string::npos) return std::unexpected(DeliveryError::InvalidLocator);
  const std::string folder = locator.manifest_path.substr(0, slash);
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return std::unexpected(DeliveryError::Io);
  // An empty list succeeds with the folder made and no client built.
  if (files.empty()) return {};
  std::uint64_t bytes_total = 0;
  for (const ReleaseFile& file : files) bytes_total = add_saturating(bytes_total, file.size_bytes);
  const auto client = client_for(where.origin, true);
  if (!client) return std::unexpected(DeliveryError::Transport);
  std::uint64_t bytes_before = 0;
  for (const ReleaseFile& file : files) {
    // Has to come before the join: operator/ drops `target` altogether when the right side is
    // absolute, and ".." would lead out of it.
    if (!ordinary_relative_path(file.relative_path)) {
      return std::unexpected(DeliveryError::UnsafePath);
    }
    const fs::path destination = target / file.relative_path;
    const std::string expected_digest = lowered(file.sha256);
    // The cheap size test spares hashing a file that cannot match. An unreadable file or a wrong
    // digest is no error here; the file is fetched again and replaced by the rename.
    struct stat info {};
    if (::stat(destination.c_str(), &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) == file.size_bytes) {
      const auto digest = file_hex_digest(destination);
      if (digest && *digest == expected_digest) {
        const std::uint64_t done = add_saturating(bytes_before, file.size_bytes);
        progress(DownloadProgress{file.relative_path, file.size_bytes, file.size_bytes, done,
                                  bytes_total});
        bytes_before = done;
        continue;
      }
    }
    const std::string url =
        url_stem(where) + std::string(without_leading_slashes(folder + "/" + file.relative_path));
    const fs::path parent = destination.parent_path();
    if (parent.empty()) return std::unexpected(DeliveryError::UnsafePath);
    fs::create_directories(parent, error);
    if (error) return std::unexpected(DeliveryError::Io);
    fs::path partial = destination;
    // Extends the file name, as in "a.bin.partial", where /= would name a child. Both names share
    // a folder, so the later rename needs no copy.
    partial += ".partial";
    std::uint64_t resume = 0;
    // With 400 of 1000 bytes the transfer resumes at 400. A ".partial" of 1000 or more cannot be
    // continued; it is removed and the request goes out without Range.
    if (::stat(partial.c_str(), &info) == 0) {
      if (static_cast<std::uint64_t>(info.st_size) < file.size_bytes) {
        resume = static_cast<std::uint64_t>(info.st_size);
      } else {
        (void)os::remove_if_exists(partial);
      }
    }
    PartialTransfer ranged(partial, file, resume, bytes_before, bytes_total, progress);
    auto outcome = ranged.run(*client, url);
    // One repeat at most: with second_plain set, decide() has no way to ask for another.
    if (outcome && *outcome == PartialTransfer::Outcome::RetryPlain) {
      PartialTransfer plain(partial, file, 0, bytes_before, bytes_total, progress, true);
      outcome = plain.run(*client, url);
    }
    if (!outcome) return std::unexpected(outcome.error());
    // Hashed from the disk, since a resumed file holds bytes that this transfer never saw. A
    // mismatch does not tell which part is wrong, so the whole ".partial" goes and the next call
    // starts at 0.
    const auto digest = file_hex_digest(partial);
    if (!digest) return std::unexpected(DeliveryError::Io);
    if (*digest != expected_digest) {
      (void)os::remove_if_exists(partial);
      return std::unexpected(DeliveryError::DigestMismatch);
    }
    // Replaces an older file in one step, so the final name holds either the old content or the
    // complete new one.
    if (::rename(partial.c_str(), destination.c_str()) != 0) {
      return std::unexpected(DeliveryError::Io);
    }
    bytes_before = add_saturating(bytes_before, file.size_bytes);
  }
  return {};
}

}  // namespace kova::models::delivery

namespace kova::models::address {

delivery::DeliveryAddress address(std::string origin, std::string component) {
  // platform and architecture keep the struct's defaults, "macos" and "aarch64".
  delivery::DeliveryAddress out;
  out.origin = std::move(origin);
  out.component = std::move(component);
  return out;
}

}  // namespace kova::models::address
