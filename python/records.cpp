// The library's records as Python's classes: Header, Entry, Summary and Inspection, each a view
// of the library's own structure, shown, compared, hashed and pickled by its fields as a frozen
// dataclass would be.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "binding.h"

namespace kelvane::python {

namespace {

using Code = Error::Code;

// The field `name` of a pickled state, or `otherwise` when the state has none (it was pickled by
// a version without the field).
template <typename Value>
Value Take(const py::dict& state, const char* name, Value otherwise = Value{}) {
  // A missing field is not an error, but a None that is there counts as a value: the optional
  // types take it as empty, while an integer or a string refuses it below.
  if (!state.contains(name)) return otherwise;
  const py::object value = state[name];
  try {
    // The cast checks ranges as well as types, so nothing is cut to fit: a `width` of 300 does not
    // fit the one byte it is taken as and ends in the TypeError.
    return value.template cast<Value>();
  } catch (const py::cast_error&) {
    throw py::type_error(std::string("the field ") + name + " of the state is " +
                         std::string(py::repr(value)) + ", which it cannot be");
  }
}

// The fields of a record, as its class names them.
py::tuple FieldsOf(py::handle self) {
  // `Record` sets this tuple on the class. Its order is the order of the repr, of the compared and
  // hashed values and of the state, so the functions below all read it from here.
  return self.attr("__match_args__");
}

// Reads the fields through their Python properties, not from the C++ structure, so a record is
// compared and pickled as Python sees it: an entry without a picture gives None for `kind`,
// whatever the structure's `kind` holds. The two tuples match by position.
py::tuple ValuesOf(py::handle self) {
  const py::tuple fields = FieldsOf(self);
  py::tuple values(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) values[i] = self.attr(fields[i]);
  return values;
}

// The fields of a record as a dict, the state it is pickled as.
py::dict StateOf(py::handle self) {
  const py::tuple fieldNames = FieldsOf(self);
  const py::tuple values = ValuesOf(self);
  py::dict state;
  // The keys are the Python names of the fields, and each `...From` function below takes them by
  // the same names: a field renamed on one side only would silently fall back to its default when
  // unpickled.
  for (std::size_t i = 0; i < fieldNames.size(); ++i) state[fieldNames[i]] = values[i];
  return state;
}

// Makes `cls` a record of the fields `names` (properties of it): they make its repr, its
// equality and hash, and the state it is pickled and copied as, a dict of them, from which
// `make` makes one again: `cls.__new__(cls, state)`, which is how a pickle makes it (without a
// state, a record of no fields set). A record is never changed once made: a copy of it is
// itself, and the copy of an entry keeps its container.
template <typename Type, typename Make>
void Record(py::class_<Type>& cls, const std::vector<const char*>& names, Make make) {
  // `cls` is ignored, which is enough because the classes are final and no subclass can ask for an
  // object of its own type. Both returns must have one type, so `make` has to give exactly `Type`.
  cls.def_static(
      "__new__",
      [make](const py::object&, const OptionalState& state) {
        if (state.object.is_none()) return Type();
        if (!py::isinstance<py::dict>(state.object)) {
          throw py::type_error("the state of a record is a dict of its fields");
        }
        return make(py::reinterpret_borrow<py::dict>(state.object));
      },
      py::arg("cls"), py::arg("state") = py::none());
  py::tuple fields(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) fields[i] = py::str(names[i]);
  // Python's `match` statement reads this name as well, so the order of `names` is also the order
  // of positional patterns: `case Header(marker, base)`.
  cls.attr("__match_args__") = fields;
  cls.def("__repr__", [](py::handle self) {
    const py::tuple fieldNames = FieldsOf(self);
    const py::tuple values = ValuesOf(self);
    py::list shown;
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
      shown.append(py::str("{}={!r}").format(fieldNames[i], values[i]));
    }
    return py::str("{}({})").format(py::type::of(self).attr("__name__"),
                                    py::str(", ").attr("join")(shown));
  });
  cls.def(
      "__eq__",
      [](py::handle self, const py::object& other) {
        // Only the very same class compares. For anything else NotImplemented lets Python ask the
        // other object and then fall back on identity, so `entry == 5` is False and raises
        // nothing.
        if (!py::type::of(other).is(py::type::of(self))) {
          return BoolOrNotImplemented{py::reinterpret_borrow<py::object>(Py_NotImplemented)};
        }
        return BoolOrNotImplemented{py::bool_(ValuesOf(self).equal(ValuesOf(other)))};
      },
      py::arg("other"));
  // Without this the class would not be hashable, since pybind11 sets `__hash__` to None where
  // only `__eq__` is defined. The hash of the tuple needs each value to be hashable: an Entry
  // works, while a record with a list or a dict among its fields, such as Inspection (`entries`)
  // or Comparison (`differences`), raises TypeError, as a frozen dataclass would.
  cls.def("__hash__", [](py::handle self) { return py::hash(ValuesOf(self)); });
  cls.def("__reduce__", [](py::handle self) {
    // `__newobj__(cls, state)` calls `cls.__new__(cls, state)` and no `__init__`, so the static
    // method above is all that unpickling needs. Nested records are pickled in turn through their
    // own `__reduce__`.
    return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"),
                          py::make_tuple(py::type::of(self), StateOf(self)));
  });
  cls.def("__copy__", [](py::object self) { return self; });
  cls.def(
      "__deepcopy__", [](py::object self, const py::object&) { return self; }, py::arg("memo"));
}

// The counts that a summary and an inspection both have, as their own fields.
struct CountField {
  const char* name;
  std::int64_t Counts::*member;
  const char* doc;
};
// One table makes the properties (`BindCounts`), the field names (`CountsAnd`) and the way back
// from a state (`CountsFrom`), so a new count of the library needs one row here. These fields
// stand first in a summary and an inspection, in this order; moving rows changes their repr and
// positional patterns.
constexpr CountField kCountFields[] = {
    {"png_from_blocks", &Counts::pngFromBlocks, "Pixel blocks written as PNG files."},
    {"stored_png", &Counts::storedPng, "Stored PNG files written as they are."},
    {"unknown", &Counts::unknown, "Unrecognised pictures written as they are."},
    {"skipped", &Counts::skipped, "Entries that give the skip line."},
    {"repeated", &Counts::repeated, "Entries that repeat an earlier one."},
    {"taken", &Counts::taken, "Entries taken, all unless some were chosen."},
    {"total_entries", &Counts::totalEntries, "Entries in the directory."},
    {"past_end", &Counts::pastEnd, "Pictures that run past the end of the source."},
    {"before_start", &Counts::beforeStart, "Pictures that would begin before its start."},
};

template <typename Type, typename Of>
void BindCounts(py::class_<Type>& cls, Of counts) {
  for (const CountField& field : kCountFields) {
    // The pointer to the member is copied into the property's function, which outlives the loop,
    // and `counts` finds the Counts inside the record at each read.
    cls.def_property_readonly(
        field.name, [counts, member = field.member](const Type& t) { return counts(t).*member; },
        field.doc);
  }
}

// The names of the counts, then `own`.
std::vector<const char*> CountsAnd(std::initializer_list<const char*> own) {
  // Holds pointers only, so the names must live until `Record` has copied them, as string literals
  // do. The nine counts come first, making 9 + 11 = 20 fields for an inspection.
  std::vector<const char*> names;
  for (const CountField& field : kCountFields) names.push_back(field.name);
  names.insert(names.end(), own);
  return names;
}

Counts CountsFrom(const py::dict& state) {
  Counts counts;
  for (const CountField& field : kCountFields) {
    counts.*field.member = Take<std::int64_t>(state, field.name);
  }
  return counts;
}

std::optional<Action> ActionNamed(std::string_view word) {
  // Compares with `ActionName` itself, so the words stand in one place. An action left out of this
  // list could be shown but not unpickled: `EntryFrom` would refuse its word.
  for (const Action action :
       {Action::Write, Action::Skip, Action::Repeat, Action::Nothing, Action::Fail}) {
    if (ActionName(action) == word) return action;
  }
  return std::nullopt;
}

Header HeaderFrom(const py::dict& state) {
  Header h;
  h.marker = Take<std::int32_t>(state, "marker");
  h.base = Take<std::int32_t>(state, "base");
  h.size = Take<std::int32_t>(state, "size");
  h.pheader = Take<std::int32_t>(state, "pheader");
  h.delta = Take<std::int32_t>(state, "delta");
  h.offset = Take<std::int32_t>(state, "offset");
  h.picbase = Take<std::int32_t>(state, "picbase");
  return h;
}

// A pickled entry belongs to no container.
LinkedEntry EntryFrom(const py::dict& state) {
  // `owner` stays null, so the fields read as before, but `file`, `png` and `pixels` raise
  // InvalidArgumentError.
  LinkedEntry e;
  e.index = Take<std::int64_t>(state, "index");
  e.dataStart = Take<std::int32_t>(state, "data_start");
  e.dataLength = Take<std::int32_t>(state, "data_length");
  e.holdsPicture = Take<bool>(state, "holds_picture");
  e.width = Take<std::uint8_t>(state, "width");
  // None means that the entry holds no picture: `kind` then keeps its default, which the property
  // hides behind `holds_picture`. A word that is no kind is refused instead of being taken for
  // Unknown.
  if (const auto word = Take<std::optional<std::string>>(state, "kind")) {
    const std::optional<Kind> kind = KindNamed(*word);
    if (!kind) throw py::value_error("no kind of picture is called '" + *word + "'");
    e.kind = *kind;
  }
  e.fileName = Take<std::string>(state, "file_name");
  e.height = Take<std::optional<std::int64_t>>(state, "height");
  if (const auto word = Take<std::optional<std::string>>(state, "action")) {
    e.action = ActionNamed(*word);
    if (!e.action) throw py::value_error("no action is called '" + *word + "'");
  }
  // For any action but Repeat the property gives None, so the -1 put here stays out of sight and
  // the round trip ends in None again.
  e.repeats = Take<std::optional<std::int64_t>>(state, "repeats").value_or(-1);
  // `TextOrNone` shows an empty text as None; this turns None back into it, and the digests below
  // do the same.
  e.reason = Take<std::optional<std::string>>(state, "reason").value_or("");
  // Taken from `file_size`: the property `bytes` reads the same member but is no field of the
  // record, so a state holds the value once.
  e.bytes = Take<std::optional<std::uint64_t>>(state, "file_size");
  e.pixelBytes = Take<std::optional<std::uint64_t>>(state, "pixel_bytes");
  e.digests.data = Take<std::optional<std::string>>(state, "data_sha256").value_or("");
  e.digests.file = Take<std::optional<std::string>>(state, "file_sha256").value_or("");
  e.digests.pixels = Take<std::optional<std::string>>(state, "pixels_sha256").value_or("");
  e.duplicateOf = Take<std::optional<std::int64_t>>(state, "duplicate_of");
  e.kept = Take<bool>(state, "kept");
  return e;
}

ExtractSummary SummaryFrom(const py::dict& state) {
  ExtractSummary s;
  s.counts = CountsFrom(state);
  // An empty path when the state has none. `PathOf` and `PathText` go through os.fsencode and
  // os.fsdecode, which undo each other, so a folder whose name is not UTF-8 comes back byte for
  // byte.
  s.folder = PathOf(Take<py::object>(state, "folder", py::str()));
  s.bytesWritten = Take<std::uint64_t>(state, "bytes_written");
  s.bytesInflated = Take<std::uint64_t>(state, "bytes_inflated");
  s.complete = Take<bool>(state, "complete");
  // None is tested for apart, because os.fsencode takes no None; the path then stays empty, which
  // the property shows as None again. `manifest` goes the same way.
  if (state.contains("gallery") && !state["gallery"].is_none())
    s.gallery = PathOf(state["gallery"]);
  // Copies only the Entry part: a summary keeps plain entries, here and in `failures`, and drops
  // the link to a container.
  if (const auto failed = Take<std::optional<LinkedEntry>>(state, "failed")) s.failed = *failed;
  s.sha256 = Take<std::optional<std::string>>(state, "sha256").value_or("");
  if (state.contains("manifest") && !state["manifest"].is_none()) {
    s.manifest = PathOf(state["manifest"]);
  }
  s.kept = Take<std::int64_t>(state, "kept");
  s.removed = Take<std::int64_t>(state, "removed");
  for (const LinkedEntry& entry : Take<std::vector<LinkedEntry>>(state, "failures")) {
    s.failures.push_back(entry);
  }
  return s;
}

Found FoundFrom(const py::dict& state) {
  Found f;
  // The library's own `entries` and `ending` stay empty here, as `FoundOf` leaves them; the
  // properties read the ones in `f`.
  Inspection& i = f.inspection;
  i.counts = CountsFrom(state);
  for (const py::handle entry : Take<py::list>(state, "entries", py::list())) {
    if (!py::isinstance<LinkedEntry>(entry)) {
      throw py::type_error("the entries of the state are " + std::string(py::repr(entry)) +
                           ", which no entry is");
    }
    // Makes a new Python object from a copy, link included: a state built by hand from live
    // entries gives entries that can still be read, while unpickled ones come without a container.
    f.entries.append(py::cast(entry.cast<LinkedEntry>()));
  }
  i.nothing = Take<std::int64_t>(state, "nothing");
  i.failed = Take<std::int64_t>(state, "failed");
  i.storedBytes = Take<std::uint64_t>(state, "stored_bytes");
  i.pixelBytes = Take<std::uint64_t>(state, "pixel_bytes");
  i.inflatedBytes = Take<std::uint64_t>(state, "inflated_bytes");
  i.endsAt = Take<std::optional<std::int64_t>>(state, "ends_at");
  i.stoppedAtBudget = Take<bool>(state, "stopped_at_budget");
  // The state has what the property `passes` showed, not which verdict it was. For a strict
  // inspection with `passes` true and `passesStrictly` false it showed False; that becomes
  // `passes` here while `strict` stays false, so the new record shows False again.
  i.passes = Take<bool>(state, "passes");
  i.passesStrictly = Take<bool>(state, "passes_strictly");
  f.ending = Take<std::optional<LinkedEntry>>(state, "ending");
  return f;
}

// The container of an entry, to read its picture from.
std::shared_ptr<const Container> OwnerOf(const LinkedEntry& e) {
  // Fails in two ways: here for an entry with no container, as from a summary or a pickle, and in
  // `Held` for one whose container was closed. The pointer returned keeps the memory for the
  // reading, even if another thread closes the container meanwhile.
  if (!e.owner) throw Error(Code::InvalidArgument, "the entry belongs to no container");
  return e.owner->Held();
}

py::bytes FileOf(const LinkedEntry& e) {
  const std::shared_ptr<const Container> container = OwnerOf(e);
  // Declared outside the block, so the library fills it with the interpreter let go, while the
  // Python bytes, which copy it, are made once the block has taken it back.
  std::vector<std::uint8_t> bytes;
  {
    const py::gil_scoped_release free;
    bytes = container->File(e.index);
  }
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

py::bytes PngOf(const LinkedEntry& e) {
  // Only a picture of unknown kind is refused here. Without a picture the kind says nothing, so
  // such an entry goes on to `File` and gets the library's own answer.
  if (e.holdsPicture && e.kind == Kind::Unknown) {
    throw Error(Code::InvalidArgument,
                "entry " + std::to_string(e.index) + " holds no PNG picture: its kind is unknown");
  }
  return FileOf(e);
}

PixelArray PixelsOf(const LinkedEntry& e) {
  const std::shared_ptr<const Container> container = OwnerOf(e);
  auto pixels = std::make_unique<Pixels>();
  {
    const py::gil_scoped_release free;
    *pixels = container->DecodePixels(e.index);
  }
  // The array keeps the pixels the library made: no copy.
  Pixels* held = pixels.release();
  // The array takes the capsule as its base and keeps it alive, and views keep the array alive in
  // turn; when the last of them goes, the capsule deletes the pixels. Nothing else may free them.
  const py::capsule owner(held, [](void* p) { delete static_cast<Pixels*>(p); });
  const auto h = static_cast<py::ssize_t>(held->height);
  const auto w = static_cast<py::ssize_t>(held->width);
  // No strides are given, so the bytes are taken as rows without padding: a picture 16 wide and 20
  // high has the shape (20, 16, 4), and `rgba` must hold 20 * 16 * 4 = 1280 bytes.
  return {py::array(py::array_t<std::uint8_t>({h, w, py::ssize_t{4}}, held->rgba.data(), owner))};
}

PilImage ImageOf(const LinkedEntry& e) {
  // Imported before any decoding and outside the `try`, so that without Pillow the caller gets
  // Python's ImportError and not a PictureError.
  const py::module_ image = py::module_::import("PIL.Image");
  // A pixel block goes to Pillow as raw pixels, which spares encoding a PNG only to decode it
  // again. Anything else, an entry without a picture too, takes the way of `PngOf` and meets its
  // checks.
  if (e.holdsPicture && e.kind == Kind::PixelBlock) {
    return {image.attr("fromarray")(PixelsOf(e).object, "RGBA")};
  }
  const py::bytes data = PngOf(e);
  try {
    py::object opened = image.attr("open")(py::module_::import("io").attr("BytesIO")(data));
    // `open` reads little more than the header; `load` decodes the rest now, so damaged pixel data
    // fails inside this `try` and not later in the caller's hands.
    opened.attr("load")();
    return {std::move(opened)};
  } catch (py::error_already_set& raised) {
    // Pillow's own errors (OSError, SyntaxError, ValueError, ...) say the file cannot be read;
    // memory running out and what is no error of the file's are raised as they are.
    if (!raised.matches(PyExc_Exception) || raised.matches(PyExc_MemoryError)) throw;
    const std::string message =
        "entry " + std::to_string(e.index) +
        " holds a PNG file that Pillow cannot read: " + std::string(py::str(raised.value()));
    const py::object picture = ErrorClass(Code::Picture);
    // Built as a Python object instead of thrown as an Error, which lets Pillow's exception be
    // attached as `__cause__`, so that the traceback shows both.
    py::object error = picture(message);
    error.attr("brief") = "a PNG file that Pillow cannot read";
    error.attr("__cause__") = raised.value();
    PyErr_SetObject(picture.ptr(), error.ptr());
    throw py::error_already_set();
  }
}

void BindHeader(py::module_& m) {
  py::class_<Header> cls(m, "Header",
                         "The fields of a container's header, as the log shows them (signed "
                         "32-bit values).",
                         py::is_final());
  cls.def_readonly("marker", &Header::marker, "Where the marker begins.")
      .def_readonly("base", &Header::base)
      .def_readonly("size", &Header::size)
      .def_readonly("pheader", &Header::pheader, "The directory describes pheader + 1 pictures.")
      .def_readonly("delta", &Header::delta)
      .def_readonly("offset", &Header::offset, "Where the directory begins.")
      .def_readonly("picbase", &Header::picbase, "Where its entries count from.");
  // Each name must also be a property defined above, since `ValuesOf` looks it up by name: a wrong
  // one raises AttributeError at the first repr or comparison, not here.
  Record(cls, {"marker", "base", "size", "pheader", "delta", "offset", "picbase"}, HeaderFrom);
}

void BindEntry(py::module_& m) {
  py::class_<LinkedEntry> cls(
      m, "Entry",
      "One directory entry. `kind` is \"png\" (a stored PNG), \"block\" (a pixel block) or "
      "\"unknown\"; None when the entry holds no picture. `action` (\"write\", \"skip\", "
      "\"repeat\", \"nothing\", \"fail\") and what follows it are known from an inspection "
      "(`Container.inspect`, `kelvane.test`) only.",
      py::is_final());
  // These point to members of the base class Entry, which has no Python class of its own; a plain
  // Entry is therefore wrapped in a LinkedEntry, as by `Unlinked`, before Python sees it.
  cls.def_readonly("index", &Entry::index, "Its place in the directory, from 0.")
      .def_readonly("data_start", &Entry::dataStart)
      .def_readonly("data_length", &Entry::dataLength)
      .def_readonly("holds_picture", &Entry::holdsPicture)
      .def_readonly("width", &Entry::width)
      .def_property_readonly("kind",
                             [](const LinkedEntry& e) -> std::optional<std::string> {
                               if (!e.holdsPicture) return std::nullopt;
                               return KindName(e.kind);
                             })
      .def_readonly("file_name", &Entry::fileName, "Its file in the image folder.")
      .def_readonly("height", &Entry::height,
                    "A pixel block's rows, or a stored PNG header's height.")
      .def_property_readonly("action",
                             [](const LinkedEntry& e) -> std::optional<std::string> {
                               if (!e.action) return std::nullopt;
                               return ActionName(*e.action);
                             })
      .def_property_readonly(
          "repeats",
          [](const LinkedEntry& e) -> std::optional<std::int64_t> {
            if (e.action != Action::Repeat) return std::nullopt;
            return e.repeats;
          },
          "The entry whose file this one repeats.")
      .def_property_readonly(
          "reason", [](const LinkedEntry& e) { return TextOrNone(e.reason); },
          "Why an entry is skipped, gives nothing or fails, in words.")
      .def_readonly("file_size", &Entry::bytes, "The size of the file written for it.")
      .def_readonly("pixel_bytes", &Entry::pixelBytes, "A pixel block's pixels, 4 bytes each.")
      .def_readonly("bytes", &Entry::bytes, "The name of `file_size` before 1.3.")
      .def_property_readonly(
          "data_sha256", [](const LinkedEntry& e) { return TextOrNone(e.digests.data); },
          "The SHA-256 of the entry's data bytes, of an extraction that took digests.")
      .def_property_readonly(
          "file_sha256", [](const LinkedEntry& e) { return TextOrNone(e.digests.file); },
          "The SHA-256 of the file written for it, as sha256sum prints it.")
      .def_property_readonly(
          "pixels_sha256", [](const LinkedEntry& e) { return TextOrNone(e.digests.pixels); },
          "The SHA-256 of its pixels as RGBA, 4 bytes a pixel, rows top to bottom.")
      .def_readonly("duplicate_of", &Entry::duplicateOf,
                    "The first entry before it whose file holds the same bytes.")
      .def_readonly("kept", &Entry::kept,
                    "Whether its file stood already with these bytes and was kept (an update).")
      .def("file", &FileOf,
           "The bytes of the file an extraction writes for this entry: a stored picture as it "
           "is, a pixel block as the PNG file made of it.")
      .def("png", &PngOf,
           "The entry's picture as a PNG file, exactly as extraction writes it. Raises "
           "InvalidArgumentError for an entry that holds no PNG picture (an unknown kind).")
      .def("pixels", &PixelsOf,
           "The picture's pixels as a NumPy array of height x width x 4 bytes, RGBA, made by "
           "the library and not copied: a pixel block's rows, or a stored PNG file decoded to "
           "8-bit RGBA (no gamma applied). Raises PictureError for a stored PNG file that "
           "cannot be read.")
      .def("to_pil", &ImageOf,
           "The picture as a Pillow image (RGBA for a pixel block), read whole. Needs Pillow. "
           "Raises PictureError for a stored PNG file that Pillow cannot read.");
  // The container is not among the fields: the same entry read from two openings of one file is
  // equal and hashes alike.
  Record(cls,
         {"index", "data_start", "data_length", "holds_picture", "width", "kind", "file_name",
          "height", "action", "repeats", "reason", "file_size", "pixel_bytes", "data_sha256",
          "file_sha256", "pixels_sha256", "duplicate_of", "kept"},
         EntryFrom);
}

// For entries of a summary or a comparison: they keep their fields, but with a null owner `file`
// and the like raise InvalidArgumentError.
std::optional<LinkedEntry> Unlinked(const std::optional<Entry>& entry) {
  if (!entry) return std::nullopt;
  return LinkedEntry{*entry, nullptr};
}

void BindSummary(py::module_& m) {
  py::class_<ExtractSummary> cls(m, "Summary", "What an extraction did.", py::is_final());
  BindCounts(cls, [](const ExtractSummary& s) -> const Counts& { return s.counts; });
  cls.def_property_readonly(
         "folder", [](const ExtractSummary& s) { return PathText(s.folder); }, "The image folder.")
      .def_readonly("bytes_written", &ExtractSummary::bytesWritten,
                    "The size of the files written.")
      .def_readonly("bytes_inflated", &ExtractSummary::bytesInflated,
                    "What the pixel blocks inflated to.")
      .def_readonly("complete", &ExtractSummary::complete,
                    "Whether every picture the directory describes was written (none lies "
                    "outside the source).")
      .def_property_readonly(
          "gallery",
          [](const ExtractSummary& s) {
            return s.gallery.empty() ? OptionalText{py::none()} : OptionalText{PathText(s.gallery)};
          },
          "The gallery page written into the folder, when one was asked for.")
      .def_property_readonly(
          "failed", [](const ExtractSummary& s) { return Unlinked(s.failed); },
          "In the `summary` of an Error that ended an extraction: the entry whose picture "
          "could not be made.")
      .def_property_readonly(
          "sha256", [](const ExtractSummary& s) { return TextOrNone(s.sha256); },
          "The SHA-256 of the container, with a manifest or an update.")
      .def_property_readonly(
          "manifest",
          [](const ExtractSummary& s) {
            return s.manifest.empty() ? OptionalText{py::none()}
                                      : OptionalText{PathText(s.manifest)};
          },
          "The manifest written, when one was.")
      .def_readonly("kept", &ExtractSummary::kept,
                    "Of the files counted as written, those that stood already and were kept.")
      .def_readonly("removed", &ExtractSummary::removed,
                    "The files of pictures that are gone, removed (with `delete`).")
      .def_property_readonly(
          "failures",
          [](const ExtractSummary& s) {
            // A new list at each read, its entries copied without a container, so changing it
            // leaves the summary as it was.
            std::vector<LinkedEntry> entries;
            for (const Entry& entry : s.failures) entries.push_back({entry, nullptr});
            return entries;
          },
          "With `keep_going`, the entries whose picture could not be made (and those that "
          "repeat them), in directory order; every other picture was written.");
  Record(cls,
         CountsAnd({"folder", "bytes_written", "bytes_inflated", "complete", "gallery", "failed",
                    "sha256", "manifest", "kept", "removed", "failures"}),
         SummaryFrom);
}

// A field of the library's inspection, as a property of Python's.
template <auto field>
auto Of(const Found& f) {
  // The member is a template argument, so each `&Of<&Inspection::...>` is a plain function that
  // pybind11 can bind; it gives the value by copy, since `auto` drops references.
  return f.inspection.*field;
}

void BindInspection(py::module_& m) {
  py::class_<Found> cls(m, "Inspection",
                        "What an inspection found: what `kelvane-extract --list` and `--test` "
                        "report.",
                        py::is_final());
  BindCounts(cls, [](const Found& f) -> const Counts& { return f.inspection.counts; });
  // Gives the one list that `FoundOf` made, so each read has the same entry objects, unlike
  // `failures` of a summary, which is built anew.
  cls.def_property_readonly(
         "entries", [](const Found& f) { return EntryList{f.entries}; },
         "The taken entries, each with its action, in directory order.")
      .def_property_readonly("nothing", &Of<&Inspection::nothing>,
                             "Pixel blocks that inflate to nothing to write.")
      .def_property_readonly(
          "damage",
          [](const Found& f) {
            const Counts& counts = f.inspection.counts;
            return TextOrNone(counts.missing() > 0 ? DamageText(counts) : std::string());
          },
          "What the container lacks, in the command line's words (\"the container is cut short: "
          "110 pictures lie past its end\"), whatever was chosen; None when it lacks nothing.")
      .def_property_readonly("failed", &Of<&Inspection::failed>,
                             "Entries whose picture cannot be made.")
      .def_property_readonly("stored_bytes", &Of<&Inspection::storedBytes>,
                             "The files of the stored pictures.")
      .def_property_readonly("pixel_bytes", &Of<&Inspection::pixelBytes>,
                             "The pixels of the pixel blocks.")
      .def_property_readonly("inflated_bytes", &Of<&Inspection::inflatedBytes>,
                             "What the pixel blocks inflate to, those that fail too.")
      .def_property_readonly("ends_at", &Of<&Inspection::endsAt>,
                             "The entry at which an extraction would end.")
      .def_property_readonly("stopped_at_budget", &Of<&Inspection::stoppedAtBudget>,
                             "A budget was reached at `ends_at`: nothing after it was looked at.")
      .def_property_readonly(
          "passes",
          [](const Found& f) {
            return f.strict ? f.inspection.passesStrictly : f.inspection.passes;
          },
          "Whether an extraction would write every picture the directory describes, as "
          "`kelvane-extract --test` says; from `kelvane.test(strict=True)`, what `--test "
          "--strict` says.")
      .def_property_readonly(
          "passes_strictly", &Of<&Inspection::passesStrictly>,
          "What `kelvane-extract --test --strict` says: it passes, and no entry gives the skip "
          "line.")
      .def_property_readonly(
          "ending", [](const Found& f) { return f.ending; },
          "The entry at `ends_at`, as found: why an extraction would end there.");
  // `damage` is no field, since it follows from the counts, which are. `strict` is none either;
  // `FoundFrom` tells how the verdict survives.
  Record(cls,
         CountsAnd({"entries", "nothing", "failed", "stored_bytes", "pixel_bytes", "inflated_bytes",
                    "ends_at", "stopped_at_budget", "passes", "ending", "passes_strictly"}),
         FoundFrom);
}

}  // namespace

// Needs the interpreter held, since it makes Python objects. `owner` may be null, as for the
// inspection that an error carries.
Found FoundOf(Inspection inspection, const std::shared_ptr<OpenContainer>& owner, bool strict) {
  Found f;
  f.strict = strict;
  // Moves each entry out, sharing `owner`: an entry keeps the container object that Python opened
  // alive, but not its memory once that is closed.
  for (Entry& e : inspection.entries) f.entries.append(py::cast(LinkedEntry{std::move(e), owner}));
  inspection.entries = {};
  if (inspection.ending) f.ending = LinkedEntry{std::move(*inspection.ending), owner};
  // Moving the entry out leaves the optional still holding an emptied one, so it is reset as well.
  inspection.ending.reset();
  f.inspection = std::move(inspection);
  return f;
}

namespace {

PixelDifference PixelDifferenceFrom(const py::dict& state) {
  PixelDifference p;
  p.pixels = Take<std::int64_t>(state, "pixels");
  p.share = Take<double>(state, "share");
  p.left = Take<std::uint32_t>(state, "left");
  p.top = Take<std::uint32_t>(state, "top");
  p.width = Take<std::uint32_t>(state, "width");
  p.height = Take<std::uint32_t>(state, "height");
  p.largest = Take<int>(state, "largest");
  return p;
}

// Gives nothing for a word no change has and leaves the error to its callers, `DifferenceFrom` and
// `count`. A change missing from this list could be shown but not unpickled or counted.
std::optional<Change> ChangeNamed(const std::string& word) {
  for (const Change change : {Change::Same, Change::Reencoded, Change::Changed, Change::Moved,
                              Change::Added, Change::Removed}) {
    if (ChangeName(change) == word) return change;
  }
  return std::nullopt;
}

// A difference as Python holds it: its entries belong to no open container.
struct PyDifference {
  Difference difference;
};

PyDifference DifferenceFrom(const py::dict& state) {
  PyDifference made;
  Difference& d = made.difference;
  const std::string word = Take<std::string>(state, "change", "same");
  const std::optional<Change> change = ChangeNamed(word);
  if (!change) throw py::value_error("no change is called '" + word + "'");
  d.change = *change;
  // The assignment keeps the Entry part and drops any container, so the rule of PyDifference holds
  // however the state was made.
  if (const auto before = Take<std::optional<LinkedEntry>>(state, "before")) d.before = *before;
  if (const auto after = Take<std::optional<LinkedEntry>>(state, "after")) d.after = *after;
  d.pixels = Take<std::optional<PixelDifference>>(state, "pixels");
  d.reason = Take<std::optional<std::string>>(state, "reason").value_or("");
  return made;
}

struct PyComparison {
  Comparison comparison;
};

PyComparison ComparisonFrom(const py::dict& state) {
  PyComparison made;
  Comparison& c = made.comparison;
  for (const py::handle d : Take<py::list>(state, "differences", py::list())) {
    c.differences.push_back(d.cast<PyDifference>().difference);
  }
  // A side is a plain dict inside the state, the one `SideOf` makes, not a record; `Take` reads it
  // in the same way. A side that is missing keeps its defaults.
  const auto side = [&](const char* name, VersionSide& into) {
    if (!state.contains(name)) return;
    const py::dict given = state[name].cast<py::dict>();
    into.path = PathOf(Take<py::object>(given, "path", py::str()));
    const std::string kind = Take<std::string>(given, "kind", "container");
    // "folder" and "manifest" are looked for by name, and every other word is read as a container,
    // so a strange one raises nothing here, unlike the word of a change.
    into.kind = kind == "folder"     ? VersionKind::Folder
                : kind == "manifest" ? VersionKind::Manifest
                                     : VersionKind::Container;
    into.sha256 = Take<std::optional<std::string>>(given, "sha256").value_or("");
  };
  side("before", c.before);
  side("after", c.after);
  return made;
}

// Its keys are the ones `ComparisonFrom` takes. Made anew at each read, so two reads are equal but
// not the same dict.
py::dict SideOf(const VersionSide& side) {
  py::dict shown;
  shown["path"] = PathText(side.path);
  shown["kind"] = VersionKindName(side.kind);
  shown["sha256"] = TextOrNone(side.sha256);
  return shown;
}

// A pack's layout from its word.
PackLayout LayoutNamed(const std::string& name) {
  if (name == "in-place") return PackLayout::InPlace;
  return name == "moved" ? PackLayout::Moved : PackLayout::Same;
}

Carried CarriedNamed(const std::string& name) {
  for (const Carried c :
       {Carried::Same, Carried::Moved, Carried::Reencoded, Carried::Changed, Carried::LeftOver}) {
    if (CarriedName(c) == name) return c;
  }
  throw py::value_error("no edit is carried '" + name + "'");
}

CarriedEdit CarriedEditFrom(const py::dict& state) {
  CarriedEdit c;
  c.file = Take<std::string>(state, "file");
  c.from = Take<std::int64_t>(state, "from_entry");
  c.fromName = Take<std::string>(state, "from_name");
  c.carried = CarriedNamed(Take<std::string>(state, "carried", "same"));
  // Stays empty for an edit paired with no entry, so that 0, the first entry, is not mistaken for
  // none.
  c.to = Take<std::optional<std::int64_t>>(state, "to_entry");
  c.toName = Take<std::optional<std::string>>(state, "to_name").value_or("");
  c.applied = Take<bool>(state, "applied");
  return c;
}

using ChangedTuple = std::tuple<std::int64_t, std::string, std::string>;

PackReport PackReportFrom(const py::dict& state) {
  PackReport r;
  r.entries = Take<std::int64_t>(state, "entries");
  r.pictures = Take<std::int64_t>(state, "pictures");
  r.unchanged = Take<std::int64_t>(state, "unchanged");
  r.missing = Take<std::int64_t>(state, "missing");
  // Each item must be a sequence of exactly three, (entry, file, kind), as the property `changed`
  // makes it; anything else fails the cast in `Take`. A word that `KindNamed` does not know
  // becomes Unknown here, whereas `EntryFrom` refuses it.
  for (const auto& [index, name, kind] : Take<std::vector<ChangedTuple>>(state, "changed")) {
    r.changedPictures.push_back({index, name, KindNamed(kind).value_or(Kind::Unknown)});
  }
  r.layout = LayoutNamed(Take<std::string>(state, "layout", "same"));
  r.bytesBefore = Take<std::uint64_t>(state, "bytes_before");
  r.bytesAfter = Take<std::uint64_t>(state, "bytes_after");
  r.ignored = Take<std::vector<std::string>>(state, "ignored");
  r.renamed = Take<std::vector<std::pair<std::string, std::string>>>(state, "renamed");
  r.carried = Take<std::vector<CarriedEdit>>(state, "edits");
  r.patchSha256 = Take<std::optional<std::string>>(state, "patch_sha256").value_or("");
  return r;
}

void BindPack(py::module_& m) {
  py::class_<CarriedEdit> edit(
      m, "CarriedEdit", "One edit carried onto another version: where it went.", py::is_final());
  // `Text` puts replacement characters where a name is not UTF-8; the plain string conversion of
  // pybind11 would raise UnicodeDecodeError at the read.
  edit.def_property_readonly(
          "file", [](const CarriedEdit& c) { return Text(c.file); },
          "Its file, in the folder or the patch.")
      .def_readonly("from_entry", &CarriedEdit::from, "Its entry in the version it was made on.")
      .def_property_readonly(
          "from_name", [](const CarriedEdit& c) { return Text(c.fromName); },
          "That entry's picture name.")
      .def_property_readonly(
          "carried", [](const CarriedEdit& c) { return CarriedName(c.carried); },
          "The way it was paired ('same', 'moved', 're-encoded', 'changed', which is a "
          "conflict, or 'left over').")
      .def_readonly("to_entry", &CarriedEdit::to, "The entry it was paired with, if any.")
      .def_property_readonly(
          "to_name", [](const CarriedEdit& c) { return TextOrNone(c.toName); },
          "That entry's picture name.")
      .def_readonly("applied", &CarriedEdit::applied,
                    "Whether it replaces that picture in the container made.");
  Record(edit, {"file", "from_entry", "from_name", "carried", "to_entry", "to_name", "applied"},
         CarriedEditFrom);

  py::class_<PackReport> report(m, "PackReport", "What a pack did.", py::is_final());
  report.def_readonly("entries", &PackReport::entries, "Directory entries.")
      .def_readonly("pictures", &PackReport::pictures, "Entries that hold a picture.")
      .def_readonly("unchanged", &PackReport::unchanged,
                    "Pictures whose file is as an extraction writes it.")
      .def_readonly("missing", &PackReport::missing,
                    "The pictures without a file in the folder, kept as they are.")
      .def_property_readonly(
          "changed",
          [](const PackReport& r) {
            // Plain tuples, so that ChangedPicture needs no Python class; their order is the one
            // `PackReportFrom` takes apart.
            std::vector<ChangedTuple> changed;
            for (const ChangedPicture& p : r.changedPictures) {
              changed.emplace_back(p.index, p.name, KindName(p.kind));
            }
            return changed;
          },
          "Each picture changed as (entry, file, kind), in directory order.")
      .def_property_readonly(
          "layout", [](const PackReport& r) { return PackLayoutName(r.layout); },
          "The place the new pictures went to ('same' when nothing changed, 'in-place' or "
          "'moved').")
      .def_readonly("bytes_before", &PackReport::bytesBefore, "The container's size.")
      .def_readonly("bytes_after", &PackReport::bytesAfter, "The new container's.")
      .def_readonly("ignored", &PackReport::ignored, "Files of the folder that name no picture.")
      .def_readonly("renamed", &PackReport::renamed,
                    "The files taken for the picture of another name, as (file, picture).")
      .def_readonly("edits", &PackReport::carried,
                    "Each edit of a base or a patch, and where it went.")
      .def_property_readonly(
          "patch_sha256", [](const PackReport& r) { return TextOrNone(r.patchSha256); },
          "The SHA-256 of the patch made, if one was.");
  Record(report,
         {"entries", "pictures", "unchanged", "missing", "changed", "layout", "bytes_before",
          "bytes_after", "ignored", "renamed", "edits", "patch_sha256"},
         PackReportFrom);
}

void BindComparison(py::module_& m) {
  py::class_<PixelDifference> pixels(m, "PixelDifference",
                                     "How two pictures of one size differ: the pixels that "
                                     "differ in any channel, their share of all, the box around "
                                     "them and the largest difference of a channel.",
                                     py::is_final());
  pixels.def_readonly("pixels", &PixelDifference::pixels)
      .def_readonly("share", &PixelDifference::share)
      .def_readonly("left", &PixelDifference::left)
      .def_readonly("top", &PixelDifference::top)
      .def_readonly("width", &PixelDifference::width)
      .def_readonly("height", &PixelDifference::height)
      .def_readonly("largest", &PixelDifference::largest);
  Record(pixels, {"pixels", "share", "left", "top", "width", "height", "largest"},
         PixelDifferenceFrom);

  py::class_<PyDifference> difference(
      m, "Difference",
      "One picture of either side of a comparison, or a pair: `change` is \"same\", "
      "\"re-encoded\", \"changed\", \"moved\", \"added\" or \"removed\"; `before` and "
      "`after` its entries (a folder's file has the index -1 when no manifest places it).",
      py::is_final());
  difference
      .def_property_readonly("change",
                             [](const PyDifference& d) { return ChangeName(d.difference.change); })
      .def_property_readonly("before",
                             [](const PyDifference& d) { return Unlinked(d.difference.before); })
      .def_property_readonly("after",
                             [](const PyDifference& d) { return Unlinked(d.difference.after); })
      .def_property_readonly(
          "pixels", [](const PyDifference& d) { return d.difference.pixels; },
          "For \"changed\": how the pixels differ, when both could be compared.")
      .def_property_readonly(
          "reason", [](const PyDifference& d) { return TextOrNone(d.difference.reason); },
          "Why a changed pair's pixels were not compared, or a damaged picture's reason.");
  Record(difference, {"change", "before", "after", "pixels", "reason"}, DifferenceFrom);

  py::class_<PyComparison> comparison(
      m, "Comparison",
      "Two versions compared: each side (`before`, `after`: its path, its kind and the "
      "container's SHA-256 where known) and every picture of both, in the new side's order.",
      py::is_final());
  comparison
      .def_property_readonly("before",
                             [](const PyComparison& c) { return SideOf(c.comparison.before); })
      .def_property_readonly("after",
                             [](const PyComparison& c) { return SideOf(c.comparison.after); })
      .def_property_readonly("differences",
                             [](const PyComparison& c) {
                               // Each difference is copied into an object of its own, so one that
                               // Python keeps outlives the comparison. The whole list is made anew
                               // at each read, also for a repr, an `==` or a pickle.
                               py::list all;
                               for (const Difference& d : c.comparison.differences) {
                                 all.append(py::cast(PyDifference{d}));
                               }
                               return all;
                             })
      .def_property_readonly(
          "differs", [](const PyComparison& c) { return c.comparison.differs(); },
          "Whether anything is not the same.")
      .def(
          "count",
          [](const PyComparison& c, const std::string& word) {
            const std::optional<Change> change = ChangeNamed(word);
            // A misspelt word raises instead of giving a count of 0, which would read as no such
            // pictures.
            if (!change) throw py::value_error("no change is called '" + word + "'");
            return c.comparison.count(*change);
          },
          py::arg("change"), "How many pictures the change names.");
  Record(comparison, {"before", "after", "differences"}, ComparisonFrom);
}

}  // namespace

// Needs the interpreter held and `BindRecords` run before, since the cast looks up the Python
// class of PyComparison.
py::object ComparisonObject(Comparison comparison) {
  return py::cast(PyComparison{std::move(comparison)});
}

// Order matters for the signatures: pybind11 writes a type's Python name into them only if its
// class is bound already. Entry thus comes before Summary and Inspection, which give entries;
// within a part, CarriedEdit comes before PackReport and PixelDifference before Difference.
void BindRecords(py::module_& m) {
  BindHeader(m);
  BindEntry(m);
  BindSummary(m);
  BindInspection(m);
  BindComparison(m);
  BindPack(m);
}

}  // namespace kelvane::python
