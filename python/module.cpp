// kelvane._kelvane: the library's API for Python, its types bound as Python's classes. The
// package kelvane (python/kelvane) gives its names and its errors (kelvane._errors); every call
// lets go of the interpreter while the library works, and takes it back only to report progress.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "binding.h"

namespace kelvane::python {

namespace {

using Code = Error::Code;

// The names of the package's exception classes (in kelvane._errors) that the API's errors of
// each code are raised as; any other code is raised as kelvane.Error.
struct ErrorClassName {
  const char* name;
  Code code;
};
constexpr ErrorClassName kErrorClasses[] = {
    {"NotFoundError", Code::NotFound},
    {"LayoutError", Code::Layout},
    {"PictureError", Code::Picture},
    {"OutputBudgetError", Code::OutputBudget},
    {"InflateBudgetError", Code::InflateBudget},
    {"FolderError", Code::Folder},
    {"OutputError", Code::Output},
    {"CancelledError", Code::Cancelled},
    {"OutOfMemoryError", Code::OutOfMemory},
    {"InvalidArgumentError", Code::InvalidArgument},
    {"RefusedError", Code::Refused},
};

// The binding library's one-time NumPy set-up, made when the module is imported, under the
// import's lock: made by the first pixels() instead, two threads at once would wait for each
// other (one holding the interpreter in the set-up, the other importing NumPy for it). Without
// NumPy the package works but for pixels().
void SetUpNumpy() {
  try {
    py::module_::import("numpy");
    (void)py::dtype::of<std::uint8_t>();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
  }
}

}  // namespace

py::str Text(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "replace"));
}

OptionalText TextOrNone(const std::string& text) {
  if (text.empty()) return {py::none()};
  return {Text(text)};
}

std::filesystem::path PathOf(py::handle path) {
  const py::bytes native = py::module_::import("os").attr("fsencode")(path);
  return {std::string(native)};
}

py::str PathText(const std::filesystem::path& path) {
  return py::module_::import("os").attr("fsdecode")(py::bytes(path.native()));
}

std::shared_ptr<const Container> OpenContainer::Held() const {
  if (!container) throw Error(Code::InvalidArgument, "the container is closed");
  return container;
}

py::object ErrorClass(Code code) {
  const py::module_ errors = py::module_::import("kelvane._errors");
  for (const ErrorClassName& c : kErrorClasses) {
    if (c.code == code) return errors.attr(c.name);
  }
  return errors.attr("Error");
}

// Every error of the library raised as the package's exception of its code, with its reason, its
// own words, and what the work had done before it ended.
void BindErrors() {
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const Error& e) {
      const py::object cls = ErrorClass(e.code());
      py::object instance = cls(Text(e.what()));
      instance.attr("reason") = Text(e.reason());
      instance.attr("brief") = Text(e.brief());
      if (const auto* run = dynamic_cast<const ExtractError*>(&e)) {
        instance.attr("summary") = py::cast(run->summary());
      } else if (const auto* pack = dynamic_cast<const PackError*>(&e)) {
        py::list refusals;
        for (const PackError::Refusal& r : pack->refusals()) refusals.append(Text(r.message));
        instance.attr("refusals") = refusals;
      } else if (const auto* look = dynamic_cast<const InspectError*>(&e)) {
        instance.attr("found") = py::cast(FoundOf(look->found(), nullptr));
      }
      PyErr_SetObject(cls.ptr(), instance.ptr());
    }
  });
}

}  // namespace kelvane::python

PYBIND11_MODULE(_kelvane, m) {
  namespace kp = kelvane::python;
  m.doc() = "kelvane's library: the pictures of resource containers (use the package kelvane)";
  kp::SetUpNumpy();
  // What the errors are raised as, there before any is.
  pybind11::module_::import("kelvane._errors");
  m.def("version", &kelvane::Version, "The version of the library.");
  m.def(
      "api_version",
      [] {
        return std::pair{KELVANE_API_VERSION_MAJOR, KELVANE_API_VERSION_MINOR};
      },
      "The API's version, (major, minor).");
  kp::BindErrors();
  kp::BindRecords(m);
  kp::BindContainer(m);
  kp::BindWork(m);
}
