/// HTTP requests that leave the loop free and can be cancelled.
#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

#include "tavrel/base/async/async.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/time.h"

namespace tavrel::providers {

/// By lower-case name.
using HttpHeaders = std::map<std::string, std::string>;

struct HttpRequest {
  std::string url;  ///< http or https.
  HttpHeaders headers;
  std::string body;
  Seconds timeout = 600s;  ///< For the whole exchange.
  /// The most that the response's body may hold, once decoded: far more than any model's answer.
  std::size_t max_response_bytes = std::size_t{16} << 20U;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
};

/// No whole response arrived: the peer is unreachable, untrusted or too slow, or it hung up.
class ConnectionError : public WithWholeText<std::runtime_error> {
 public:
  using WithWholeText::WithWholeText;
};

/// The response's body would pass the request's `max_response_bytes`. No more of it was read.
class ResponseTooLarge : public WithWholeText<std::runtime_error> {
 public:
  using WithWholeText::WithWholeText;
};

/// Sends one POST request and returns the response, whatever its status.
///
/// The peer's certificate and name are verified. Redirects are not followed, so credentials reach
/// only the host that `url` names. Throws `ConnectionError`, `ResponseTooLarge`, or `ValueError`
/// for a header that holds a control character. Cancelling the call closes the connection.
Async<HttpResponse> http_post(HttpRequest request);

}  // namespace tavrel::providers
