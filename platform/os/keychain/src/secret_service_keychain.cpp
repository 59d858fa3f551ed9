#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kova/base/shared_library.h"
#include "kova/os/glib.h"
#include "kova/os/keychain.h"

namespace kova::os {
namespace {

// libsecret, loaded the first time the keychain is asked for rather than at
// the program's start. The functions by their names without the "secret_"
// in front.
#define KOVA_SECRET_FUNCTIONS(X) \
  X(password_clear_sync)         \
  X(password_lookup_binary_sync) \
  X(password_storev_binary_sync) \
  X(value_get)                   \
  X(value_new)                   \
  X(value_unref)

struct Secret {
#define KOVA_SECRET_FIELD(name) decltype(&::secret_##name) name;
  KOVA_SECRET_FUNCTIONS(KOVA_SECRET_FIELD)
#undef KOVA_SECRET_FIELD
};

// The library the build links its headers against (libsecret-1-dev's).
constexpr const char* kSecretLibrary = "libsecret-1.so.0";

// The library's functions, with GLib's binding beside them; none when
// either cannot be had, and the keychain is then unavailable.
const Secret* loaded_secret() {
  static const std::optional<Secret> loaded =
      glib::loaded()
          ? KOVA_LOAD_FUNCTION_TABLE(Secret, kSecretLibrary, base::SharedLibrary::Binding::Lazy,
                                     "secret_", KOVA_SECRET_FUNCTIONS)
          : std::nullopt;
  return loaded ? &*loaded : nullptr;
}

// The library's functions once loaded_secret() gave them.
const Secret& secret() {
  return *loaded_secret();
}

// One schema for every item: generic bytes named by service and account.
// Items are matched by those two attributes alone, never by the schema's
// name, and written without it (as secret-tool writes them): an item made
// by hand is the same item as one written here, and so is one that an
// earlier build wrote with the name.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "ru.ubra.kova.GenericItem",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &kSchema;
}

// Takes a GError out-parameter and frees what it holds.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (error_ != nullptr) glib::g_error_free(error_);
  }
  GError** out() { return &error_; }
  [[nodiscard]] bool set() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

// A cancellable that cancels itself once `deadline` has passed, unless
// the call it was made for ended first. libsecret's sync calls iterate a
// main context of their own, so a timer source on any other context would
// never fire: a small thread of its own keeps the time.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds deadline)
      : cancellable_(glib::g_cancellable_new()), watch_([this, deadline] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, deadline, [this] { return done_; })) {
            glib::g_cancellable_cancel(cancellable_);
          }
        }) {}
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    watch_.join();
    glib::g_object_unref(cancellable_);
  }
  [[nodiscard]] GCancellable* cancellable() const { return cancellable_; }
  // Whether the deadline passed before the call ended.
  [[nodiscard]] bool passed() const {
    return glib::g_cancellable_is_cancelled(cancellable_) != FALSE;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watch_;
};

constexpr const char* kServiceName = "org.freedesktop.secrets";

// Asks the message bus (which answers at once, unlike the service) who owns
// the Secret Service's name: its unique name, "" when the name has no owner
// but the bus can start the service, nothing when no service can answer.
std::optional<std::string> service_owner() {
  GDBusConnection* bus = glib::g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  constexpr int kBusAnswersWithin = 1000;
  std::optional<std::string> owner;
  GVariant* reply = glib::g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      glib::g_variant_new("(s)", kServiceName), glib::variant_type("(s)"), G_DBUS_CALL_FLAGS_NONE,
      kBusAnswersWithin, nullptr, nullptr);
  if (reply != nullptr) {
    const gchar* name = nullptr;
    glib::g_variant_get(reply, "(&s)", &name);
    owner = name;
    glib::g_variant_unref(reply);
  } else {
    reply = glib::g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, glib::variant_type("(as)"), G_DBUS_CALL_FLAGS_NONE,
        kBusAnswersWithin, nullptr, nullptr);
    if (reply != nullptr) {
      GVariantIter* names = nullptr;
      glib::g_variant_get(reply, "(as)", &names);
      const gchar* name = nullptr;
      while (glib::g_variant_iter_loop(names, "&s", &name)) {
        if (std::string_view(name) == kServiceName) owner = std::string();
      }
      glib::g_variant_iter_free(names);
      glib::g_variant_unref(reply);
    }
  }
  glib::g_object_unref(bus);
  return owner;
}

// The process's memory of a Secret Service that let a call pass its
// deadline: the keychains made for each request share it, so that while
// the same owner holds the name only the first of them waits. A new owner
// (the service started again) ends it at once, the time it was given ends
// it otherwise.
class Unanswered {
 public:
  // Whether `owner` is the one that did not answer, within its time.
  bool holds(const std::string& owner) {
    const std::lock_guard lock(mutex_);
    if (!owner_) return false;
    if (*owner_ != owner || std::chrono::steady_clock::now() >= until_) {
      owner_.reset();
      return false;
    }
    return true;
  }
  void remember(const std::string& owner, std::chrono::milliseconds hold) {
    const std::lock_guard lock(mutex_);
    owner_ = owner;
    until_ = std::chrono::steady_clock::now() + hold;
  }
  void forget() {
    const std::lock_guard lock(mutex_);
    owner_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> owner_;
  std::chrono::steady_clock::time_point until_;
};

Unanswered& unanswered() {
  static Unanswered memory;
  return memory;
}

class SecretServiceKeychain final : public Keychain {
 public:
  explicit SecretServiceKeychain(KeychainDeadlines deadlines) : deadlines_(deadlines) {}

  std::expected<std::vector<std::uint8_t>, KeychainError> find(std::string_view service,
                                                               std::string_view account) override {
    const auto owner = reachable_owner();
    if (!owner) return std::unexpected(KeychainError::Failed);
    const std::string s(service);
    const std::string a(account);
    ErrorSlot error;
    const Deadline deadline(deadlines_.lookup);
    SecretValue* value =
        secret().password_lookup_binary_sync(schema(), deadline.cancellable(), error.out(),
                                             "service", s.c_str(), "account", a.c_str(), nullptr);
    note_answer(*owner, deadline);
    if (error.set()) {
      if (value != nullptr) secret().value_unref(value);
      return std::unexpected(KeychainError::Failed);
    }
    if (value == nullptr) return std::unexpected(KeychainError::NotFound);
    gsize length = 0;
    const gchar* bytes = secret().value_get(value, &length);
    std::vector<std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(bytes),
                                  reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret().value_unref(value);
    return out;
  }

  std::expected<void, KeychainError> store(std::string_view service, std::string_view account,
                                           std::span<const std::uint8_t> data) override {
    if (loaded_secret() == nullptr) return std::unexpected(KeychainError::Failed);
    const std::string s(service);
    const std::string a(account);
    const std::string label = s + " " + a;
    // The value copies the bytes into memory that it wipes when it goes.
    static const char kEmpty = 0;
    SecretValue* value =
        secret().value_new(data.empty() ? &kEmpty : reinterpret_cast<const gchar*>(data.data()),
                           static_cast<gssize>(data.size()), "application/octet-stream");
    // A store is the user's own request and may wait for a prompt: it is
    // tried even while the service is remembered as not answering, and
    // fails as before when it gets no answer. Only a service that cannot
    // answer at all is not waited for.
    const auto owner = service_owner();
    if (!owner) {
      secret().value_unref(value);
      return std::unexpected(KeychainError::Failed);
    }
    // Without a schema the item carries these two attributes only, so the
    // service replaces any item that has them, with or without a schema name.
    GHashTable* attributes =
        glib::g_hash_table_new(glib::functions()->g_str_hash, glib::functions()->g_str_equal);
    glib::g_hash_table_insert(attributes, const_cast<char*>("service"),
                              const_cast<char*>(s.c_str()));
    glib::g_hash_table_insert(attributes, const_cast<char*>("account"),
                              const_cast<char*>(a.c_str()));
    ErrorSlot error;
    const Deadline deadline(deadlines_.store);
    const gboolean stored = secret().password_storev_binary_sync(
        nullptr, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
        deadline.cancellable(), error.out());
    glib::g_hash_table_unref(attributes);
    secret().value_unref(value);
    if (!deadline.passed()) unanswered().forget();
    if (error.set() || !stored) return std::unexpected(KeychainError::Failed);
    return {};
  }

  std::expected<void, KeychainError> remove(std::string_view service,
                                            std::string_view account) override {
    const auto owner = reachable_owner();
    if (!owner) return std::unexpected(KeychainError::Failed);
    const std::string s(service);
    const std::string a(account);
    ErrorSlot error;
    const Deadline deadline(deadlines_.lookup);
    const gboolean removed =
        secret().password_clear_sync(schema(), deadline.cancellable(), error.out(), "service",
                                     s.c_str(), "account", a.c_str(), nullptr);
    note_answer(*owner, deadline);
    if (error.set()) return std::unexpected(KeychainError::Failed);
    if (!removed) return std::unexpected(KeychainError::NotFound);
    return {};
  }

 private:
  // The owner of the service's name when a look-up may be answered;
  // nothing when no service can answer (or libsecret cannot be loaded), or
  // when this owner already let a call pass its deadline a moment ago.
  static std::optional<std::string> reachable_owner() {
    if (loaded_secret() == nullptr) return std::nullopt;
    auto owner = service_owner();
    if (!owner || unanswered().holds(*owner)) return std::nullopt;
    return owner;
  }

  void note_answer(const std::string& owner, const Deadline& deadline) const {
    if (!deadline.passed()) {
      unanswered().forget();
    } else if (!owner.empty()) {
      // A service the bus was starting is asked again: it had no owner to
      // remember, and the next look-up sees the one it got.
      unanswered().remember(owner, deadlines_.unanswered_hold);
    }
  }

  KeychainDeadlines deadlines_;
};

}  // namespace

std::unique_ptr<Keychain> secret_service_keychain(KeychainDeadlines deadlines) {
  return std::make_unique<SecretServiceKeychain>(deadlines);
}

}  // namespace kova::os
