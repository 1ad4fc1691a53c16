/*
 * Performs one HTTP POST with libcurl, away from the coroutine's own thread. `http_post` sets up a
 * `Transfer` and gives its `perform` and `abort` to `in_thread`. `perform` drives a multi handle
 * with a single exchange in it, because `curl_multi_wakeup` may be called from another thread to
 * cut a wait short. libcurl's failures become `ConnectionError`, and a body over the limit becomes
 * `ResponseTooLarge`.
 */
#include "tavrel/platform/providers/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"

namespace tavrel::providers {
namespace {

constexpr Seconds CONNECT_TIMEOUT = 10s;
constexpr int POLL_MILLISECONDS = 1000;

// Owns a libcurl handle and frees it with `Release`.
template <typename T, auto Release>
using Handle = std::unique_ptr<T, decltype([](T* handle) { Release(handle); })>;

template <typename T>
T* allocated(T* pointer) {
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

/// At least one, since libcurl takes zero for no limit.
long milliseconds(Seconds duration) {
  // The cast drops fractions: 0.0004 s would become 0 without the lower bound.
  return std::max(1L, static_cast<long>(duration.count() * 1000));
}

struct Body {
  std::string bytes;
  std::size_t limit;
  bool too_large = false;
};

std::size_t append_to_body(char* bytes, std::size_t /*one*/, std::size_t size, void* to) {
  auto& body = *static_cast<Body*>(to);
  // The held bytes never pass the limit, so the subtraction cannot wrap, as a sum could. With a
  // limit of 10 and 8 bytes held, 2 more fit and 3 are too many.
  if (size > body.limit - body.bytes.size()) {
    body.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    body.bytes.append(bytes, size);
    return size;
  } catch (const std::bad_alloc&) {
    return CURL_WRITEFUNC_ERROR;  // Nothing may be thrown through libcurl.
  }
}

/// One exchange. It blocks the thread that performs it; any other thread may abort it.
class Transfer {
 public:
  /// `request` must outlive the transfer.
  explicit Transfer(const HttpRequest& request) : _body{.limit = request.max_response_bytes} {
    for (const auto& [name, value] : request.headers) _add_header(name, value);
    _add_header("expect", "");  // Or a large body would wait for a go-ahead first.

    _set(CURLOPT_URL, request.url.c_str());
    _set(CURLOPT_PROTOCOLS_STR, "http,https");
    _set(CURLOPT_SSL_VERIFYPEER, 1L);
    _set(CURLOPT_SSL_VERIFYHOST, 2L);
    _set(CURLOPT_HTTPHEADER, _headers.get());
    // With its size given, a body may hold NUL bytes. libcurl does not copy the body but reads it
    // from `request` while sending.
    _set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    _set(CURLOPT_POSTFIELDS, request.body.data());
    _set(CURLOPT_ACCEPT_ENCODING, "");
    _set(CURLOPT_TIMEOUT_MS, milliseconds(request.timeout));
    _set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(CONNECT_TIMEOUT));
    _set(CURLOPT_TCP_KEEPALIVE, 1L);
    // Keeps libcurl from using signals for its timeouts, which would not do in a process with
    // several threads.
    _set(CURLOPT_NOSIGNAL, 1L);
    _set(CURLOPT_QUICK_EXIT, 1L);  // An abort does not wait for a stuck name look-up.
    _set(CURLOPT_ERRORBUFFER, _error.data());
    _set(CURLOPT_WRITEFUNCTION, &append_to_body);
    _set(CURLOPT_WRITEDATA, &_body);
  }

  HttpResponse perform() {
    _check(curl_multi_add_handle(_multi.get(), _easy.get()));
    // On each way out, the easy handle leaves the multi handle before either is cleaned up.
    const ScopeExit detach([this] { curl_multi_remove_handle(_multi.get(), _easy.get()); });
    while (_advance()) {
      // A wake-up that comes between this test and the poll is not lost: it makes the poll return
      // at once.
      if (_aborted) return {};
      _check(curl_multi_poll(_multi.get(), nullptr, 0, POLL_MILLISECONDS, nullptr));
    }
    int more_messages = 0;
    const CURLcode outcome = curl_multi_info_read(_multi.get(), &more_messages)->data.result;
    // This goes before the check of `outcome`, which is then a mere write error: as a
    // `ConnectionError` it would make `Api` send the request again.
    if (_body.too_large) {
      throw ResponseTooLarge(fmt::format("The response passed {} bytes", _body.limit));
    }
    _check(outcome);
    return _take_response();
  }

  void abort() {
    // The flag is set before the wake-up, so that the woken thread finds it.
    _aborted = true;
    curl_multi_wakeup(_multi.get());
  }

 private:
  /// Does what can be done without waiting; false once the exchange is over.
  bool _advance() {
    int running = 0;
    _check(curl_multi_perform(_multi.get(), &running));
    return running > 0;
  }

  HttpResponse _take_response() {
    long status = 0;
    _check(curl_easy_getinfo(_easy.get(), CURLINFO_RESPONSE_CODE, &status));
    HttpResponse response{.status = static_cast<int>(status), .body = std::move(_body.bytes)};
    curl_header* header = nullptr;
    while ((header = curl_easy_nextheader(_easy.get(), CURLH_HEADER, -1, header)) != nullptr) {
      // Names are put in lower case so that a look-up such as "retry-after" finds them however the
      // server wrote them. Of a repeated header the last value stays.
      response.headers[to_lower(header->name)] = header->value;
    }
    return response;
  }

  void _add_header(const std::string& name, const std::string& value) {
    // A line break in a value would begin another header. The byte is unsigned, or those above 127
    // could count as negative and be refused.
    if (std::ranges::any_of(value, [](unsigned char byte) { return byte < ' '; })) {
      throw ValueError("The header '" + name + "' holds a control character");
    }
    curl_slist* list = allocated(curl_slist_append(_headers.get(), (name + ": " + value).c_str()));
    // Appending to a list returns the same head, and `reset` with the pointer already held would
    // free the list. Only the first header sets it.
    if (!_headers) _headers.reset(list);
  }

  template <typename Value>
  void _set(CURLoption option, Value value) {
    _check(curl_easy_setopt(_easy.get(), option, value));
  }

  void _check(CURLcode code) const {
    if (code == CURLE_OK) return;
    // `_error` stays empty when libcurl has no details to give, as it does for options that fail
    // before the buffer is set.
    throw ConnectionError(_error[0] != '\0' ? _error.data() : curl_easy_strerror(code));
  }

  static void _check(CURLMcode code) {
    if (code != CURLM_OK) throw ConnectionError(curl_multi_strerror(code));
  }

  // What libcurl points to comes first, so that it outlives the handles.
  std::array<char, CURL_ERROR_SIZE> _error{};
  Body _body;
  Handle<curl_slist, curl_slist_free_all> _headers;
  Handle<CURL, curl_easy_cleanup> _easy{allocated(curl_easy_init())};
  Handle<CURLM, curl_multi_cleanup> _multi{allocated(curl_multi_init())};
  std::atomic<bool> _aborted = false;
};

}  // namespace

Async<HttpResponse> http_post(HttpRequest request) {
  // Initialised once, even when several threads call at the same time; a failure is kept and
  // reported to each later call.
  static const CURLcode LIBRARY = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (LIBRARY != CURLE_OK) throw ConnectionError(curl_easy_strerror(LIBRARY));

  // `request` lives in this coroutine's frame, and so outlasts the transfer that points into it.
  Transfer transfer(request);
  co_return co_await in_thread([&] { return transfer.perform(); }, [&] { transfer.abort(); });
}

}  // namespace tavrel::providers
