// What the window does, without any window toolkit: a recording skin stands in for the window.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/window_logic.h"
#include "support/container_builder.h"
#include "support/files.h"
#include "support/run_log.h"

namespace kelvane::app {
namespace {

namespace fs = std::filesystem;

class RecordingSkin final : public WindowSkin {
 public:
  std::deque<std::optional<fs::path>> choices;
  std::vector<fs::path> dialogFolders;
  std::vector<std::string> messages;  // "!" in front of an error box's text
  std::vector<fs::path> opened;
  std::vector<std::string> log;
  std::vector<std::string> captions;
  std::vector<bool> running;
  std::string source, summary;
  fs::path remembered;
  bool closed = false;
  WindowLogic* logic = nullptr;  // polled again from inside a message box, when set

  std::optional<fs::path> ChooseSource(const fs::path& folder) override {
    dialogFolders.push_back(folder);
    if (choices.empty()) return std::nullopt;
    auto next = choices.front();
    choices.pop_front();
    return next;
  }
  void ShowMessage(std::string_view text, bool error) override {
    messages.push_back((error ? "!" : "") + std::string(text));
    // A modal box runs the window's event loop, whose timer polls the logic meanwhile.
    if (logic != nullptr) logic->Poll();
  }
  bool OpenFolder(const fs::path& folder) override {
    opened.push_back(folder);
    return true;
  }
  void ShowSource(std::string_view text) override { source = text; }
  void AppendLogLines(LineBatch lines) override {
    for (std::size_t i = 0; i < lines.Size(); ++i) log.emplace_back(lines[i]);
  }
  void ShowRunning(bool on) override { running.push_back(on); }
  void ShowCaption(std::string_view caption) override { captions.emplace_back(caption); }
  void ShowSummary(std::string_view text) override { summary = text; }
  fs::path RememberedFolder() override { return remembered; }
  void RememberFolder(const fs::path& folder) override { remembered = folder; }
  void CloseWindow() override { closed = true; }
};

void PollUntilEnded(WindowLogic& logic) {
  for (int i = 0; i < 3000 && logic.Running(); ++i) {
    logic.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(logic.Running()) << "the run did not end";
}

TEST(WindowTexts, ErrorProgressAndSummary) {
  EXPECT_EQ(ErrorText("error"), "error.");
  EXPECT_EQ(ErrorText("done."), "done.");
  EXPECT_EQ(ErrorText("what?"), "what?.");  // '?' sorts after '.'
  EXPECT_EQ(ErrorText("a-"), "a-");         // '-' sorts before '.'
  EXPECT_EQ(ErrorText("/tmp/x_img"), "/tmp/x_img.");
  EXPECT_EQ(ErrorText(""), "");
  EXPECT_EQ(ProgressCaption(0, 0), "0% \u2014 Kelvane");
  EXPECT_EQ(ProgressCaption(37, 100), "37% \u2014 Kelvane");
  EXPECT_EQ(ProgressCaption(2, 3), "66% \u2014 Kelvane");
  extract::RunSummary summary;
  summary.pngFromBlocks = 12;
  summary.storedPng = 3;
  summary.unknown = 1;
  summary.skipped = 2;
  EXPECT_EQ(RunSummaryText(summary, 1.25),
            "12 PNG from blocks, 3 stored PNG, 1 unknown, 2 skipped, 1.2 s");
}

TEST(WindowLogic, RunReportsInOrderAndOpensTheFolderAtItsEnd) {
  testing::TempDir dir;
  const samples::Container container = samples::BuildContainer(samples::SamplePack());
  testing::WriteFileBytes(dir / "s.raw", container.bytes);
  RecordingSkin skin;
  skin.remembered = "/last/session";
  WindowLogic logic(skin);
  skin.choices.push_back(dir / "s.raw");
  logic.Browse();
  EXPECT_EQ(skin.dialogFolders, std::vector<fs::path>{"/last/session"});
  EXPECT_EQ(skin.source, (dir / "s.raw").string());
  EXPECT_EQ(skin.remembered, dir.Path());

  logic.StartOrCancel();
  EXPECT_TRUE(logic.Running());
  logic.Browse();  // ignored while a run is under way
  logic.ChooseSource(dir / "other.raw");
  EXPECT_EQ(skin.dialogFolders.size(), 1u);
  EXPECT_EQ(logic.SourcePath(), dir / "s.raw");
  PollUntilEnded(logic);

  std::vector<std::string> expected = testing::HeaderLog(container);
  expected.push_back("1 picture skiped due error");
  for (const auto& line : testing::ClosingLog(dir / "s_img")) expected.push_back(line);
  EXPECT_EQ(skin.log, expected);
  EXPECT_EQ(skin.opened, std::vector<fs::path>{dir / "s_img"});
  EXPECT_EQ(skin.running, (std::vector<bool>{true, false}));
  EXPECT_EQ(skin.captions.back(), "Kelvane");
  EXPECT_TRUE(skin.summary.starts_with("9 PNG from blocks, 3 stored PNG, 1 unknown, 1 skipped, "))
      << skin.summary;
  EXPECT_TRUE(skin.messages.empty());

  // The next dialog opens in the source's folder.
  logic.Browse();
  EXPECT_EQ(skin.dialogFolders.back(), dir.Path());
}

TEST(WindowLogic, CloseDuringARunStopsItAndClosesWithoutOpeningAnything) {
  testing::TempDir dir;
  std::vector<samples::SamplePicture> pictures;
  for (std::uint32_t i = 0; i < 12; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 2000, i + 1), 1));
  }
  testing::WriteFileBytes(dir / "slow.raw", samples::BuildContainer(pictures).bytes);
  RecordingSkin skin;
  WindowLogic logic(skin);
  logic.ChooseSource(dir / "slow.raw");
  logic.StartOrCancel();
  EXPECT_FALSE(logic.RequestClose()) << "a run was under way";
  EXPECT_FALSE(skin.closed);
  PollUntilEnded(logic);
  EXPECT_TRUE(skin.closed);
  EXPECT_TRUE(skin.opened.empty());
  EXPECT_TRUE(skin.messages.empty());
  EXPECT_TRUE(logic.RequestClose());
}

TEST(WindowLogic, StartWithoutASourceSaysFileNotFoundOnly) {
  RecordingSkin skin;
  WindowLogic logic(skin);
  skin.logic = &logic;
  logic.StartOrCancel();
  PollUntilEnded(logic);
  EXPECT_EQ(skin.messages, std::vector<std::string>{"file not found!"});
  EXPECT_TRUE(skin.log.empty());
  EXPECT_TRUE(skin.opened.empty());
}

}  // namespace
}  // namespace kelvane::app
