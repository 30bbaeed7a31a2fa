// A container read whole into memory, from a file or from bytes: its header, its entries in
// directory order, and its inspection.
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"

namespace kelvane::python {

namespace {

using Code = Error::Code;

// The entries of a container in directory order, as `iter(container)` gives them.
struct EntryIterator {
  // Shared, so a container that Python has otherwise let go of lives on while its entries are
  // walked. An iterator made by `__new__` has none, and its count of 0 ends it before the owner is
  // needed.
  std::shared_ptr<OpenContainer> owner;
  std::int64_t next = 0;
  // Fixed when the walk begins; closing the container while entries remain makes the next step
  // throw from `Held`, not end the walk early.
  std::int64_t count = 0;
};

// Whoever took the pointer from `Held` shares the container, so `close` drops only this object's
// hold on it, and a call still at work on another thread keeps its memory.
std::shared_ptr<OpenContainer> Opened(Container container, std::filesystem::path name) {
  auto opened = std::make_shared<OpenContainer>();
  opened->container = std::make_shared<const Container>(std::move(container));
  opened->name = std::move(name);
  return opened;
}

// A negative index counts from the end: of 14 entries, -1 becomes 13 and -14 becomes 0, while -15
// becomes -1 and is refused. The message gives the index after that shift.
LinkedEntry EntryAt(const std::shared_ptr<OpenContainer>& c, std::int64_t index) {
  const std::shared_ptr<const Container> held = c->Held();
  const std::int64_t count = held->entryCount();
  if (index < 0) index += count;
  if (index < 0 || index >= count) {
    throw py::index_error("entry " + std::to_string(index) + " is not in the directory of " +
                          std::to_string(count) + " entries");
  }
  // Links the entry to `c`, not to `held`: its fields are its own and outlive a close, but reading
  // its file asks `Held` again and fails once the container is closed.
  return LinkedEntry{held->entry(index), c};
}

// container[index]: an index past what 64 bits hold names no entry either.
LinkedEntry EntryIndexed(const std::shared_ptr<OpenContainer>& c, const AnyInt& given) {
  const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(given.object.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // Reports a number too large by setting `overflow` to 1 or -1 without raising, so a result of -1
  // with `overflow` 0 is the plain index -1.
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow == 0) return EntryAt(c, number);
  const std::int64_t count = c->Held()->entryCount();
  // Python's own integers do the shift that 64 bits cannot, so the message agrees with that of
  // `EntryAt`: -2**70 in 14 entries is shown as -2**70 + 14. The positive number gets a reference
  // of its own, because the steal takes one over and `index` still drops its own.
  const auto shown = py::reinterpret_steal<py::object>(
      overflow < 0 ? PyNumber_Add(index.ptr(), py::int_(count).ptr()) : index.inc_ref().ptr());
  throw py::index_error("entry " + std::string(py::str(shown)) + " is not in the directory of " +
                        std::to_string(count) + " entries");
}

// Any object with the buffer protocol (bytes, bytearray, memoryview, a NumPy array), its bytes in
// C order: one that does not lie in memory in that order (a slice with a step, a transposed
// array) is copied so first, as bytes(memoryview(data)) gives it.
Container FromBuffer(const Buffer& data) {
  Py_buffer view;
  if (PyObject_GetBuffer(data.object.ptr(), &view, PyBUF_FULL_RO) != 0) {
    throw py::error_already_set();
  }
  // Gives the buffer back on every way out, a throw included. It must stay declared before `free`:
  // destructors run in reverse, so the interpreter is held again when the release, a call into
  // Python, runs.
  const struct Release {
    Py_buffer& view;
    ~Release() { PyBuffer_Release(&view); }
  } release{view};
  std::vector<std::uint8_t> copy;
  std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(view.buf),
                                      static_cast<std::size_t>(view.len));
  if (!PyBuffer_IsContiguous(&view, 'C')) {
    copy.resize(static_cast<std::size_t>(view.len));
    if (PyBuffer_ToContiguous(copy.data(), &view, view.len, 'C') != 0) {
      throw py::error_already_set();
    }
    bytes = copy;
  }
  // While the view is held, an exporter such as bytearray refuses to be resized, so `bytes` keeps
  // pointing at live memory although other Python threads run.
  const py::gil_scoped_release free;
  return Container::FromBytes(bytes);
}

// Container.inspect: what `kelvane-extract --list` shows of it.
Found InspectOpened(const std::shared_ptr<OpenContainer>& c, std::optional<unsigned> jobs,
                    const Numbers& indices, const Numbers& widths, const Kinds& kinds,
                    const Names& names, std::optional<std::uint64_t> maxOutput,
                    std::optional<std::uint64_t> maxInflated, const ProgressCall& progress) {
  // Checked before the options are read, and kept for the whole call, since another thread may
  // close the container while `Look` has let the interpreter go.
  const std::shared_ptr<const Container> held = c->Held();
  InspectOptions options;
  options.jobs = jobs.value_or(0);
  options.choice = ChoiceOf(indices.object, widths.object, kinds.object, names.object);
  options.budgets = {maxOutput, maxInflated};
  return FoundOf(Look(std::move(options), progress.object,
                      [&](const InspectOptions& given) { return held->Inspect(given); }),
                 c);
}

// "<kelvane.Container 'icons.raw': 14 entries, 32167 bytes>"
py::str ReprOf(const OpenContainer& c) {
  const py::str name = py::repr(PathText(c.name));
  // Looks at the pointer itself, since `Held` would throw and a closed container must still be
  // printable.
  if (!c.container) return py::str("<kelvane.Container {} closed>").format(name);
  return py::str("<kelvane.Container {}: {} entries, {} bytes>")
      .format(name, c.container->entryCount(), c.container->sourceBytes());
}

std::shared_ptr<OpenContainer> OpenFile(const PathLike& path) {
  const std::filesystem::path name = PathOf(path.object);
  // The release ends with the lambda, also when `Open` throws, so the interpreter is held again
  // before the error is turned into a Python exception; `PathOf` needs it held too and so comes
  // first.
  Container container = [&] {
    const py::gil_scoped_release free;
    return Container::Open(name);
  }();
  return Opened(std::move(container), name);
}

}  // namespace

void BindContainer(py::module_& m) {
  py::class_<EntryIterator, std::shared_ptr<EntryIterator>> entries(
      m, "EntryIterator", "The entries of a container in directory order.", py::is_final());
  MadeWhole(entries, [] { return std::make_shared<EntryIterator>(); });
  entries.def("__iter__", [](const std::shared_ptr<EntryIterator>& self) { return self; })
      .def("__next__", [](EntryIterator& it) {
        if (it.next >= it.count) throw py::stop_iteration();
        return EntryAt(it.owner, it.next++);
      });

  py::class_<OpenContainer, std::shared_ptr<OpenContainer>> container(
      m, "Container",
      "A container read whole into memory; use `kelvane.open` or `kelvane.from_bytes`. A "
      "context manager: leaving it lets the memory go.",
      py::is_final());
  MadeWhole(container, [] { return std::make_shared<OpenContainer>(); });  // a closed one
  container
      .def_property_readonly(
          "name", [](const OpenContainer& c) { return PathText(c.name); },
          "The path it was read from, or \"<bytes>\".")
      .def_property_readonly("header", [](const OpenContainer& c) { return c.Held()->header(); })
      .def_property_readonly("source_bytes",
                             [](const OpenContainer& c) { return c.Held()->sourceBytes(); })
      .def("__len__", [](const OpenContainer& c) { return c.Held()->entryCount(); })
      .def("__getitem__", &EntryIndexed, py::arg("index"),
           "Entry `index` as the directory describes it (from the end when negative).")
      .def(
          "__iter__",
          [](const std::shared_ptr<OpenContainer>& c) {
            return std::make_shared<EntryIterator>(EntryIterator{c, 0, c->Held()->entryCount()});
          },
          "The entries in directory order, as the directory describes them.")
      .def("inspect", &InspectOpened, py::kw_only(), py::arg("jobs") = py::none(),
           py::arg("indices") = py::none(), py::arg("widths") = py::none(),
           py::arg("kinds") = py::none(), py::arg("names") = py::none(),
           py::arg("max_output") = py::none(), py::arg("max_inflated") = py::none(),
           py::arg("progress") = py::none(),
           "Every chosen entry and what an extraction would do with it, inflating the pixel "
           "blocks but writing nothing: `kelvane-extract --list`. A damaged entry is reported "
           "and the inspection goes on, up to a budget.")
      .def(
          "close", [](OpenContainer& c) { c.container.reset(); },
          "Lets the container's memory go; its entries give no files after it.")
      .def("__enter__", [](const std::shared_ptr<OpenContainer>& c) { return c; })
      .def(
          "__exit__",
          [](OpenContainer& c, const py::object&, const py::object&, const py::object&) {
            // Gives None, so an exception from the `with` block goes on; on a container closed
            // already it changes nothing.
            c.container.reset();
          },
          py::arg("kind"), py::arg("value"), py::arg("traceback"))
      .def("__repr__", &ReprOf);

  m.def("open", &OpenFile, py::arg("path"),
        "Reads the container at `path` (str, bytes or a path object; bytes for a name that is not "
        "UTF-8). Raises NotFoundError or LayoutError when it is no container.");
  m.def(
      "from_bytes", [](const Buffer& data) { return Opened(FromBuffer(data), "<bytes>"); },
      py::arg("data"),
      "A container from its bytes in memory (copied), in C order: a buffer that does not lie in "
      "memory in that order (a slice with a step, a transposed NumPy array) is read as "
      "`bytes(memoryview(data))` reads it.");
}

}  // namespace kelvane::python
