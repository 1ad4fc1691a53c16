/// Base64 in the standard alphabet, with padding.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

std::string encode_base64(std::string_view bytes);

/// White space is passed over. Throws `ValueError` for any other text that is not base64.
std::string decode_base64(std::string_view text);

}  // namespace tavrel
