// What kelvane-extract says of a command, whole: a container cut short, sources that would share
// an image folder, a page of the user's in the way, an opener that fails or a name that reads as
// an option, a reader that went away, a choice of entries that names none, a system that gives
// no thread. Each outcome is one a script can trust: the exit status and the one line that says
// why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/json_lines.h"
#include "support/process.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FileNames;
using testing::ProcessResult;
using testing::RunExtractor;
using testing::TempDir;
using testing::WriteFileBytes;

Bytes Sample() {
  return samples::BuildContainer(samples::SamplePack()).bytes;
}

// A container cut in half: the pictures past its end are damage, unlike entries too short to
// hold one. The extraction writes what it can and fails; the test fails and says how many lie
// past the end; the JSON summary says the same; --test --quiet names only such containers.
TEST(Verdicts, ContainerCutShortIsDamage) {
  TempDir dir;
  const Bytes whole = Sample();
  const fs::path cut = dir / "cut.raw";
  const fs::path good = dir / "good.raw";
  WriteFileBytes(cut, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  WriteFileBytes(good, whole);
  const std::string damage = "the container is cut short: 7 pictures lie past its end";

  const ProcessResult test = RunExtractor({"--test", cut.string()});
  EXPECT_EQ(test.exitCode, 1);
  EXPECT_TRUE(test.out.ends_with(cut.string() + ": " + damage + "\n")) << test.out;

  const ProcessResult run = RunExtractor({"--quiet", cut.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "kelvane-extract: " + cut.string() + ": 8 pictures skipped\n" +
                         "kelvane-extract: " + cut.string() + ": " + damage + "\n");
  EXPECT_EQ(FileNames(dir / "cut_img").size(), 6u) << "what lies inside is written";

  const ProcessResult json = RunExtractor({"--json", "--test", cut.string()});
  const auto summary = testing::JsonLines(json.out).back();
  EXPECT_EQ(summary["outside"], 7);
  EXPECT_EQ(summary["damage"], damage);

  const ProcessResult quiet = RunExtractor({"--test", "--quiet", good.string(), cut.string()});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, cut.string() + ": " + damage + "\n");
  // Under --strict, a test that skips says so on its last line, not "OK".
  const ProcessResult strict = RunExtractor({"--test", "--strict", good.string()});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.out.find(good.string() + ": an extraction would skip 1 entry"),
            std::string::npos)
      << strict.out;
}

// A choice of entries never turns a damaged container into a good one: whatever is chosen (by
// width, which pictures past the end have not, by kind, by index), --test, --list, an
// extraction and their JSON say that it is cut short, counting every picture that lies past its
// end, and exit as they do without a choice (1; 0 for a listing, which passes no verdict).
TEST(Verdicts, NoChoiceHidesThatAContainerIsCutShort) {
  TempDir dir;
  const Bytes whole = Sample();
  const fs::path cut = dir / "cut.raw";
  WriteFileBytes(cut, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  const std::string damage = "the container is cut short: 7 pictures lie past its end";
  for (const std::vector<std::string>& choice : std::vector<std::vector<std::string>>{
           {"--width", "32"}, {"--kind", "png"}, {"--index", "0"}, {"--width", "200-255"}}) {
    SCOPED_TRACE(choice[0] + " " + choice[1]);
    for (const char* mode : {"--test", "--list", "--quiet"}) {
      SCOPED_TRACE(mode);
      std::vector<std::string> args = choice;
      args.push_back(mode);
      args.push_back(cut.string());
      const ProcessResult run = RunExtractor(args);
      EXPECT_EQ(run.exitCode, std::string_view(mode) == "--list" ? 0 : 1);
      EXPECT_NE((run.out + run.err).find(damage), std::string::npos) << run.out << run.err;
      args.insert(args.begin(), "--json");
      const auto summary = testing::JsonLines(RunExtractor(args).out).back();
      EXPECT_EQ(summary["outside"], 7);
      EXPECT_EQ(summary["damage"], damage);
    }
  }
}

// Sources of one name under -C share a folder: the second is refused and named with the first,
// unless --parents keeps their paths apart under DIR. The same source twice may go again.
TEST(Verdicts, SourcesOfOneNameUnderOneFolderStayApart) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const Bytes one = samples::BuildContainer(samples::IconPack(1, 3)).bytes;
  const Bytes two = samples::BuildContainer(samples::IconPack(2, 4)).bytes;
  WriteFileBytes(dir / "a" / "icons.raw", one);
  WriteFileBytes(dir / "b" / "icons.raw", two);
  testing::ProcessOptions inDir;
  inDir.workingDirectory = dir.Path();

  const ProcessResult merged =
      RunExtractor({"-q", "-C", "out", "a/icons.raw", "b/icons.raw", "a/icons.raw"}, inDir);
  EXPECT_EQ(merged.exitCode, 1);
  EXPECT_EQ(merged.err, "kelvane-extract: b/icons.raw: the image folder " +
                            (fs::path("out") / "icons_img").string() +
                            " was written by a/icons.raw earlier in this command (--parents keeps "
                            "sources of one name apart under -C)\nkelvane-extract: 3 containers, 1 "
                            "failed: b/icons.raw\n");
  EXPECT_EQ(FileNames(dir / "out" / "icons_img").size(), 3u) << "b's pictures went into a's";

  const ProcessResult apart =
      RunExtractor({"-q", "-C", "kept", "--parents", "a/icons.raw", "b/icons.raw"}, inDir);
  EXPECT_EQ(apart.exitCode, 0) << apart.err;
  EXPECT_EQ(FileNames(dir / "kept" / "a" / "icons_img").size(), 3u);
  EXPECT_EQ(FileNames(dir / "kept" / "b" / "icons_img").size(), 4u);

  // --parents keeps no path that climbs out of DIR, nor one through a link planted in it.
  const ProcessResult up = RunExtractor({"-q", "-C", "kept", "--parents", "../x.raw"}, inDir);
  EXPECT_EQ(up.exitCode, 1);
  EXPECT_EQ(up.err,
            "kelvane-extract: ../x.raw: --parents keeps no path that goes up (..) under "
            "kept\n");
#ifndef _WIN32
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "kept" / "c");
  fs::create_directories(dir / "c");
  WriteFileBytes(dir / "c" / "icons.raw", one);
  const ProcessResult link = RunExtractor({"-q", "-C", "kept", "--parents", "c/icons.raw"}, inDir);
  EXPECT_EQ(link.exitCode, 1);
  EXPECT_EQ(link.err, "kelvane-extract: c/icons.raw: " + (fs::path("kept") / "c").string() +
                          " is a symbolic link: --parents makes no folder through it\n");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
#endif
}

// -C makes its folder for a run, and takes it away again when the run put nothing there; a file
// standing where DIR goes is named as what it is.
TEST(Verdicts, DirectoryOfARunThatWroteNothingGoes) {
  TempDir dir;
  testing::ProcessOptions inDir;
  inDir.workingDirectory = dir.Path();
  const ProcessResult missing = RunExtractor({"-C", "new", "missing.raw"}, inDir);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "new"));
  const ProcessResult nested =
      RunExtractor({"-C", "new", "--parents", "deep/er/missing.raw"}, inDir);
  EXPECT_EQ(nested.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "new"));

  std::ofstream(dir / "afile") << "a file";
  WriteFileBytes(dir / "s.raw", Sample());
  const ProcessResult file = RunExtractor({"-q", "-C", "afile", "s.raw"}, inDir);
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_EQ(file.err, "kelvane-extract: s.raw: afile is not a folder\n");
}

// --gallery never takes an index.html of the user's: it refuses before writing anything, and
// replaces a page of its own.
TEST(Verdicts, GalleryLeavesAPageOfTheUsersAlone) {
  TempDir dir;
  const fs::path source = dir / "g.raw";
  WriteFileBytes(source, Sample());
  const fs::path folder = dir / "g_img";
  const fs::path page = folder / "index.html";
  fs::create_directory(folder);
  std::ofstream(page) << "<p>my notes</p>";
  const std::string refused = "kelvane-extract: " + source.string() + ": " + page.string() +
                              " is not a gallery page of kelvane's: move it away, or leave out "
                              "--gallery\n";
  const ProcessResult theirs = RunExtractor({"-q", "--gallery", source.string()});
  EXPECT_EQ(theirs.exitCode, 1);
  EXPECT_EQ(theirs.err, refused);
  EXPECT_EQ(FileNames(folder), std::set<std::string>{"index.html"}) << "pictures were written";
  const Bytes kept = testing::ReadFileBytes(page);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "<p>my notes</p>");

  fs::remove(page);
  fs::create_directory(page);
  EXPECT_EQ(RunExtractor({"-q", "--gallery", source.string()}).err, refused);
  EXPECT_EQ(FileNames(folder), std::set<std::string>{"index.html"});

  fs::remove(page);
  EXPECT_EQ(RunExtractor({"-q", "--gallery", source.string()}).exitCode, 0);
  const ProcessResult again = RunExtractor({"-q", "--gallery", source.string()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(FileNames(folder).size(), 14u);
}

// An index past the directory is an error that names the directory's range, before anything is
// written; a choice that takes no entry says so.
TEST(Verdicts, ChoiceOfEntriesThatNamesNone) {
  TempDir dir;
  const fs::path source = dir / "c.raw";
  WriteFileBytes(source, Sample());
  const std::string named = "kelvane-extract: " + source.string() + ": ";
  for (const char* mode : {"--list", "--test", "--quiet"}) {
    SCOPED_TRACE(mode);
    const ProcessResult past = RunExtractor({mode, "--index", "3,99", source.string()});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_EQ(past.err, named + "There is no entry 99: the directory holds entries 0 to 13.\n");
    EXPECT_FALSE(fs::exists(dir / "c_img"));
    const ProcessResult none = RunExtractor({mode, "--width", "200", source.string()});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.err.find(named + "warning: no entry matches the choice\n"), std::string::npos)
        << none.err;
    fs::remove_all(dir / "c_img");
  }
}

#ifndef _WIN32
// The desktop's opener gets a path that cannot read as one of its options, and its failure is
// reported.
TEST(Verdicts, OpenerGetsAPathAndItsFailureIsReported) {
  TempDir dir;
  const fs::path record = dir / "opened";
  const fs::path bin = testing::MakeStandInOpener(dir / "bin", record);
  WriteFileBytes(dir / "-x.raw", Sample());
  testing::ProcessOptions options = testing::WithPathFirst(bin);
  options.workingDirectory = dir.Path();
  const ProcessResult run = RunExtractor({"-q", "--open", "--", "-x.raw"}, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testing::WaitForFile(record), "1\n./-x_img\n");

  fs::create_directories(dir / "failing");
  std::ofstream(dir / "failing" / "xdg-open") << "#!/bin/sh\nexit 3\n";
  fs::permissions(dir / "failing" / "xdg-open", fs::perms::owner_all);
  options.extraPath = dir / "failing";
  const ProcessResult failed = RunExtractor({"-q", "--open", "--", "-x.raw"}, options);
  EXPECT_EQ(failed.exitCode, 0);
  EXPECT_EQ(failed.err,
            "kelvane-extract: -x.raw: warning: the file manager could not be started\n"
            "kelvane-extract: -x.raw: 1 picture skipped\n");
}

// A listing whose reader went away (head) stops at once and quietly, as a program that SIGPIPE
// stopped does: 141, and no word on standard error.
TEST(Verdicts, ListingWhoseReaderWentAwayStopsQuietly) {
  TempDir dir;
  const std::vector<samples::SamplePicture> tiny(40000, samples::UnknownPicture({1, 2, 3}, 9));
  WriteFileBytes(dir / "many.raw", samples::BuildContainer(tiny).bytes);
  for (const char* mode : {"--list", "--json"}) {
    SCOPED_TRACE(mode);
    const std::string command =
        "'" + testing::ExtractorPath().string() + "' " + mode +
        " many.raw 2>err | head -1 >/dev/null; echo \"${PIPESTATUS[0]}\"; cat err";
    testing::ProcessOptions inDir;
    inDir.workingDirectory = dir.Path();
    const ProcessResult piped = testing::RunProcess("/bin/bash", {"-c", command}, inDir);
    EXPECT_EQ(piped.out, "141\n");
  }
}

// With no thread to be had, the program still runs (its signals then end it as they would end
// any program), and so does a run: everything on the one thread there is.
TEST(Verdicts, NoThreadToBeHadIsNoCrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit this test sets";
#else
  TempDir dir;
  const fs::path source = dir / "s.raw";
  WriteFileBytes(source, Sample());
  for (const char* mode : {"--list", "--test", "--quiet"}) {
    SCOPED_TRACE(mode);
    const ProcessResult run = testing::RunProcess(
        "/usr/bin/prlimit",
        {"--as=14000000", testing::ExtractorPath().string(), mode, source.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  EXPECT_EQ(FileNames(dir / "s_img").size(), 13u);
#endif
}
#endif

}  // namespace
}  // namespace kelvane
