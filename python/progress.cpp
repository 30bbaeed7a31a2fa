#include "progress.h"

#include <system_error>

namespace kelvane::python {

namespace {

// The image folders of the extractions whose progress functions this thread runs now, innermost
// last. Each thread has its own: what one thread reports is nothing to another.
std::vector<std::filesystem::path>& FoldersReportedInto() {
  thread_local std::vector<std::filesystem::path> folders;
  return folders;
}

}  // namespace

bool OnMainThread() {
  const py::object main = py::module_::import("threading").attr("main_thread")();
  return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

ReportingInto::ReportingInto(const std::optional<std::filesystem::path>& folder)
    : counted_(folder.has_value()) {
  if (counted_) FoldersReportedInto().push_back(*folder);
}

ReportingInto::~ReportingInto() {
  if (counted_) FoldersReportedInto().pop_back();
}

bool ReportingInto::Reporting(const std::filesystem::path& folder) {
  for (const std::filesystem::path& running : FoldersReportedInto()) {
    std::error_code error;
    if (std::filesystem::equivalent(running, folder, error)) return true;
  }
  return false;
}

}  // namespace kelvane::python
