#pragma once
// The command table: the contract's 57 command names with the function that runs each.
//
// Adding or replacing a handler is one line here and one function in its module under commands/.
//
// Thread safety: constant data.

#include <cstdint>
#include <span>
#include <string_view>

#include "interface/desktop/command_road.hpp"

namespace quillora {

enum class CommandThread : std::uint8_t {
  Task,  // decoded in the dispatcher, worked in one job on the blocking pool
  Main,  // posted whole to the main thread and run to its end there (the two window commands)
};

// What a call of the command made before the session ended answers.
enum class AfterLock : std::uint8_t {
  Refused,    // VaultLocked, whatever its request holds
  ByRequest,  // as its request and the settings say: it may run, or be refused otherwise
};

struct CommandEntry {
  std::string_view name;
  void (*run)(CommandRoad& call);
  CommandThread thread = CommandThread::Task;
  AfterLock after_lock = AfterLock::Refused;
};

// All 57 entries, in the contract's order.
std::span<const CommandEntry> command_table() noexcept;
// The entry of `name` (exact, case-sensitive), or null.
const CommandEntry* find_command(std::string_view name) noexcept;

}  // namespace quillora
