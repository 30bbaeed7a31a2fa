// The command lines of kelvane-extract and of the window: options, sources and what is wrong with
// a bad one.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/window_args.h"
#include "cli/args.h"

namespace kelvane::cli {
namespace {

// What ParseArgs made of a command line, in one line: "help", "version", "error: ..." or
// "run", the options that are set and the sources.
std::string Described(const Arguments& parsed) {
  // Help, version and error end here with nothing else shown, so a case that expects one of them
  // says nothing of the options parsed beside it. Only a run goes on to the text below.
  switch (parsed.request) {
    case Request::Help:
      return "help";
    case Request::Version:
      return "version";
    case Request::UsageError:
      return "error: " + parsed.error;
    case Request::Run:
      break;
  }
  // The parts come in the order of the lines below, not in that of the command line: "--quiet
  // a.raw --open" reads "run open quiet [a.raw]". An expected text has to keep this order. A field
  // at its default adds nothing, so a plain "run [a.raw]" also checks that no option shown here
  // was set.
  std::string text = "run";
  if (parsed.mode == Arguments::Mode::List) text += " list";
  if (parsed.mode == Arguments::Mode::Test) text += " test";
  if (parsed.json) text += " json";
  if (parsed.gallery) text += " gallery";
  // Auto is left out, which lets a case tell "not asked for" from both --progress and
  // --no-progress.
  if (parsed.progress != Arguments::Progress::Auto) {
    text += parsed.progress == Arguments::Progress::Always ? " progress" : " no-progress";
  }
  if (!parsed.directory.empty()) text += " dir=" + parsed.directory;
  if (parsed.parents) text += " parents";
  // Both ends are written even for a single number, so "0,3,7-9" becomes "0-0,3-3,7-9". The comma
  // goes before each range but the first, while the text is still empty.
  const auto ranges = [](const std::vector<kelvane::Choice::Range>& list) {
    std::string out;
    for (const kelvane::Choice::Range& r : list) {
      out += (out.empty() ? "" : ",") + std::to_string(r.first) + "-" + std::to_string(r.last);
    }
    return out;
  };
  if (!parsed.choice.indices.empty()) text += " index=" + ranges(parsed.choice.indices);
  if (!parsed.choice.widths.empty()) text += " width=" + ranges(parsed.choice.widths);
  // One letter for each kind in the order of the list, with no separator: "png,block" gives "pb".
  // A kind that is neither of the two named here shows as "u".
  if (!parsed.choice.kinds.empty()) {
    text += " kind=";
    for (const kelvane::Kind kind : parsed.choice.kinds) {
      text += kind == kelvane::Kind::StoredPng    ? "p"
              : kind == kelvane::Kind::PixelBlock ? "b"
                                                  : "u";
    }
  }
  if (parsed.open) text += " open";
  if (parsed.quiet) text += " quiet";
  if (parsed.strict) text += " strict";
  if (parsed.wait) text += " wait";
  // Zero means that no number was given. It cannot be mistaken for a typed one, since -j0 is
  // refused as out of range.
  if (parsed.jobs != 0) text += " jobs=" + std::to_string(parsed.jobs);
  // The test is whether a limit was given, not whether it is zero: "--max-output 0" has to show as
  // "max=0", unlike no option at all.
  if (parsed.maxOutput) text += " max=" + std::to_string(*parsed.maxOutput);
  if (parsed.maxInflated) text += " inflated=" + std::to_string(*parsed.maxInflated);
  // The brackets show where each source begins and ends, so that one named "--open" after "--"
  // cannot be read as the option "open".
  for (const std::string& source : parsed.sources) text += " [" + source + "]";
  return text;
}

// Each case goes through ParseArgs and is compared as the one line that Described makes of it, so
// an option set by mistake fails a case as surely as one that is missing. A new field of Arguments
// has to be added to Described too, or no case here notices it.
TEST(ParseArgs, OptionsSourcesAndErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string expected;
  };
  // Sizes are checked at the edge of 64 bits: 17179869184G is 2^34 times 2^30, which is 2^64, one
  // more than fits, and has to be refused rather than wrap to 0. The plain number
  // 18446744073709551616 is the same value without a suffix. Of a repeated option the last counts,
  // so "-j 2" and then "--jobs 5" gives 5.
  const Case cases[] = {
      {{"a.raw"}, "run [a.raw]"},
      {{"--quiet", "a.raw", "--open", "b.raw", "--strict", "--wait"},
       "run open quiet strict wait [a.raw] [b.raw]"},
      {{"-o", "-q", "a.raw"}, "run open quiet [a.raw]"},
      // A cluster: an option that takes a value takes the rest of it, or the next argument.
      {{"-qoj", "3", "a.raw"}, "run open quiet jobs=3 [a.raw]"},
      {{"-qj12", "a.raw"}, "run quiet jobs=12 [a.raw]"},
      {{"--jobs=4", "--max-output", "0", "a.raw"}, "run jobs=4 max=0 [a.raw]"},
      {{"-j", "2", "a.raw", "--jobs", "5"}, "run jobs=5 [a.raw]"},
      {{"--", "--open", "-x.raw", "-"}, "run [--open] [-x.raw] [-]"},
      {{"-", "a.raw"}, "run [-] [a.raw]"},
      // A value that looks like an option is still the value.
      {{"--max-output", "-5", "a.raw"},
       "error: --max-output needs a number of bytes (such as 500M or 2G), not \"-5\""},
      {{"a.raw", "--help"}, "help"},
      {{"-h"}, "help"},
      {{"-V"}, "version"},
      {{"--version", "--help"}, "help"},
      {{}, "error: no SOURCE given"},
      {{"--quiet"}, "error: no SOURCE given"},
      {{"--verbose", "a.raw"}, "error: unknown option --verbose"},
      {{"--colour=no", "a.raw"}, "error: unknown option --colour"},
      {{"-qx", "a.raw"}, "error: unknown option -x"},
      {{"-\u00fc.raw"}, "error: unknown option -\u00fc"},
      // A long option may be shortened to a beginning no other option shares.
      {{"--jo=2", "--qui", "--max-o", "1K", "a.raw"}, "run quiet jobs=2 max=1024 [a.raw]"},
      {{"--max", "1", "a.raw"},
       "error: option --max is ambiguous; it could be --max-output --max-inflated"},
      {{"--w", "a.raw"}, "error: option --w is ambiguous; it could be --width --wait"},
      {{"--", "--qui"}, "run [--qui]"},
      // Sizes in bytes, or with K, M, G or T (powers of 1024).
      {{"--max-output=20M", "--max-inflated", "2GiB", "a.raw"},
       "run max=20971520 inflated=2147483648 [a.raw]"},
      {{"--max-output=1k", "a.raw"}, "run max=1024 [a.raw]"},
      {{"--max-output=3TB", "a.raw"}, "run max=3298534883328 [a.raw]"},
      {{"--max-output=2X", "a.raw"},
       "error: --max-output needs a number of bytes (such as 500M or 2G), not \"2X\""},
      {{"--max-output=17179869184G", "a.raw"},
       "error: --max-output needs a number of bytes (such as 500M or 2G), not "
       "\"17179869184G\""},
      // Looking in, choosing entries, going elsewhere.
      {{"-l", "--json", "--index", "0,3,7-9", "--width=16,32-48", "--kind=png,block", "a.raw"},
       "run list json index=0-0,3-3,7-9 width=16-16,32-48 kind=pb [a.raw]"},
      {{"-tC", "out", "--no-progress", "a.raw"}, "run test no-progress dir=out [a.raw]"},
      {{"--directory=out dir", "--gallery", "--progress", "a.raw"},
       "run gallery progress dir=out dir [a.raw]"},
      {{"-l", "-t", "a.raw"}, "error: options --list and --test cannot go together"},
      {{"--gallery", "--list", "a.raw"},
       "error: option --gallery goes with an extraction, not with --list or --test"},
      {{"--index=3-1", "a.raw"},
       "error: --index needs a list of entries such as 0,3,7-9, not \"3-1\""},
      {{"--index=1,,2", "a.raw"},
       "error: --index needs a list of entries such as 0,3,7-9, not \"1,,2\""},
      {{"--width=256", "a.raw"},
       "error: --width needs a list of widths from 0 to 255 such as 16,32-48, not \"256\""},
      {{"--kind=icon", "a.raw"},
       "error: --kind needs a list of kinds (png, block, unknown), not \"icon\""},
      {{"-C", "", "a.raw"}, "error: -C needs a folder"},
      {{"--open=yes", "a.raw"}, "error: option --open takes no value"},
      {{"a.raw", "--jobs"}, "error: option --jobs needs a value"},
      {{"a.raw", "-qj"}, "error: option -j needs a value"},
      {{"-j0", "a.raw"}, "error: -j needs a number of threads from 1 to 256, not \"0\""},
      {{"--jobs=257", "a.raw"},
       "error: --jobs needs a number of threads from 1 to 256, not \"257\""},
      {{"--jobs=4x", "a.raw"}, "error: --jobs needs a number of threads from 1 to 256, not \"4x\""},
      {{"--max-output=18446744073709551616", "a.raw"},
       "error: --max-output needs a number of bytes (such as 500M or 2G), not "
       "\"18446744073709551616\""},
  };
  for (const Case& c : cases) {
    std::string what;
    // The arguments joined by spaces name the case when it fails; the case with no arguments has
    // an empty trace.
    for (const std::string_view arg : c.args) what += std::string(arg) + " ";
    SCOPED_TRACE(what);
    EXPECT_EQ(Described(ParseArgs(c.args)), c.expected);
  }
}

// Parsing goes on after an unknown option, since "-x a.raw" still has to give a.raw as the source,
// and with two files the first one is kept. The fields of a case are filled by position, so their
// order has to match the rows of the table.
TEST(ParseWindowArgs, FileHelpVersionAndErrors) {
  using app::WindowArguments;
  using Action = WindowArguments::Action;
  struct Case {
    const char* what;
    std::vector<std::string_view> args;
    Action action;
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {"no file", {}, Action::Open, "", ""},
      {"a file", {"icons.raw"}, Action::Open, "icons.raw", ""},
      {"a file named like an option", {"--", "-V.raw"}, Action::Open, "-V.raw", ""},
      {"help wins over an error", {"-x", "--help"}, Action::Help, "", ""},
      {"version", {"a.raw", "-V"}, Action::Version, "a.raw", ""},
      {"unknown option", {"-x", "a.raw"}, Action::UsageError, "a.raw", "unknown option -x"},
      {"two files",
       {"a.raw", "b.raw"},
       Action::UsageError,
       "a.raw",
       "one FILE at most, not b.raw too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowArguments parsed = app::ParseWindowArgs(c.args);
    EXPECT_EQ(parsed.action, c.action);
    // This is compared for help too: with "-x --help" the message about -x has to be gone, not
    // just outranked by the action.
    EXPECT_EQ(parsed.error, c.error);
    // With help the source is left open, so a case that asks for help may name a file without
    // saying what becomes of it.
    if (c.action != Action::Help) {
      EXPECT_EQ(parsed.source, c.source);
    }
  }
}

}  // namespace
}  // namespace kelvane::cli
