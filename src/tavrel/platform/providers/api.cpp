/*
 * Posts JSON to a provider, repeats attempts that failed for a passing reason, and parses the
 * reply. `post` builds the request once and gives it to `_send`, whose loop returns the first
 * response that is not worth repeating, or the last one; `post` then judges its status. Texts that
 * come from the provider or the connection go through `_without_key` before they are thrown.
 */
#include "tavrel/platform/providers/api.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::providers {
namespace {

constexpr Seconds FIRST_BACK_OFF = 500ms;
constexpr Seconds LONGEST_WAIT = 60s;
constexpr std::size_t QUOTED_BODY_CHARS = 1000;

bool is_transient(int status) {
  return status == 408 || status == 409 || status == 429 || status >= 500;
}

/// Up to a quarter is taken off at random, so that calls which failed together part company.
Seconds back_off(int attempt) {
  // Attempt 0 waits 375 to 500 ms, attempt 1 waits 750 ms to 1 s, attempt 2 would wait 1.5 to 2 s.
  std::random_device random;
  return FIRST_BACK_OFF * std::exp2(attempt) * std::uniform_real_distribution(0.75, 1.0)(random);
}

/// The wait that `retry-after` asks for, as a number of seconds or as a date.
std::optional<Seconds> requested_wait(const HttpResponse& response, WallTime now) {
  const auto header = response.headers.find("retry-after");
  if (header == response.headers.end() || header->second.empty()) return std::nullopt;
  char* rest = nullptr;
  // A date leaves `rest` short of the end and is parsed again below. `curl_getdate` gives -1 for
  // what it cannot read, so that, like a date gone by, comes out negative and counts as no
  // request.
  double seconds = std::strtod(header->second.c_str(), &rest);
  if (*rest != '\0') {
    seconds =
        static_cast<double>(curl_getdate(header->second.c_str(), nullptr)) - epoch_seconds(now);
  }
  return seconds >= 0 ? std::optional(Seconds(seconds)) : std::nullopt;
}

/// The provider's own explanation, or else whatever it sent.
std::string explanation(const std::string& body) {
  try {
    const Json reply = parse_json(body);
    const Json& message = member(member(reply, "error"), "message");
    return message.is_string() ? message.get<std::string>() : body;
  } catch (const ValueError&) {
    return decode_lossy(body);
  }
}

}  // namespace

Async<Json> Api::post(std::string_view path, HttpHeaders headers, const Json& body) const {
  std::string url = _settings.base_url;
  if (url.ends_with('/')) url.pop_back();
  headers.insert({{"accept", "application/json"},
                  {"content-type", "application/json"},
                  {"user-agent", "tavrel"}});

  const HttpResponse response = co_await _send({.url = url.append(path),
                                                .headers = std::move(headers),
                                                .body = dump_line(body),
                                                .timeout = _settings.timeout});
  if (response.status / 100 != 2) {
    // The key is replaced before the text is shortened: a key cut in two at the limit would no
    // longer match, and its first part would show.
    const std::string reason = _without_key(explanation(response.body));
    throw ApiError(
        fmt::format("HTTP {}: {}", response.status, abbreviate(trim(reason), QUOTED_BODY_CHARS)));
  }
  try {
    co_return parse_json(response.body);
  } catch (const ValueError&) {
    reject_reply("it is not JSON");
  }
}

void Api::reject_reply(std::string_view reason) const {
  throw ApiError("Malformed reply: " + _without_key(reason));
}

Async<HttpResponse> Api::_send(HttpRequest request) const {
  for (int attempt = 0;; ++attempt) {
    // Two retries mean three requests, attempts 0 to 2. After the last one even a transient status
    // is returned, so that `post` can report it.
    const bool last = attempt >= _settings.max_retries;
    Seconds wait = back_off(attempt);
    try {
      HttpResponse response = co_await http_post(request);
      if (last || !is_transient(response.status)) co_return response;
      wait = requested_wait(response, _clock->now()).value_or(wait);
    } catch (const ConnectionError& error) {
      if (last) throw ApiError("Connection error: " + _without_key(error_text(error)));
    } catch (const ResponseTooLarge&) {
      reject_reply(fmt::format("it is larger than {} MiB", request.max_response_bytes >> 20U));
    }
    // The sleep stands after the handlers because `co_await` is not allowed inside one.
    co_await _clock->sleep(std::min(wait, LONGEST_WAIT));
  }
}

std::string Api::_without_key(std::string_view text) const {
  return key().empty() ? std::string(text) : replace_all(text, key(), "[key]");
}

}  // namespace tavrel::providers
