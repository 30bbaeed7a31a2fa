// An update by the manifest the last run left in the folder: the pictures whose data and file are
// still as it says, found before the source is read into memory, so that their bytes never are.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/container.h"
#include "extract/entry_report.h"
#include "extract/source_file.h"
#include "platform/picture_folder.h"

namespace kelvane::extract {

// The file name of each of the `total` entries of the directory of `source` ("" for one that
// holds no picture), from the bytes that tell each picture's width and kind: read apart from
// the buffer while `source` is not whole.
std::vector<std::string> PictureNames(SourceReader& source, const Header& header,
                                      std::int64_t total);

// The names that two or more entries give.
std::unordered_set<std::string> NamesGivenTwice(const std::vector<std::string>& names);

// The entries whose picture need not be made again: their data has the digest that `last` (the
// last run's reports, by file name) gives for the file of that name, and the file (one of
// `candidates`) still has the size and digest given. By entry, each with its name. Data and
// files are read apart, a piece at a time, on the reader's threads.
std::unordered_map<std::int64_t, std::string> FindUnchanged(
    SourceReader& source, const Header& header, const std::vector<std::string>& names,
    const std::unordered_set<std::string>& candidates,
    const std::unordered_map<std::string, Entry>& last, platform::PictureFolder& folder);

// What a walk over the directory reads of the source once the `unchanged` entries are known:
// the bytes that tell each picture's width and kind, and the data of every other picture.
std::vector<SourceRange> NeededRanges(
    const SourceReader& source, const Header& header, std::int64_t total,
    const std::unordered_map<std::int64_t, std::string>& unchanged);

}  // namespace kelvane::extract
