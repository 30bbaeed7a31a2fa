/*
 * Turns numbers, paths, error codes and raw bytes into text for messages and shell commands, and
 * matches names against patterns. Bytes are not assumed to be valid UTF-8. Two views of a
 * character serve different needs: cutting and counting step backwards from the end by one shared
 * rule, while replacing and shell quoting go forwards through a strict check of each sequence.
 * Both treat a byte that fits no sequence as a unit of its own, so every loop moves on by at least
 * one byte. The functions share no state.
 */
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

namespace kelvane::platform {

std::string GroupedThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  text.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 commas go in at i = 1 and i = 4, where 6 and 3 digits remain; `i > 0` keeps
    // 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Arguments go straight to `out` and are not scanned, so a "%s" inside one stays text. Once
    // the arguments run out, any further "%s" is copied as it stands.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
        next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.native();  // the bytes as they are, whatever they hold
#endif
}

std::filesystem::path PathFromText(const std::string& text) {
#ifdef _WIN32
  // The char8_t string tells the path that the bytes are UTF-8; plain char would be read in the
  // system's narrow encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return text;
#endif
}

#ifdef _WIN32
std::string WindowsReason(unsigned long error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the call allocates the text and stores its address through the pointer
  // argument, hence the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as
  // %1 alone, as no arguments are given for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(error);
  std::wstring reason(text, length);
  LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ')) {
    reason.pop_back();
  }
  return PathText(std::filesystem::path(reason));
}
#endif

std::string SystemReason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the sequence that a lead byte announces; 0 for a byte that cannot lead one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and F5 and above would lie past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Bytes taken by the last character of a non-empty `text`.
std::size_t LastCharacterLength(std::string_view text) {
  std::size_t continuation = 0;
  while (continuation < 3 && continuation < text.size() - 1 &&
         IsContinuation(static_cast<unsigned char>(text[text.size() - 1 - continuation]))) {
    ++continuation;
  }
  const std::size_t lead = text.size() - 1 - continuation;
  // The bytes stepped over belong to the lead only when it announces exactly that many: C3 BC
  // gives 2, while "a" and a stray BC give 1, for the BC alone.
  if (continuation > 0 &&
      SequenceLength(static_cast<unsigned char>(text[lead])) == continuation + 1) {
    return continuation + 1;
  }
  return 1;
}

}  // namespace

std::string DropLastCharacters(std::string_view text, std::size_t count) {
  for (std::size_t i = 0; i < count && !text.empty(); ++i) {
    text.remove_suffix(LastCharacterLength(text));
  }
  return std::string(text);
}

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  // Takes the same backward step as DropLastCharacters, so dropping as many characters as this
  // counts leaves nothing.
  for (; !text.empty(); ++count) text.remove_suffix(LastCharacterLength(text));
  return count;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`; 0 when there is none.
std::size_t WellFormedSequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  const std::size_t length = SequenceLength(lead);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;   // no overlong forms
  if (lead == 0xED) high = 0x9F;  // no surrogates
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  // The length tests come first because they keep byte(1) inside `text`. The narrowed range holds
  // for the second byte only: the surrogate ED A0 80 fails here, as A0 is above 9F.
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

std::string WellFormedText(std::string_view bytes, bool* wellFormed) {
  std::string text;
  text.reserve(bytes.size());
  bool clean = true;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = WellFormedSequence(bytes.substr(i));
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      clean = false;
      // Skips one byte only, so that what follows is judged afresh: C3 28 becomes U+FFFD and "(".
      ++i;
    } else {
      text += bytes.substr(i, length);
      i += length;
    }
  }
  if (wellFormed != nullptr) *wellFormed = clean;
  return text;
}

std::string ShellWord(std::string_view bytes) {
  std::string word;
  bool quoted = false;
  // Writes a quote only when the state changes, so runs of plain text share one pair: it's becomes
  // 'it'\''s'.
  const auto quote = [&](bool open) {
    if (quoted != open) word += '\'';
    quoted = open;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = WellFormedSequence(bytes.substr(i));
    if (length == 0) {
      quote(false);
      // The text takes 18 characters and a terminator. Command substitution drops trailing
      // newlines, but a newline is well-formed and takes the quoted branch instead.
      char octal[24];
      std::snprintf(octal, sizeof octal, "\"$(printf '\\%03o')\"",
                    static_cast<unsigned char>(bytes[i]));
      word += octal;
      ++i;
    } else if (bytes[i] == '\'') {
      quote(false);
      word += "\\'";
      ++i;
    } else {
      quote(true);
      word += bytes.substr(i, length);
      i += length;
    }
  }
  // Only empty input leaves `word` empty here; without the quotes the shell would see no word at
  // all.
  if (word.empty()) return "''";
  quote(false);
  return word;
}

std::string Base64(std::string_view bytes) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto at = [&](std::size_t i) -> std::uint32_t {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
  };
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    // One, two or three bytes left give 2, 3 or 4 digits, and "=" fills the rest: "Ma" becomes
    // "TWE=".
    const std::size_t digits = std::min<std::size_t>(bytes.size() - i, 3) + 1;
    for (std::size_t k = 0; k < 4; ++k) {
      out += k < digits ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

namespace {

// Where the set that opens at `pattern[at]` ("[") ends (the index of its "]"), and whether `c`
// is in it; nothing when no "]" closes it.
std::optional<std::pair<std::size_t, bool>> MatchSet(std::string_view pattern, std::size_t at,
                                                     unsigned char c) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool in = false;
  // `first` holds for one round, so a "]" right after "[" or "[!" is a member and not the end:
  // "[]a]" holds "]" and "a".
  for (bool first = true; i < pattern.size(); first = false) {
    if (pattern[i] == ']' && !first) return std::pair{i, in != negated};
    unsigned char low = static_cast<unsigned char>(pattern[i]);
    if (low == '\\' && i + 1 < pattern.size()) low = static_cast<unsigned char>(pattern[++i]);
    ++i;
    unsigned char high = low;
    // A "-" just before a "]" is no range, so "[a-]" holds "a" and "-".
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = static_cast<unsigned char>(pattern[i + 1]);
      if (high == '\\' && i + 2 < pattern.size())
        high = static_cast<unsigned char>(pattern[++i + 1]);
      i += 2;
    }
    // A hit does not end the scan: the caller needs the index of the closing "]", and without one
    // there is no set at all.
    if (c >= low && c <= high) in = true;
  }
  return std::nullopt;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // One pass with a single point to come back to: the last "*" seen, and where in `name` it
  // would next take one more character.
  std::size_t p = 0;
  std::size_t n = 0;
  std::optional<std::pair<std::size_t, std::size_t>> star;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;  // a run of them is one
        // Replacing the earlier "*" loses nothing: the part between the two matched at its
        // earliest place, which leaves the most of `name` for what follows.
        star = std::pair{p, n};
        continue;
      }
      if (c == '?') {
        ++p;
        ++n;
        continue;
      }
      if (c == '[') {
        if (const auto set = MatchSet(pattern, p, static_cast<unsigned char>(name[n]))) {
          if (set->second) {
            p = set->first + 1;
            ++n;
            continue;
          }
        } else if (name[n] == '[') {  // no set: a "[" as it is
          ++p;
          ++n;
          continue;
        }
      } else {
        // A "\\" that ends the pattern has nothing to escape and is compared as itself.
        const bool escaped = c == '\\' && p + 1 < pattern.size();
        if (pattern[escaped ? p + 1 : p] == name[n]) {
          p += escaped ? 2 : 1;
          ++n;
          continue;
        }
      }
    }
    if (!star) return false;
    // The "*" takes one more character and the rest is tried again. With "*ab" and "aab", "b"
    // fails against the second "a", so matching resumes at n = 1 and succeeds.
    p = star->first;
    n = ++star->second;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // `name` is used up, so only "*" may remain: "ab*" matches "ab", but "ab?" does not.
  return p == pattern.size();
}

}  // namespace kelvane::platform
