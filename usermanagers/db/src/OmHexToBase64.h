#pragma once

#include <string>
#include <string_view>

// The hexadecimal pairs of the text (at even positions; a pair that is not two
// hexadecimal digits is skipped, a lone last digit counts as its value times
// 16) as bytes, Base64-encoded.
std::string OmHexToBase64(std::string_view text);
