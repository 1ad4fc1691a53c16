/// What the model providers' JSON interfaces share: settings, retries and errors.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/json.h"
#include "tavrel/platform/providers/http.h"

namespace tavrel::providers {

/// The provider could not be reached, refused the request or answered nonsense. The text never
/// holds the key.
class ApiError : public WithWholeText<std::runtime_error> {
 public:
  using WithWholeText::WithWholeText;
};

struct ApiSettings {
  std::string api_key;
  std::string base_url;
  Seconds timeout = 600s;  ///< For each attempt.
  int max_retries = 2;
};

/// One provider's service. Any number of calls may be in flight.
class Api {
 public:
  Api(ApiSettings settings, Clock& clock) : _settings(std::move(settings)), _clock(&clock) {}

  [[nodiscard]] const std::string& key() const { return _settings.api_key; }

  /// Sends `body` to `path` under the base address and returns the reply. Throws `ApiError`.
  ///
  /// After a connection error or a status of 408, 409, 429 or 5xx it tries again, waiting as long
  /// as `retry-after` asks (a minute at most), or else for a time that doubles.
  Async<Json> post(std::string_view path, HttpHeaders headers, const Json& body) const;

  /// Throws the `ApiError` for a reply that lacks the promised shape.
  [[noreturn]] void reject_reply(std::string_view reason) const;

 private:
  [[nodiscard]] Async<HttpResponse> _send(HttpRequest request) const;
  [[nodiscard]] std::string _without_key(std::string_view text) const;

  ApiSettings _settings;
  Clock* _clock;
};

}  // namespace tavrel::providers
