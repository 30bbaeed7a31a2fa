// What kelvane-pack says of a pack: lines for people, or one JSON record.
#pragma once

#include <string>
#include <string_view>

#include "cli/pack_args.h"
#include "pack/packer.h"

namespace kelvane::cli {

// The report's lines, each ending in a line break: what changed, the picture area and the size,
// the files left alone, and what was written.
std::string PackReportText(const PackArguments& args, const pack::PackReport& report);

// {"type":"pack",...}: the same, or with "error" (and "reason") when the pack failed, in which
// case `report` is null.
std::string PackRecord(const PackArguments& args, const pack::PackReport* report,
                       std::string_view error, std::string_view reason);

}  // namespace kelvane::cli
