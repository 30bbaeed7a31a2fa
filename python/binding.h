// What the parts of kelvane._kelvane share: the library's types as Python holds them, the
// conversions of text and paths, and the objects that the type stubs name by their Python types.
#pragma once

#include <pybind11/pybind11.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kelvane/kelvane.h"

namespace kelvane::python {

namespace py = pybind11;

// A Python object taken or given as it is, whose type the signatures (and so the type stubs)
// name as `Tag::kName` says. The function that takes one converts it itself, with Python's own
// errors for what it cannot take.
template <typename Tag>
struct Typed {
  py::object object;
};

struct PathName {
  static constexpr auto kName =
      py::detail::const_name("Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]");
};
struct OptionalPathName {
  static constexpr auto kName =
      py::detail::const_name("Optional[Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]]");
};
struct BufferName {
  static constexpr auto kName = py::detail::const_name("Union[bytes, bytearray, memoryview]");
};
// A choice of numbers: 7, or a range (7, 9) with both ends taken.
struct NumbersName {
  static constexpr auto kName =
      py::detail::const_name("Optional[Iterable[Union[int, Tuple[int, int]]]]");
};
struct KindsName {
  static constexpr auto kName = py::detail::const_name("Union[str, Iterable[str], None]");
};
// Called with (done, total) entries as the work goes on; returning False stops it.
struct ProgressName {
  static constexpr auto kName =
      py::detail::const_name("Optional[Callable[[int, int], Optional[bool]]]");
};
struct OptionalTextName {
  static constexpr auto kName = py::detail::const_name("Optional[str]");
};
struct EntriesName {
  static constexpr auto kName = py::detail::const_name("List[kelvane._kelvane.Entry]");
};
struct IntName {
  static constexpr auto kName = py::detail::const_name("int");
};
struct BoolName {
  static constexpr auto kName = py::detail::const_name("bool");
};
struct OptionalStateName {
  static constexpr auto kName = py::detail::const_name("Optional[Dict[str, object]]");
};
struct PixelsName {
  static constexpr auto kName =
      py::detail::const_name("numpy.ndarray[Any, numpy.dtype[numpy.uint8]]");
};
struct ImageName {
  static constexpr auto kName = py::detail::const_name("PIL.Image.Image");
};

// Gives `cls` a __new__ that makes a whole object (`make()`), so that no object of the class is
// one whose C++ side was never made, as `cls.__new__(cls)` or a pickle would make it otherwise.
// pybind11 makes the objects that the module returns without it.
template <typename Class, typename Make>
void MadeWhole(Class& cls, Make make) {
  cls.def_static(
      "__new__", [make](const py::object&) { return make(); }, py::arg("cls"));
}

// Text of the library (well-formed UTF-8, but for a name of the file system that is not) as a
// Python string.
py::str Text(const std::string& text);
// "" as None, other text as Text.
Typed<OptionalTextName> TextOrNone(const std::string& text);
// A path given by Python (str, bytes or a path object) as the file system's bytes
// (os.fsencode), so that any name a file has can be given; and back (os.fsdecode).
std::filesystem::path PathOf(py::handle path);
py::str PathText(const std::filesystem::path& path);

// A container that Python opened. Closing it lets its memory go, while its entries may live on.
struct OpenContainer {
  std::shared_ptr<const Container> container;  // nothing once closed
  std::filesystem::path name;                  // as it was given, or "<bytes>"

  // The container; throws Error (InvalidArgument) once it is closed.
  std::shared_ptr<const Container> Held() const;
};

// An entry as Python holds it: the library's, and the container it came from, whose file and
// pixels it gives.
struct LinkedEntry : Entry {
  std::shared_ptr<OpenContainer> owner;  // nothing: the entry belongs to no open container
};

// An inspection as Python holds it: the library's, with its entries as Python's objects, made
// once. `strict`: its `passes` is the verdict of --test --strict.
struct Found {
  Inspection inspection;  // its entries and ending are the ones below
  py::list entries;
  std::optional<LinkedEntry> ending;
  bool strict = false;
};

// The Found of an inspection, its entries (and ending) those of `owner`.
Found FoundOf(Inspection inspection, const std::shared_ptr<OpenContainer>& owner,
              bool strict = false);

// The choice of entries that Python's keywords `indices`, `widths` and `kinds` make.
Choice ChoiceOf(py::handle indices, py::handle widths, py::handle kinds);

// What `look` finds with `options`, while other Python threads run, its progress reported to
// `progress` (None, or a function of (done, total)).
Inspection Look(InspectOptions options, py::handle progress,
                const std::function<Inspection(const InspectOptions&)>& look);

// The class of the package (kelvane._errors) that the errors of `code` are raised as.
py::object ErrorClass(Error::Code code);

// The parts of the module.
void BindRecords(py::module_& m);    // Header, Entry, Summary, Inspection
void BindContainer(py::module_& m);  // Container, open, from_bytes
void BindWork(py::module_& m);       // extract, test, image_folder_of
void BindErrors();

}  // namespace kelvane::python

namespace pybind11::detail {

template <typename Tag>
struct type_caster<kelvane::python::Typed<Tag>> {
  PYBIND11_TYPE_CASTER(kelvane::python::Typed<Tag>, Tag::kName);

  bool load(handle source, bool) {
    value.object = reinterpret_borrow<object>(source);
    return true;
  }
  static handle cast(const kelvane::python::Typed<Tag>& given, return_value_policy, handle) {
    return given.object.inc_ref();
  }
};

}  // namespace pybind11::detail
