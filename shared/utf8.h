#pragma once

#include <cstddef>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts bytes (1 to 4), or 0
// when they start with none: no overlong forms, surrogates or code points past
// U+10FFFF. bytes must not be empty.
std::size_t utf8SequenceLength(std::string_view bytes);
