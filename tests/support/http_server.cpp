/*
 * Answers HTTP on a loopback port, with one thread that accepts and one for each connection. A
 * connection carries one request: the head is read up to its blank line, then the body up to its
 * declared length, the request is recorded under the mutex, and the handler's reply decides what
 * goes back. Both kinds of thread wait in the same poll, which also watches an event descriptor,
 * so one write to that descriptor ends them together.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <system_error>

#include "tavrel/base/text.h"

namespace tavrel::test {
namespace {

constexpr std::string_view END_OF_HEAD = "\r\n\r\n";

/// Returns the port that the system chose.
int listen_on_loopback(int fd) {
  // The port stays zero, which lets the system pick a free one; `getsockname` then overwrites
  // `address` with the port that was picked.
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t size = sizeof address;
  if (::bind(fd, generic, size) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, generic, &size) != 0) {
    throw_errno("listen");
  }
  return ntohs(address.sin_port);
}

ReceivedRequest parse_head(std::string_view head) {
  const auto lines = split(head, "\r\n");
  const auto words = split_words(lines.front());
  ReceivedRequest request{.method = std::string(words.at(0)), .path = std::string(words.at(1))};
  for (const std::string_view line : std::span(lines).subspan(1)) {
    const std::size_t colon = line.find(':');
    request.headers[to_lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  return request;
}

std::size_t body_size(const ReceivedRequest& request) {
  const auto length = request.headers.find("content-length");
  return length == request.headers.end() ? 0 : std::stoul(length->second);
}

std::string wire_form(const HttpReply& reply) {
  std::string text = fmt::format("HTTP/1.1 {} Reply\r\nConnection: close\r\nContent-Length: {}",
                                 reply.status, reply.body.size());
  for (const auto& [name, value] : reply.headers) text += fmt::format("\r\n{}: {}", name, value);
  return text.append(END_OF_HEAD).append(reply.body);
}

// With two replies, calls take the indexes 0, 1, 1 and so on. The counter sits behind a shared
// pointer because a `std::function` must be copyable and an atomic is not; copies of the handler
// thus count together.
HttpServer::Handler in_turn(std::vector<HttpReply> replies) {
  return [replies = std::move(replies),
          next = std::make_shared<std::atomic<std::size_t>>()](const ReceivedRequest& /*request*/) {
    return replies.at(std::min((*next)++, replies.size() - 1));
  };
}

}  // namespace

// The acceptor thread uses the other members as soon as it starts, so it is declared and started
// last. For the same reason it is destroyed first, which joins it while they still exist.
HttpServer::HttpServer(Handler handler)
    : _handler(std::move(handler)),
      _listener(Descriptor::checked(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket")),
      _stopping(Descriptor::checked(::eventfd(0, EFD_CLOEXEC), "eventfd")),
      _url(fmt::format("http://127.0.0.1:{}", listen_on_loopback(_listener.get()))),
      _acceptor([this] { _accept_connections(); }) {}

HttpServer::HttpServer(std::vector<HttpReply> replies) : HttpServer(in_turn(std::move(replies))) {}

// Nothing reads this count back, so the descriptor stays readable for every thread that polls it.
// The acceptor's destructor then waits for the threads to finish, so a handler that is still
// running holds up the end of the server.
HttpServer::~HttpServer() { ::eventfd_write(_stopping.get(), 1); }

std::vector<ReceivedRequest> HttpServer::requests() const {
  const std::scoped_lock lock(_mutex);
  return _requests;
}

void HttpServer::_accept_connections() {
  // Joined when the loop ends, so the acceptor does not return before its connections are done.
  std::vector<std::jthread> threads;
  while (_wait_readable(_listener.get())) {
    Descriptor connection(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    threads.emplace_back([this, connection = std::move(connection)]() mutable {
      try {
        _serve(connection);
      } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): a client may leave.
      }
      connection.close();
    });
  }
}

void HttpServer::_serve(const Descriptor& connection) {
  std::string bytes;
  while (!contains(bytes, END_OF_HEAD)) {
    if (!_receive(connection.get(), bytes)) return;
  }
  const std::size_t head_size = bytes.find(END_OF_HEAD);
  ReceivedRequest request = parse_head(std::string_view(bytes).substr(0, head_size));
  // The reads may have gone beyond the head. With a Content-Length of 10 and 4 bytes already here,
  // the loop below reads on until it has the other 6.
  request.body = bytes.substr(head_size + END_OF_HEAD.size());
  while (request.body.size() < body_size(request)) {
    if (!_receive(connection.get(), request.body)) return;
  }
  {
    // Recorded before the handler runs, so a request shows up even if its reply is withheld. The
    // lock is released first, so handlers can overlap and may call `requests()` themselves.
    const std::scoped_lock lock(_mutex);
    _requests.push_back(request);
  }

  const HttpReply reply = _handler(request);
  if (reply.delivery == Delivery::SEND) write_all(connection.get(), wire_form(reply), "reply");
  if (reply.delivery == Delivery::STALL) _receive(connection.get(), bytes);
}

bool HttpServer::_receive(int fd, std::string& bytes) const {
  return _wait_readable(fd) && read_some(fd, bytes) > 0;
}

bool HttpServer::_wait_readable(int fd) const {
  std::array<pollfd, 2> watched{
      {{.fd = fd, .events = POLLIN}, {.fd = _stopping.get(), .events = POLLIN}}};
  while (::poll(watched.data(), watched.size(), -1) < 0) {
    if (errno != EINTR) throw_errno("poll");
  }
  // Stopping wins even when `fd` is ready too. A hang-up on `fd` also ends the poll and counts as
  // readable, so the read that follows finds the end.
  return watched[1].revents == 0;
}

}  // namespace tavrel::test
