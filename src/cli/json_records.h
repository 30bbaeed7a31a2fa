// The records of kelvane-extract --json: JSON Lines, one record a line, each with a "type". The
// contract is docs/json.md, and docs/kelvane-json.schema.json checks it; readers ignore fields
// and types of record they do not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelvane/kelvane.h"

namespace kelvane::cli {

// The version of the records: it changes only when a field changes its meaning or goes.
inline constexpr int kJsonSchema = 1;

// What a record says of one container, for its first and its last record.
struct JsonSource {
  std::string_view mode;    // "extract", "list" or "test"
  std::string_view source;  // as given on the command line: bytes, UTF-8 or not
};

// {"type":"container",...}: the source, its size, the fields of its header and the pictures its
// directory describes; without them when the source could not be read that far.
std::string ContainerRecord(const JsonSource& source, const ContainerInfo* info);

// {"type":"entry",...}: what became (or would become) of one entry.
std::string EntryRecord(const Entry& entry);

// {"type":"summary",...} of an extraction: its counts, where it ended, the image folder and the
// gallery page when there is one.
struct RunEnd {
  const ExtractSummary* summary = nullptr;
  std::string error;       // "" when the run reached its end
  std::string reason;      // the system's reason beside `error`
  std::string folder;      // the image folder
  std::string gallery;     // the gallery page, when one was written
  bool update = false;     // the files kept and removed are told
  bool keepGoing = false;  // the pictures that could not be made are counted
};
std::string RunSummaryRecord(const JsonSource& source, const RunEnd& end);

// {"type":"summary",...} of a listing or a test.
std::string InspectionSummaryRecord(const JsonSource& source, const Inspection& found,
                                    std::string_view error, std::string_view reason);

}  // namespace kelvane::cli
