// Edits carried onto another version of their container, the patches that carry them, and the
// names that tools give the files they save.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelvane/kelvane.h"
#include "pack/png_decoder.h"
#include "platform/archive.h"
#include "platform/digest.h"
#include "support/container_builder.h"
#include "support/files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using samples::PictureStyle;
using samples::SamplePicture;
using testing::TempDir;

SamplePicture Block(int side, std::uint32_t seed) {
  return samples::CompressedPicture(samples::MakePicture(PictureStyle::Icon, side, side, seed));
}

SamplePicture Png(int side, std::uint32_t seed) {
  return samples::StoredPngPicture(samples::MakePicture(PictureStyle::Icon, side, side, seed));
}

SamplePicture Unknown(std::uint8_t fill) {
  return samples::UnknownPicture(std::vector<std::uint8_t>(40, fill), 12);
}

// The picture names of a container, by entry.
std::map<std::int64_t, std::string> NamesOf(const fs::path& path) {
  const Container c = Container::Open(path);
  std::map<std::int64_t, std::string> names;
  for (std::int64_t k = 0; k < c.entryCount(); ++k) {
    const Entry e = c.entry(k);
    if (e.holdsPicture) names[k] = e.fileName;
  }
  return names;
}

// An edit of an extracted file, as a person's tool makes one: a PNG file's colours turned over,
// unknown bytes turned over but for the first.
void EditFile(const fs::path& file) {
  std::vector<std::uint8_t> bytes = testing::ReadFileBytes(file);
  if (file.extension() == ".png") {
    const pack::RgbaImage image = pack::DecodePng(bytes);
    Pixels pixels{image.width, image.height, image.pixels};
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) {
        pixels.rgba[i + c] = static_cast<std::uint8_t>(255 - pixels.rgba[i + c]);
      }
    }
    bytes = PngFile(pixels);
  } else {
    for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
  }
  testing::WriteFileBytes(file, bytes);
}

// Two versions: the new one has another picture at entry 1 (of the same size and kind), a new
// picture inserted before entry 3 (the later ones move one index on), and lacks the last.
struct Versions {
  std::vector<SamplePicture> old = {Block(16, 1), Png(24, 2),  Block(20, 3), Unknown(0x41),
                                    Block(32, 5), Png(16, 6),  Block(24, 7)};
  std::vector<SamplePicture> now;
  Versions() {
    now = old;
    now[1] = Png(24, 99);
    now.insert(now.begin() + 3, Block(40, 8));
    now.pop_back();
  }
};

struct Fixture {
  TempDir dir;
  fs::path oldPath = dir / "v1.raw";
  fs::path newPath = dir / "v2.raw";
  fs::path folder = dir / "v1_img";
  std::map<std::int64_t, std::string> oldNames;
  std::map<std::int64_t, std::string> newNames;

  // Edits the pictures of entries `edited` of the old version's extraction.
  explicit Fixture(const std::vector<std::int64_t>& edited) {
    const Versions v;
    testing::WriteFileBytes(oldPath, samples::BuildContainer(v.old).bytes);
    testing::WriteFileBytes(newPath, samples::BuildContainer(v.now).bytes);
    Extract(oldPath, folder);
    oldNames = NamesOf(oldPath);
    newNames = NamesOf(newPath);
    for (const std::int64_t k : edited) EditFile(folder / oldNames.at(k));
  }

  // The new version packed with the edited files put by hand under the names given: what
  // carrying them must give.
  std::vector<std::uint8_t> ByHand(const std::map<std::int64_t, std::int64_t>& oldToNew) {
    const fs::path hand = dir / ("hand" + std::to_string(++hands));
    Extract(newPath, hand);
    for (const auto& [from, to] : oldToNew) {
      fs::copy_file(folder / oldNames.at(from), hand / newNames.at(to),
                    fs::copy_options::overwrite_existing);
    }
    PackOptions options;
    options.output = dir / ("hand" + std::to_string(hands) + ".raw");
    Pack(newPath, hand, options);
    return testing::ReadFileBytes(options.output);
  }
  int hands = 0;
};

std::vector<std::string> RefusalsOf(const PackError& e) {
  std::vector<std::string> all;
  for (const PackError::Refusal& r : e.refusals()) all.push_back(r.message);
  return all;
}

TEST(CarryEdits, PutsEachEditWhereItsPictureWentAndRefusesAConflictUnlessTold) {
  // Entry 0 stays, 4 moves to 5, 1 is changed in the new version, 6 is gone from it.
  Fixture f({0, 1, 4, 6});
  for (const unsigned jobs : {1U, 4U}) {
    SCOPED_TRACE(jobs);
    PackOptions options;
    options.base = f.oldPath;
    options.jobs = jobs;
    options.output = f.dir / "carried.raw";
    fs::remove(options.output);
    try {
      Pack(f.newPath, f.folder, options);
      ADD_FAILURE() << "a conflict was not refused";
    } catch (const PackError& e) {
      EXPECT_EQ(RefusalsOf(e),
                std::vector<std::string>{f.oldNames.at(1) + ": the other version changed this "
                                         "picture too (" + f.newNames.at(1) +
                                         " there): --keep-mine puts the edit there all the same, "
                                         "--keep-theirs keeps that version's"});
    }
    EXPECT_FALSE(fs::exists(options.output));

    options.conflicts = Conflicts::KeepTheirs;
    const PackReport theirs = Pack(f.newPath, f.folder, options);
    EXPECT_EQ(testing::ReadFileBytes(options.output), f.ByHand({{0, 0}, {4, 5}}));
    std::map<std::string, std::pair<Carried, bool>> how;
    for (const CarriedEdit& c : theirs.carried) how[c.file] = {c.carried, c.applied};
    EXPECT_EQ(how, (std::map<std::string, std::pair<Carried, bool>>{
                       {f.oldNames.at(0), {Carried::Same, true}},
                       {f.oldNames.at(1), {Carried::Changed, false}},
                       {f.oldNames.at(4), {Carried::Moved, true}},
                       {f.oldNames.at(6), {Carried::LeftOver, false}}}));

    options.conflicts = Conflicts::KeepMine;
    Pack(f.newPath, f.folder, options);
    EXPECT_EQ(testing::ReadFileBytes(options.output), f.ByHand({{0, 0}, {1, 1}, {4, 5}}));
  }
}

TEST(CarryEdits, FindsAPictureReencodedByItsPixels) {
  // The new version holds entry 2's pixels in a stream of another level: other bytes.
  TempDir dir;
  const std::vector<SamplePicture> old = {Block(16, 1), Block(20, 3)};
  const std::vector<SamplePicture> now = {
      Block(16, 1), samples::CompressedPicture(
                        samples::MakePicture(PictureStyle::Icon, 20, 20, 3), 1)};
  testing::WriteFileBytes(dir / "v1.raw", samples::BuildContainer(old).bytes);
  testing::WriteFileBytes(dir / "v2.raw", samples::BuildContainer(now).bytes);
  Extract(dir / "v1.raw", dir / "v1_img");
  const std::string name = NamesOf(dir / "v1.raw").at(1);
  EditFile(dir / "v1_img" / name);
  PackOptions options;
  options.base = dir / "v1.raw";
  options.output = dir / "carried.raw";
  const PackReport report = Pack(dir / "v2.raw", dir / "v1_img", options);
  ASSERT_EQ(report.carried.size(), 1U);
  EXPECT_EQ(report.carried[0].carried, Carried::Reencoded);
  EXPECT_EQ(report.carried[0].to, 1);
  // The new version's block now holds the edited pixels.
  const Container carried = Container::Open(options.output);
  EXPECT_EQ(carried.DecodePixels(1).rgba,
            pack::DecodePng(testing::ReadFileBytes(dir / "v1_img" / name)).pixels);
}

}  // namespace
}  // namespace kelvane
