// The state of one SIP dialog (RFC 3261 section 12): Call-ID, both tags,
// both URIs, the remote target, the route set and the CSeq counters.
//
//   auto dialog = SipDialog::from_response(invite, ok);
//   if (!dialog) return reject(dialog.error());
//   Request bye = agent.create_bye(**dialog);
//
// A dialog is shared by the tasks of its call: the texts that can change sit
// behind short locks, the counters are atomic, and Call-ID, local tag and
// local URI never change. URIs are kept in their text form.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kova/sip/message.h"

namespace kova::sip {

class SipDialog {
 public:
  // The dialog of an INVITE we received, with `local_tag` the To tag of our
  // answer. Refusals: "Missing Call-ID", "Missing remote tag (From header)".
  [[nodiscard]] static std::expected<std::shared_ptr<SipDialog>, std::string> from_request(
      const Request& invite, std::string local_tag);
  // The dialog of our INVITE and its 2xx. Refusals: "Missing Call-ID",
  // "Missing local tag", "Missing remote tag".
  [[nodiscard]] static std::expected<std::shared_ptr<SipDialog>, std::string> from_response(
      const Request& invite, const Response& response);

  [[nodiscard]] const std::string& call_id() const noexcept { return call_id_; }
  [[nodiscard]] const std::string& local_tag() const noexcept { return local_tag_; }
  [[nodiscard]] const std::string& local_uri() const noexcept { return local_uri_; }
  [[nodiscard]] std::string remote_tag() const;
  [[nodiscard]] std::string remote_uri() const;
  [[nodiscard]] std::string get_remote_target() const;
  void set_remote_target(std::string target);
  [[nodiscard]] std::vector<std::string> route_set() const;
  [[nodiscard]] bool established() const;

  // The CSeq number of our last request in the dialog.
  [[nodiscard]] std::uint32_t local_cseq() const noexcept { return local_cseq_.load(); }
  // Adds one to the local CSeq and gives the new number.
  std::uint32_t next_local_cseq() noexcept { return local_cseq_.fetch_add(1) + 1; }
  [[nodiscard]] std::uint32_t remote_cseq() const noexcept { return remote_cseq_.load(); }
  [[nodiscard]] std::uint32_t highest_remote_cseq() const noexcept {
    return highest_remote_cseq_.load();
  }
  // Takes the peer's CSeq `n` when it is the first or above the last one
  // taken; false otherwise.
  bool accept_remote_cseq(std::uint32_t n) noexcept;

  // Call-ID, local tag and remote tag joined by ";": the key of the user
  // agent's dialog table.
  [[nodiscard]] std::string id() const;

 private:
  SipDialog() = default;

  std::string call_id_;
  std::string local_tag_;
  std::string local_uri_;
  mutable std::shared_mutex mutex_;  // one short hold per field copy
  std::string remote_tag_;
  std::string remote_uri_;
  std::string remote_target_;
  std::vector<std::string> route_set_;
  bool established_ = false;
  std::atomic<std::uint32_t> local_cseq_{0};
  std::atomic<std::uint32_t> highest_remote_cseq_{0};
  std::atomic<std::uint32_t> remote_cseq_{0};
};

}  // namespace kova::sip
