// command_driver: the program's back end without its windows, for tests, benchmarks and checks from
// outside.
//
//   command_driver --data-dir DIR
//
// DIR is the program's data folder itself (the folder of `vault.quillora` and `app-settings.json`).
// The application state is composed exactly as start-up composes it, with the real Linux adapters
// for files, settings and the watcher, and recording doubles for what would reach the person at the
// desktop: the windows, the clipboard, the file dialogs and quick unlock's consent.
//
// Input, one JSON object per line:
//   {"command": NAME, "args": {...}}   a call through the real dispatcher ("args" may be left out)
//   {"command": "@clipboard"}          what the clipboard holds now
//   {"command": "@dialog", "args": {"open": PATH} | {"save": PATH} | {"cancel": true}}
//                                      scripts the next file dialog (an unscripted one is cancelled)
//   {"command": "@idle"}               answered once no job runs or waits to run, every worker's
//                                      registers cleared (for a look at the driver from outside)
// Output, one line per input line once its answer has come, and one per event as it happens:
//   {"ok":VALUE}  {"error":VALUE}  {"event":NAME,"payload":VALUE}
// VALUE is the command's answer, its ErrorObject or its plain refusal text, exactly as a page would
// receive it. A line the driver itself cannot read is answered {"error":"command_driver: ..."}.
// Exit code: 0 at the end of the input, 1 when the state cannot be composed, 2 for a bad command line.

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bootstrap/app_state.hpp"
#include "desktop_doubles.hpp"
#include "headless_app.hpp"
#include "interface/desktop/command_dispatcher.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_value_text.hpp"
#include "support/json_text.hpp"
#include "support/process_protection.hpp"
#include "support/secret_buffer.hpp"
#include "support/secret_memory.hpp"
#include "support/vector_registers.hpp"

namespace quillora::driver {
namespace {

// Whole lines to standard output, from any thread, written straight from the caller's text: a
// stream's buffer would keep the last lines, revealed secrets among them, unwiped after the lock.
// The writing thread's registers are cleared before a line leaves: whoever reads the answer may
// look at the driver at once.
class LineOutput {
 public:
  void write(std::string_view line) {
    clear_vector_registers();
    std::lock_guard lock(mutex_);
    char newline = '\n';
    std::array<iovec, 2> parts{iovec{const_cast<char*>(line.data()), line.size()}, iovec{&newline, 1}};
    std::span<iovec> rest(parts);
    while (!rest.empty()) {
      const ssize_t written = ::writev(STDOUT_FILENO, rest.data(), static_cast<int>(rest.size()));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // a line that cannot be written is dropped, as the stream dropped it
      auto done = static_cast<std::size_t>(written);
      while (!rest.empty() && done >= rest.front().iov_len) {
        done -= rest.front().iov_len;
        rest = rest.subspan(1);
      }
      if (!rest.empty()) {
        rest.front().iov_base = static_cast<char*>(rest.front().iov_base) + done;
        rest.front().iov_len -= done;
      }
    }
  }

 private:
  std::mutex mutex_;
};

// Lines from standard input, read straight into wiped memory: a stream's buffer would keep the last
// lines, passwords and note texts among them, unwiped after the lock. A line handed out is wiped
// before the next read, so none outlives its call while the driver waits for the next.
class LineInput {
 public:
  // The next line without its line feed, valid until the next call; nothing at the end of the input.
  std::optional<std::string_view> next() {
    drop(handed_);
    handed_ = 0;
    for (std::size_t scanned = 0;;) {
      const auto end = std::find(pending_.begin() + static_cast<std::ptrdiff_t>(scanned), pending_.end(), '\n');
      const auto length = static_cast<std::size_t>(end - pending_.begin());
      if (end != pending_.end() || (at_end_ && length > 0)) {
        handed_ = end != pending_.end() ? length + 1 : length;
        return std::string_view(reinterpret_cast<const char*>(pending_.data()), length);
      }
      if (at_end_) return std::nullopt;
      scanned = length;
      pending_.resize(length + kReadBytes);
      clear_vector_registers();  // the thread may wait here long after its last line's secrets
      ssize_t read = 0;
      do {
        read = ::read(STDIN_FILENO, pending_.data() + length, kReadBytes);
      } while (read < 0 && errno == EINTR);
      pending_.resize(length + static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
      at_end_ = read <= 0;
    }
  }

 private:
  static constexpr std::size_t kReadBytes = 64 * 1024;

  // Moves what follows the first `count` bytes to the front and wipes the bytes it leaves behind.
  void drop(std::size_t count) {
    if (count == 0) return;
    const std::size_t rest = pending_.size() - count;
    std::memmove(pending_.data(), pending_.data() + count, rest);
    wipe(pending_.data() + rest, count);
    pending_.resize(rest);
  }

  SecretBuffer pending_;  // read and not yet handed out, then the line handed out and what follows it
  std::size_t handed_ = 0;
  bool at_end_ = false;
};

// Answers are carried to the driver's main thread, where the waiting loop collects them.
class DriverReplySink final : public ReplySink, public std::enable_shared_from_this<DriverReplySink> {
 public:
  explicit DriverReplySink(HeadlessApp& app) : app_(app) {}

  void deliver(std::uint64_t call_id, CommandOutcome outcome, SecretString json) override {
    app_.post_to_main([self = shared_from_this(), call_id, outcome, json = std::move(json)]() mutable {
      self->answers_.insert_or_assign(call_id, Answer{outcome, std::move(json)});
    });
  }

  struct Answer {
    CommandOutcome outcome;
    SecretString json;
  };
  // Main thread only.
  std::optional<Answer> take(std::uint64_t call_id) {
    auto found = answers_.find(call_id);
    if (found == answers_.end()) return std::nullopt;
    Answer answer = std::move(found->second);
    answers_.erase(found);
    return answer;
  }
  bool has(std::uint64_t call_id) const { return answers_.contains(call_id); }

 private:
  HeadlessApp& app_;
  std::map<std::uint64_t, Answer> answers_;
};

SecretString line_of(std::string_view key, std::string_view value_json) {
  SecretString line("{\"");
  line.append(key);
  line.append("\":");
  line.append(value_json);
  line.push_back('}');
  return line;
}

SecretString driver_error(std::string_view why) {
  SecretString text;
  append_json_string(text, std::string("command_driver: ").append(why));
  return line_of("error", text.view());
}

class Driver {
 public:
  Driver(LineOutput& output, HeadlessApp& app, std::shared_ptr<MemoryClipboard> clipboard,
         std::shared_ptr<ScriptedFileChooser> chooser, std::shared_ptr<const AppState> state)
      : output_(output),
        app_(app),
        clipboard_(std::move(clipboard)),
        chooser_(std::move(chooser)),
        dispatcher_(std::move(state)),
        sink_(std::make_shared<DriverReplySink>(app)) {}

  void run_line(std::string_view line) {
    auto parsed = json::parse(line);
    if (!parsed || parsed->if_object() == nullptr) {
      output_.write(driver_error("each line must be one JSON object").view());
      return;
    }
    const json::Value* command = parsed->find("command");
    if (command == nullptr || command->if_string() == nullptr) {
      output_.write(driver_error("the line has no \"command\" text").view());
      return;
    }
    const std::string name(command->if_string()->view());
    const json::Value* args = parsed->find("args");
    if (name == "@clipboard") return read_clipboard();
    if (name == "@dialog") return script_dialog(args);
    if (name == "@idle") {
      app_.wait_until_jobs_idle();
      output_.write(line_of("ok", "null").view());
      return;
    }
    call(name, args == nullptr ? SecretString("{}") : json::to_json_text(*args));
  }

 private:
  void call(const std::string& name, SecretString arguments) {
    const std::uint64_t id = ++next_call_id_;
    CommandCall command{name, std::move(arguments), "main"};
    {
      CommandResponder responder(sink_, id);
      if (!dispatcher_.handle(command, responder, app_)) {
        // The shell's own answer to a name that no handler knows.
        SecretString refusal;
        append_json_string(refusal, "Command " + name + " not found");
        responder.reject(std::move(refusal));
      }
    }
    app_.run_until([&] { return sink_->has(id); });
    auto answer = sink_->take(id);
    output_.write(line_of(answer->outcome == CommandOutcome::Success ? "ok" : "error", answer->json.view()).view());
  }

  void read_clipboard() {
    auto text = clipboard_->read_text();
    SecretString value("null");
    if (text) {
      value.clear();
      append_json_string(value, text->view());
    }
    output_.write(line_of("ok", value.view()).view());
  }

  void script_dialog(const json::Value* args) {
    const auto path_of = [&](std::string_view key) -> std::optional<std::string> {
      if (args == nullptr) return std::nullopt;
      const json::Value* value = args->find(key);
      if (value == nullptr || value->if_string() == nullptr) return std::nullopt;
      return std::string(value->if_string()->view());
    };
    if (auto open = path_of("open")) {
      chooser_->script(ScriptedFileChooser::Kind::Open, *open);
    } else if (auto save = path_of("save")) {
      chooser_->script(ScriptedFileChooser::Kind::Save, *save);
    } else if (args != nullptr && args->find("cancel") != nullptr) {
      chooser_->script(ScriptedFileChooser::Kind::Cancel);
    } else {
      output_.write(driver_error("@dialog takes {\"open\": PATH}, {\"save\": PATH} or {\"cancel\": true}").view());
      return;
    }
    output_.write(line_of("ok", "null").view());
  }

  LineOutput& output_;
  HeadlessApp& app_;
  std::shared_ptr<MemoryClipboard> clipboard_;
  std::shared_ptr<ScriptedFileChooser> chooser_;
  CommandDispatcher dispatcher_;
  std::shared_ptr<DriverReplySink> sink_;
  std::uint64_t next_call_id_ = 0;
};

int run(int argc, char** argv) {
  std::optional<std::filesystem::path> data_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else {
      data_dir.reset();
      break;
    }
  }
  if (!data_dir || data_dir->empty()) {
    std::cerr << "usage: command_driver --data-dir DIR\n";
    return 2;
  }

  LineOutput output;
  HeadlessApp app([&output](std::string_view event, const std::string& payload_json) {
    SecretString line("{\"event\":");
    append_json_string(line, event);
    line.append(",\"payload\":");
    line.append(payload_json);
    line.push_back('}');
    output.write(line.view());
  });
  auto clipboard = std::make_shared<MemoryClipboard>();
  auto chooser = std::make_shared<ScriptedFileChooser>();
  auto state = new_app_state(*data_dir, app,
                             DesktopServices{std::make_shared<UnavailableConsent>(),
                                             std::make_shared<NoKeyringProtector>(), clipboard, chooser});
  if (!state) {
    std::cerr << "command_driver: " << state.error().describe() << '\n';
    return 1;
  }

  Driver driver(output, app, clipboard, chooser, std::make_shared<const AppState>(std::move(*state)));
  LineInput input;
  while (const auto line = input.next()) {
    if (line->find_first_not_of(" \t\r") == std::string_view::npos) continue;
    driver.run_line(*line);
  }
  return 0;
}

}  // namespace
}  // namespace quillora::driver

int main(int argc, char** argv) {
  // The driver holds the same secrets as the program: the same protection, first.
  if (!quillora::protect_process_memory()) std::cerr << "command_driver: could not protect its memory from core dumps\n";
  return quillora::driver::run(argc, argv);
}
