/// Everything that a skill's script is given to act on the world with: the `ctx` of its `run`.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/async/sync.h"
#include "tavrel/platform/browser/driver.h"
#include "tavrel/platform/process/runner.h"
#include "tavrel/platform/providers/chat_completions.h"
#include "tavrel/skills/skarn/page.h"

namespace tavrel::skarn {

using ModelClient = providers::ChatCompletionsClient;

/// Serves one run, and must outlive its coroutines, which belong on the loop's thread. The plain
/// operations may also be called from a script's threads. Failures are thrown unless noted.
class TavrelContext {
 public:
  /// Makes the state directory and the skill's output directory. Throws `ValueError` for a name
  /// that is no plain file name. Without a client, the first model call makes one. `clock` bounds
  /// the page's scripts, and must outlive this.
  TavrelContext(std::string skill_name, std::shared_ptr<ModelClient> llm_client,
                std::string llm_model, ProcessRunner& runner = system_runner(),
                Clock& clock = system_clock());

  [[nodiscard]] const std::string& skill_name() const { return _skill_name; }
  [[nodiscard]] const fs::path& state_file() const { return _state_file; }
  [[nodiscard]] const fs::path& output_dir() const { return _output_dir; }

  /// Adds a line with the time of day to the run log.
  void log(std::string_view message);
  [[nodiscard]] std::vector<std::string> get_logs() const;

  /// Releases what the context holds.
  Async<> cleanup() { return browser_close(); }

  // The headless browser. Each page operation opens it if need be.

  /// Starts from the saved session, if there is one. A failed open leaves no process behind.
  Async<SkillPage> browser_open();
  Async<> browser_navigate(std::string url, std::string wait_until);
  Async<> browser_click(std::string selector, Seconds timeout);
  Async<> browser_type(std::string selector, std::string text, Seconds timeout);
  Async<Json> browser_evaluate(std::string js);
  Async<Json> browser_get_text();
  Async<> browser_wait(std::string selector, Seconds timeout);
  /// Gives the path of `<name>.png` in the output directory.
  Async<fs::path> browser_screenshot(std::string name);
  Async<> browser_upload(std::string selector, std::string file_path);
  /// Does nothing unless the browser is open.
  Async<> browser_save_session();
  /// Never fails, and does not save the session.
  Async<> browser_close();

  // The language model. No call knows of an earlier one.

  static std::shared_ptr<ModelClient> create_llm_client();
  Async<std::string> llm_ask(std::string prompt, std::string system);

  // Files and the shell. A relative path starts at the output directory.

  fs::path write_file(std::string_view path, std::string_view content);
  /// The file's bytes with every line end as a line feed; not yet known to be UTF-8.
  [[nodiscard]] std::string read_file(std::string_view path) const;
  /// `format` is "docx", "md", or anything else for plain text. Without python-docx, "docx" gives
  /// plain text in a ".txt" file. An empty `filename` is made from the title.
  fs::path create_document(std::string_view title, std::string_view content,
                           std::string_view format, std::string_view filename);
  /// What the command printed, whatever its exit status, or a "[TIMEOUT]" or "[ERROR]" text.
  Async<std::string> shell(std::string command, Seconds timeout);

 private:
  struct OpenBrowser {
    std::unique_ptr<browser::Driver> driver;
    browser::Browser instance;
    browser::Context context;
    SkillPage page;
  };
  static Async<OpenBrowser> _start_browser(Clock& clock);

  std::string _skill_name;
  std::shared_ptr<ModelClient> _llm;
  std::string _llm_model;
  ProcessRunner* _runner;
  Clock* _clock;
  fs::path _state_file;
  fs::path _output_dir;

  std::optional<OpenBrowser> _browser;
  Lock _browser_lock;  ///< Held while it opens or closes, so that overlapping calls share one.

  mutable std::mutex _logs_mutex;
  std::vector<std::string> _logs;
};

/// Where a model's reply has its JSON: in the first fenced block, or else in the whole of it.
std::string_view json_part(std::string_view reply);

}  // namespace tavrel::skarn
