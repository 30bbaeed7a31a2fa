// What the window does, without any window toolkit: a recording skin stands in for the window.
#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/window_logic.h"
#include "platform/text.h"
#include "support/container_builder.h"
#include "support/files.h"
#include "support/run_log.h"

namespace kelvane::app {
namespace {

namespace fs = std::filesystem;

class RecordingControls final : public WindowControls {
 public:
  std::vector<std::string> log;
  std::vector<std::string> captions;
  std::vector<bool> running;
  std::string source, summary;
  bool closed = false;

  void ShowSource(std::string_view text) override { source = text; }
  void AppendLogLines(LineBatch lines) override {
    for (std::size_t i = 0; i < lines.Size(); ++i) log.emplace_back(lines[i]);
  }
  void ShowRunning(bool on) override { running.push_back(on); }
  void ShowCaption(std::string_view caption) override { captions.emplace_back(caption); }
  void ShowSummary(std::string_view text) override { summary = text; }
  void CloseWindow() override { closed = true; }
  // What the window shows now: running or not, and its caption.
  bool RunningNow() const { return !running.empty() && running.back(); }
  std::string CaptionNow() const { return captions.empty() ? "Kelvane" : captions.back(); }
};

class RecordingDesktop final : public Desktop {
 public:
  explicit RecordingDesktop(const RecordingControls& controls) : controls_(controls) {}

  std::deque<std::optional<fs::path>> choices;
  int dialogs = 0;
  std::vector<std::string> messages;  // "!" in front of an error box's text
  // For each box: whether the window showed a run under way behind it, and its caption.
  std::vector<std::pair<bool, std::string>> behindBoxes;
  std::vector<fs::path> opened;
  WindowLogic* logic = nullptr;  // polled again from inside a message box, when set

  std::optional<fs::path> ChooseSource() override {
    ++dialogs;
    if (choices.empty()) return std::nullopt;
    auto next = choices.front();
    choices.pop_front();
    return next;
  }
  void ShowMessage(std::string_view text, bool error) override {
    messages.push_back((error ? "!" : "") + std::string(text));
    behindBoxes.emplace_back(controls_.RunningNow(), controls_.CaptionNow());
    // A modal box runs the window's event loop, whose timer polls the logic meanwhile.
    if (logic != nullptr) logic->Poll();
  }
  bool OpenFolder(const fs::path& folder) override {
    opened.push_back(folder);
    return true;
  }

 private:
  const RecordingControls& controls_;
};

void PollUntilEnded(WindowLogic& logic) {
  for (int i = 0; i < 3000 && logic.Running(); ++i) {
    logic.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(logic.Running()) << "the run did not end";
}

TEST(WindowTexts, ErrorProgressAndSummary) {
  EXPECT_EQ(ErrorBoxText("error"), "error.");
  EXPECT_EQ(ErrorBoxText("done."), "done.");
  EXPECT_EQ(ErrorBoxText("what?"), "what?.");  // '?' sorts after '.'
  EXPECT_EQ(ErrorBoxText("a-"), "a-");         // '-' sorts before '.'
  EXPECT_EQ(ErrorBoxText("/tmp/x_img"), "/tmp/x_img.");
  EXPECT_EQ(ErrorBoxText(""), "");
  EXPECT_EQ(ProgressCaption(0, 0), "0% \u2014 Kelvane");
  EXPECT_EQ(ProgressCaption(37, 100), "37% \u2014 Kelvane");
  EXPECT_EQ(ProgressCaption(2, 3), "66% \u2014 Kelvane");
  Counts summary;
  summary.pngFromBlocks = 12;
  summary.storedPng = 3;
  summary.unknown = 1;
  summary.skipped = 2;
  EXPECT_EQ(RunSummaryText(summary, 1.25),
            "12 PNG from blocks, 3 stored PNG, 1 unknown, 2 skipped, 1.2 s");
}

// A logic with its recording window and desktop.
struct Window {
  RecordingControls controls;
  RecordingDesktop desktop{controls};
  WindowLogic logic{controls, desktop};
};

TEST(WindowLogic, RunReportsInOrderAndOpensTheFolderAtItsEnd) {
  testing::TempDir dir;
  const samples::Container container = samples::BuildContainer(samples::SamplePack());
  testing::WriteFileBytes(dir / "s.raw", container.bytes);
  Window w;
  w.desktop.choices.push_back(dir / "s.raw");
  w.logic.Browse();
  EXPECT_EQ(w.desktop.dialogs, 1);
  EXPECT_EQ(w.controls.source, (dir / "s.raw").string());
  EXPECT_TRUE(fs::is_directory(dir / "s_img"));

  w.logic.StartOrCancel();
  EXPECT_TRUE(w.logic.Running());
  w.logic.Browse();  // ignored while a run is under way
  w.logic.ChooseSource(dir / "other.raw");
  EXPECT_EQ(w.desktop.dialogs, 1);
  EXPECT_EQ(w.logic.SourcePath(), dir / "s.raw");
  PollUntilEnded(w.logic);

  std::vector<std::string> expected = testing::HeaderLog(container);
  expected.push_back("1 picture skiped due error");
  for (const auto& line : testing::ClosingLog(dir / "s_img")) expected.push_back(line);
  EXPECT_EQ(w.controls.log, expected);
  EXPECT_EQ(w.desktop.opened, std::vector<fs::path>{dir / "s_img"});
  EXPECT_EQ(w.controls.running, (std::vector<bool>{true, false}));
  EXPECT_EQ(w.controls.captions.front(), "0% \u2014 Kelvane");
  EXPECT_EQ(w.controls.captions.back(), "Kelvane");
  EXPECT_TRUE(
      w.controls.summary.starts_with("9 PNG from blocks, 3 stored PNG, 1 unknown, 1 skipped, "))
      << w.controls.summary;
  EXPECT_TRUE(w.desktop.messages.empty());
}

TEST(WindowLogic, CloseDuringARunStopsItAndClosesWithoutOpeningAnything) {
  testing::TempDir dir;
  std::vector<samples::SamplePicture> pictures;
  for (std::uint32_t i = 0; i < 12; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 2000, i + 1), 1));
  }
  testing::WriteFileBytes(dir / "slow.raw", samples::BuildContainer(pictures).bytes);
  Window w;
  w.logic.ChooseSource(dir / "slow.raw");
  w.logic.StartOrCancel();
  EXPECT_FALSE(w.logic.RequestClose()) << "a run was under way";
  EXPECT_FALSE(w.controls.closed);
  PollUntilEnded(w.logic);
  EXPECT_TRUE(w.controls.closed);
  EXPECT_TRUE(w.desktop.opened.empty());
  EXPECT_TRUE(w.desktop.messages.empty());
  EXPECT_TRUE(w.logic.RequestClose());
}

// "file not found!" comes up with the window as it stands when idle: no run shown, the caption
// "Kelvane".
TEST(WindowLogic, StartWithoutASourceSaysFileNotFoundWithTheWindowIdle) {
  testing::TempDir dir;
  for (const fs::path& source : {fs::path(), dir / "missing.raw"}) {
    SCOPED_TRACE(source.string());
    Window w;
    w.desktop.logic = &w.logic;
    if (!source.empty()) w.logic.ChooseSource(source);
    w.logic.StartOrCancel();
    EXPECT_FALSE(w.logic.Running());
    EXPECT_EQ(w.desktop.messages, std::vector<std::string>{"file not found!"});
    EXPECT_EQ(w.desktop.behindBoxes,
              (std::vector<std::pair<bool, std::string>>{{false, "Kelvane"}}));
    EXPECT_TRUE(w.controls.running.empty());
    EXPECT_TRUE(w.controls.captions.empty());
    EXPECT_TRUE(w.controls.log.empty());
    EXPECT_TRUE(w.desktop.opened.empty());
  }
}

// A press on "Cancel" that is released only after the run has ended was meant for "Cancel": it
// starts no second run. Every press that begins with the window idle starts a run, however soon
// after the last one ended.
TEST(WindowLogic, PressMeantForCancelStartsNothingAndEveryOtherStartsARun) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "s.raw", samples::BuildContainer(samples::SamplePack()).bytes);
  Window w;
  w.logic.ChooseSource(dir / "s.raw");
  w.logic.StartOrCancel();
  ASSERT_TRUE(w.logic.Running());
  w.logic.StartPressed();  // the button reads "Cancel" as the press begins
  PollUntilEnded(w.logic);
  w.logic.StartOrCancel();  // released after the end: nothing
  EXPECT_FALSE(w.logic.Running());
  EXPECT_EQ(w.controls.running, (std::vector<bool>{true, false}));

  // Presses that begin with the window idle, each at once after the last run's end.
  for (int run = 0; run < 3; ++run) {
    w.logic.StartPressed();
    w.logic.StartOrCancel();
    ASSERT_TRUE(w.logic.Running()) << "press " << run;
    PollUntilEnded(w.logic);
  }
  EXPECT_EQ(w.controls.running,
            (std::vector<bool>{true, false, true, false, true, false, true, false}));
  EXPECT_EQ(w.desktop.opened.size(), 4u);
}

// A folder is no file to read: "file not found!", as on Windows, where it does not open, with
// the window as it stands when idle.
TEST(WindowLogic, FolderAsTheSourceIsNotFound) {
  testing::TempDir dir;
  fs::create_directory(dir / "folder.raw");
  Window w;
  w.logic.ChooseSource(dir / "folder.raw");
  w.logic.StartOrCancel();
  EXPECT_FALSE(w.logic.Running());
  EXPECT_EQ(w.desktop.messages, std::vector<std::string>{"file not found!"});
  EXPECT_TRUE(w.controls.running.empty());
  EXPECT_TRUE(w.controls.log.empty());
}

// The folder opens because the run asked for it at its end: a run that fails asks nothing.
TEST(WindowLogic, FolderOpensOnlyAfterACompletedRun) {
  testing::TempDir dir;
  samples::SamplePicture broken =
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 3));
  for (std::size_t i = 4; i < broken.data.size(); i += 3) broken.data[i] ^= 0x5A;
  testing::WriteFileBytes(dir / "b.raw", samples::BuildContainer({broken}).bytes);
  Window w;
  w.logic.ChooseSource(dir / "b.raw");
  w.logic.StartOrCancel();
  PollUntilEnded(w.logic);
  EXPECT_EQ(w.desktop.messages, std::vector<std::string>{"!error."});
  EXPECT_TRUE(w.desktop.opened.empty());
  EXPECT_EQ(w.controls.captions.back(), "Kelvane");
}

// A run that fails keeps its box ("error.") and its log, which stops where it stopped; the
// summary beside the log says where and why, as the command line says it, the system's reason
// with it.
TEST(WindowLogic, TheSummaryOfARunThatFailedSaysWhereAndWhy) {
  testing::TempDir dir;
  samples::SamplePicture broken =
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 3));
  for (std::size_t i = 4; i < broken.data.size(); i += 3) broken.data[i] ^= 0x5A;
  const samples::Container container = samples::BuildContainer({broken});
  testing::WriteFileBytes(dir / "b.raw", container.bytes);
  Window w;
  w.logic.ChooseSource(dir / "b.raw");
  w.logic.StartOrCancel();
  PollUntilEnded(w.logic);
  EXPECT_EQ(w.desktop.messages, std::vector<std::string>{"!error."});
  EXPECT_EQ(w.controls.log.back(), "Extracting data...");
  const std::string place =
      "entry 0 at " + std::to_string(container.dataStarts[0]) + ", width 16: the compressed data";
  EXPECT_NE(w.controls.summary.find("\nThe run ended: error (" + place), std::string::npos)
      << w.controls.summary;

  // A file that cannot be made: its folder was put out of the way after it was chosen.
  testing::WriteFileBytes(dir / "s.raw", samples::BuildContainer(samples::SamplePack()).bytes);
  Window again;
  again.logic.ChooseSource(dir / "s.raw");
  fs::remove_all(dir / "s_img");
  testing::WriteFileBytes(dir / "s_img", std::vector<std::uint8_t>{'x'});
  again.logic.StartOrCancel();
  PollUntilEnded(again.logic);
  ASSERT_EQ(again.desktop.messages.size(), 1u);
  EXPECT_TRUE(again.desktop.messages[0].starts_with("!Cannot create file "))
      << again.desktop.messages[0];
  EXPECT_NE(again.controls.summary.find("\nThe run ended: Cannot create file "), std::string::npos)
      << again.controls.summary;
#ifdef _WIN32
  const std::string reason = platform::WindowsReason(267);  // ERROR_DIRECTORY
#else
  const std::string reason = platform::SystemReason(ENOTDIR);
#endif
  EXPECT_TRUE(again.controls.summary.ends_with("\nThe run ended: Cannot create file " +
                                               (dir / "s_img" / "16-259.png").string() + " (" +
                                               reason + ")"))
      << again.controls.summary;
}

}  // namespace
}  // namespace kelvane::app
