/*
 * Turns a JSON message into a length-prefixed frame, and a stream of such frames back into
 * messages.
 */
#include "tavrel/platform/browser/framing.h"

#include <climits>
#include <cstddef>

namespace tavrel::browser {
namespace {

constexpr std::size_t HEADER_SIZE = 4;

}  // namespace

std::string frame_message(const Json& message) {
  const std::string body = dump_line(message);
  std::string frame;
  for (std::size_t byte = 0; byte < HEADER_SIZE; ++byte) {
    // The cast keeps the lowest eight bits: a body of 300 bytes gets the header 44, 1, 0, 0.
    frame += static_cast<char>(body.size() >> (byte * CHAR_BIT));
  }
  return frame + body;
}

Async<std::optional<Json>> read_message(StreamReader& stream) {
  const auto header = co_await stream.read_exactly(HEADER_SIZE);
  if (!header) co_return std::nullopt;

  std::size_t size = 0;
  for (std::size_t byte = 0; byte < HEADER_SIZE; ++byte) {
    // Through `unsigned char`, since a negative `char` would set all the higher bits too.
    size |= std::size_t{static_cast<unsigned char>((*header)[byte])} << (byte * CHAR_BIT);
  }
  const auto body = co_await stream.read_exactly(size);
  if (!body) co_return std::nullopt;
  co_return std::make_optional<Json>(Json::parse(*body));
}

}  // namespace tavrel::browser
