#include "tavrel/skills/skarn/context.h"

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/base/time.h"
#include "tavrel/skills/skarn/places.h"

namespace tavrel::skarn {
namespace {

constexpr int MAX_REPLY_TOKENS = 4096;

}  // namespace

TavrelContext::TavrelContext(std::string skill_name, std::shared_ptr<ModelClient> llm_client,
                             std::string llm_model, ProcessRunner& runner, Clock& clock)
    : _skill_name(std::move(skill_name)),
      _llm(std::move(llm_client)),
      _llm_model(std::move(llm_model)),
      _runner(&runner),
      _clock(&clock),
      _state_file(state_dir() / (_skill_name + ".json")),
      _output_dir(skarn::output_dir() / _skill_name) {
  if (const auto problem = skill_name_problem(_skill_name)) throw ValueError(*problem);
  fs::create_directories(state_dir());
  fs::create_directories(_output_dir);
}

void TavrelContext::log(std::string_view message) {
  const std::lock_guard lock(_logs_mutex);
  _logs.push_back(fmt::format("[{}] {}", format_local_time(wall_clock_now(), "%H:%M:%S"), message));
  LOG.info("[{}] {}", _skill_name, message);
}

std::vector<std::string> TavrelContext::get_logs() const {
  const std::lock_guard lock(_logs_mutex);
  return _logs;
}

std::shared_ptr<ModelClient> TavrelContext::create_llm_client() {
  return std::make_shared<ModelClient>(ModelClient::from_environment());
}

Async<std::string> TavrelContext::llm_ask(std::string prompt, std::string system) {
  if (!_llm) _llm = create_llm_client();
  providers::ChatRequest request{.model = _llm_model, .max_tokens = MAX_REPLY_TOKENS};
  if (!system.empty()) request.messages.push_back({"system", std::move(system)});
  request.messages.push_back({"user", std::move(prompt)});
  try {
    std::string reply = co_await _llm->complete(std::move(request));
    log(fmt::format("LLM response: {} chars", char_count(reply)));
    co_return reply;
  } catch (const std::exception& error) {
    log(fmt::format("LLM call failed: {}", error.what()));
    throw;
  }
}

std::string_view json_part(std::string_view reply) {
  for (const std::string_view opening : {"```json", "```"}) {
    const std::size_t start = reply.find(opening);
    if (start == std::string_view::npos) continue;
    const std::string_view block = reply.substr(start + opening.size());
    return trim(block.substr(0, block.find("```")));
  }
  return trim(reply);
}

}  // namespace tavrel::skarn
