#include "tavrel/workers/serve.h"

#include <poll.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "tavrel/base/channel.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"

namespace tavrel::workers {
namespace {

/// Blocks until the next line is there. `pending` holds what was read beyond it.
std::optional<std::string> next_line(int fd, std::string& pending) {
  std::size_t end = pending.find('\n');
  while (end == std::string::npos) {
    const std::size_t searched = pending.size();
    const auto size = read_some(fd, pending);
    if (size == 0) {
      if (pending.empty()) return std::nullopt;
      return std::exchange(pending, {});
    }
    if (!size) {
      pollfd readable{.fd = fd, .events = POLLIN};
      ::poll(&readable, 1, -1);
    }
    end = pending.find('\n', searched);
  }
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  return line;
}

struct Answer {
  Json reply;
  bool last = false;
};

Answer answer(std::string_view line, const CommandHandler& handle_command) {
  Json command;
  try {
    command = parse_json(line);
  } catch (const ValueError& error) {
    return {failure(std::string("Invalid JSON: ") + error_text(error))};
  }

  try {
    const Arguments arguments(command, "command");
    const std::string action = value_text(arguments.get<Json>("action", ""));
    if (action == "quit") return {.reply = reply_with("goodbye"), .last = true};
    return {handle_command(action, arguments)};
  } catch (const std::exception& error) {
    return {failure(error_text(error))};
  }
}

}  // namespace

Json reply_with(Json result) {
  Json reply = success();
  reply["result"] = std::move(result);
  return reply;
}

Json unknown_action(std::string_view action) {
  return failure("Unknown action: " + std::string(action));
}

int serve(const CommandHandler& handle_command) {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);  // A file that grows too large is an error like a full disk.
  try {
    const Channel channel = claim_standard_streams();
    std::string pending;
    while (const auto line = next_line(channel.input.get(), pending)) {
      const std::string_view text = trim(*line);
      if (text.empty()) continue;
      const auto [reply, last] = answer(text, handle_command);
      write_all(channel.output.get(), dump_line(reply) + '\n', "standard output");
      if (last) break;
    }
    return EXIT_SUCCESS;
  } catch (const std::system_error&) {
    return EXIT_FAILURE;  // The channel is broken, so there is nobody to tell.
  }
}

}  // namespace tavrel::workers
