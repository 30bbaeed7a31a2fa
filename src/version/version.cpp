/*
 * Joins the program's name, the project's version and the licence notice into one text that ends
 * in a newline, with a line for the revision only when one is known.
 */
#include "version/version.h"

namespace kelvane::version {

std::string VersionText(std::string_view program) {
  std::string text = std::string(program) + " (kelvane) " + std::string(ProjectVersion()) + "\n";
  if (!SourceRevision().empty())
    text += "Built from revision " + std::string(SourceRevision()) + ".\n";
  text +=
      "Copyright (c) 2026 the kelvane authors.\n"
      "License MIT: <https://opensource.org/licenses/MIT>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

}  // namespace kelvane::version
