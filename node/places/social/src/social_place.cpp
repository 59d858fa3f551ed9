// The social place's handlers: each screen is shown at once; the connect,
// check and disconnect jobs take the keychain on the worker and their
// replies are shown when they come back.
#include <memory>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/node_host/social_jobs.h"
#include "kova/os/keychain.h"
#include "kova/workflows/capture.h"
#include "kova/place_social/place.h"

namespace kova::place_social {
namespace {

using node_host::Answer;
namespace steps = social_steps;

const node_host::PlaceModule kSocialModule{.name = kPlaceName,
                                           .make = node_host::make_place<SocialPlace>};

std::unique_ptr<os::Keychain> social_keychain(const node_host::KeychainSource& source) {
  return source ? source() : nullptr;
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kSocialModule;
}

node_host::PlaceRoutes SocialPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Publications);
  return routes;
}

Answer SocialPlace::open(const session::PaletteEntry&) {
  return handle_social_action(steps::Platforms{});
}

Answer SocialPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step == nullptr) return node_.not_here();
  const auto* social_action = step->get<SocialAction>();
  if (social_action == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_social_action(*social_action);
}

bool SocialPlace::fill(std::string_view field, const std::string& value) {
  if (!draft_) return false;
  const std::uint32_t n = draft_->form_number;
  if (field == token_field_id(n)) {
    token_ = value;
    return true;
  }
  if (field == reply_field_id(n)) {
    reply_ = value;
    return true;
  }
  if (!draft_->fill(field, value)) return false;
  // The form grows its token field as soon as the account is accepted.
  if (field.ends_with(".account") && form_presented_ && *form_presented_ == node_.presented()) {
    show_connection_form();
  }
  return true;
}

social::Draft& SocialPlace::ensure_draft() {
  if (!draft_) draft_ = social::Draft{.form_number = ++drafts_made_};
  return *draft_;
}

void SocialPlace::enter() {
  node_.screen_offers().clear();
  form_presented_.reset();
  // The node has no social place of its own on the wire: its screens are
  // shown over the talk place.
  node_.set_current_place(wire::Place::Talk);
}

void SocialPlace::show_connection_form() {
  const social::Draft& draft = ensure_draft();
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(connection_view(offers, draft.platform, draft.account, draft.form_number));
  form_presented_ = node_.presented();
}

Answer SocialPlace::handle_social_action(const SocialAction& action) {
  return std::visit(
      base::Overloaded{
          [this](const steps::Platforms&) -> Answer {
            enter();
            node_.present(platform_choice_view(node_.screen_offers(), std::nullopt));
            node_.set_back(session::action::Home{});
            return {};
          },
          [this](const steps::ChoosePlatform& choose) -> Answer {
            ensure_draft().platform = choose.platform;
            token_.clear();
            show_connection_form();
            node_.set_back(social_step(steps::Platforms{}));
            return {};
          },
          [this](const steps::ConnectAccount& connect_to) { return connect(connect_to.account); },
          [this](const steps::CheckAccess& check_of) { return check(check_of.account); },
          [this](const steps::ConfirmDisconnect& confirm) -> Answer {
            session::Offers& offers = node_.screen_offers();
            offers.clear();
            form_presented_.reset();
            node_.present(disconnect_confirmation_view(offers, confirm.account));
            return {};
          },
          [this](const steps::Disconnect& remove) { return disconnect(remove.account); },
          // The draft's sections run their jobs once the draft screen is here.
          [this](const auto&) -> Answer { return node_.not_here(); },
      },
      action);
}

Answer SocialPlace::start_domain_job(PendingReply kind, node_host::social::DomainJob job,
                                     const cs::Account& account) {
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [source = node_.keychain(), job = std::move(job)](node_host::PlaceWork& work) mutable {
            const std::unique_ptr<os::Keychain> keychain = social_keychain(source);
            if (!keychain) {
              // Without a keychain nothing of the account can be kept or read.
              return node_host::social::DomainJobResult(std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::NativeUnavailable}));
            }
            const node_host::social::DomainPorts ports{
                .keychain = *keychain, .clock = workflows::capture::system_clock()};
            auto done = node_host::social::run_domain_job(work.store, ports, job);
            // The typed token leaves the worker with the job.
            if (auto* connect = std::get_if<node_host::social::domain_jobs::ConnectSocial>(&job)) {
              connect->token.assign(connect->token.size(), '\0');
              connect->token.clear();
            }
            return done;
          },
          [this, kind, account](const node_host::social::DomainJobResult& done) {
            on_domain_result(kind, account, done);
          }));
}

Answer SocialPlace::connect(const cs::Account& account) {
  // The token leaves the node's memory with the job, whether or not the
  // job is taken.
  std::string token = std::move(token_);
  token_.clear();
  return start_domain_job(PendingReply::Connect,
                          node_host::social::domain_jobs::ConnectSocial{account, std::move(token)},
                          account);
}

Answer SocialPlace::check(const cs::Account& account) {
  return start_domain_job(PendingReply::CheckAccess,
                          node_host::social::domain_jobs::SocialConnection{account}, account);
}

Answer SocialPlace::disconnect(const cs::Account& account) {
  return start_domain_job(PendingReply::Disconnect,
                          node_host::social::domain_jobs::RemoveCredential{account}, account);
}

void SocialPlace::on_domain_result(PendingReply kind, const cs::Account& account,
                                   const node_host::social::DomainJobResult& done) {
  if (!done) {
    enter();
    node_.present(social_failure_view(static_cast<std::uint8_t>(kind)));
    return;
  }
  if (std::holds_alternative<node_host::social::domain_answers::CredentialRemoved>(*done)) {
    on_removed(account, true);
    return;
  }
  on_access(kind, account, true);
}

void SocialPlace::on_access(PendingReply kind, const cs::Account& account, bool saved) {
  if (!saved) {
    enter();
    node_.present(social_failure_view(static_cast<std::uint8_t>(kind)));
    return;
  }
  saved_account_ = account;
  enter();
  node_.present(access_saved_view(node_.screen_offers(), account));
  node_.set_back(social_step(steps::Platforms{}));
}

void SocialPlace::on_removed(const cs::Account& account, bool removed) {
  enter();
  if (!removed) {
    node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Disconnect)));
    return;
  }
  if (saved_account_ == account) saved_account_.reset();
  node_.present(platform_choice_view(node_.screen_offers(), std::string(kDisconnectedLine)));
  node_.set_back(session::action::Home{});
}

}  // namespace kova::place_social
