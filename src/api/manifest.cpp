// The manifest of an extraction: its records written and read, a JSON object a line.
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "api/errors.h"
#include "api/messages.h"
#include "extract/picture_name.h"
#include "kelvane/kelvane.h"
#include "platform/digest.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace kelvane {
// Writes an extraction's manifest as one JSON object a line, and reads it back with its fields
// checked. ManifestText puts a start record first, with the source's size, digest and header, then
// a record for each taken entry. ReadManifest loads a file of bounded size and hands its text to
// ParseManifest, which wraps each record in Fields and has EntryOf build the entries. Reading
// depends on order: the start record comes before the entries, whose indexes must rise. The keys
// and the rules for leaving one out must agree between EntryJson and EntryOf.
inline namespace v1 {

const std::string_view kManifestName = extract::kManifestFile;

namespace {

using Json = nlohmann::ordered_json;
using platform::FormatText;

// Written into the start record and required to be equal on reading, so raising it makes this
// reader refuse older manifests.
constexpr int kManifestSchema = 1;
// The most bytes a manifest may have: some 3 million entries.
constexpr std::uint64_t kMostManifestBytes = std::uint64_t{1} << 30;

// An indent of -1 keeps the record on one line, and a line break inside a string is escaped, so
// ParseManifest can split the text at each newline.
std::string Line(const Json& record) {
  // A source's name that is not UTF-8 is written with U+FFFD in place of its stray bytes.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// An empty digest leaves its key out; Fields::Digest turns the missing key back into an empty
// string.
void PutDigest(Json& record, const char* key, const std::string& digest) {
  if (!digest.empty()) record[key] = digest;
}

Json EntryJson(const Entry& entry) {
  Json record;
  record["type"] = "entry";
  record["index"] = entry.index;
  record["start"] = entry.dataStart;
  record["length"] = entry.dataLength;
  // An entry with no action set is written as Write, so it comes back from reading with an action.
  record["action"] = ActionName(entry.action.value_or(Action::Write));
  if (entry.holdsPicture) {
    record["width"] = entry.width;
    if (entry.height) record["height"] = *entry.height;
    // EntryOf takes the presence of this key as the sign that the entry holds a picture.
    record["kind"] = KindName(entry.kind);
    record["name"] = entry.fileName;
  }
  if (entry.bytes) record["bytes"] = *entry.bytes;
  if (entry.pixelBytes) record["pixel_bytes"] = *entry.pixelBytes;
  if (entry.action == Action::Repeat) record["repeats"] = entry.repeats;
  if (!entry.reason.empty()) record["reason"] = entry.reason;
  PutDigest(record, "data_sha256", entry.digests.data);
  PutDigest(record, "file_sha256", entry.digests.file);
  PutDigest(record, "pixels_sha256", entry.digests.pixels);
  if (entry.duplicateOf) record["duplicate_of"] = *entry.duplicateOf;
  if (entry.kept) record["kept"] = true;
  return record;
}

// A field of a record read, checked: what is wrong names the field.
class Fields {
 public:
  Fields(const Json& record, std::int64_t line) : record_(record), line_(line) {}

  [[noreturn]] void Wrong(std::string_view field) const {
    throw Error(Error::Code::Layout,
                FormatText(api::kManifestLine,
                           {std::to_string(line_), FormatText(api::kManifestField, {field})}));
  }
  const Json* Find(const char* key) const {
    const auto found = record_.find(key);
    return found == record_.end() ? nullptr : &*found;
  }
  // An integer from `low` to `high`.
  std::int64_t Integer(const char* key, std::int64_t low, std::int64_t high) const {
    const Json* value = Find(key);
    if (value == nullptr || !value->is_number_integer()) Wrong(key);
    // This test must come before the signed read: 18446744073709551615 would turn into -1 there
    // and pass as an Int32. If `high` is -1, the cast lets every number through, and the signed
    // test below refuses it.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
      Wrong(key);
    }
    const auto n = value->get<std::int64_t>();
    if (n < low || n > high) Wrong(key);
    return n;
  }
  std::int32_t Int32(const char* key) const {
    return static_cast<std::int32_t>(Integer(key, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max()));
  }
  std::int64_t Count(const char* key) const {
    return Integer(key, 0, std::numeric_limits<std::int64_t>::max());
  }
  // Only a missing key gives nullopt; a null or negative value is an error. Count stops at the
  // largest int64, so a caller may cast the result back to signed without loss.
  std::optional<std::uint64_t> MaybeCount(const char* key) const {
    if (Find(key) == nullptr) return std::nullopt;
    return static_cast<std::uint64_t>(Count(key));
  }
  std::string Text(const char* key) const {
    const Json* value = Find(key);
    if (value == nullptr || !value->is_string()) Wrong(key);
    return value->get<std::string>();
  }
  std::string MaybeText(const char* key) const {
    return Find(key) == nullptr ? std::string() : Text(key);
  }
  std::string Digest(const char* key) const {
    std::string digest = MaybeText(key);
    if (!digest.empty() && !platform::IsSha256Text(digest)) Wrong(key);
    return digest;
  }

 private:
  // Held by reference, so the record must outlive this object.
  const Json& record_;
  std::int64_t line_;
};

Action ActionOf(const Fields& fields) {
  const std::string name = fields.Text("action");
  // The names are compared through ActionName, the function that wrote them. An action missing
  // from this list could be written but not read back.
  for (const Action action :
       {Action::Write, Action::Skip, Action::Repeat, Action::Nothing, Action::Fail}) {
    if (ActionName(action) == name) return action;
  }
  fields.Wrong("action");
}

Entry EntryOf(const Fields& fields) {
  Entry entry;
  entry.index = fields.Count("index");
  entry.dataStart = fields.Int32("start");
  entry.dataLength = fields.Int32("length");
  entry.action = ActionOf(fields);
  if (fields.Find("kind") != nullptr) {
    entry.holdsPicture = true;
    // The range makes the cast lossless: 300 is refused instead of becoming 44.
    entry.width = static_cast<std::uint8_t>(fields.Integer("width", 0, 255));
    const std::optional<Kind> kind = KindNamed(fields.Text("kind"));
    if (!kind) fields.Wrong("kind");
    entry.kind = *kind;
    entry.fileName = fields.Text("name");
    // A picture's record may not claim the gallery's page or the manifest itself as its file.
    if (!extract::IsOutputName(entry.fileName) || entry.fileName == extract::kGalleryPage ||
        entry.fileName == extract::kManifestFile) {
      fields.Wrong("name");
    }
    if (const std::optional<std::uint64_t> height = fields.MaybeCount("height")) {
      entry.height = static_cast<std::int64_t>(*height);
    }
  }
  entry.bytes = fields.MaybeCount("bytes");
  entry.pixelBytes = fields.MaybeCount("pixel_bytes");
  // A repeat points to an earlier entry: entry 5 may name 0 to 4. For entry 0 the range is 0 to
  // -1, which no number meets, so it is refused.
  if (entry.action == Action::Repeat) entry.repeats = fields.Integer("repeats", 0, entry.index - 1);
  entry.reason = fields.MaybeText("reason");
  entry.digests = {fields.Digest("data_sha256"), fields.Digest("file_sha256"),
                   fields.Digest("pixels_sha256")};
  if (const Json* kept = fields.Find("kept")) {
    if (!kept->is_boolean()) fields.Wrong("kept");
    entry.kept = kept->get<bool>();
  }
  if (fields.Find("duplicate_of") != nullptr) {
    entry.duplicateOf = fields.Integer("duplicate_of", 0, entry.index - 1);
  }
  return entry;
}

}  // namespace

std::string ManifestText(const Manifest& manifest) {
  Json start;
  start["type"] = "manifest";
  start["schema"] = kManifestSchema;
  start["program"] = "kelvane";
  start["version"] = Version();
  start["source"] = manifest.source;
  start["bytes"] = manifest.sourceBytes;
  start["sha256"] = manifest.sha256;
  const Header& h = manifest.header;
  start["header"] = {{"marker", h.marker},   {"base", h.base},   {"size", h.size},
                     {"pheader", h.pheader}, {"delta", h.delta}, {"offset", h.offset},
                     {"picbase", h.picbase}};
  // The bound that ParseManifest holds each index below, not the number of records that follow.
  start["entries"] = manifest.entries;
  std::string text = Line(start);
  // The entries are written in the order given, so `taken` must already rise by index or the text
  // cannot be read back.
  for (const Entry& entry : manifest.taken) text += Line(EntryJson(entry));
  return text;
}

Manifest ParseManifest(std::string_view text) {
  Manifest manifest;
  std::int64_t line = 0;
  bool started = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view one = text.substr(0, end);
    // A last line without a newline is still read, and then ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank lines are skipped, so that an error names the line's true place in the
    // file.
    ++line;
    if (one.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    // With exceptions off, broken JSON gives a discarded value, which is no object and so fails
    // the test below.
    const Json record = Json::parse(one, nullptr, false);
    const auto wrong = [&](std::string_view what) {
      return Error(Error::Code::Layout,
                   FormatText(api::kManifestLine, {std::to_string(line), what}));
    };
    if (!record.is_object()) throw wrong(api::kManifestNoJson);
    const Fields fields(record, line);
    // The key is looked for first because operator[] on a const object must not be given a missing
    // key.
    const std::string type = record.contains("type") && record["type"].is_string()
                                 ? record["type"].get<std::string>()
                                 : std::string();
    if (!started) {
      if (type != "manifest" || fields.Integer("schema", 0, 1 << 20) != kManifestSchema) {
        throw wrong(api::kManifestNoStart);
      }
      manifest.source = fields.Text("source");
      manifest.sourceBytes = static_cast<std::uint64_t>(fields.Count("bytes"));
      manifest.sha256 = fields.Digest("sha256");
      const Json* header = fields.Find("header");
      if (header == nullptr || !header->is_object()) fields.Wrong("header");
      const Fields h(*header, line);
      manifest.header = {h.Int32("marker"),  h.Int32("base"),  h.Int32("size"),
                         h.Int32("pheader"), h.Int32("delta"), h.Int32("offset"),
                         h.Int32("picbase")};
      manifest.entries = fields.Count("entries");
      started = true;
      continue;
    }
    // A second "manifest" record is passed over here too.
    if (type != "entry") continue;  // a record of a kind this reader does not know
    Entry entry = EntryOf(fields);
    // Indexes rise strictly: after 7, both 7 and 3 are refused, while 8 passes if the directory
    // has at least 9 entries.
    if (entry.index >= manifest.entries ||
        (!manifest.taken.empty() && entry.index <= manifest.taken.back().index)) {
      throw wrong(api::kManifestOrder);
    }
    manifest.taken.push_back(std::move(entry));
  }
  // Reached only when the text is empty or all its lines are blank; any other first line starts
  // the manifest or throws.
  if (!started) throw Error(Error::Code::Layout, std::string(api::kManifestEmpty));
  return manifest;
}

Manifest ReadManifest(const std::filesystem::path& path) {
  const std::string name = platform::PathText(path);
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  if (!file || !file->IsRegularFile()) {
    throw Error(Error::Code::NotFound, FormatText(api::kManifestUnreadable, {name}));
  }
  // Tested before the buffer is allocated, since the buffer takes the file's whole size.
  if (file->Size() > kMostManifestBytes) {
    throw Error(
        Error::Code::Layout,
        FormatText(api::kManifestTooLarge, {name, platform::GroupedThousands(kMostManifestBytes)}));
  }
  std::string text(static_cast<std::size_t>(file->Size()), '\0');
  std::size_t got = 0;
  std::string reason;
  // One read may give fewer bytes than asked for, so reading goes on until the buffer is full or a
  // read gives none.
  while (got < text.size()) {
    const std::optional<std::size_t> n = file->Read(
        std::span(reinterpret_cast<std::uint8_t*>(text.data()) + got, text.size() - got), reason);
    if (!n)
      throw Error(Error::Code::NotFound, FormatText(api::kManifestUnreadable, {name}), reason);
    if (*n == 0) break;
    got += *n;
  }
  // If the file ended early, this cuts off the unread zero bytes, which would otherwise reach the
  // parser.
  text.resize(got);
  try {
    return ParseManifest(text);
  } catch (const Error& e) {
    // ParseManifest knows only line numbers, so the path is put before its message; the code,
    // reason and brief are carried over.
    throw Error(e.code(), name + ": " + e.what(), e.reason(), e.brief());
  }
}

}  // namespace v1
}  // namespace kelvane
