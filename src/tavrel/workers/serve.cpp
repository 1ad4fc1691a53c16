#include "tavrel/workers/serve.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "tavrel/base/channel.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/stopping.h"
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

/// Throws `UnknownKey` for a member of `command` that is a slip, naming what `action` takes.
void refuse_slips_in(const Action& action, const Json& command) {
  std::vector<KnownKey> known = action.keys;
  std::vector<std::string_view> names;
  for (const KnownKey& each : known) names.push_back(each.key);
  known.push_back({.key = "action"});
  const std::string takes =
      fmt::format("{} takes {}", action.name, names.empty() ? "none" : join(names, ", "));
  refuse_slips(command, {}, known, takes);
}

Answer answer(std::string_view line, const std::vector<Action>& actions,
              const UnknownHandler& on_unknown) {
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
    if (action == "describe") return {reply_with(describe(actions))};
    const auto entry = std::ranges::find(actions, action, &Action::name);
    if (entry == actions.end()) {
      return {on_unknown ? on_unknown(action, arguments) : unknown_action(action, actions)};
    }
    refuse_slips_in(*entry, command);
    return {entry->run(command)};
  } catch (const std::exception& error) {
    return {failure(error_text(error))};
  }
}

/// A failure's reply, its error cut to keep it within the limit.
std::string reply_line(Json reply) {
  std::string line = dump_line(reply);
  if (line.size() <= WORKER_REPLY_LIMIT || succeeded(reply)) return line;
  const std::string error = value_text(reply["error"]);
  reply["error"] = "";
  const std::size_t room =
      WORKER_REPLY_LIMIT - std::min(dump_line(reply).size(), WORKER_REPLY_LIMIT);
  reply["error"] = std::string(start_that_fits(error, room));
  return dump_line(reply);
}

/// The bytes that `text` takes inside a JSON string, whose escapes stand for one character each.
std::size_t json_size(std::string_view text) {
  return dump_line(Json(std::string(text))).size() - 2;
}

/// The first start of a character at or after `at`.
std::size_t next_char(std::string_view text, std::size_t at) {
  constexpr unsigned char CONTINUATION = 0x80;
  constexpr unsigned char HIGH_BITS = 0xC0;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & HIGH_BITS) == CONTINUATION) {
    ++at;
  }
  return at;
}

/// The longest length such that texts of `sizes`, each cut to it, take at most `room` in all.
std::size_t common_length(std::vector<std::size_t> sizes, std::size_t room) {
  std::ranges::sort(sizes);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::size_t left = sizes.size() - i;
    if (sizes[i] * left > room) return room / left;
    room -= sizes[i];
  }
  return room;
}

/// The room that the marks of the texts longer than `length` take.
std::size_t marks_size(std::span<const Cuttable> texts, std::span<const std::size_t> sizes,
                       std::size_t length) {
  constexpr std::size_t AROUND_KEY = std::string_view(R"(, "_cut": true)").size();
  std::set<std::pair<const Json*, std::string_view>> marks;
  std::size_t size = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (sizes[i] > length && marks.emplace(texts[i].record, texts[i].key).second) {
      size += texts[i].key.size() + AROUND_KEY;
    }
  }
  return size;
}

void restore(std::span<const Cuttable> texts, std::vector<std::string>& whole) {
  for (std::size_t i = 0; i < texts.size(); ++i) *texts[i].text = std::move(whole[i]);
}

}  // namespace

std::string_view start_that_fits(std::string_view text, std::size_t room) {
  std::size_t end = 0;
  for (std::size_t used = 0; end < text.size();) {
    const std::size_t next = std::min(text.find('\n', end), text.size() - 1) + 1;
    const std::size_t size = json_size(text.substr(end, next - end));
    if (used + size > room) break;
    used += size;
    end = next;
  }
  if (end > 0 || text.empty()) return text.substr(0, end);

  // Not even the first line fits, so as much of it as does. Of the characters' ends between
  // `fits` and `too_long`, only the one at `fits` is known to fit.
  std::size_t fits = 0;
  for (std::size_t too_long = std::min(text.find('\n'), text.size()); too_long - fits > 1;) {
    const std::size_t half = fits + (too_long - fits) / 2;
    const std::size_t middle = next_char(text, half);
    if (middle >= too_long) {
      too_long = half;
    } else {
      (json_size(text.substr(0, middle)) <= room ? fits : too_long) = middle;
    }
  }
  return text.substr(0, fits);
}

void share_room(Json& result, std::span<const Cuttable> texts) {
  const std::size_t wrapping = dump_line(reply_with(nullptr)).size() - dump_line(nullptr).size();
  const auto reply_size = [&] { return wrapping + dump_line(result).size(); };
  if (reply_size() <= WORKER_REPLY_LIMIT) return;

  std::vector<std::string> whole;
  std::vector<std::size_t> sizes;
  for (const Cuttable& place : texts) {
    whole.push_back(value_text(std::exchange(*place.text, "")));
    sizes.push_back(json_size(whole.back()));
  }
  const std::size_t skeleton = reply_size();

  // Each mark takes room too, and the less room, the more marks: go on until they settle.
  std::size_t marks = 0;
  std::size_t length = 0;
  while (true) {
    if (skeleton + marks > WORKER_REPLY_LIMIT) {
      restore(texts, whole);
      return;
    }
    length = common_length(sizes, WORKER_REPLY_LIMIT - skeleton - marks);
    const std::size_t needed = marks_size(texts, sizes, length);
    if (needed == marks) break;
    marks = needed;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    *texts[i].text =
        sizes[i] <= length ? std::move(whole[i]) : std::string(start_that_fits(whole[i], length));
  }
  // Only now, for a new member may move the others of its record.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (sizes[i] > length) (*texts[i].record)[std::string(texts[i].key) + "_cut"] = true;
  }
}

void fit_result(Json& result, std::initializer_list<std::string_view> keys) {
  std::vector<Cuttable> texts;
  for (const std::string_view key : keys) texts.push_back({&result.at(key), &result, key});
  share_room(result, texts);
}

Json reply_with(Json result) {
  Json reply = success();
  reply["result"] = std::move(result);
  return reply;
}

Json unknown_action(std::string_view action, const std::vector<Action>& actions) {
  return failure(
      with_valid_names("Unknown action: " + std::string(action), action, actions, &Action::name));
}

std::vector<Action> replying_with_results(std::vector<Action> actions) {
  for (Action& action : actions) {
    action.run = [run = std::move(action.run)](const Json& command) {
      return reply_with(run(command));
    };
  }
  return actions;
}

Json describe(const std::vector<Action>& actions) {
  Json table = Json::array();
  for (const Action& action : actions) {
    table.push_back({{"name", action.name}, {"parameters", action.parameters}});
  }
  return table;
}

int serve(const std::vector<Action>& actions, const UnknownHandler& on_unknown) {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);  // A file that grows too large is an error like a full disk.
  end_on_stop_signals();          // The supervisor's way to stop a worker at once.
  try {
    const Channel channel = claim_standard_streams();
    std::string pending;
    while (const auto line = next_line(channel.input.get(), pending)) {
      const std::string_view text = trim(*line);
      if (text.empty()) continue;
      const auto [reply, last] = answer(text, actions, on_unknown);
      write_all(channel.output.get(), reply_line(reply) + '\n', "standard output");
      if (last) break;
    }
    return EXIT_SUCCESS;
  } catch (const std::system_error&) {
    return EXIT_FAILURE;  // The channel is broken, so there is nobody to tell.
  }
}

}  // namespace tavrel::workers
