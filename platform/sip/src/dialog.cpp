#include "kova/sip/dialog.h"

#include <mutex>

namespace kova::sip {

std::expected<std::shared_ptr<SipDialog>, std::string> SipDialog::from_request(
    const Request& invite, std::string local_tag) {
  const Headers& h = invite.headers;
  if (!h.call_id) return std::unexpected(std::string("Missing Call-ID"));
  if (!h.from || !h.from->tag()) {
    return std::unexpected(std::string("Missing remote tag (From header)"));
  }
  std::shared_ptr<SipDialog> d(new SipDialog());
  d->call_id_ = *h.call_id;
  d->local_tag_ = std::move(local_tag);
  d->remote_tag_ = std::string(*h.from->tag());
  d->remote_uri_ = to_string(h.from->uri);
  d->local_uri_ = h.to ? to_string(h.to->uri) : std::string();
  d->remote_target_ = h.contact.empty() ? std::string() : to_string(h.contact.front().uri);
  d->route_set_ = h.record_route;
  d->established_ = true;
  if (h.cseq) d->accept_remote_cseq(h.cseq->seq);
  return d;
}

std::expected<std::shared_ptr<SipDialog>, std::string> SipDialog::from_response(
    const Request& invite, const Response& response) {
  const Headers& h = response.headers;
  if (!h.call_id) return std::unexpected(std::string("Missing Call-ID"));
  std::optional<std::string_view> local_tag = h.from ? h.from->tag() : std::nullopt;
  if (!local_tag && invite.headers.from) local_tag = invite.headers.from->tag();
  if (!local_tag) return std::unexpected(std::string("Missing local tag"));
  if (!h.to || !h.to->tag()) return std::unexpected(std::string("Missing remote tag"));
  std::shared_ptr<SipDialog> d(new SipDialog());
  d->local_tag_ = std::string(*local_tag);
  d->remote_tag_ = std::string(*h.to->tag());
  d->call_id_ = *h.call_id;
  d->local_uri_ = invite.headers.from ? to_string(invite.headers.from->uri) : std::string();
  d->remote_uri_ = to_string(h.to->uri);
  if (!h.contact.empty()) d->set_remote_target(to_string(h.contact.front().uri));
  d->route_set_.assign(h.record_route.rbegin(), h.record_route.rend());
  d->established_ = true;
  if (invite.headers.cseq) d->local_cseq_ = invite.headers.cseq->seq;
  return d;
}

std::string SipDialog::remote_tag() const {
  std::shared_lock lock(mutex_);
  return remote_tag_;
}

std::string SipDialog::remote_uri() const {
  std::shared_lock lock(mutex_);
  return remote_uri_;
}

std::string SipDialog::get_remote_target() const {
  std::shared_lock lock(mutex_);
  return remote_target_;
}

void SipDialog::set_remote_target(std::string target) {
  std::unique_lock lock(mutex_);
  remote_target_ = std::move(target);
}

std::vector<std::string> SipDialog::route_set() const {
  std::shared_lock lock(mutex_);
  return route_set_;
}

bool SipDialog::established() const {
  std::shared_lock lock(mutex_);
  return established_;
}

bool SipDialog::accept_remote_cseq(std::uint32_t n) noexcept {
  std::uint32_t current = remote_cseq_.load();
  while (true) {
    if (current != 0 && n <= current) return false;
    if (remote_cseq_.compare_exchange_weak(current, n)) break;
  }
  std::uint32_t highest = highest_remote_cseq_.load();
  while (n > highest && !highest_remote_cseq_.compare_exchange_weak(highest, n)) {
  }
  return true;
}

std::string SipDialog::id() const {
  return call_id_ + ";" + local_tag_ + ";" + remote_tag();
}

}  // namespace kova::sip
