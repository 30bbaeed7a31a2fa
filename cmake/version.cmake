# Writes OUTPUT, the source file that tells a build its version: PROJECT_VERSION, and the revision
# `git describe` gives for SOURCE_DIR when it is a checkout. Run at every build; the file is only
# rewritten when its text changes, so an unchanged checkout rebuilds nothing.
set(revision "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --tags --always --dirty
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0)
    set(revision "")
  endif()
endif()
set(text "// Made by the build from cmake/version.cmake: do not edit.
#include \"version/version.h\"

namespace kelvane::version {
std::string_view ProjectVersion() { return \"${PROJECT_VERSION}\"; }
std::string_view SourceRevision() { return \"${revision}\"; }
}  // namespace kelvane::version
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
