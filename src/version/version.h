// What a build of kelvane calls itself: the project's version, and the revision of the checkout it
// was built from (empty when it was built from a source tree that is not a checkout).
#pragma once

#include <string>
#include <string_view>

namespace kelvane::version {

std::string_view ProjectVersion();
std::string_view SourceRevision();

// The text of `--version` for `program`, in the shape that GNU tools print: the program, the
// package and the version on the first line, then the revision, the copyright and the licence.
std::string VersionText(std::string_view program);

}  // namespace kelvane::version
