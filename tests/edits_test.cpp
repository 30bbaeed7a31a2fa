// Edits carried onto another version of their container, the patches that carry them, and the
// names that tools give the files they save.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelvane/kelvane.h"
#include "pack/errors.h"
#include "pack/folder_files.h"
#include "pack/packer.h"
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

// The tests need the same side and seed to give the same pixels: Block(16, 1) stands in both
// versions as a picture nobody changed, and a changed picture is made by another seed alone.
SamplePicture Block(int side, std::uint32_t seed) {
  return samples::CompressedPicture(samples::MakePicture(PictureStyle::Icon, side, side, seed));
}

// Kept in the container as a PNG file rather than as a pixel block, so the versions hold both
// kinds that extract to a .png file.
SamplePicture Png(int side, std::uint32_t seed) {
  return samples::StoredPngPicture(samples::MakePicture(PictureStyle::Icon, side, side, seed));
}

// The fill is also the first data byte, which decides the kind: 0x89 or 0x78 here would turn the
// entry into a PNG or a pixel block, whereas 0x41 keeps it unknown.
SamplePicture Unknown(std::uint8_t fill) {
  return samples::UnknownPicture(std::vector<std::uint8_t>(40, fill), 12);
}

// The picture names of a container, by entry.
std::map<std::int64_t, std::string> NamesOf(const fs::path& path) {
  const Container c = Container::Open(path);
  std::map<std::int64_t, std::string> names;
  for (std::int64_t k = 0; k < c.entryCount(); ++k) {
    const Entry e = c.entry(k);
    // An entry that holds no picture gets no key, so the keys can have gaps and at(k) throws for
    // such an entry instead of giving an empty name.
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
    // Four bytes a pixel, of which the first three are turned over and the alpha is kept. 200
    // becomes 55, and since no byte equals 255 minus itself, each colour byte really changes. A
    // second call would restore the colours, so a file must be edited once only.
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) {
        pixels.rgba[i + c] = static_cast<std::uint8_t>(255 - pixels.rgba[i + c]);
      }
    }
    bytes = PngFile(pixels);
  } else {
    // The first byte stays because it tells the picture's kind: 0x41 turned over would be 0xBE,
    // and the edit should change the data without touching what the kind is read from.
    for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
  }
  testing::WriteFileBytes(file, bytes);
}

// Two versions: the new one has another picture at entry 1 (of the same size and kind), a new
// picture inserted before entry 3 (the later ones move one index on), and lacks the last.
struct Versions {
  std::vector<SamplePicture> old = {Block(16, 1), Png(24, 2), Block(20, 3), Unknown(0x41),
                                    Block(32, 5), Png(16, 6), Block(24, 7)};
  std::vector<SamplePicture> now;
  Versions() {
    // The member initialiser of old has run before this body starts, so the copy is complete.
    now = old;
    now[1] = Png(24, 99);
    // Old entries 3, 4 and 5 now stand at 4, 5 and 6, and old entry 6 at 7, from where pop_back
    // removes it. Both versions end with seven entries, so a carry cannot tell them apart by their
    // count.
    now.insert(now.begin() + 3, Block(40, 8));
    now.pop_back();
  }
};

// Writes both versions to disk, extracts the old one and edits some of its files; the tests then
// pack that folder onto either version. A file name holds the position of the picture's data, so
// one picture can have two names, and the two maps tie each name to its entry.
struct Fixture {
  // Stays the first member: the paths below are built from it, and members are initialised in the
  // order they are declared.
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
    // Edits come after the extraction, which would otherwise have no files to change. An entry
    // without a picture makes at(k) throw, so a wrong index stops the test at once.
    for (const std::int64_t k : edited) EditFile(folder / oldNames.at(k));
  }

  // The new version packed with the edited files put by hand under the names given: what
  // carrying them must give.
  std::vector<std::uint8_t> ByHand(const std::map<std::int64_t, std::int64_t>& oldToNew) {
    // The counter goes up once a call and gives the folder and the output the same number, hand1
    // and hand1.raw, then hand2 and hand2.raw. Tests call this several times on one fixture, and
    // without it a later call would extract into a folder that still holds earlier edits.
    const fs::path hand = dir / ("hand" + std::to_string(++hands));
    Extract(newPath, hand);
    for (const auto& [from, to] : oldToNew) {
      // The old version's edited file goes in under the name the new version gives the target
      // entry, so the pack below needs no base and does no carrying. That makes its output an
      // independent measure for the carry.
      testing::WriteFileBytes(hand / newNames.at(to),
                              testing::ReadFileBytes(folder / oldNames.at(from)));
    }
    PackOptions options;
    options.output = dir / ("hand" + std::to_string(hands) + ".raw");
    Pack(newPath, hand, options);
    return testing::ReadFileBytes(options.output);
  }
  int hands = 0;
};

// Keeps the order of the refusals, which some tests compare by position.
std::vector<std::string> RefusalsOf(const PackError& e) {
  std::vector<std::string> all;
  for (const PackError::Refusal& r : e.refusals()) all.push_back(r.message);
  return all;
}

// One options object goes through three packs in turn: the default, which must refuse the conflict
// at entry 1, then KeepTheirs, then KeepMine. The whole is done with one job and with four, and
// the bytes must come out the same.
TEST(CarryEdits, PutsEachEditWhereItsPictureWentAndRefusesAConflictUnlessTold) {
  // Entry 0 stays, 4 moves to 5, 1 is changed in the new version, 6 is gone from it.
  Fixture f({0, 1, 4, 6});
  for (const unsigned jobs : {1U, 4U}) {
    SCOPED_TRACE(jobs);
    PackOptions options;
    options.base = f.oldPath;
    options.jobs = jobs;
    options.output = f.dir / "carried.raw";
    // The round with one job leaves carried.raw behind; were it not removed, the check that a
    // refused pack writes nothing would fail in the round with four.
    fs::remove(options.output);
    try {
      Pack(f.newPath, f.folder, options);
      ADD_FAILURE() << "a conflict was not refused";
    } catch (const PackError& e) {
      // Exactly one refusal is expected: the edit of entry 6, whose picture is gone from the new
      // version, is reported later as left over but does not stop the pack.
      EXPECT_EQ(RefusalsOf(e),
                std::vector<std::string>{f.oldNames.at(1) +
                                         ": the other version changed this "
                                         "picture too (" +
                                         f.newNames.at(1) +
                                         " there): --keep-mine puts the edit there all the same, "
                                         "--keep-theirs keeps that version's"});
    }
    EXPECT_FALSE(fs::exists(options.output));

    options.conflicts = Conflicts::KeepTheirs;
    const PackReport theirs = Pack(f.newPath, f.folder, options);
    // Entry 1 is missing from the map, as its edit gives way to the new version's picture, and so
    // is 6, which has nowhere to go.
    EXPECT_EQ(testing::ReadFileBytes(options.output), f.ByHand({{0, 0}, {4, 5}}));
    // Keyed by file name, so the comparison does not depend on the order in which the carried
    // edits are reported.
    std::map<std::string, std::pair<Carried, bool>> how;
    for (const CarriedEdit& c : theirs.carried) how[c.file] = {c.carried, c.applied};
    // The parentheses around the expected map keep the commas of its template arguments from
    // splitting the macro's arguments.
    EXPECT_EQ(how, (std::map<std::string, std::pair<Carried, bool>>{
                       {f.oldNames.at(0), {Carried::Same, true}},
                       {f.oldNames.at(1), {Carried::Changed, false}},
                       {f.oldNames.at(4), {Carried::Moved, true}},
                       {f.oldNames.at(6), {Carried::LeftOver, false}}}));

    options.conflicts = Conflicts::KeepMine;
    Pack(f.newPath, f.folder, options);
    // This pack writes over the output of the one before. The two differ in entry 1, so a file
    // left as it was would fail here.
    EXPECT_EQ(testing::ReadFileBytes(options.output), f.ByHand({{0, 0}, {1, 1}, {4, 5}}));
  }
}

TEST(CarryEdits, FindsAPictureReencodedByItsPixels) {
  // The new version holds entry 2's pixels in a stream of another level: other bytes.
  TempDir dir;
  const std::vector<SamplePicture> old = {Block(16, 1), Block(20, 3)};
  // Same side and seed as the old Block(20, 3), so the pixels agree while the stored bytes do not.
  // A search by the data's digest alone would miss the picture.
  const std::vector<SamplePicture> now = {
      Block(16, 1),
      samples::CompressedPicture(samples::MakePicture(PictureStyle::Icon, 20, 20, 3), 1)};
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
  // The edit lands on entry 1, where the picture stood before, so being encoded anew is the one
  // thing that sets it apart from an unchanged picture.
  EXPECT_EQ(report.carried[0].to, 1);
  // The new version's block now holds the edited pixels.
  const Container carried = Container::Open(options.output);
  // Pixels are compared and not bytes, since the folder holds a PNG file and the container a pixel
  // block.
  EXPECT_EQ(carried.DecodePixels(1).rgba,
            pack::DecodePng(testing::ReadFileBytes(dir / "v1_img" / name)).pixels);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// Packs the same edits by two routes and compares bytes: patch against folder on the base, then
// rebased patch against carry on the new version. The last check ties both to the pack made by
// hand, so two routes that went wrong alike would still be caught.
TEST(Patch, AppliedToItsBaseIsThePackOfTheFolderAndRebasedIsTheCarry) {
  if (!platform::Archives()) GTEST_SKIP() << "this build makes no archives";
  Fixture f({0, 3, 4});  // a block, an unknown picture, a block that moves in the new version
  const fs::path patch = f.dir / "edits.kpatch";
  const PackReport made = MakePatch(f.oldPath, f.folder, patch);
  EXPECT_EQ(made.carried.size(), 3U);
  // The digest reported is that of the patch file as it lies on disk.
  EXPECT_EQ(made.patchSha256, platform::Sha256Text(testing::ReadFileBytes(patch)));
  // Only the edited files travel, beside the patch's record.
  std::vector<std::string> members;
  for (const platform::ArchiveMember& m :
       platform::ReadArchive(testing::ReadFileBytes(patch), {100, 1 << 24, 1 << 30})) {
    members.push_back(m.name);
  }
  // The order counts as well: the record comes first and the pictures follow by entry. The test of
  // refused patches below relies on it when it takes member 0 for the record.
  EXPECT_EQ(members, (std::vector<std::string>{"kpatch.json", "pictures/" + f.oldNames.at(0),
                                               "pictures/" + f.oldNames.at(3),
                                               "pictures/" + f.oldNames.at(4)}));

  PackOptions direct;
  direct.output = f.dir / "direct.raw";
  Pack(f.oldPath, f.folder, direct);
  PackOptions apply;
  apply.output = f.dir / "applied.raw";
  ApplyPatch(f.oldPath, patch, apply);
  EXPECT_EQ(testing::ReadFileBytes(apply.output), testing::ReadFileBytes(direct.output));
  // Compared with its base, the container made says exactly the patch's edits; the other
  // pictures are the same bytes, moved where the new pictures made the area move.
  std::vector<std::string> changed;
  for (const Difference& d : Diff(f.oldPath, apply.output).differences) {
    // A picture whose data merely lies elsewhere is no edit. Entries behind a changed picture can
    // shift when its new data has another length, so Moved is passed over together with Same.
    if (d.change != Change::Same && d.change != Change::Moved) {
      changed.push_back(ChangeName(d.change) + " " + d.before->fileName);
    }
  }
  EXPECT_EQ(changed,
            (std::vector<std::string>{"changed " + f.oldNames.at(0), "changed " + f.oldNames.at(3),
                                      "changed " + f.oldNames.at(4)}));

  // Another version: refused without --rebase, carried with it as from the folder.
  apply.output = f.dir / "rebased.raw";
  // The output is a path not used before, so its absence after the refusal shows that nothing was
  // written.
  try {
    ApplyPatch(f.newPath, patch, apply);
    ADD_FAILURE() << "a patch of another base was applied";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find("is not the base of the patch"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(apply.output));
  apply.rebase = true;
  ApplyPatch(f.newPath, patch, apply);
  PackOptions carry;
  carry.base = f.oldPath;
  carry.output = f.dir / "carried.raw";
  // No choice about conflicts is needed: the new version changed entry 1 alone, and the edits are
  // of 0, 3 and 4.
  Pack(f.newPath, f.folder, carry);
  EXPECT_EQ(testing::ReadFileBytes(apply.output), testing::ReadFileBytes(carry.output));
  // Entries 3 and 4 go to 4 and 5 because the new version has a picture inserted before entry 3.
  EXPECT_EQ(testing::ReadFileBytes(carry.output), f.ByHand({{0, 0}, {3, 4}, {4, 5}}));
}

TEST(Patch, OfAFolderWithoutEditsIsEmpty) {
  if (!platform::Archives()) GTEST_SKIP() << "this build makes no archives";
  Fixture f({});
  const fs::path patch = f.dir / "none.kpatch";
  // A folder without edits still gives a patch file, and applying it must reproduce the base byte
  // for byte, not just picture for picture.
  EXPECT_TRUE(MakePatch(f.oldPath, f.folder, patch).carried.empty());
  PackOptions apply;
  apply.output = f.dir / "same.raw";
  ApplyPatch(f.oldPath, patch, apply);
  EXPECT_EQ(testing::ReadFileBytes(apply.output), testing::ReadFileBytes(f.oldPath));
}

// A tar archive of one member of `type` ('0' a file, '2' a link, '3' a device), as a hostile
// author makes one by hand.
std::vector<std::uint8_t> TarOf(const std::string& name, char type, const std::string& bytes) {
  // The header is one block of 512 zero bytes, so the fields written by put end in a zero without
  // writing one. The name must fit the 100 bytes before the next field, or that field would
  // overwrite its tail.
  std::vector<std::uint8_t> tar(512, 0);
  std::copy(name.begin(), name.end(), tar.begin());
  const auto put = [&](std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), tar.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  char size[12];
  // Eleven octal digits and the closing zero fill the array exactly; 8 bytes of content give
  // 00000000010.
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(bytes.size()));
  put(124, size);
  put(136, "00000000000");
  tar[156] = static_cast<std::uint8_t>(type);
  if (type == '2') put(157, "/etc/passwd");
  put(257, "ustar");
  put(263, "00");
  // The checksum is taken with its own field filled with spaces, so this comes after the other
  // fields are set and before the sum. A field changed later would make the header invalid, and
  // the archive would be refused for that instead of for its member's type.
  std::fill(tar.begin() + 148, tar.begin() + 156, ' ');
  unsigned sum = 0;
  for (const std::uint8_t b : tar) sum += b;
  char check[8];
  std::snprintf(check, sizeof check, "%06o", sum);
  put(148, check);
  // The six digits fill 148 to 153; this turns the space at 154 into the closing zero, and the
  // space at 155 stays.
  tar[154] = 0;
  tar.insert(tar.end(), bytes.begin(), bytes.end());
  // Pads the content to whole blocks and adds two zero blocks as the end of the archive. Without
  // content 512 bytes become 1536; with 5 bytes, 517 are rounded up to 1024 and become 2048.
  tar.resize((tar.size() + 511) / 512 * 512 + 1024, 0);
  return tar;
}

// Starts from a good patch and spoils one thing a case, so that each refusal can be traced to that
// one change by its message.
TEST(Patch, AHostilePatchIsRefusedAndNothingWritten) {
  if (!platform::Archives()) GTEST_SKIP() << "this build makes no archives";
  Fixture f({0});
  const fs::path good = f.dir / "good.kpatch";
  MakePatch(f.oldPath, f.folder, good);
  std::vector<platform::ArchiveMember> members =
      platform::ReadArchive(testing::ReadFileBytes(good), {100, 1 << 24, 1 << 30});
  const std::string record(members[0].bytes.begin(), members[0].bytes.end());
  // Replaces the first occurrence only, in a copy, so the cases do not disturb each other. If the
  // record's format changes and the text is no longer found, the check here says so; otherwise the
  // patch would go through unspoilt and the case would fail for no visible reason.
  const auto withRecord = [&](const std::string& from, const std::string& to) {
    std::vector<platform::ArchiveMember> changed = members;
    std::string text = record;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    changed[0].bytes.assign(text.begin(), text.end());
    return platform::ZipArchive(changed);
  };
  // Adds a member that the record does not name, leaving the record itself as it was.
  const auto withMember = [&](platform::ArchiveMember extra) {
    std::vector<platform::ArchiveMember> changed = members;
    changed.push_back(std::move(extra));
    return platform::ZipArchive(changed);
  };
  const std::string index = "\"index\": 0";
  const Container base = Container::Open(f.oldPath);
  // The digest of entry 0's data as the base stores it, which the record names as the picture to
  // be replaced. The case that lies puts 64 letters in its place, so the digest keeps its length
  // and fails by its value.
  const std::string replaces = platform::Sha256Text(base.data(0));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> patch;
    const char* says;
  };
  // The patches are all built before the first is tried, the last from a member of 300 MiB of
  // zeros, so this list needs at least that much memory for a while.
  const std::vector<Case> cases = {
      {"no archive", std::vector<std::uint8_t>(300, 'x'), "it is no archive that can be read"},
      {"an edit outside the container", withRecord(index, "\"index\": 9999"),
       "entry 9999 of the container is not the picture the patch replaces"},
      {"a digest that lies", withRecord(replaces, std::string(64, 'a')),
       "entry 0 of the container is not the picture the patch replaces"},
      {"a file other than its digest says", withRecord("\"sha256\": \"", "\"sha256\": \"0"),
       "is not as a patch's is"},
      {"a name with ..", withMember({"../../evil.png", {1, 2, 3}}),
       "it holds ../../evil.png, which its kpatch.json names not"},
      {"a link", TarOf("pictures/x.png", '2', ""), "which is a link, a device"},
      {"a device", TarOf("pictures/x.png", '3', ""), "which is a link, a device"},
      {"a decompression bomb",
       withMember({"pictures/bomb.png", std::vector<std::uint8_t>((std::size_t{300} << 20), 0)}),
       "holds more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path patch = f.dir / "hostile.kpatch";
    testing::WriteFileBytes(patch, c.patch);
    PackOptions apply;
    apply.output = f.dir / "hostile.raw";
    try {
      ApplyPatch(f.oldPath, patch, apply);
      ADD_FAILURE() << "taken";
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(apply.output));
    // The name with .. must not have put a file beside the containers either.
    EXPECT_FALSE(fs::exists(f.dir / "evil.png"));
  }
}

TEST(PackNames, AFileSavedUnderAToolsNameIsTakenForItsPicture) {
  struct Case {
    const char* saved;  // %s: the picture's stem
    bool taken;
  };
  const Case cases[] = {{"%s_upscaled.png", true}, {"%s (1).png", true},
                        {"%s-copy.png", true},     {"%s copy.PNG", true},
                        {"%s.PNG", true},          {"%s-7.png", false},
                        {"x%s.png", false},        {"%s_upscaled.unkn", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    // A new fixture for each case, as the rename below changes the folder.
    Fixture f({0});
    const std::string picture = f.oldNames.at(0);
    // Cuts off ".png", four characters; entry 0 is a block, so its name ends that way. From
    // 32-612.png the pattern "%s (1).png" would give "32-612 (1).png".
    const std::string stem = picture.substr(0, picture.size() - 4);
    std::string saved = c.saved;
    saved.replace(saved.find("%s"), 2, stem);
    fs::rename(f.folder / picture, f.folder / saved);
    if (testing::FileNames(f.folder).count(saved) == 0) continue;  // a name whose case is not kept
    PackOptions options;
    options.output = f.dir / "named.raw";
    // A name that is not taken may end in two ways, both accepted: the file is passed over and no
    // picture counts as changed, or the pack is refused. A name that is taken must do neither.
    try {
      const PackReport report = Pack(f.oldPath, f.folder, options);
      EXPECT_EQ(report.changedPictures.size(), c.taken ? 1U : 0U);
      if (c.taken) {
        EXPECT_EQ(report.renamed,
                  (std::vector<std::pair<std::string, std::string>>{{saved, picture}}));
      }
    } catch (const PackError& e) {
      // A name of a picture's shape that no entry has ("16-1838-7.png" is not one) is refused.
      EXPECT_FALSE(c.taken) << e.what();
    }
  }
}

TEST(PackNames, TwoFilesForOnePictureAreRefusedNamingBothAndAMapTakesAnyName) {
  Fixture f({0, 1});
  const std::string first = f.oldNames.at(0);
  const std::string second = f.oldNames.at(1);
  // The copy holds the same bytes as the original, and the pair is refused all the same: two files
  // for one picture are a conflict even when they agree.
  fs::copy_file(f.folder / first, f.folder / (first.substr(0, first.size() - 4) + " (1).png"));
  fs::rename(f.folder / second, f.folder / "my edit.png");
  PackOptions options;
  options.output = f.dir / "named.raw";
  try {
    Pack(f.oldPath, f.folder, options);
    ADD_FAILURE() << "two files for one picture were taken";
  } catch (const PackError& e) {
    const std::vector<std::string> refusals = RefusalsOf(e);
    // One refusal for the pair, naming both files. The file "my edit.png", which resembles no
    // picture's name, adds none of its own.
    ASSERT_EQ(refusals.size(), 1U);
    EXPECT_NE(refusals[0].find(first), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[0].find(" (1).png"), std::string::npos) << refusals[0];
  }
  fs::remove(f.folder / (first.substr(0, first.size() - 4) + " (1).png"));
  options.names = {{"my edit.png", second}};
  const PackReport report = Pack(f.oldPath, f.folder, options);
  EXPECT_EQ(report.changedPictures.size(), 2U);
  // No entry can have this name: a picture's width byte lies 11 bytes before its data, so data
  // cannot start at position 1. A map to such a name fails the pack.
  options.names = {{"my edit.png", "255-1.png"}};
  EXPECT_THROW(Pack(f.oldPath, f.folder, options), PackError);
}

TEST(PackNames, EveryProblemOfTheFolderIsToldAtOnce) {
  Fixture f({});
  // A picture of another size, a damaged PNG file, and a name of no entry.
  const std::string a = f.oldNames.at(0);
  const std::string b = f.oldNames.at(1);
  // Entry 4 is 32 pixels a side and entry 0 is 16, so the file is a sound PNG that fails by its
  // size alone.
  testing::WriteFileBytes(f.folder / a, testing::ReadFileBytes(f.folder / f.oldNames.at(4)));
  testing::WriteFileBytes(f.folder / b, std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
  testing::WriteFileBytes(f.folder / "16-1.png", std::vector<std::uint8_t>{1});
  PackOptions options;
  options.output = f.dir / "never.raw";
  try {
    Pack(f.oldPath, f.folder, options);
    ADD_FAILURE() << "taken";
  } catch (const PackError& e) {
    const std::vector<std::string> refusals = RefusalsOf(e);
    // Stops here on another count, since the lines below index the list. The name without an entry
    // comes first, then the two pictures in entry order.
    ASSERT_EQ(refusals.size(), 3U) << e.what();
    EXPECT_NE(refusals[0].find("16-1.png"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[1].find(a), std::string::npos) << refusals[1];
    EXPECT_NE(refusals[2].find(b), std::string::npos) << refusals[2];
  }
  EXPECT_FALSE(fs::exists(options.output));
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// What the edits of a folder are, as a carry finds them, without the pack made: what the pack
// itself says it changes.
TEST(CarryEdits, TheEditsFoundWithoutAPackAreThoseAPackChanges) {
  Fixture f({0, 3, 4});
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(f.oldPath);
  const std::vector<pack::FolderFile> files = pack::FolderFiles(f.folder);
  // Examine and Pack get the same bytes and the same list of files, so a difference between their
  // reports can only come from how each finds the edits.
  const PackReport examined = pack::Examine(bytes, files);
  const PackReport packed = pack::Pack(std::span<const std::uint8_t>(bytes), files).report;
  ASSERT_EQ(examined.changedPictures.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(examined.changedPictures[i].index, packed.changedPictures[i].index);
    EXPECT_EQ(examined.changedPictures[i].name, packed.changedPictures[i].name);
  }
  EXPECT_EQ(examined.unchanged, packed.unchanged);
  // A damaged file is refused as the pack refuses it.
  testing::WriteFileBytes(f.folder / f.oldNames.at(1), std::vector<std::uint8_t>{0x89, 'P', 1});
  // The folder is listed again because the first list was made before the file was damaged. The
  // inner call throws EPackError, where the tests above catch PackError from the public one.
  EXPECT_THROW(pack::Examine(bytes, pack::FolderFiles(f.folder)), pack::EPackError);
}

}  // namespace
}  // namespace kelvane
