#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "kova/os/keychain.h"

namespace kova::os {
namespace {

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
    if (error_ != nullptr) g_error_free(error_);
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
      : cancellable_(g_cancellable_new()), watch_([this, deadline] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, deadline, [this] { return done_; })) {
            g_cancellable_cancel(cancellable_);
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
    g_object_unref(cancellable_);
  }
  [[nodiscard]] GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watch_;
};

class SecretServiceKeychain final : public Keychain {
 public:
  explicit SecretServiceKeychain(KeychainDeadlines deadlines) : deadlines_(deadlines) {}

  std::expected<std::vector<std::uint8_t>, KeychainError> find(std::string_view service,
                                                               std::string_view account) override {
    const std::string s(service);
    const std::string a(account);
    ErrorSlot error;
    const Deadline deadline(deadlines_.lookup);
    SecretValue* value =
        secret_password_lookup_binary_sync(schema(), deadline.cancellable(), error.out(), "service",
                                           s.c_str(), "account", a.c_str(), nullptr);
    if (error.set()) {
      if (value != nullptr) secret_value_unref(value);
      return std::unexpected(KeychainError::Failed);
    }
    if (value == nullptr) return std::unexpected(KeychainError::NotFound);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::vector<std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(bytes),
                                  reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return out;
  }

  std::expected<void, KeychainError> store(std::string_view service, std::string_view account,
                                           std::span<const std::uint8_t> data) override {
    const std::string s(service);
    const std::string a(account);
    const std::string label = s + " " + a;
    // The value copies the bytes into memory that it wipes when it goes.
    static const char kEmpty = 0;
    SecretValue* value =
        secret_value_new(data.empty() ? &kEmpty : reinterpret_cast<const gchar*>(data.data()),
                         static_cast<gssize>(data.size()), "application/octet-stream");
    // Without a schema the item carries these two attributes only, so the
    // service replaces any item that has them, with or without a schema name.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.c_str()));
    ErrorSlot error;
    const Deadline deadline(deadlines_.store);
    const gboolean stored = secret_password_storev_binary_sync(
        nullptr, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
        deadline.cancellable(), error.out());
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (error.set() || !stored) return std::unexpected(KeychainError::Failed);
    return {};
  }

  std::expected<void, KeychainError> remove(std::string_view service,
                                            std::string_view account) override {
    const std::string s(service);
    const std::string a(account);
    ErrorSlot error;
    const Deadline deadline(deadlines_.lookup);
    const gboolean removed =
        secret_password_clear_sync(schema(), deadline.cancellable(), error.out(), "service",
                                   s.c_str(), "account", a.c_str(), nullptr);
    if (error.set()) return std::unexpected(KeychainError::Failed);
    if (!removed) return std::unexpected(KeychainError::NotFound);
    return {};
  }

 private:
  KeychainDeadlines deadlines_;
};

}  // namespace

std::unique_ptr<Keychain> secret_service_keychain(KeychainDeadlines deadlines) {
  return std::make_unique<SecretServiceKeychain>(deadlines);
}

}  // namespace kova::os
