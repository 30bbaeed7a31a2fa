// Two versions of a container compared: each side's pictures, paired by their bytes, their
// pixels or their place, and each pair's difference.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "api/diff_page.h"
#include "api/errors.h"
#include "api/messages.h"
#include "extract/picture_name.h"
#include "gallery/gallery_page.h"
#include "kelvane/kelvane.h"
#include "pack/errors.h"
#include "pack/png_decoder.h"
#include "platform/byte_budget.h"
#include "platform/digest.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/pieces.h"
#include "platform/text.h"

namespace kelvane {
inline namespace v1 {

std::string ChangeName(Change change) {
  switch (change) {
    case Change::Same:
      return "same";
    case Change::Reencoded:
      return "re-encoded";
    case Change::Changed:
      return "changed";
    case Change::Moved:
      return "moved";
    case Change::Added:
      return "added";
    case Change::Removed:
      return "removed";
  }
  return {};
}

std::string VersionKindName(VersionKind kind) {
  switch (kind) {
    case VersionKind::Container:
      return "container";
    case VersionKind::Folder:
      return "folder";
    case VersionKind::Manifest:
      return "manifest";
  }
  return {};
}

std::int64_t Comparison::count(Change change) const {
  return std::count_if(differences.begin(), differences.end(),
                       [change](const Difference& d) { return d.change == change; });
}

bool Comparison::differs() const {
  return std::any_of(differences.begin(), differences.end(),
                     [](const Difference& d) { return d.change != Change::Same; });
}

namespace {

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 100.0 * share);
  return text;
}

}  // namespace

std::string DifferenceText(const Difference& d) {
  using platform::FormatText;
  const std::string change = ChangeName(d.change);
  const std::string& name = d.after ? d.after->fileName : d.before->fileName;
  std::string line =
      d.before && d.after
          ? FormatText(api::kDiffPairLine, {change, d.before->fileName, d.after->fileName})
          : FormatText(api::kDiffOneLine, {change, name});
  if (d.pixels) {
    const PixelDifference& p = *d.pixels;
    line += FormatText(
        api::kDiffBecause,
        {FormatText(api::kDiffPixels,
                    {Counted(p.pixels, api::kPixelWords), Percent(p.share), std::to_string(p.width),
                     std::to_string(p.height), std::to_string(p.left), std::to_string(p.top),
                     std::to_string(p.largest)})});
  } else if (!d.reason.empty()) {
    line += FormatText(api::kDiffBecause, {d.reason});
  }
  return line;
}

std::string ComparisonSummary(const Comparison& comparison) {
  std::string counts;
  for (const Change change : {Change::Same, Change::Changed, Change::Moved, Change::Reencoded,
                              Change::Added, Change::Removed}) {
    const std::int64_t n = comparison.count(change);
    if (n == 0 && change != Change::Same) continue;
    if (!counts.empty()) counts += ", ";
    counts += platform::GroupedThousands(static_cast<std::uint64_t>(n)) + " " + ChangeName(change);
  }
  return platform::FormatText(
      api::kDiffSummary,
      {Counted(static_cast<std::int64_t>(comparison.differences.size()), kEntryWords), counts});
}

namespace {

namespace fs = std::filesystem;
using platform::FormatText;

// What a picture's pixels may inflate to when nothing else is said: 4 GiB.
constexpr std::uint64_t kDefaultPixelBudget = std::uint64_t{4} << 30;
// The most bytes of a folder's file read whole, to be decoded or shown: a picture's file past
// them is compared by its digest alone.
constexpr std::uint64_t kMostFileBytes = std::uint64_t{1} << 30;

// Calls `work(i)` for each i below `count` on up to `jobs` threads (0: one a hardware thread);
// ECancelled once `stop` is requested.
void OnThreads(std::size_t count, unsigned jobs, const std::stop_token& stop,
               const std::function<void(std::size_t)>& work) {
  platform::OnThreads(count, jobs, [&](std::size_t i) {
    if (stop.stop_requested()) throw platform::ECancelled();
    work(i);
  });
  if (stop.stop_requested()) throw platform::ECancelled();
}

std::string Sha256Of(std::span<const std::uint8_t> bytes) {
  return platform::Sha256Text(bytes);
}

// Reads a file of a folder whole: a regular file, never a link or a device.
std::vector<std::uint8_t> ReadFolderFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  std::optional<platform::InputFile> file =
      fs::is_regular_file(status) ? platform::InputFile::Open(path) : std::nullopt;
  if (!file || !file->IsRegularFile())
    throw Error(Error::Code::Picture, std::string(api::kDiffNoFile));
  if (file->Size() > kMostFileBytes)
    throw Error(Error::Code::Picture, std::string(api::kDiffFileTooLarge));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
  std::size_t got = 0;
  std::string reason;
  while (got < bytes.size()) {
    const std::optional<std::size_t> n =
        file->Read(std::span(bytes.data() + got, bytes.size() - got), reason);
    if (!n) throw Error(Error::Code::Picture, FormatText(api::kDiffCannotRead, {reason}));
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

// The digest of a file of a folder, read a piece at a time: a regular file, never a link or a
// device.
std::string DigestOfFolderFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  std::optional<platform::InputFile> file =
      fs::is_regular_file(status) ? platform::InputFile::Open(path) : std::nullopt;
  if (!file || !file->IsRegularFile()) {
    throw Error(Error::Code::Picture, std::string(api::kDiffNoFile));
  }
  platform::Sha256 digest;
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  std::string reason;
  while (true) {
    const std::optional<std::size_t> n = file->Read(piece, reason);
    if (!n) throw Error(Error::Code::Picture, FormatText(api::kDiffCannotRead, {reason}));
    if (*n == 0) break;
    digest.Update(std::span(piece).first(*n));
  }
  return platform::HexText(digest.Finish());
}

// One picture of a side.
struct Item {
  Entry entry;           // an index of -1: not known (a folder's file)
  std::string bytes;     // what the first round pairs by
  std::string pixels;    // the digest of its pixels, once taken
  std::string damage;    // why its picture cannot be made or read
  bool dropped = false;  // it gives no file: not a picture of this comparison
  bool paired = false;
};

// The class of file a picture makes: a PNG file, or unknown bytes.
bool IsPng(const Entry& entry) {
  return entry.kind != Kind::Unknown;
}

bool IsNotKept(const Error& e) {
  return e.code() == Error::Code::Cancelled || e.code() == Error::Code::OutOfMemory;
}

// Why a picture cannot be had, in words: the reason of a broken stream ("the compressed data is
// damaged (...)") rather than the message box's word for it.
std::string DamageOf(const Error& e) {
  return e.reason().empty() ? e.brief() : e.reason();
}

class Side {
 public:
  Side(const fs::path& path, const DiffOptions& options) : options_(options) {
    described_.path = path;
    std::error_code error;
    if (fs::is_directory(path, error)) {
      described_.kind = VersionKind::Folder;
      ReadFolder();
    } else if (LooksLikeManifest(path)) {
      described_.kind = VersionKind::Manifest;
      manifest_.emplace(ReadManifest(path));
      described_.sha256 = manifest_->sha256;
      ReadManifestItems();
    } else {
      described_.kind = VersionKind::Container;
      container_.emplace(Container::Open(path));
      ReadContainer();
    }
  }

  const VersionSide& Described() const { return described_; }
  VersionKind Kind() const { return described_.kind; }
  bool KnowsData() const { return Kind() != VersionKind::Folder; }
  bool KnowsIndices() const { return knowsIndices_; }
  bool Decodes() const { return Kind() != VersionKind::Manifest; }
  std::vector<Item>& Items() { return items_; }

  // Takes the digest of each picture's data (`data`) or of its file, for the first round; and
  // a container's own digest.
  void TakeBytes(bool data) {
    if (container_ && options_.containerDigests) {
      // The container's digest beside the pictures'.
      std::string whole;
      platform::BesideThread digest([&] { whole = Sha256Of(container_->bytes()); });
      OnThreads(items_.size(), options_.jobs, options_.stop,
                [&](std::size_t i) { TakeBytesOf(items_[i], data); });
      digest.Join();
      described_.sha256 = whole;
    } else {
      OnThreads(items_.size(), options_.jobs, options_.stop,
                [&](std::size_t i) { TakeBytesOf(items_[i], data); });
    }
    std::erase_if(items_, [](const Item& item) { return item.dropped; });
  }

  // Takes the digests of the pixels of the pictures not yet paired.
  void TakePixels() {
    std::vector<Item*> open;
    for (Item& item : items_) {
      if (!item.paired && item.pixels.empty() && item.damage.empty()) open.push_back(&item);
    }
    OnThreads(open.size(), options_.jobs, options_.stop, [&](std::size_t i) {
      Item& item = *open[i];
      if (Kind() == VersionKind::Manifest) {
        item.pixels = item.entry.digests.pixels;
        return;
      }
      if (!IsPng(item.entry)) return;
      try {
        const std::optional<Pixels> pixels = Decode(item.entry);
        if (pixels) item.pixels = Sha256Of(pixels->rgba);
      } catch (const Error& e) {
        if (IsNotKept(e)) throw;
        item.damage = DamageOf(e);
      }
    });
  }

  // The file of a picture, as this side holds it or an extraction of it writes it: "" for a
  // side that keeps none, and for a picture whose file cannot be had.
  std::string FileOf(const Entry& entry) const {
    try {
      std::vector<std::uint8_t> file;
      if (container_) {
        file = container_->File(entry.index, options_.budgets);
      } else if (Kind() == VersionKind::Folder) {
        file = ReadFolderFile(described_.path / entry.fileName);
      }
      return {file.begin(), file.end()};
    } catch (const Error& e) {
      if (IsNotKept(e)) throw;
      return {};
    }
  }

  // The pixels of a picture, within the budget: nothing for a side that keeps none.
  std::optional<Pixels> Decode(const Entry& entry) const {
    const std::uint64_t limit = options_.budgets.maxInflatedBytes.value_or(kDefaultPixelBudget);
    if (container_) {
      return container_->DecodePixels(entry.index, {options_.budgets.maxOutputBytes, limit});
    }
    if (Kind() != VersionKind::Folder) return std::nullopt;
    const std::vector<std::uint8_t> file = ReadFolderFile(described_.path / entry.fileName);
    platform::ByteBudget budget(limit, platform::ByteBudget::Kind::Inflated);
    pack::DecodeLimits limits;
    limits.budget = &budget;
    limits.stop = options_.stop;
    try {
      pack::RgbaImage image = pack::DecodePng(file, std::nullopt, limits);
      return Pixels{image.width, image.height, std::move(image.pixels)};
    } catch (...) {
      api::ThrowAsError();
    }
  }

 private:
  // Whether the file at `path` begins with a manifest's first record: a container may begin
  // with any bytes, a brace among them.
  static bool LooksLikeManifest(const fs::path& path) {
    std::optional<platform::InputFile> file = platform::InputFile::Open(path);
    if (!file || !file->IsRegularFile()) return false;
    std::vector<std::uint8_t> start(64 << 10);
    std::string reason;
    std::size_t got = 0;
    while (got < start.size()) {
      const std::optional<std::size_t> n =
          file->Read(std::span(start.data() + got, start.size() - got), reason);
      if (!n || *n == 0) break;
      got += *n;
    }
    std::string_view text(reinterpret_cast<const char*>(start.data()), got);
    text = text.substr(0, text.find('\n'));
    try {
      ParseManifest(text);
      return true;
    } catch (const Error&) {
      return false;
    }
  }

  // Keeps `entry` as a picture; of entries that name one file, the later one's picture is the
  // file's (an extraction writes it last), in the place of the first.
  void Keep(Entry entry, std::string damage = {}) {
    const auto [at, isNew] = positions_.try_emplace(entry.fileName, items_.size());
    Item item;
    item.entry = std::move(entry);
    item.damage = std::move(damage);
    if (isNew) {
      items_.push_back(std::move(item));
    } else {
      items_[at->second] = std::move(item);
    }
  }

  void ReadContainer() {
    knowsIndices_ = true;
    for (std::int64_t i = 0; i < container_->entryCount(); ++i) {
      Entry entry = container_->entry(i);
      if (entry.holdsPicture) Keep(std::move(entry));
    }
  }

  void ReadManifestItems() {
    knowsIndices_ = true;
    for (Entry& entry : manifest_->taken) {
      // An entry that repeats another names its file and holds its picture.
      if (!entry.holdsPicture || entry.action == Action::Repeat) continue;
      std::string damage = entry.action == Action::Fail ? entry.reason : std::string();
      Keep(entry, std::move(damage));
    }
  }

  void ReadFolder() {
    std::vector<std::string> names;
    for (const fs::directory_entry& file : fs::directory_iterator(described_.path)) {
      names.push_back(platform::PathText(file.path().filename()));
    }
    // The folder's own manifest, when it has one (a file of its own, never a link, of no more
    // than a manifest of its files can be), tells each file's entry.
    std::unordered_map<std::string, std::int64_t> indexOf;
    const fs::path manifest = described_.path / extract::kManifestFile;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(manifest, error);
    const std::uint64_t most = (std::uint64_t{64} << 10) + std::uint64_t{1024} * names.size();
    if (fs::is_regular_file(status) && fs::file_size(manifest, error) <= most && !error) {
      try {
        for (const Entry& entry : ReadManifest(manifest).taken) {
          if (entry.holdsPicture) indexOf.insert_or_assign(entry.fileName, entry.index);
        }
      } catch (const Error&) {
        // None to trust: the files' names alone say where they lie.
      }
    }
    std::vector<Entry> found;
    for (const std::string& name : names) {
      const std::optional<extract::NamedPicture> named = extract::ReadFileName(name);
      if (!named || !named->exact) continue;
      Entry entry;
      entry.index = -1;
      entry.dataStart = named->dataStart;
      entry.holdsPicture = true;
      entry.width = named->width;
      entry.kind = named->png ? Kind::StoredPng : Kind::Unknown;
      entry.fileName = name;
      if (const auto at = indexOf.find(name); at != indexOf.end()) entry.index = at->second;
      found.push_back(std::move(entry));
    }
    knowsIndices_ = !found.empty() && std::all_of(found.begin(), found.end(),
                                                  [](const Entry& e) { return e.index >= 0; });
    std::sort(found.begin(), found.end(), [this](const Entry& a, const Entry& b) {
      return knowsIndices_ ? a.index < b.index
                           : std::tie(a.dataStart, a.fileName) < std::tie(b.dataStart, b.fileName);
    });
    for (Entry& entry : found) Keep(std::move(entry));
  }

  void TakeBytesOf(Item& item, bool data) {
    try {
      switch (Kind()) {
        case VersionKind::Container:
          if (data) {
            item.bytes = Sha256Of(container_->data(item.entry.index));
          } else {
            item.bytes = Sha256Of(container_->File(item.entry.index, options_.budgets));
          }
          break;
        case VersionKind::Manifest:
          item.bytes = data ? item.entry.digests.data : item.entry.digests.file;
          // Compared by files, a picture that gave no file is none of them.
          if (!data && item.bytes.empty() && item.entry.action != Action::Fail) {
            item.dropped = true;
          }
          break;
        case VersionKind::Folder:
          item.bytes = DigestOfFolderFile(described_.path / item.entry.fileName);
          break;
      }
    } catch (const Error& e) {
      if (IsNotKept(e)) throw;
      // A picture that gives no file is no file of this comparison; one that cannot be made is
      // a damaged picture.
      if (e.code() == Error::Code::InvalidArgument) {
        item.dropped = true;
      } else {
        item.damage = DamageOf(e);
      }
    }
  }

  DiffOptions options_;
  VersionSide described_;
  std::optional<Container> container_;
  std::optional<Manifest> manifest_;
  std::vector<Item> items_;
  std::unordered_map<std::string, std::size_t> positions_;  // of each file's picture
  bool knowsIndices_ = false;
};

// Where a picture stands, for pairing by place and for the order of the differences.
struct Place {
  std::int64_t at = 0;  // the index, or the data start
  std::uint8_t width = 0;
  bool png = false;
  auto operator<=>(const Place&) const = default;
};

Place PlaceOf(const Entry& entry, bool byIndex) {
  return {byIndex ? entry.index : entry.dataStart, entry.width, IsPng(entry)};
}

// Pairs the open pictures of `before` with those of `after` that give the same key (none for
// an empty one): in directory order, a picture at the same place first.
void PairBy(std::vector<Item>& before, std::vector<Item>& after,
            const std::function<std::string(const Item&)>& key,
            const std::function<void(Item&, Item&)>& pair) {
  std::unordered_map<std::string, std::vector<Item*>> open;
  for (Item& item : after) {
    if (item.paired) continue;
    std::string k = key(item);
    if (!k.empty()) open[std::move(k)].push_back(&item);
  }
  for (Item& item : before) {
    if (item.paired) continue;
    const std::string k = key(item);
    if (k.empty()) continue;
    const auto found = open.find(k);
    if (found == open.end()) continue;
    std::vector<Item*>& candidates = found->second;
    auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const Item* c) {
      return !c->paired && c->entry.fileName == item.entry.fileName;
    });
    if (chosen == candidates.end()) {
      chosen = std::find_if(candidates.begin(), candidates.end(),
                            [](const Item* c) { return !c->paired; });
    }
    if (chosen == candidates.end()) continue;
    item.paired = (*chosen)->paired = true;
    pair(item, **chosen);
  }
}

// How the pixels of two pictures differ; nothing when they are the same.
std::optional<PixelDifference> Compare(const Pixels& a, const Pixels& b) {
  PixelDifference d;
  std::uint32_t right = 0;
  std::uint32_t bottom = 0;
  d.left = a.width;
  d.top = a.height;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    const std::uint8_t* p = a.rgba.data() + std::size_t{y} * a.width * 4;
    const std::uint8_t* q = b.rgba.data() + std::size_t{y} * b.width * 4;
    for (std::uint32_t x = 0; x < a.width; ++x, p += 4, q += 4) {
      int largest = 0;
      for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int{p[c]} - int{q[c]}));
      if (largest == 0) continue;
      ++d.pixels;
      d.largest = std::max(d.largest, largest);
      d.left = std::min(d.left, x);
      d.top = std::min(d.top, y);
      right = std::max(right, x + 1);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (d.pixels == 0) return std::nullopt;
  d.width = right - d.left;
  d.height = bottom - d.top;
  d.share = static_cast<double>(d.pixels) / (static_cast<double>(a.width) * a.height);
  return d;
}

// The pixels that differ between `a` and `b`, of one size, in red: the more opaque, the more
// they differ; the others transparent.
Pixels MaskOf(const Pixels& a, const Pixels& b) {
  Pixels mask{a.width, a.height, std::vector<std::uint8_t>(a.rgba.size(), 0)};
  for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
    int largest = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      largest = std::max(largest, std::abs(int{a.rgba[i + c]} - int{b.rgba[i + c]}));
    }
    if (largest == 0) continue;
    mask.rgba[i] = 0xE0;
    mask.rgba[i + 3] = static_cast<std::uint8_t>(96 + (159 * largest) / 255);
  }
  return mask;
}

// The pictures of the report page: at most this many bytes of PNG files in all; past them, the
// differences are listed without their pictures.
constexpr std::uint64_t kMostPageBytes = std::uint64_t{512} << 20;

std::string SizeText(const Pixels& p) {
  return std::to_string(p.width) + " x " + std::to_string(p.height);
}

// Writes the report page of `comparison` between `old` and `now` to `options.report`.
void WriteReport(const Comparison& comparison, const Side& old, const Side& now,
                 const DiffOptions& options) {
  const std::vector<Difference>& differences = comparison.differences;
  std::vector<api::PagePictures> pictures(differences.size());
  std::atomic<std::uint64_t> bytes{0};
  OnThreads(differences.size(), options.jobs, options.stop, [&](std::size_t i) {
    const Difference& d = differences[i];
    if (d.change == Change::Same || bytes.load() > kMostPageBytes) return;
    if (!IsPng(d.after ? *d.after : *d.before)) return;
    api::PagePictures& p = pictures[i];
    if (d.before) p.before = old.FileOf(*d.before);
    if (d.after) p.after = now.FileOf(*d.after);
    if (d.pixels) {
      try {
        const std::optional<Pixels> a = old.Decode(*d.before);
        const std::optional<Pixels> b = now.Decode(*d.after);
        if (a && b) {
          const std::vector<std::uint8_t> mask = PngFile(MaskOf(*a, *b), 6);
          p.mask.assign(mask.begin(), mask.end());
        }
      } catch (const Error& e) {
        if (IsNotKept(e)) throw;
      }
    }
    bytes += p.before.size() + p.after.size() + p.mask.size();
  });
  const std::string page = api::DiffPage(comparison, pictures, gallery::PageNonce());
  platform::WriteWholeFile(
      options.report, std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
}

// A side, or the error that names it: "old/icons.raw: file not found!".
Side OpenSide(const fs::path& path, const DiffOptions& options) {
  try {
    return Side(path, options);
  } catch (const Error& e) {
    if (IsNotKept(e)) throw;
    const std::string name = platform::PathText(path);
    if (std::string_view(e.what()).starts_with(name + ": ")) throw;  // named already
    throw Error(e.code(), name + ": " + e.what(), e.reason(), name + ": " + e.brief());
  } catch (...) {
    api::ThrowAsError();
  }
}

}  // namespace

Comparison Diff(const fs::path& before, const fs::path& after, const DiffOptions& options) {
  try {
    // Both sides are read side by side: the new one on a thread of its own.
    std::optional<Side> read;
    platform::BesideThread reading([&] { read.emplace(OpenSide(after, options)); });
    Side old = OpenSide(before, options);
    reading.Join();
    Side& now = *read;
    const bool byData = old.KnowsData() && now.KnowsData();
    platform::BesideThread taking([&] { now.TakeBytes(byData); });
    old.TakeBytes(byData);
    taking.Join();
    Comparison comparison;
    comparison.before = old.Described();
    comparison.after = now.Described();

    struct Pair {
      Item* before = nullptr;
      Item* after = nullptr;
      Change change = Change::Same;
    };
    std::vector<Pair> pairs;
    const auto sameBytes = [](const Item& item) {
      if (item.bytes.empty()) return std::string();
      return item.bytes + "/" + std::to_string(item.entry.width) + (IsPng(item.entry) ? "p" : "u");
    };
    const bool byIndex = old.KnowsIndices() && now.KnowsIndices();
    PairBy(old.Items(), now.Items(), sameBytes, [&](Item& a, Item& b) {
      const bool samePlace =
          a.entry.fileName == b.entry.fileName && (!byIndex || a.entry.index == b.entry.index);
      pairs.push_back({&a, &b, samePlace ? Change::Same : Change::Moved});
    });
    old.TakePixels();
    now.TakePixels();
    const auto samePixels = [](const Item& item) {
      if (item.pixels.empty()) return std::string();
      return item.pixels + "/" + std::to_string(item.entry.width);
    };
    PairBy(old.Items(), now.Items(), samePixels, [&](Item& a, Item& b) {
      pairs.push_back({&a, &b, Change::Reencoded});
    });
    const auto samePlace = [byIndex](const Item& item) {
      const Place p = PlaceOf(item.entry, byIndex);
      return std::to_string(p.at) + "/" + std::to_string(p.width) + (p.png ? "p" : "u");
    };
    PairBy(old.Items(), now.Items(), samePlace, [&](Item& a, Item& b) {
      pairs.push_back({&a, &b, Change::Changed});
    });

    std::vector<Difference> differences(pairs.size());
    OnThreads(pairs.size(), options.jobs, options.stop, [&](std::size_t i) {
      const Pair& pair = pairs[i];
      Difference& d = differences[i];
      d.change = pair.change;
      d.before = pair.before->entry;
      d.after = pair.after->entry;
      if (d.change != Change::Changed) return;
      if (!pair.before->damage.empty() || !pair.after->damage.empty()) {
        d.reason = !pair.before->damage.empty()
                       ? FormatText(api::kDiffOldDamaged, {pair.before->damage})
                       : FormatText(api::kDiffNewDamaged, {pair.after->damage});
        return;
      }
      if (!IsPng(pair.before->entry) || !old.Decodes() || !now.Decodes()) {
        d.reason =
            std::string(IsPng(pair.before->entry) ? api::kDiffPixelsDiffer : api::kDiffBytesDiffer);
        return;
      }
      try {
        const std::optional<Pixels> a = old.Decode(pair.before->entry);
        const std::optional<Pixels> b = now.Decode(pair.after->entry);
        if (a->width != b->width || a->height != b->height) {
          d.reason = FormatText(api::kDiffSizesDiffer, {SizeText(*a), SizeText(*b)});
          return;
        }
        d.pixels = Compare(*a, *b);
        if (!d.pixels) d.change = Change::Reencoded;  // pixels that one side gave no digest of
      } catch (const Error& e) {
        if (IsNotKept(e)) throw;
        d.reason = DamageOf(e);
      }
    });
    for (const auto& [side, change] : {std::pair{&old, Change::Removed}, {&now, Change::Added}}) {
      for (const Item& item : side->Items()) {
        if (item.paired) continue;
        Difference d;
        d.change = change;
        (change == Change::Removed ? d.before : d.after) = item.entry;
        d.reason = item.damage;
        differences.push_back(std::move(d));
      }
    }
    // In the new side's order, each removed picture where it stood in the old.
    const auto order = [byIndex](const Difference& d) {
      const Entry& entry = d.after ? *d.after : *d.before;
      return std::tuple(PlaceOf(entry, byIndex).at, d.after.has_value(), entry.fileName);
    };
    std::stable_sort(differences.begin(), differences.end(),
                     [&](const Difference& a, const Difference& b) { return order(a) < order(b); });
    comparison.differences = std::move(differences);
    if (!options.report.empty()) WriteReport(comparison, old, now, options);
    return comparison;
  } catch (...) {
    api::ThrowAsError();
  }
}

}  // namespace v1
}  // namespace kelvane
