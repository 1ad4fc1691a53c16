#include "tavrel/platform/browser/devtools_port.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/async/readiness.h"
#include "tavrel/base/descriptor.h"
#include "tavrel/base/files.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"

namespace tavrel::browser {
namespace {

constexpr std::string_view LISTENING = "0A";
constexpr std::size_t ADDRESS_FIELD = 1;
constexpr std::size_t STATE_FIELD = 3;
constexpr std::size_t OWNER_FIELD = 7;
constexpr std::size_t HEX_WORD = 8;

template <typename Number>
std::optional<Number> parse_hex(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

/// The kernel writes an address as 32-bit words in the computer's own byte order, each in hex.
std::optional<std::string> address_bytes(std::string_view hex) {
  if (hex.size() % HEX_WORD != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t start = 0; start < hex.size(); start += HEX_WORD) {
    const auto word = parse_hex<std::uint32_t>(hex.substr(start, HEX_WORD));
    if (!word) return std::nullopt;
    bytes.append(reinterpret_cast<const char*>(&*word), sizeof *word);
  }
  return bytes;
}

std::string address_of(int family, const char* text) {
  std::array<char, sizeof(in6_addr)> bytes{};
  ::inet_pton(family, text, bytes.data());
  return {bytes.data(), family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr)};
}

/// The local addresses at which a socket takes connections to 127.0.0.1.
bool takes_loopback(std::string_view address) {
  static const std::array addresses{
      address_of(AF_INET, "127.0.0.1"),
      address_of(AF_INET, "0.0.0.0"),
      address_of(AF_INET6, "::"),
      address_of(AF_INET6, "::ffff:127.0.0.1"),
      address_of(AF_INET6, "::ffff:0.0.0.0"),
  };
  return std::ranges::find(addresses, address) != addresses.end();
}

void add_listeners(const fs::path& table, int port, std::vector<uid_t>& owners) {
  const std::string text = read_bytes(table);
  for (const std::string_view line : split_lines(text)) {
    const std::vector<std::string_view> fields = split_words(line);
    if (fields.size() <= OWNER_FIELD || fields[STATE_FIELD] != LISTENING) continue;
    const std::string_view local = fields[ADDRESS_FIELD];
    const std::size_t colon = local.find(':');
    if (colon == std::string_view::npos) continue;
    const auto address = address_bytes(local.substr(0, colon));
    const auto listening_port = parse_hex<int>(local.substr(colon + 1));
    const auto owner = parse_integer(fields[OWNER_FIELD]);
    if (address && owner && listening_port == port && takes_loopback(*address)) {
      owners.push_back(static_cast<uid_t>(*owner));
    }
  }
}

/// Leaves in `reply` what came back before the end of the headers.
Async<> ask_version(int port, std::string& reply) {
  const Descriptor socket = Descriptor::checked(
      ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "DevTools socket");
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS) co_return;
    co_await wait_writable(socket.get());
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) co_return;
  }

  std::string request = fmt::format(
      "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
  for (std::string_view rest = request; !rest.empty();) {
    co_await wait_writable(socket.get());
    rest.remove_prefix(write_some(socket.get(), rest, "DevTools socket"));
  }
  while (!contains(reply, "\r\n\r\n")) {
    co_await wait_readable(socket.get());
    if (read_some(socket.get(), reply) == 0) co_return;
  }
}

}  // namespace

std::vector<uid_t> loopback_listeners(int port) {
  std::vector<uid_t> owners;
  add_listeners("/proc/net/tcp", port, owners);
  if (fs::exists("/proc/net/tcp6")) add_listeners("/proc/net/tcp6", port, owners);
  return owners;
}

Async<bool> answers_devtools(int port, Seconds patience, Clock& clock) {
  std::string reply;
  try {
    if (!co_await ends_within(ask_version(port, reply), patience, clock)) co_return false;
  } catch (const std::system_error&) {
    co_return false;
  }
  const std::string_view status = std::string_view(reply).substr(0, reply.find("\r\n"));
  co_return status.starts_with("HTTP/1.") && status.substr(status.find(' ') + 1).starts_with("200");
}

}  // namespace tavrel::browser
