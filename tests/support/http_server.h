/// An HTTP server on a free port of the loopback interface, to stand in for a remote service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/json.h"

namespace tavrel::test {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  ///< By lower-case name.
  std::string body;

  [[nodiscard]] Json json() const { return parse_json(body); }
};

enum class Delivery : std::uint8_t {
  SEND,
  HANG_UP,  ///< Close the connection without a word.
  STALL     ///< Say nothing until the client or the server goes away.
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  Delivery delivery = Delivery::SEND;
};

/// Serves from threads of its own, so it needs no running loop.
class HttpServer {
 public:
  /// Called on the connection's thread, for several requests at once if they overlap.
  using Handler = std::function<HttpReply(const ReceivedRequest&)>;

  explicit HttpServer(Handler handler);

  /// Gives `replies` in turn, and the last one from then on.
  explicit HttpServer(std::vector<HttpReply> replies);

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  /// "http://127.0.0.1:<port>"
  [[nodiscard]] const std::string& url() const { return _url; }

  /// All that have arrived so far, answered or not.
  [[nodiscard]] std::vector<ReceivedRequest> requests() const;

 private:
  void _accept_connections();
  void _serve(const Descriptor& connection);
  bool _receive(int fd, std::string& bytes) const;
  [[nodiscard]] bool _wait_readable(int fd) const;

  Handler _handler;
  Descriptor _listener;
  Descriptor _stopping;  ///< Readable once the server is being destroyed.
  std::string _url;
  mutable std::mutex _mutex;
  std::vector<ReceivedRequest> _requests;
  std::jthread _acceptor;
};

}  // namespace tavrel::test
