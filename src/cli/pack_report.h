// What kelvane-pack says of a pack: lines for people, or one JSON record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/pack_args.h"
#include "kelvane/kelvane.h"

namespace kelvane::cli {

// The report's lines, each ending in a line break: what changed (a line for each picture
// changed), the picture area and the size, the files left alone, and what was written.
std::string PackReportText(const PackArguments& args, const PackReport& report);

// {"type":"pack",...}: the same, or with "error" (and "reason", and every file refused) when the
// pack failed, in which case `report` is null.
std::string PackRecord(const PackArguments& args, const PackReport* report, std::string_view error,
                       std::string_view reason, const std::vector<std::string>& refusals = {});

}  // namespace kelvane::cli
