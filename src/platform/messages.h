// The texts of the platform layer: the messages of its errors. "%s" is replaced by FormatText.
#pragma once

#include <string_view>

namespace kelvane::platform {

inline constexpr std::string_view kOutOfMemoryMessage = "Out of memory";
inline constexpr std::string_view kCannotCreateFileMessage = "Cannot create file %s";
// Second %s: the reason the operating system gave.
inline constexpr std::string_view kCannotWriteFileMessage = "Cannot write file %s: %s";
// A run that was stopped says this, in the window's log too.
inline constexpr std::string_view kCancelledMessage = "The run was cancelled.";
inline constexpr std::string_view kCannotLockFileMessage = "The file cannot be locked";
// What stands where a file would be put in place, when it is no regular file (nor a link, which
// is replaced): the reason beside kCannotCreateFileMessage.
inline constexpr std::string_view kNotAFileToReplace =
    "it is a folder, a device, a named pipe or a socket, and only a regular file is replaced";
inline constexpr std::string_view kFolderBusyMessage = "another run is writing into %s";
inline constexpr std::string_view kFolderIsLinkMessage =
    "The image folder %s is a symbolic link: pictures are written only into a real folder, "
    "never through a link.";
inline constexpr std::string_view kCannotOpenFolderMessage = "Cannot open the image folder %s: %s";
// %s: the budget in bytes.
inline constexpr std::string_view kOutputBudgetMessage =
    "The container claims more output than this run allows: its pictures would take more than "
    "%s bytes (16 times the source plus 1 GiB unless set otherwise).";
// %s: the budget in bytes.
inline constexpr std::string_view kInflateBudgetMessage =
    "The container claims more work than this run allows: its compressed pictures would inflate "
    "to more than %s bytes (64 times the source plus 4 GiB unless set otherwise).";

// Why the image folder could not be made, beside its path.
inline constexpr std::string_view kFolderPathIsLink = "a symbolic link stands at that path";

// Archives. %s: what the archive library said; a member's name; a number of bytes or members.
inline constexpr std::string_view kNoArchive = "it is no archive that can be read (%s)";
inline constexpr std::string_view kArchiveMemberNotAFile =
    "it holds %s, which is a link, a device or something else that is no file";
inline constexpr std::string_view kArchiveMemberTooLarge = "its member %s holds more than %s bytes";
inline constexpr std::string_view kArchiveTooLarge = "its members hold more than %s bytes";
inline constexpr std::string_view kArchiveTooManyMembers = "it holds more than %s files";
inline constexpr std::string_view kArchivesNotBuilt =
    "this build of kelvane makes and reads no archives";

}  // namespace kelvane::platform
