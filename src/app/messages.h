// The window's own texts.
#pragma once

#include <string_view>

namespace kelvane::app {

inline constexpr std::string_view kWindowCaption = "Kelvane";
inline constexpr std::string_view kApplicationTitle = "Kelvane :)";  // message boxes, task bar
inline constexpr std::string_view kBrowseCaption = "Browse";
inline constexpr std::string_view kStartCaption = "Start";
inline constexpr std::string_view kCancelCaption = "Cancel";
// The caption during a run. %s: the share done in percent, and the window's caption.
inline constexpr std::string_view kProgressCaption = "%s% \u2014 %s";
// The summary of a run, the log's tooltip. %s: pictures by kind, skipped, seconds.
inline constexpr std::string_view kRunSummary =
    "%s PNG from blocks, %s stored PNG, %s unknown, %s skipped, %s s";
// After the summary of a run that failed: where and why, as the command line says it.
inline constexpr std::string_view kRunEndedBecause = "The run ended: %s";
// The open dialog's one filter: its description and its mask.
inline constexpr std::string_view kDialogFilterName = "RAW";
inline constexpr std::string_view kDialogFilterMask = "*.raw";

}  // namespace kelvane::app
