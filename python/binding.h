// What the parts of kelvane._kelvane share: the library's types as Python holds them, the
// conversions of text and paths, and the objects that the type stubs name by their Python types.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kelvane/kelvane.h"

namespace kelvane::python {

namespace py = pybind11;

// A Python type's name as the signatures (and so the type stubs) give it, made from a string
// literal where a template takes one.
template <std::size_t N>
struct TypeName {
  constexpr TypeName(const char (&name)[N]) { std::copy_n(name, N, text); }
  char text[N];
};

// A Python object taken or given as it is, whose type the signatures name `name`. The function
// that takes one converts it itself, with Python's own errors for what it cannot take.
template <TypeName name>
struct Typed {
  py::object object;
};

using PathLike = Typed<"Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]">;
using OptionalPathLike = Typed<"Optional[Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]]">;
using Buffer = Typed<"Union[bytes, bytearray, memoryview]">;
// A choice of numbers: 7, or a range (7, 9) with both ends taken.
using Numbers = Typed<"Optional[Iterable[Union[int, Tuple[int, int]]]]">;
using Kinds = Typed<"Union[str, Iterable[str], None]">;
using Names = Typed<"Union[str, Iterable[str], None]">;
// Called with (done, total) entries as the work goes on; returning False stops it.
using ProgressCall = Typed<"Optional[Callable[[int, int], Optional[bool]]]">;
using OptionalText = Typed<"Optional[str]">;
using EntryList = Typed<"List[kelvane._kelvane.Entry]">;
using AnyInt = Typed<"int">;                 // anything with __index__
using BoolOrNotImplemented = Typed<"bool">;  // what __eq__ gives
using OptionalState = Typed<"Optional[Dict[str, object]]">;
using PixelArray = Typed<"numpy.ndarray[Any, numpy.dtype[numpy.uint8]]">;
using PilImage = Typed<"PIL.Image.Image">;
using OptionalWorkers = Typed<"Optional[kelvane._kelvane.Workers]">;
using ManifestTarget = Typed<"Union[bool, str, bytes, os.PathLike[str], os.PathLike[bytes], None]">;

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
OptionalText TextOrNone(const std::string& text);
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
Choice ChoiceOf(py::handle indices, py::handle widths, py::handle kinds, py::handle names);

// What `look` finds with `options`, while other Python threads run, its progress reported to
// `progress` (None, or a function of (done, total)).
Inspection Look(InspectOptions options, py::handle progress,
                const std::function<Inspection(const InspectOptions&)>& look);

// The class of the package (kelvane._errors) that the errors of `code` are raised as.
py::object ErrorClass(Error::Code code);

// The parts of the module.
void BindRecords(py::module_& m);  // Header, Entry, Summary, Inspection, Comparison, ...
// A comparison as Python's Comparison.
py::object ComparisonObject(Comparison comparison);
void BindContainer(py::module_& m);  // Container, open, from_bytes
void BindWork(py::module_& m);       // Workers, extract, test, image_folder_of

// The threads that `workers` names, or none.
std::shared_ptr<Workers> WorkersOf(const OptionalWorkers& workers);
void BindErrors();

}  // namespace kelvane::python

namespace pybind11::detail {

template <kelvane::python::TypeName typeName>
struct type_caster<kelvane::python::Typed<typeName>> {
  PYBIND11_TYPE_CASTER(kelvane::python::Typed<typeName>, const_name(typeName.text));

  bool load(handle source, bool) {
    value.object = reinterpret_borrow<object>(source);
    return true;
  }
  static handle cast(const kelvane::python::Typed<typeName>& given, return_value_policy, handle) {
    return given.object.inc_ref();
  }
};

}  // namespace pybind11::detail
