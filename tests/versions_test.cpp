// Versions of a container: the digests of an extraction's manifest, the manifest read back, and
// the comparison of two versions for every kind of change, whichever way each side is given.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "kelvane/kelvane.h"
#include "platform/digest.h"
#include "support/container_builder.h"
#include "support/files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using samples::PictureStyle;
using testing::TempDir;

std::string Sha(std::span<const std::uint8_t> bytes) {
  return platform::Sha256Text(bytes);
}

TEST(Digest, GivesTheStandardDigestsAsSha256sumPrintsThem) {
  const std::string abc = "abc";
  EXPECT_EQ(Sha({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A piece at a time gives the same as the whole, and the digest starts again after Finish.
  std::vector<std::uint8_t> bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  platform::Sha256 pieces;
  pieces.Update(std::span(bytes).first(1));
  pieces.Update(std::span(bytes).subspan(1));
  EXPECT_EQ(platform::HexText(pieces.Finish()), Sha(bytes));
  pieces.Update(bytes);
  EXPECT_EQ(platform::HexText(pieces.Finish()), Sha(bytes));
}

samples::SamplePicture Block(int side, std::uint32_t seed, int level = 6) {
  return samples::CompressedPicture(samples::MakePicture(PictureStyle::Icon, side, side, seed),
                                    level);
}

samples::SamplePicture Png(int side, std::uint32_t seed) {
  return samples::StoredPngPicture(samples::MakePicture(PictureStyle::Icon, side, side, seed));
}

samples::SamplePicture Unknown(std::uint8_t fill) {
  return samples::UnknownPicture(std::vector<std::uint8_t>(40, fill), 12);
}

fs::path Write(const TempDir& dir, const std::string& name,
               const std::vector<samples::SamplePicture>& pictures) {
  const fs::path path = dir / name;
  testing::WriteFileBytes(path, samples::BuildContainer(pictures).bytes);
  return path;
}

TEST(Manifest, HoldsTheDigestsOfEveryEntrysDataFileAndPixels) {
  const TempDir dir;
  // The unknown picture comes twice: the same file under two names.
  const fs::path source =
      Write(dir, "v1.raw", {Block(16, 1), Png(24, 2), Unknown(0x41), Unknown(0x41)});
  ExtractOptions options;
  options.manifest = fs::path();
  const ExtractSummary summary = Extract(source, dir / "v1_img", options);
  ASSERT_EQ(summary.manifest, dir / "v1_img" / kManifestName);
  const Manifest manifest = ReadManifest(summary.manifest);
  const std::vector<std::uint8_t> whole = testing::ReadFileBytes(source);
  EXPECT_EQ(manifest.sha256, Sha(whole));
  EXPECT_EQ(summary.sha256, manifest.sha256);
  EXPECT_EQ(manifest.sourceBytes, whole.size());
  EXPECT_EQ(manifest.entries, 4);
  const Container container = Container::Open(source);
  ASSERT_EQ(manifest.taken.size(), 4U);
  for (const Entry& entry : manifest.taken) {
    SCOPED_TRACE(entry.fileName);
    EXPECT_EQ(entry.action, Action::Write);
    EXPECT_EQ(entry.digests.data, Sha(container.data(entry.index)));
    EXPECT_EQ(entry.digests.file, Sha(testing::ReadFileBytes(dir / "v1_img" / entry.fileName)));
    if (entry.kind == Kind::Unknown) {
      EXPECT_EQ(entry.digests.pixels, "");
    } else {
      EXPECT_EQ(entry.digests.pixels, Sha(container.DecodePixels(entry.index).rgba));
    }
  }
  EXPECT_FALSE(manifest.taken[2].duplicateOf);
  EXPECT_EQ(manifest.taken[3].duplicateOf, 2);
  // Read back as written, field for field.
  const Manifest again = ParseManifest(ManifestText(manifest));
  ASSERT_EQ(again.taken.size(), manifest.taken.size());
  for (std::size_t i = 0; i < again.taken.size(); ++i) {
    const Entry& a = again.taken[i];
    const Entry& b = manifest.taken[i];
    EXPECT_EQ(std::tie(a.index, a.dataStart, a.dataLength, a.width, a.kind, a.fileName, a.height,
                       a.bytes, a.digests.data, a.digests.file, a.digests.pixels, a.duplicateOf),
              std::tie(b.index, b.dataStart, b.dataLength, b.width, b.kind, b.fileName, b.height,
                       b.bytes, b.digests.data, b.digests.file, b.digests.pixels, b.duplicateOf));
  }
}

TEST(Manifest, RefusesTextThatIsNoManifestNamingTheLine) {
  const std::string start =
      R"({"type":"manifest","schema":1,"source":"a.raw","bytes":10,"sha256":")" +
      std::string(64, 'a') +
      R"(","header":{"marker":1,"base":0,"size":0,"pheader":1,"delta":0,"offset":0,"picbase":0},"entries":2})"
      "\n";
  const std::string entry = R"({"type":"entry","index":%,"start":5,"length":20,"action":"write"})";
  const auto with = [&](int index) {
    std::string line = entry;
    line.replace(line.find('%'), 1, std::to_string(index));
    return line + "\n";
  };
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  };
  const Case cases[] = {
      {"nothing", "", "empty"},
      {"no JSON", "not json\n", "line 1"},
      {"no manifest first", with(0), "line 1"},
      {"a newer schema", R"({"type":"manifest","schema":2})", "line 1"},
      {"entries out of order", start + with(1) + with(0), "line 3"},
      {"an entry past the directory", start + with(2), "line 2"},
      {"a digest that is none",
       start +
           R"({"type":"entry","index":0,"start":5,"length":20,"action":"write","file_sha256":"12"})",
       "file_sha256"},
      {"a name a run never makes",
       start +
           R"({"type":"entry","index":0,"start":5,"length":20,"action":"write","width":16,"kind":"png","name":"../x.png"})",
       "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseManifest(c.text);
      ADD_FAILURE() << "taken";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), Error::Code::Layout);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // Records of kinds a reader does not know are passed over.
  EXPECT_EQ(ParseManifest(start +
                          R"({"type":"later"})"
                          "\n" +
                          with(1))
                .taken.size(),
            1U);
}

// A difference as a line of what changed: its change and both names.
using Seen = std::tuple<std::string, std::string, std::string>;

std::vector<Seen> Changes(const Comparison& comparison) {
  std::vector<Seen> seen;
  for (const Difference& d : comparison.differences) {
    if (d.change == Change::Same) continue;
    seen.emplace_back(ChangeName(d.change), d.before ? d.before->fileName : "",
                      d.after ? d.after->fileName : "");
  }
  return seen;
}

std::string NameOf(const samples::Container& built, std::size_t k, int width, bool png = true) {
  return std::to_string(width) + "-" + std::to_string(built.dataStarts[k]) +
         (png ? ".png" : ".unkn");
}

TEST(Diff, NamesEveryKindOfChangeWhicheverWayEachSideIsGiven) {
  const TempDir dir;
  const std::vector<samples::SamplePicture> before = {Block(16, 1), Block(24, 2), Png(32, 3),
                                                      Unknown(0x41), Block(20, 5)};
  std::vector<samples::SamplePicture> after = before;
  // Entry 0: one pixel edited. Entry 1: the same pixels deflated at another level. Entry 3:
  // other bytes of the same length. Entry 4 removed, and another picture in its place.
  samples::PixelBlock edited = samples::MakePicture(PictureStyle::Icon, 16, 16, 1);
  const std::size_t at = 4 * (3 * 16 + 5);
  edited.bgra[at + 2] = static_cast<std::uint8_t>(edited.bgra[at + 2] ^ 0x80);
  after[0] = samples::CompressedPicture(edited, 6);
  after[1] = Block(24, 2, 9);
  after[3] = Unknown(0x42);
  after.pop_back();
  after.push_back(Block(40, 7));
  const fs::path oldPath = Write(dir, "old.raw", before);
  const fs::path newPath = Write(dir, "new.raw", after);
  const samples::Container oldBuilt = samples::BuildContainer(before);
  const samples::Container newBuilt = samples::BuildContainer(after);
  ASSERT_NE(Sha(after[1].data), Sha(before[1].data));

  ExtractOptions manifestOf;
  manifestOf.manifest = dir / "old.jsonl";
  Extract(oldPath, dir / "old_img", manifestOf);
  manifestOf.manifest = dir / "new.jsonl";
  Extract(newPath, dir / "new_img", manifestOf);

  // Entry 0's new stream is of another length: the pictures after it lie elsewhere, under
  // other names. With the indices known (containers, manifests), entry 2 moved and entry 3
  // changed in place; entry 1 holds the same pixels in other bytes.
  const auto oldName = [&](std::size_t k, int width, bool png = true) {
    return NameOf(oldBuilt, k, width, png);
  };
  const auto newName = [&](std::size_t k, int width, bool png = true) {
    return NameOf(newBuilt, k, width, png);
  };
  ASSERT_NE(oldBuilt.dataStarts[2], newBuilt.dataStarts[2]);
  const std::vector<Seen> byData = {
      {"changed", oldName(0, 16), newName(0, 16)},
      {"re-encoded", oldName(1, 24), newName(1, 24)},
      {"moved", oldName(2, 32), newName(2, 32)},
      {"changed", oldName(3, 12, false), newName(3, 12, false)},
      {"removed", oldName(4, 20), ""},
      {"added", "", newName(4, 40)},
  };
  // Where one side is a folder (of no manifest), the files are compared, by the data start for
  // want of an index: the re-encoded block makes the same file as before, and the unknown
  // picture's place is not the old one's.
  const std::vector<Seen> byFiles = {
      {"changed", oldName(0, 16), newName(0, 16)},
      {"moved", oldName(1, 24), newName(1, 24)},
      {"moved", oldName(2, 32), newName(2, 32)},
      {"removed", oldName(3, 12, false), ""},
      {"added", "", newName(3, 12, false)},
      {"removed", oldName(4, 20), ""},
      {"added", "", newName(4, 40)},
  };
  struct Sides {
    fs::path before;
    fs::path after;
    const std::vector<Seen>* expected;
  };
  const Sides sides[] = {
      {oldPath, newPath, &byData},           {dir / "old.jsonl", newPath, &byData},
      {oldPath, dir / "new.jsonl", &byData}, {dir / "old.jsonl", dir / "new.jsonl", &byData},
      {oldPath, dir / "new_img", &byFiles},  {dir / "old_img", dir / "new_img", &byFiles},
      {dir / "old_img", newPath, &byFiles},
  };
  for (const Sides& s : sides) {
    SCOPED_TRACE(s.before.filename().string() + " against " + s.after.filename().string());
    for (const unsigned jobs : {1U, 4U}) {
      DiffOptions options;
      options.jobs = jobs;
      const Comparison comparison = Diff(s.before, s.after, options);
      EXPECT_EQ(Changes(comparison), *s.expected);
      EXPECT_EQ(comparison.count(Change::Same), 0);
      EXPECT_TRUE(comparison.differs());
    }
  }
  // The edited pixel, found where it is, wherever the pixels can be decoded.
  for (const fs::path& side : {newPath, dir / "new_img"}) {
    const Comparison comparison = Diff(oldPath, side);
    const Difference& first = comparison.differences.front();
    ASSERT_EQ(first.change, Change::Changed);
    ASSERT_TRUE(first.pixels);
    EXPECT_EQ(first.pixels->pixels, 1);
    EXPECT_DOUBLE_EQ(first.pixels->share, 1.0 / 256);
    EXPECT_EQ(
        std::tie(first.pixels->left, first.pixels->top, first.pixels->width, first.pixels->height),
        std::tuple(5U, 3U, 1U, 1U));
    EXPECT_EQ(first.pixels->largest, 0x80);
  }
  // A manifest keeps no pixels: only that they differ.
  const Comparison byManifest = Diff(dir / "old.jsonl", dir / "new.jsonl");
  EXPECT_FALSE(byManifest.differences.front().pixels);
  EXPECT_EQ(byManifest.differences.front().reason, "the pixels differ");
  EXPECT_EQ(Diff(dir / "old.jsonl", oldPath).differs(), false);
  EXPECT_EQ(Diff(dir / "old_img", oldPath).differs(), false);
}

TEST(Diff, TellsPicturesMovedByAnInsertionBeforeThem) {
  const TempDir dir;
  const std::vector<samples::SamplePicture> before = {Block(16, 1), Png(24, 2)};
  std::vector<samples::SamplePicture> after = before;
  after.insert(after.begin(), Block(32, 9));
  const samples::Container oldBuilt = samples::BuildContainer(before);
  const samples::Container newBuilt = samples::BuildContainer(after);
  const Comparison comparison = Diff(Write(dir, "old.raw", before), Write(dir, "new.raw", after));
  EXPECT_EQ(Changes(comparison),
            (std::vector<Seen>{{"added", "", NameOf(newBuilt, 0, 32)},
                               {"moved", NameOf(oldBuilt, 0, 16), NameOf(newBuilt, 1, 16)},
                               {"moved", NameOf(oldBuilt, 1, 24), NameOf(newBuilt, 2, 24)}}));
}

TEST(Diff, ADamagedPictureIsADifferenceWithItsReason) {
  const TempDir dir;
  const std::vector<samples::SamplePicture> before = {Block(16, 1), Block(24, 2)};
  std::vector<samples::SamplePicture> after = before;
  // The stream of entry 1 broken past its zlib header.
  for (std::size_t i = 2; i < after[1].data.size(); ++i) after[1].data[i] = 0xFF;
  const fs::path oldPath = Write(dir, "old.raw", before);
  const fs::path newPath = Write(dir, "new.raw", after);
  for (const bool reversed : {false, true}) {
    const Comparison comparison = reversed ? Diff(newPath, oldPath) : Diff(oldPath, newPath);
    ASSERT_EQ(comparison.differences.size(), 2U);
    const Difference& d = comparison.differences[1];
    EXPECT_EQ(d.change, Change::Changed);
    EXPECT_FALSE(d.pixels);
    EXPECT_NE(d.reason.find(reversed ? "the old picture is damaged" : "the new picture is damaged"),
              std::string::npos)
        << d.reason;
  }
}

TEST(Diff, ASideThatIsNoneOfTheThreeIsAnErrorNamingIt) {
  const TempDir dir;
  const fs::path good = Write(dir, "good.raw", {Block(16, 1)});
  testing::WriteFileBytes(dir / "plain.txt", std::vector<std::uint8_t>(100, 'x'));
  testing::WriteFileBytes(dir / "broken.jsonl", std::vector<std::uint8_t>{'{', '}'});
  struct Case {
    fs::path side;
    Error::Code code;
  };
  for (const Case& c : {Case{dir / "missing.raw", Error::Code::NotFound},
                        Case{dir / "plain.txt", Error::Code::Layout},
                        Case{dir / "broken.jsonl", Error::Code::Layout}}) {
    SCOPED_TRACE(c.side.string());
    try {
      Diff(good, c.side);
      ADD_FAILURE() << "compared";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(std::string(e.what()).find(c.side.filename().string()), std::string::npos)
          << e.what();
    }
  }
}

// The files of a folder, by name, less its manifest.
std::map<std::string, std::vector<std::uint8_t>> Pictures(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const std::string& name : testing::FileNames(folder)) {
    if (name != kManifestName) files[name] = testing::ReadFileBytes(folder / name);
  }
  return files;
}

TEST(Update, RewritesOnlyWhatChangedAndLeavesTheFolderAsAFreshExtractionWould) {
  // Entry 3 gets other bytes of the same length, entry 4 another picture (so another name); the
  // data of entries 0 to 2 stays where it was (a new entry would move it: the directory grows).
  const std::vector<samples::SamplePicture> before = {Block(16, 1), Block(24, 2), Png(32, 3),
                                                      Unknown(0x41), Block(20, 5)};
  std::vector<samples::SamplePicture> after = before;
  after[3] = Unknown(0x42);
  after[4] = Block(40, 7);
  std::map<bool, std::uint64_t> inflated;
  for (const bool withManifest : {true, false}) {
    SCOPED_TRACE(withManifest ? "with the folder's manifest" : "without a manifest");
    const TempDir dir;
    const fs::path oldPath = Write(dir, "old.raw", before);
    const fs::path newPath = Write(dir, "new.raw", after);
    const fs::path folder = dir / "pictures";
    ExtractOptions first;
    if (withManifest) first.manifest = fs::path();
    Extract(oldPath, folder, first);
    Extract(newPath, dir / "fresh");
    const samples::Container built = samples::BuildContainer(before);
    const std::string name0 = NameOf(built, 0, 16);
    const std::string name1 = NameOf(built, 1, 24);
    const std::string name2 = NameOf(built, 2, 32);
    const std::string gone = NameOf(built, 4, 20);
    // Entry 1's file edited by hand (its size kept) and entry 2's cut short: neither is current.
    std::vector<std::uint8_t> edited = testing::ReadFileBytes(folder / name1);
    edited[edited.size() / 2] ^= 0x01;
    testing::WriteFileBytes(folder / name1, edited);
    std::vector<std::uint8_t> cut = testing::ReadFileBytes(folder / name2);
    cut.resize(cut.size() - 1);
    testing::WriteFileBytes(folder / name2, cut);
    // Every file a year old, as the file system keeps the time (to its own precision).
    std::map<std::string, fs::file_time_type> times;
    for (const std::string& name : testing::FileNames(folder)) {
      fs::last_write_time(folder / name,
                          fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
      times[name] = fs::last_write_time(folder / name);
    }

    ExtractOptions update;
    update.existing = ExistingFiles::Update;
    update.removeOthers = true;
    if (withManifest) update.manifest = fs::path();  // kept current
    std::vector<Entry> reports;
    update.entry = [&](const Entry& entry) { reports.push_back(entry); };
    const ExtractSummary summary = Extract(newPath, folder, update);
    inflated[withManifest] = summary.bytesInflated;

    EXPECT_EQ(Pictures(folder), Pictures(dir / "fresh"));
    EXPECT_FALSE(fs::exists(folder / gone));
    EXPECT_EQ(summary.kept, 1);
    EXPECT_EQ(summary.removed, 1);
    for (const std::string& name : testing::FileNames(folder)) {
      if (name == kManifestName) continue;
      SCOPED_TRACE(name);
      EXPECT_EQ(times.contains(name) && fs::last_write_time(folder / name) == times[name],
                name == name0);
    }
    ASSERT_EQ(reports.size(), after.size());
    EXPECT_TRUE(reports[0].kept);
    EXPECT_FALSE(reports[1].kept);
    // The folder's manifest, asked for again, tells of the folder as it now is.
    EXPECT_EQ(fs::exists(folder / kManifestName), withManifest);
    if (withManifest) {
      const Manifest now = ReadManifest(folder / kManifestName);
      ASSERT_EQ(now.taken.size(), after.size());
      for (const Entry& entry : now.taken) {
        EXPECT_EQ(entry.digests.file, Sha(testing::ReadFileBytes(folder / entry.fileName)));
      }
    }
  }
  // With the manifest, the unchanged block was not made again: its 16 x 16 pixels never inflated.
  EXPECT_EQ(inflated[false] - inflated[true], 16U * 16 * 4);
}

TEST(Update, NoClobberLeavesEveryFileThatStands) {
  const TempDir dir;
  const std::vector<samples::SamplePicture> pictures = {Block(16, 1), Png(24, 2)};
  const fs::path source = Write(dir, "a.raw", pictures);
  const fs::path folder = dir / "pictures";
  Extract(source, folder);
  const std::string name = NameOf(samples::BuildContainer(pictures), 0, 16);
  const std::vector<std::uint8_t> mine = {1, 2, 3};
  testing::WriteFileBytes(folder / name, mine);
  fs::remove(folder / NameOf(samples::BuildContainer(pictures), 1, 24));
  ExtractOptions keep;
  keep.existing = ExistingFiles::Keep;
  const ExtractSummary summary = Extract(source, folder, keep);
  EXPECT_EQ(testing::ReadFileBytes(folder / name), mine);
  EXPECT_EQ(Pictures(folder).size(), 2U);
  EXPECT_EQ(summary.kept, 1);
}

// An update that keeps pictures by the folder's manifest reads nothing of their data, and all of
// each picture it makes again: here a changed picture's data holds those of two unchanged ones.
TEST(Update, APictureMadeAgainIsReadWholeThoughUnchangedPicturesLieInIt) {
  std::vector<std::uint8_t> area(4000, 'A');
  const std::vector<std::int32_t> entries = {0, 4000, 1, 4000, 2, 4000};
  const samples::Container before = samples::BuildWithEntries(area, entries);
  area[12] = 'B';  // the first byte of the first picture's data, which the others do not hold
  const samples::Container after = samples::BuildWithEntries(area, entries);
  for (const unsigned jobs : {1U, 4U}) {
    SCOPED_TRACE(jobs);
    const TempDir dir;
    testing::WriteFileBytes(dir / "old.raw", before.bytes);
    testing::WriteFileBytes(dir / "new.raw", after.bytes);
    const fs::path folder = dir / "pictures";
    ExtractOptions first;
    first.manifest = fs::path();
    Extract(dir / "old.raw", folder, first);
    Extract(dir / "new.raw", dir / "fresh");
    ExtractOptions update;
    update.existing = ExistingFiles::Update;
    update.jobs = jobs;
    const ExtractSummary summary = Extract(dir / "new.raw", folder, update);
    EXPECT_EQ(Pictures(folder), Pictures(dir / "fresh"));
    EXPECT_EQ(summary.kept, 2);
    EXPECT_EQ(summary.counts.unknown, 3);
  }
}

// Two entries of one start and width but other lengths: one name, two files, of which an
// extraction leaves the later one's.
samples::Container OneNameTwice() {
  std::vector<std::uint8_t> area(12, 'r');
  area[1] = 12;
  for (int i = 0; i < 60; ++i) area.push_back(static_cast<std::uint8_t>('A' + i % 26));
  return samples::BuildWithEntries(area, {0, 40, 0, 60});
}

TEST(Update, ANameTwoEntriesGiveEndsAsAFreshExtractionForAnyThreads) {
  const TempDir dir;
  const fs::path source = dir / "twice.raw";
  testing::WriteFileBytes(source, OneNameTwice().bytes);
  Extract(source, dir / "fresh");
  const auto fresh = Pictures(dir / "fresh");
  ASSERT_EQ(fresh.size(), 1U);
  for (const unsigned jobs : {1U, 8U}) {
    for (const ExistingFiles existing : {ExistingFiles::Update, ExistingFiles::Keep}) {
      SCOPED_TRACE(std::to_string(jobs) +
                   (existing == ExistingFiles::Update ? " update" : " keep"));
      for (const bool withManifest : {false, true}) {
        const fs::path folder = dir / ("f" + std::to_string(jobs) + std::to_string(withManifest));
        fs::remove_all(folder);
        ExtractOptions first;
        if (withManifest) first.manifest = fs::path();
        Extract(source, folder, first);  // as a fresh extraction leaves it
        ExtractOptions again;
        again.existing = existing;
        again.jobs = jobs;
        Extract(source, folder, again);
        EXPECT_EQ(Pictures(folder), fresh);
        EXPECT_FALSE(Diff(source, folder).differs());
        if (withManifest) {
          EXPECT_FALSE(Diff(folder / kManifestName, folder).differs());
        }
      }
      // Into an empty folder, as into none.
      const fs::path empty = dir / "empty";
      fs::remove_all(empty);
      ExtractOptions into;
      into.existing = existing;
      into.jobs = jobs;
      Extract(source, empty, into);
      EXPECT_EQ(Pictures(empty), fresh);
    }
  }
}

TEST(Update, ARunThatFindsPicturesMissingRemovesNothing) {
  const TempDir dir;
  const std::vector<samples::SamplePicture> pictures = {Block(16, 1), Png(24, 2), Block(32, 3)};
  const std::vector<std::uint8_t> whole = samples::BuildContainer(pictures).bytes;
  const fs::path source = dir / "a.raw";
  testing::WriteFileBytes(source, whole);
  Extract(source, dir / "a_img");
  const auto before = Pictures(dir / "a_img");
  // The same container cut short inside its last picture.
  const samples::Container built = samples::BuildContainer(pictures);
  testing::WriteFileBytes(
      source, std::span(whole).first(static_cast<std::size_t>(built.dataStarts[2] + 4)));
  ExtractOptions update;
  update.existing = ExistingFiles::Update;
  update.removeOthers = true;
  const ExtractSummary summary = Extract(source, dir / "a_img", update);
  EXPECT_GT(summary.counts.missing(), 0);
  EXPECT_EQ(summary.removed, 0);
  EXPECT_EQ(Pictures(dir / "a_img"), before);
  // Nor is a choice of entries a run that may remove what it did not make.
  update.choice.widths = {{16, 16}};
  EXPECT_THROW(Extract(source, dir / "a_img", update), ExtractError);
}

TEST(Diff, AContainerIsNoManifestAndMatchesItsOwnManifestAndFolder) {
  const TempDir dir;
  // A container whose first byte is a brace, with an entry whose stream gives nothing to write.
  samples::ContainerLayout layout;
  std::vector<std::uint8_t> bytes =
      samples::BuildContainer({Block(16, 1), samples::CompressedPicture({1, 0, {}}), Png(24, 2)},
                              layout)
          .bytes;
  bytes[0] = '{';
  const fs::path source = dir / "brace.raw";
  testing::WriteFileBytes(source, bytes);
  ExtractOptions options;
  options.manifest = dir / "brace.jsonl";
  Extract(source, dir / "brace_img", options);
  for (const fs::path& other : {source, dir / "brace.jsonl", dir / "brace_img"}) {
    SCOPED_TRACE(other.filename().string());
    const Comparison comparison = Diff(source, other);
    EXPECT_EQ(comparison.before.kind, VersionKind::Container);
    EXPECT_FALSE(comparison.differs()) << DifferenceText(comparison.differences.back());
  }
}

#ifndef _WIN32
TEST(Versions, AReportOrManifestReplacingAFileKeepsItsAccess) {
  const TempDir dir;
  const fs::path source = Write(dir, "a.raw", {Block(16, 1)});
  const fs::path page = dir / "page.html";
  const fs::path manifest = dir / "a.jsonl";
  for (const fs::path& file : {page, manifest}) {
    testing::WriteFileBytes(file, std::vector<std::uint8_t>{'x'});
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  DiffOptions options;
  options.report = page;
  Diff(source, source, options);
  ExtractOptions extract;
  extract.manifest = manifest;
  Extract(source, dir / "a_img", extract);
  for (const fs::path& file : {page, manifest}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_GT(fs::file_size(file), 1U);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}
#endif

}  // namespace
}  // namespace kelvane
