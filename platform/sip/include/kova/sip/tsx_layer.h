// The table of live SIP transactions: matches every received message to its
// transaction by (top Via branch, server flag, method), creates server
// transactions for new requests, answers CANCEL, and hands fired timers and
// the transaction user's responses to the right machine. Pure: every
// operation appends TxAction values for the driver.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>

#include "kova/sip/log.h"
#include "kova/sip/tsx.h"

namespace kova::sip {

class TransactionLayer {
 public:
  explicit TransactionLayer(LogSink& log) : log_(&log) {}

  // Routes one received message (see the source for the rules).
  void on_message(SipMessage message, const Endpoint& source, TxActions& actions);

  // Starts a client transaction for `request` to `peer`; none when the
  // request has no top Via branch or its key is already live (nothing is
  // sent then).
  std::optional<TxKey> start_client(Request request, const Endpoint& peer, TxActions& actions);

  // Feeds the transaction user's response to the server transaction of
  // `key`; false when there is none (nothing is sent).
  bool tu_respond(const TxKey& key, Response response, TxActions& actions);

  // Feeds the ACK of a 2xx (whose branch is its own) to the INVITE server
  // transaction of `key`, when it is live.
  void deliver_2xx_ack(const TxKey& key, Request ack, TxActions& actions);

  // Feeds a fired timer to its transaction, when it is live.
  void on_timer(const TxKey& key, TimerKind kind, TxActions& actions);

  [[nodiscard]] std::size_t size() const noexcept { return transactions_.size(); }
  [[nodiscard]] const Transaction* find(const TxKey& key) const;

 private:
  void feed(const TxKey& key, TxInput input, TxActions& actions);
  void remove_if_terminated(const TxKey& key);
  void on_response(Response response, const Endpoint& source, TxActions& actions);
  void on_request(Request request, const Endpoint& source, TxActions& actions);

  LogSink* log_;
  std::unordered_map<TxKey, std::unique_ptr<Transaction>, TxKeyHash> transactions_;
};

}  // namespace kova::sip
