#include "builtin_node.h"

#include <optional>
#include <utility>
#include <variant>

#include "kova/node_host/host_runtime.h"
#include "kova/node_host/instance_owner.h"
#include "kova/node_host/lock_file.h"

namespace kova::daemon::program {
namespace {

namespace lock_file = node_host::instance::lock_file;

class BuiltinNode final : public Node {
 public:
  explicit BuiltinNode(node_host::InstanceOwner owner) : owner_(std::move(owner)) {
    activations_ = owner_.take_activation_receiver();
    owner_.set_accepting(activations_.has_value());
  }

  // Without a session host nothing can run: every request is refused as
  // "closed", the answer a node gives when the host it would hand work to is gone.
  std::expected<void, wire::Refusal> send(wire::Request /*request*/) override {
    return std::unexpected(wire::Refusal::Closed);
  }

  // A later start on the same data folder asks this owner to come forward;
  // it is told yes, so that start ends as handed over and this door stays.
  void poll(std::vector<wire::Event>& /*outbox*/) override {
    if (!activations_) return;
    while (std::optional<node_host::ActivationRequest> request = activations_->try_recv()) {
      (void)request->ack.try_send(true);
    }
  }

  // No voice backend: never listening.
  VoiceFrame voice_frame() override { return {}; }
  std::string heard_text() override { return {}; }

 private:
  node_host::InstanceOwner owner_;
  std::optional<node_host::Receiver<node_host::ActivationRequest>> activations_;
};

}  // namespace

NodeOpening open_builtin_node() {
  const auto data_dir = node_host::host_runtime::desktop_data_dir();
  if (!data_dir) return OpenFailed{};
  auto coordination = lock_file::coordinate_at_start(*data_dir);
  if (!coordination) return OpenFailed{};
  if (std::holds_alternative<lock_file::HandedOver>(*coordination)) return HandedOver{};
  return std::make_unique<BuiltinNode>(
      std::get<node_host::InstanceOwner>(std::move(*coordination)));
}

}  // namespace kova::daemon::program
