/*
 * Turns the quick unlock state into compact JSON and back, and stores that text in a file. Both
 * directions share one key table, and the file functions are thin layers over the text functions.
 * Reading reduces every parse or record error to an empty result, which the file reader answers
 * with a single error kind.
 */
#include "infrastructure/windows_hello/hello_state.hpp"

#include <string_view>

#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

// The position in this table ties a key to its field: read_record asks for 0, 1 and 2, and the
// writer emits them in that order. Reordering it means changing both.
constexpr std::string_view kKeys[] = {"vaultId", "protectedContext", "helloUsesSinceMaster"};

json::ReadResult<HelloState> read_record(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kKeys, json::kStoredRecordPolicy));
  HelloState state;
  QUILLORA_JSON_TRY(record.required(0, state.vault_id, json::read_plain_string));
  QUILLORA_JSON_TRY(record.required(1, state.protected_context, json::read_plain_string));
  // Read as an eight-bit integer, so 255 is accepted while 256 refuses the whole record.
  QUILLORA_JSON_TRY(record.required(2, state.hello_uses_since_master, json::read_integer<std::uint8_t>));
  return state;
}

}  // namespace

std::string write_hello_state_text(const HelloState& state) {
  json::Writer writer(json::Layout::Compact);
  writer.begin_object()
      .key(kKeys[0])
      .string(state.vault_id)
      .key(kKeys[1])
      .string(state.protected_context)
      .key(kKeys[2])
      .unsigned_integer(state.hello_uses_since_master)
      .end_object();
  return writer.take();
}

std::optional<HelloState> read_hello_state_text(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  auto state = read_record(*value);
  if (!state) return std::nullopt;
  return std::move(*state);
}

Result<HelloState> read_hello_state(const std::filesystem::path& path) {
  const auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
  auto state = read_hello_state_text(*bytes);
  if (!state) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
  return std::move(*state);
}

Result<void> write_hello_state(const std::filesystem::path& path, const HelloState& state) {
  const auto folder = path.parent_path();
  // A bare file name has an empty parent path and is refused before anything is written.
  if (folder.empty() || !create_private_directories(folder)) {
    return std::unexpected(AppError(AppErrorKind::StorageFailure));
  }
  const std::string text = write_hello_state_text(state);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!write_file_atomically(path, std::span(bytes, text.size()))) {
    return std::unexpected(AppError(AppErrorKind::StorageFailure));
  }
  return {};
}

}  // namespace quillora
