// The window against the command line on the two runs that cost the window most: a container of
// 2,000,000 entries too short to hold a picture (2,000,000 log lines), and a pack of about 200 MB.
// The window runs in this process on Qt's offscreen platform, with stand-ins for its dialogs; the
// command-line extractor runs as a child with its log going to a file. Prints both times, their
// ratio, and what the window's memory grew by for each line of its log.
//
// With --toolkit-log it also puts the same lines into the toolkit's own text control, the
// figures that led to the log being a view of our own.
//
//   kelvane_window_bench [--pack-megabytes 200] [--lines 2000000] [--toolkit-log]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/qt/form1.h"
#include "platform/heap.h"
#include "support/container_builder.h"
#include "support/files.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class QuietDesktop final : public kelvane::app::Desktop {
 public:
  std::optional<std::filesystem::path> ChooseSource() override { return std::nullopt; }
  void ShowMessage(std::string_view text, bool) override {
    std::fprintf(stderr, "kelvane_window_bench: the window said: %.*s\n",
                 static_cast<int>(text.size()), text.data());
  }
  bool OpenFolder(const std::filesystem::path&) override { return true; }
};

long CurrentRssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Seconds the command-line extractor takes, its log going to a file.
double CommandLineSeconds(const std::string& source, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args{KELVANE_EXTRACT_PATH, source};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct WindowRun {
  double seconds = 0;
  long rssGrowthKb = 0;
};

WindowRun RunInWindow(const std::filesystem::path& source) {
  QuietDesktop desktop;
  kelvane::app::qt::TForm1 form(desktop);
  form.show();
  QApplication::processEvents();
  form.OpenSource(source);
  const long before = CurrentRssKb();
  const auto start = Clock::now();
  form.Button1Click();
  // The window's own event loop, as in the program, until the run has ended.
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (!form.Running()) loop.quit();
  });
  check.start(5);
  loop.exec();
  QApplication::processEvents();  // draws the log once more
  WindowRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.rssGrowthKb = CurrentRssKb() - before;
  return run;
}

// The toolkit's own text control in the log's place, for comparison: the same skip lines
// appended in batches of 10,000 (as the window takes them in), drawn after each batch.
WindowRun ToolkitTextControl(std::int32_t lines) {
  QPlainTextEdit edit;
  QFont fixed(QStringLiteral("Fixedsys"));
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setPixelSize(13);
  edit.setFont(fixed);
  edit.resize(345, 209);
  edit.show();
  QApplication::processEvents();
  const long before = CurrentRssKb();
  const auto start = Clock::now();
  constexpr std::int32_t kBatch = 10000;
  for (std::int32_t done = 0; done < lines; done += kBatch) {
    QStringList batch;
    for (std::int32_t i = done; i < std::min(lines, done + kBatch); ++i) {
      batch << QStringLiteral("1 picture skiped due error");
    }
    edit.appendPlainText(batch.join(QLatin1Char('\n')));
    QApplication::processEvents();
  }
  WindowRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.rssGrowthKb = CurrentRssKb() - before;
  return run;
}

// 2,000,000 entries counting up by one: each describes a record too short to hold a picture.
std::vector<std::uint8_t> ManyEntries(std::int32_t entries) {
  std::vector<std::uint8_t> bytes(100 + 60, 'x');
  const std::string marker = "ICON_16BIT_V2";
  std::copy(marker.begin(), marker.end(), bytes.begin() + 100);
  const auto put32 = [&](std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  };
  const std::int32_t pheader = entries - 2;
  put32(140, pheader);
  bytes.resize(160 + 2 * static_cast<std::size_t>(pheader), 'z');
  for (std::int32_t k = 0; k < entries; ++k) {
    bytes.push_back(static_cast<std::uint8_t>(k));
    bytes.push_back(static_cast<std::uint8_t>(k >> 8));
    bytes.push_back(static_cast<std::uint8_t>(k >> 16));
  }
  put32(156, static_cast<std::int32_t>(bytes.size()) - 88);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  kelvane::platform::KeepHeapForReuse();
  double packMegabytes = 200;
  std::int32_t lines = 2000000;
  bool withToolkitLog = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--toolkit-log") withToolkitLog = true;
    if (i + 1 == argc) break;
    if (arg == "--pack-megabytes") packMegabytes = std::atof(argv[++i]);
    if (arg == "--lines") lines = std::atoi(argv[++i]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  kelvane::testing::TempDir dir;

  kelvane::testing::WriteFileBytes(dir / "many.raw", ManyEntries(lines));
  const double cliMany =
      CommandLineSeconds((dir / "many.raw").string(), (dir / "many.log").string());
  std::filesystem::remove_all(dir / "many_img");
  const WindowRun many = RunInWindow(dir / "many.raw");
  std::printf(
      "%d log lines: command line %.3f s, window %.3f s (%.2f times); the window grew by "
      "%.1f MB, %.0f bytes a line\n",
      lines, cliMany, many.seconds, many.seconds / cliMany, many.rssGrowthKb / 1024.0,
      many.rssGrowthKb * 1024.0 / lines);

  if (withToolkitLog) {
    const WindowRun toolkit = ToolkitTextControl(lines);
    std::printf(
        "%d log lines in the toolkit's own text control (QPlainTextEdit): %.3f s; it grew by "
        "%.1f MB, %.0f bytes a line\n",
        lines, toolkit.seconds, toolkit.rssGrowthKb / 1024.0, toolkit.rssGrowthKb * 1024.0 / lines);
  }

  const auto pack =
      kelvane::samples::MakeSizedPack(11, static_cast<std::size_t>(packMegabytes * 1e6));
  kelvane::testing::WriteFileBytes(dir / "pack.raw", pack.container.bytes);
  const double cliPack =
      CommandLineSeconds((dir / "pack.raw").string(), (dir / "pack.log").string());
  std::filesystem::remove_all(dir / "pack_img");
  const WindowRun run = RunInWindow(dir / "pack.raw");
  std::printf("%.0f MB pack, %zu pictures: command line %.3f s, window %.3f s (%.2f times)\n",
              pack.container.bytes.size() / 1e6, pack.pictures.size(), cliPack, run.seconds,
              run.seconds / cliPack);
  std::printf("window/command-line (log lines): %.2f\n", many.seconds / cliMany);
  std::printf("window-bytes-per-log-line: %.0f\n", many.rssGrowthKb * 1024.0 / lines);
  return 0;
}
