/*
 * Matches SIP messages, user responses and timer expiries to transactions and collects what those
 * transactions want done. The layer does no network or timer work itself: its input methods append
 * to the caller's TxActions, and the caller must carry them out. Input for a live transaction goes
 * through feed(), which also drops the transaction once it reports itself terminated. Keys combine
 * branch, server or client side, and method, so that requests sharing a branch stay apart.
 */
#include "kova/sip/tsx_layer.h"

namespace kova::sip {

namespace {

constexpr std::string_view kLayerTarget = "vireo_sip::tsx::layer";

template <class Machine>
std::unique_ptr<Transaction> boxed(Machine machine) {
  return std::make_unique<Machine>(std::move(machine));
}

}  // namespace

const Transaction* TransactionLayer::find(const TxKey& key) const {
  auto it = transactions_.find(key);
  return it == transactions_.end() ? nullptr : it->second.get();
}

// A key with no transaction is ignored, which is how a late timer or a stray ACK ends without
// effect.
void TransactionLayer::feed(const TxKey& key, TxInput input, TxActions& actions) {
  auto it = transactions_.find(key);
  if (it == transactions_.end()) return;
  it->second->on_input(std::move(input), actions);
  remove_if_terminated(key);
}

void TransactionLayer::remove_if_terminated(const TxKey& key) {
  auto it = transactions_.find(key);
  if (it != transactions_.end() && it->second->is_terminated()) transactions_.erase(it);
}

void TransactionLayer::on_message(SipMessage message, const Endpoint& source, TxActions& actions) {
  if (auto* response = std::get_if<Response>(&message)) {
    on_response(std::move(*response), source, actions);
  } else {
    on_request(std::move(std::get<Request>(message)), source, actions);
  }
}

void TransactionLayer::on_response(Response response, const Endpoint& source, TxActions& actions) {
  const Headers& h = response.headers;
  if (!h.cseq || h.via.empty()) return;
  const std::optional<std::string_view> branch = h.via.front().branch();
  if (!branch) return;
  // The method comes from CSeq because a CANCEL shares the branch of its INVITE: the 200 to a
  // CANCEL gets a key with method Cancel and so leaves the INVITE transaction alone.
  TxKey key{std::string(*branch), false, h.cseq->method};
  auto it = transactions_.find(key);
  if (it == transactions_.end()) {
    // A 2xx retransmitted after its INVITE transaction ended: the user
    // agent answers it with its cached ACK.
    if (response.status >= 200 && response.status <= 299) {
      // The method is not checked here, so a late 2xx to any request goes up;
      // UserAgent::on_response_event sorts out the INVITE ones.
      actions.push_back(
          TxAction{TxAction::Tu{TuEvent{TuEvent::Response{std::move(response), key}}}});
    }
    return;
  }
  // A different sender address is only logged; the key decides, and the port is not compared.
  const asio::ip::address expected = it->second->peer().address();
  if (expected != source.address() && log_->enabled(LogLevel::Debug)) {
    log_->write(LogLevel::Debug, kLayerTarget,
                "Response arrived from a different IP than the transaction peer — accepted via "
                "Via-branch match",
                {{"branch", key.branch},
                 {"method", std::string(method_name(key.method))},
                 {"expected_ip", expected.to_string()},
                 {"actual_ip", source.address().to_string()}});
  }
  feed(key, TxInput{TxInput::Response{std::move(response)}}, actions);
}

void TransactionLayer::on_request(Request request, const Endpoint& source, TxActions& actions) {
  std::optional<TxKey> key = server_key_of(request);
  if (!key) return;
  if (request.method == Method::Ack) {
    // An ACK opens no transaction; without a match it has no effect here.
    feed(*key, TxInput{TxInput::Request{std::move(request)}}, actions);
    return;
  }
  if (request.method == Method::Cancel) {
    if (transactions_.contains(*key)) {
      feed(*key, TxInput{TxInput::Request{std::move(request)}}, actions);
      return;
    }
    const TxKey invite_key{key->branch, true, Method::Invite};
    const Transaction* invite = find(invite_key);
    // The CANCEL is answered 200 whenever the INVITE transaction still exists, but the user is
    // told of a cancel only while that transaction is proceeding. An INVITE past that stage keeps
    // the answer it has.
    const bool proceeding = invite != nullptr && invite->is_proceeding();
    std::optional<ServerNonInviteTx> tx =
        invite != nullptr
            ? ServerNonInviteTx::start_cancel(std::move(request), source, 200, "OK", actions)
            : ServerNonInviteTx::start_cancel(std::move(request), source, 481,
                                              "Call/Transaction Does Not Exist", actions);
    if (!tx) return;
    transactions_.emplace(std::move(*key), boxed(std::move(*tx)));
    if (proceeding)
      actions.push_back(TxAction{TxAction::Tu{TuEvent{TuEvent::Cancelled{invite_key}}}});
    return;
  }
  if (transactions_.contains(*key)) {
    feed(*key, TxInput{TxInput::Request{std::move(request)}}, actions);
    return;
  }
  // The actions that start() adds run after this method returns, by which time the transaction is
  // in the table and tu_respond() can find it.
  std::unique_ptr<Transaction> tx =
      request.method == Method::Invite
          ? boxed(ServerInviteTx::start(std::move(request), source, actions))
          : boxed(ServerNonInviteTx::start(std::move(request), source, actions));
  transactions_.emplace(std::move(*key), std::move(tx));
}

std::optional<TxKey> TransactionLayer::start_client(Request request, const Endpoint& peer,
                                                    TxActions& actions) {
  if (request.headers.via.empty()) return std::nullopt;
  const std::optional<std::string_view> branch = request.headers.via.front().branch();
  if (!branch) return std::nullopt;
  // Built from the request method, while on_response() uses the CSeq method; the two must agree or
  // no response will match.
  TxKey key{std::string(*branch), false, request.method};
  if (transactions_.contains(key)) return std::nullopt;
  std::unique_ptr<Transaction> tx =
      request.method == Method::Invite
          ? boxed(ClientInviteTx::start(std::move(request), peer, actions))
          : boxed(ClientNonInviteTx::start(std::move(request), peer, actions));
  transactions_.emplace(key, std::move(tx));
  return key;
}

bool TransactionLayer::tu_respond(const TxKey& key, Response response, TxActions& actions) {
  // Checked before feeding, since feed() is silent about a missing key and may itself remove the
  // transaction.
  if (!transactions_.contains(key)) return false;
  feed(key, TxInput{TxInput::TuResponse{std::move(response)}}, actions);
  return true;
}

// key is that of the INVITE's server transaction, not one derived from the ACK.
void TransactionLayer::deliver_2xx_ack(const TxKey& key, Request ack, TxActions& actions) {
  feed(key, TxInput{TxInput::Request{std::move(ack)}}, actions);
}

void TransactionLayer::on_timer(const TxKey& key, TimerKind kind, TxActions& actions) {
  feed(key, TxInput{TxInput::Timer{kind}}, actions);
}

}  // namespace kova::sip
