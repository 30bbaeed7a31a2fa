// An update by the manifest the last run left in the folder: the pictures whose data and file are
// still as it says, found before the source's pictures are read into memory, so that their bytes
// never are.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/container.h"
#include "extract/entry_report.h"
#include "extract/source_file.h"
#include "platform/picture_folder.h"

namespace kelvane::extract {

// The bytes of the source that tell the width and kind of each of the `total` pictures of its
// directory (which must be read): what gives each its name.
std::vector<SourceRange> HeadRanges(const SourceReader& source, const Header& header,
                                    std::int64_t total);

// The names that two or more entries give (those of their heads, which must be read).
std::unordered_set<std::string> NamesGivenTwice(const SourceReader& source, const Header& header,
                                                std::int64_t total);

// What finding the unchanged pictures takes.
struct UnchangedSearch {
  const std::unordered_set<std::string>* candidates;   // the files that may be kept
  const std::unordered_map<std::string, Entry>* last;  // the last run's reports, by file name
  platform::PictureFolder* folder;
  unsigned threads = 0;
  std::stop_token stop;  // once requested, ECancelled is thrown
};

// The entries whose picture need not be made again, each with its name (from its head in the
// buffer, as the walk reads it): their data, read apart from the buffer a piece at a time, has
// the digest that the last run gives for the file of that name, and that file (a candidate)
// still has the size and digest given. Throws ECancelled once a stop is requested.
std::unordered_map<std::int64_t, std::string> FindUnchanged(SourceReader& source,
                                                            const Header& header,
                                                            std::int64_t total,
                                                            const UnchangedSearch& search);

// What a walk over the whole directory reads of the source: each picture's record from its
// width to the end of its data, records that meet taken as one. Nothing when they would be too
// many to list (more than a sixty-fourth of the source's size in memory: a directory of
// millions of entries that name few bytes), where the source is better read whole.
std::optional<std::vector<SourceRange>> PictureRanges(const SourceReader& source,
                                                      const Header& header, std::int64_t total);
// Reads those into the buffer, or the whole source when there are too many to list.
void ReadPictures(SourceReader& source, const Header& header, std::int64_t total);

// What a walk over the directory reads of the source once the `unchanged` entries are known:
// the bytes that tell each picture's width and kind, and the data of every other picture.
std::vector<SourceRange> NeededRanges(
    const SourceReader& source, const Header& header, std::int64_t total,
    const std::unordered_map<std::int64_t, std::string>& unchanged);

}  // namespace kelvane::extract
