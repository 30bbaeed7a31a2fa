// The command line of kelvane-extract: options, sources and what is wrong with a bad one.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"

namespace kelvane::cli {
namespace {

TEST(ParseArgs, OptionsSourcesAndErrors) {
  using Action = Arguments::Action;
  struct Case {
    const char* what;
    std::vector<std::string_view> args;
    Action action;
    bool open, quiet;
    std::vector<std::string> sources;
    std::string error;
  };
  const Case cases[] = {
      {"one source", {"a.raw"}, Action::Run, false, false, {"a.raw"}, ""},
      {"options anywhere",
       {"--quiet", "a.raw", "--open", "b.raw"},
       Action::Run,
       true,
       true,
       {"a.raw", "b.raw"},
       ""},
      {"-- ends the options; - is a source",
       {"--", "--open", "-"},
       Action::Run,
       false,
       false,
       {"--open", "-"},
       ""},
      {"help wins over sources", {"a.raw", "--help"}, Action::Help, false, false, {}, ""},
      {"short help", {"-h"}, Action::Help, false, false, {}, ""},
      {"nothing at all", {}, Action::UsageError, false, false, {}, "no SOURCE given"},
      {"options alone", {"--quiet"}, Action::UsageError, false, true, {}, "no SOURCE given"},
      {"unknown option",
       {"--verbose", "a.raw"},
       Action::UsageError,
       false,
       false,
       {},
       "unknown option --verbose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Arguments parsed = ParseArgs(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
    if (c.action == Action::Run) {
      EXPECT_EQ(parsed.open, c.open);
      EXPECT_EQ(parsed.quiet, c.quiet);
      EXPECT_EQ(parsed.sources, c.sources);
    }
  }
}

}  // namespace
}  // namespace kelvane::cli
