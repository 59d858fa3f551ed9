#include "kova/core/brain_settings.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::core {

namespace unicode = base::unicode;

namespace {

constexpr std::size_t kApiKeyMaxBytes = 256;
constexpr std::size_t kApiBaseMinBytes = 8;
constexpr std::size_t kApiBaseMaxBytes = 256;
constexpr std::size_t kModelMaxBytes = 64;
constexpr std::string_view kHttps = "https://";

bool model_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::expected<void, BrainSettingsError> BrainSettings::validate() const {
  if (provider == Provider::Local) return {};
  const std::string_view key = unicode::trim(ruvov.api_key.value_or(std::string()));
  if (key.empty()) return {};
  if (key.size() > kApiKeyMaxBytes) return std::unexpected(BrainSettingsError::ApiKeyTooLong);
  if (ruvov.api_base) {
    const std::string_view base = unicode::trim(*ruvov.api_base);
    if (base.size() < kApiBaseMinBytes || base.size() > kApiBaseMaxBytes ||
        !base.starts_with(kHttps)) {
      return std::unexpected(BrainSettingsError::InvalidApiBase);
    }
  }
  if (ruvov.model) {
    const std::string_view model = unicode::trim(*ruvov.model);
    bool valid = !model.empty() && model.size() <= kModelMaxBytes;
    for (const char c : model) valid = valid && model_byte(c);
    if (!valid) return std::unexpected(BrainSettingsError::InvalidModel);
  }
  return {};
}

std::optional<std::string> BrainSettings::ruvov_api_key() const {
  if (!ruvov.api_key) return std::nullopt;
  const std::string_view key = unicode::trim(*ruvov.api_key);
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

bool UserProfile::validate() const {
  if (name.empty()) return true;
  if (base::utf8::count_up_to(name, kNameMaxChars) > kNameMaxChars) return false;
  for (auto it = base::utf8::Scalars(name).begin(); it != base::utf8::Scalars(name).end(); ++it) {
    const char32_t c = *it;
    const bool valid_scalar = base::utf8::decode(name, it.offset()).valid;
    if (!valid_scalar) return false;
    if (c == U' ' || c == U'-' || c == U'\'' || c == U'\u2019') continue;
    if (!unicode::is_alphabetic(c)) return false;
  }
  return true;
}

}  // namespace kova::core
