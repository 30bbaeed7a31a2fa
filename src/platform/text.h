// Paths and names are byte strings holding UTF-8 text; these helpers count characters, not
// bytes, so that a name such as "Grüße.raw" is cut between characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::platform {

// `text` less its last `count` characters; empty when it holds fewer. A character is one
// well-formed UTF-8 sequence, or a single byte where the bytes are not well-formed UTF-8.
std::string DropLastCharacters(std::string_view text, std::size_t count);

// The number of characters of `text`, counted as DropLastCharacters counts them.
std::size_t CountCharacters(std::string_view text);

}  // namespace kelvane::platform
