#include "kova/node_host/operation_file.h"

#include <string>
#include <system_error>

#include "kova/json/text_reader.h"
#include "kova/json/writer.h"
#include "kova/os/file.h"

namespace kova::node_host {

namespace {

// Far more than the 38 bytes of an identifier, far less than a stray file.
constexpr std::size_t kOperationFileLimit = 4096;

}  // namespace

bool write_operation_file(const std::filesystem::path& path, const contracts::Uuid& operation_id,
                          const contracts::Uuid& temp_id) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty() || !path.has_filename()) return false;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  std::string content;
  json::JsonWriter writer(content);
  writer.string(operation_id.to_string());
  const std::filesystem::path temporary =
      folder / ("." + path.filename().string() + "." + temp_id.to_string() + ".tmp");
  // A failed write keeps its temporary file: it shows what was about to be dispatched.
  return os::replace_file_through(path, temporary, content, os::TemporaryCreate::Exclusive, 0666,
                                  os::FailedTemporary::Keep)
      .has_value();
}

std::optional<contracts::Uuid> read_operation_file(const std::filesystem::path& path) {
  const auto text = os::read_file_limited(path, kOperationFileLimit);
  if (!text) return std::nullopt;
  json::TextReader reader(*text);
  const auto value = reader.read_string();
  if (!value) return std::nullopt;
  auto id = contracts::Uuid::parse_canonical(*value);
  if (!id || !reader.finish()) return std::nullopt;
  return id;
}

}  // namespace kova::node_host
