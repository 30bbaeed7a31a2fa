// Text: paths as UTF-8 text and back, the messages' placeholders, what the system says of an
// error, and character counts. Paths and names are byte strings holding UTF-8 text; the counts
// are of characters, not bytes, so that a name such as "Grüße.raw" is cut between characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvane::platform {

// Replaces each "%s" of `pattern` in turn by the next argument.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// "1,234,567": a count with its thousands apart, as a person reads a total.
std::string GroupedThousands(std::uint64_t value);

// `bytes` in base64, with padding.
std::string Base64(std::string_view bytes);

// A path as UTF-8 text, for messages and log lines, and back. On POSIX systems the path's bytes
// are taken as they are, whatever they hold.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromText(const std::string& text);

// The characters that separate a path's parts on this system.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// What the C library's error number `error` (errno) means, as text.
std::string SystemReason(int error);
#ifdef _WIN32
// What a Windows error code (GetLastError) means, as Windows says it.
std::string WindowsReason(unsigned long error);
#endif

// `text` less its last `count` characters; empty when it holds fewer. A character is one
// well-formed UTF-8 sequence, or a single byte where the bytes are not well-formed UTF-8.
std::string DropLastCharacters(std::string_view text, std::size_t count);

// The number of characters of `text`, counted as DropLastCharacters counts them.
std::size_t CountCharacters(std::string_view text);

// `bytes` as well-formed UTF-8: each byte that is not part of a well-formed sequence (no
// overlong forms, surrogates or code points past U+10FFFF) becomes U+FFFD. `wellFormed`, when
// given, tells whether nothing had to be replaced.
std::string WellFormedText(std::string_view bytes, bool* wellFormed = nullptr);

// `bytes` as one word of a POSIX shell's command line that stands for exactly those bytes: text
// in single quotes, a quote as \', and each byte that is not well-formed UTF-8 as
// "$(printf '\NNN')", so that a command with a file's name still names that file when the name
// is not text.
std::string ShellWord(std::string_view bytes);

// Whether `name` matches the shell pattern `pattern` as a whole: "*" matches any run of
// characters (none too), "?" any one, "[...]" one of a set ("[0-9]", "[!.]" or "[^.]" for any
// but those), and "\\" takes the character after it as it is. A "[" that opens no set is itself.
// Bytes are compared as they are (no case folding).
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace kelvane::platform
