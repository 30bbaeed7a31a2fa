// The texts of kelvane-extract that are its own, beside the run's. "%s" is replaced by
// platform::FormatText.
#pragma once

#include <string_view>

namespace kelvane::cli {

inline constexpr std::string_view kInterrupted = "interrupted";
inline constexpr std::string_view kOneSkipped = "1 picture skipped";
inline constexpr std::string_view kManySkipped = "%s pictures skipped";
inline constexpr std::string_view kNoFileManager = "warning: the file manager could not be started";
inline constexpr std::string_view kNoBrowser = "warning: the browser could not be started";
inline constexpr std::string_view kWriteError = "write error: %s";
inline constexpr std::string_view kNothingChosen = "warning: no entry matches the choice";
// After a budget's message: how to change it on the command line.
inline constexpr std::string_view kOutputBudgetHint =
    " --max-output SIZE raises the limit; 0 lifts it.";
inline constexpr std::string_view kInflateBudgetHint =
    " --max-inflated SIZE raises the limit; 0 lifts it.";
// Image folders under -C DIR (--parents) and of several sources. %s: paths.
inline constexpr std::string_view kNotAFolder = "%s is not a folder";
inline constexpr std::string_view kLinkOnTheWay =
    "%s is a symbolic link: --parents makes no folder through it";
inline constexpr std::string_view kParentsGoUp =
    "--parents keeps no path that goes up (..) under %s";
inline constexpr std::string_view kFolderTaken =
    "the image folder %s was written by %s earlier in this command";
inline constexpr std::string_view kFolderTakenHint =
    " (--parents keeps sources of one name apart under -C)";
// --gallery, when the image folder holds an index.html of its own. %s: its path.
inline constexpr std::string_view kNotOurPage =
    "%s is not a gallery page of kelvane's: move it away, or leave out --gallery";
// With several sources: the heading before each, and the last line.
inline constexpr std::string_view kSourceHeading = "==> %s <==";
inline constexpr std::string_view kNoneFailed = "%s containers, none failed";
inline constexpr std::string_view kSomeFailed = "%s containers, %s failed: %s";

}  // namespace kelvane::cli
