// The window on Qt's offscreen platform. The open dialog, the message boxes and the file manager
// are stood in for by a recording fake, so that nothing modal blocks a test; one test takes the
// real dialog, and answers it as a user would.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/qt/desktop.h"
#include "app/qt/form1.h"
#include "app/qt/log_view.h"
#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/png_check.h"
#include "support/process.h"
#include "support/run_log.h"

namespace kelvane::app::qt {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::FileNames;
using kelvane::testing::TempDir;

// Stands in for the desktop: records what the window asked of it, and what the window showed
// behind each message box.
class FakeDesktop final : public Desktop {
 public:
  struct Box {
    std::string text;
    bool error;
    QString title;       // the window's caption behind the box
    QString startLabel;  // "Start" or "Cancel"
    bool browseEnabled;
  };

  std::deque<std::optional<fs::path>> choices;  // what the open dialog gives, in turn
  int dialogs = 0;
  std::vector<Box> boxes;
  std::vector<fs::path> opened;
  bool fileManagerWorks = true;
  QWidget* window = nullptr;

  std::optional<fs::path> ChooseSource() override {
    ++dialogs;
    if (choices.empty()) return std::nullopt;
    auto next = choices.front();
    choices.pop_front();
    return next;
  }
  void ShowMessage(std::string_view text, bool error) override {
    Box box{std::string(text), error, {}, {}, true};
    if (window != nullptr) {
      box.title = window->windowTitle();
      const auto* start = window->findChild<QPushButton*>(QStringLiteral("Button1"));
      box.startLabel = start->text();
      box.browseEnabled = window->findChild<QPushButton*>(QStringLiteral("Button3"))->isEnabled();
    }
    boxes.push_back(box);
  }
  bool OpenFolder(const fs::path& folder) override {
    opened.push_back(folder);
    return fileManagerWorks;
  }
};

// The configuration folder and the home folder the tests give the window (XDG_CONFIG_HOME,
// HOME): made once, empty.
const fs::path& ConfigFolder() {
  static const kelvane::testing::TempDir folder;
  return folder.Path();
}
const fs::path& HomeFolder() {
  static const kelvane::testing::TempDir folder;
  return folder.Path();
}

QString Q(const fs::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QStringList Lines(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& line : lines) out << QString::fromStdString(line);
  return out;
}

// Large grainy pictures: a run long enough to be cancelled or closed in the middle.
samples::Container SlowContainer() {
  std::vector<samples::SamplePicture> pictures;
  for (std::uint32_t i = 0; i < 16; ++i) {
    pictures.push_back(samples::CompressedPicture(
        samples::MakePicture(samples::PictureStyle::GrainyIcon, 255, 2000, i + 1), 1));
  }
  return samples::BuildContainer(pictures);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>(desktop);
    desktop.window = form.get();
    form->show();
    sourceEdit = Find<QLineEdit>("Edit1");
    browseButton = Find<QPushButton>("Button3");
    log = Find<LogView>("Memo1");
    startButton = Find<QPushButton>("Button1");
  }

  template <class Widget>
  Widget* Find(const char* name) const {
    auto* widget = form->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Exactly one box was shown: `text`, as an error box or not.
  void ExpectOneBox(const std::string& text, bool error) const {
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, text);
    EXPECT_EQ(desktop.boxes[0].error, error);
  }

  QStringList LogLines() const {
    const QString text = log->Text();
    return text.isEmpty() ? QStringList{} : text.split('\n');
  }
  void ClickBrowse() { QTest::mouseClick(browseButton, Qt::LeftButton); }
  void ClickStart() { QTest::mouseClick(startButton, Qt::LeftButton); }
  // Lets the event loop run until the run under way has ended.
  void WaitForRunEnd() {
    for (int i = 0; i < 6000 && form->Running(); ++i) QTest::qWait(10);
    ASSERT_FALSE(form->Running()) << "the run did not end";
  }
  // Lets the event loop run until the log has `lines` lines.
  void WaitForLogLines(qsizetype lines) {
    for (int i = 0; i < 6000 && LogLines().size() < lines; ++i) QTest::qWait(5);
  }

  fs::path WriteContainer(const fs::path& path, const samples::Container& container) {
    kelvane::testing::WriteFileBytes(path, container.bytes);
    return path;
  }
  fs::path Choose(const fs::path& source) {
    desktop.choices.push_back(source);
    ClickBrowse();
    return source;
  }

  FakeDesktop desktop;
  std::unique_ptr<TForm1> form;
  QLineEdit* sourceEdit = nullptr;
  QPushButton* browseButton = nullptr;
  LogView* log = nullptr;
  QPushButton* startButton = nullptr;
  TempDir dir;
};

TEST_F(WindowTest, LayoutCaptionsAndTabOrderAreAsDesigned) {
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle(), "Kelvane");
  EXPECT_EQ(form->frameGeometry(), QRect(225, 190, 369, 338));
  EXPECT_EQ(form->minimumSize(), QSize(0, 0)) << "no smallest size beyond the platform's";
  EXPECT_FALSE(form->windowIcon().isNull());

  struct Control {
    QWidget* widget;
    QRect designed;
    QString text;
  };
  const Control controls[] = {
      {sourceEdit, {8, 24, 265, 21}, ""},
      {browseButton, {280, 24, 75, 25}, "Browse"},
      {log, {8, 56, 345, 209}, ""},
      {startButton, {8, 272, 345, 25}, "Start"},
  };
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->geometry(), c.designed) << c.widget->objectName().toStdString();
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
      EXPECT_EQ(button->text(), c.text) << "a caption reads as designed, no letter marked";
    }
  }
  // Every control keeps its place and size when the window is resized, larger or smaller.
  for (const QSize change : {QSize(200, 100), QSize(-150, -120)}) {
    form->resize(form->size() + change);
    QApplication::processEvents();
    for (const Control& c : controls) {
      EXPECT_EQ(c.widget->geometry(), c.designed) << c.widget->objectName().toStdString();
    }
  }

  // Tab order 0 first: Start, the log, the source box, Browse (the controls' inner parts aside).
  std::vector<QWidget*> order;
  QWidget* at = startButton;
  do {
    if (at->parentWidget() == form.get() && (at->focusPolicy() & Qt::TabFocus)) order.push_back(at);
    at = at->nextInFocusChain();
  } while (at != startButton);
  EXPECT_EQ(order, (std::vector<QWidget*>{startButton, log, sourceEdit, browseButton}));
  EXPECT_TRUE(sourceEdit->text().isEmpty());
  EXPECT_TRUE(log->Text().isEmpty());
  EXPECT_TRUE(log->font().fixedPitch());
}

TEST_F(WindowTest, KeyboardMovesThroughTheControlsAndPressesButtons) {
  QApplication::setActiveWindow(form.get());
  // Start has the focus from the start, and shows it.
  EXPECT_EQ(QApplication::focusWidget(), startButton);
  EXPECT_TRUE(form->testAttribute(Qt::WA_KeyboardFocusChange));
  // Tab goes from Start into the log, and on out of it instead of typing a tab.
  QTest::keyClick(startButton, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), log);
  QTest::keyClicks(log, "typed");
  QTest::keyClick(log, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), sourceEdit);
  EXPECT_EQ(log->Text(), "typed") << "the log takes typing, and no tab";
  QTest::keyClick(sourceEdit, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), browseButton);

  // Enter on a focused button presses it; so does Alt with its caption's first letter.
  QTest::keyClick(browseButton, Qt::Key_Return);
  QTest::qWait(300);  // a pressed button is released after a short while
  EXPECT_EQ(desktop.dialogs, 1);
  QTest::keyClick(form.get(), Qt::Key_B, Qt::AltModifier);
  QTest::qWait(300);
  EXPECT_EQ(desktop.dialogs, 2);
  QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
  QTest::qWait(300);
  WaitForRunEnd();
  ExpectOneBox("file not found!", false);
}

TEST_F(WindowTest, CancellingTheDialogChangesNothing) {
  ClickBrowse();
  EXPECT_EQ(desktop.dialogs, 1);
  EXPECT_TRUE(sourceEdit->text().isEmpty());
  EXPECT_TRUE(form->SourcePath().empty());
  EXPECT_TRUE(form->ImageFolder().empty());
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(WindowTest, ChoosingASourcePreparesItsImageFolderAndKeepsNoSetting) {
  struct Case {
    fs::path chosen, folder;
  };
  const Case cases[] = {{dir / "icons.raw", dir / "icons_img"},
                        {dir / "iconpack", dir / "icon_img"},
                        {dir / "Grüße.raw", dir / "Grüße_img"}};
  for (const Case& c : cases) {
    Choose(c.chosen);
    EXPECT_EQ(sourceEdit->text(), Q(c.chosen));
    EXPECT_EQ(form->SourcePath(), c.chosen);
    EXPECT_EQ(form->ImageFolder(), c.folder);
    EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
  }
  // An existing folder is reused as it is.
  { std::ofstream(dir / "icons_img" / "keep.txt") << "x"; }
  Choose(dir / "icons.raw");
  EXPECT_TRUE(fs::exists(dir / "icons_img" / "keep.txt"));
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(desktop.dialogs, 4);
  // Nothing is kept between sessions: the user's configuration folder (this test's own) stays
  // empty after choosing and running.
  ClickStart();
  WaitForRunEnd();
  EXPECT_TRUE(kelvane::testing::FileNames(ConfigFolder()).empty());

  // The dialog the window shows: a fresh one each time, with the designed filter, any name
  // accepted, a size grip, and no initial folder of ours.
  const auto dialog = MakeOpenDialog(form.get());
  EXPECT_EQ(dialog->objectName(), "OpenDialog1");
  EXPECT_EQ(dialog->nameFilters(), QStringList{"RAW (*.raw)"});
  EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_TRUE(dialog->isSizeGripEnabled());
  EXPECT_EQ(dialog->directory().absolutePath(), QDir::currentPath());
}

TEST_F(WindowTest, PlainFileAtTheFolderPathIsShownAsAnError) {
  { std::ofstream(dir / "pack_img") << "a file"; }
  Choose(dir / "pack.raw");
  ExpectOneBox((dir / "pack_img").string() + ".", true);
  EXPECT_EQ(sourceEdit->text(), Q(dir / "pack.raw"));
  EXPECT_EQ(form->SourcePath(), dir / "pack.raw");
  EXPECT_EQ(form->ImageFolder(), dir / "pack_img");
}

// "file not found!" comes up with the window idle behind it: its caption, "Start", Browse
// enabled.
TEST_F(WindowTest, StartBeforeBrowseSaysFileNotFoundWithTheWindowIdle) {
  ClickStart();
  WaitForRunEnd();
  ExpectOneBox("file not found!", false);
  EXPECT_EQ(desktop.boxes[0].title, "Kelvane");
  EXPECT_EQ(desktop.boxes[0].startLabel, "Start");
  EXPECT_TRUE(desktop.boxes[0].browseEnabled);
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_EQ(form->windowTitle(), "Kelvane");
}

TEST_F(WindowTest, RunsLogAsTheCommandLineDoesAndOpenTheFolderEachTime) {
  const std::vector<samples::SamplePicture> pictures = samples::IconPack(5, 60);
  const samples::Container container = samples::BuildContainer(pictures);
  const fs::path source = Choose(WriteContainer(dir / "pack.raw", container));
  sourceEdit->setText("typed by hand: ignored");
  ClickStart();
  EXPECT_EQ(startButton->text(), "Cancel");
  EXPECT_FALSE(browseButton->isEnabled());
  EXPECT_TRUE(form->windowTitle().endsWith("% \u2014 Kelvane"))
      << form->windowTitle().toStdString();
  WaitForRunEnd();
  EXPECT_EQ(startButton->text(), "Start");
  EXPECT_TRUE(browseButton->isEnabled());
  EXPECT_EQ(form->windowTitle(), "Kelvane");

  const auto cli = testing::RunExtractor({source.string()});
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  QStringList expected = QString::fromStdString(cli.out).split('\n');
  expected.removeLast();  // after the last line's end
  EXPECT_EQ(LogLines(), expected);
  EXPECT_EQ(desktop.opened, std::vector<fs::path>{dir / "pack_img"});
  EXPECT_TRUE(desktop.boxes.empty());
  // The summary goes beside the log, not into it.
  int kinds[3] = {0, 0, 0};
  for (const auto& p : pictures) ++kinds[static_cast<int>(p.kind)];
  const QString summary = QString("%1 PNG from blocks, %2 stored PNG, %3 unknown, 0 skipped, ")
                              .arg(kinds[static_cast<int>(samples::PictureKind::Compressed)])
                              .arg(kinds[static_cast<int>(samples::PictureKind::StoredPng)])
                              .arg(kinds[static_cast<int>(samples::PictureKind::Unknown)]);
  EXPECT_TRUE(log->toolTip().startsWith(summary)) << log->toolTip().toStdString();

  ClickStart();  // at once after the end: a press that began with the window idle
  WaitForRunEnd();
  EXPECT_EQ(LogLines(), expected + expected);
  EXPECT_EQ(desktop.opened.size(), 2u);
}

// Pressed while the button read "Cancel", released after the run's end: no second run.
TEST_F(WindowTest, PressOnCancelReleasedAfterTheEndStartsNothing) {
  Choose(WriteContainer(dir / "s.raw", samples::BuildContainer(samples::SamplePack())));
  ClickStart();
  ASSERT_TRUE(form->Running());
  QTest::mousePress(startButton, Qt::LeftButton);
  for (int i = 0; i < 6000 && form->Running(); ++i) QTest::qWait(10);
  ASSERT_FALSE(form->Running());
  QTest::qWait(600);
  QTest::mouseRelease(startButton, Qt::LeftButton);
  QTest::qWait(100);
  EXPECT_FALSE(form->Running());
  EXPECT_EQ(desktop.opened.size(), 1u) << "a second run was started";
}

TEST_F(WindowTest, CancelStopsTheRunWithOnlyWholePicturesAndNoClosingLines) {
  const samples::Container container = SlowContainer();
  Choose(WriteContainer(dir / "slow.raw", container));
  ClickStart();
  WaitForLogLines(7);  // the header is there: the run is under way
  ClickStart();        // now "Cancel"
  WaitForRunEnd();
  QStringList expected = Lines(testing::HeaderLog(container));
  expected << "The run was cancelled.";
  EXPECT_EQ(LogLines(), expected);
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_LT(FileNames(dir / "slow_img").size(), 16u) << "the run went on to its end";
  for (const std::string& name : FileNames(dir / "slow_img")) {
    EXPECT_FALSE(name.starts_with(".")) << "a temporary file was left: " << name;
    EXPECT_TRUE(testing::DecodeWithLibpng(testing::ReadFileBytes(dir / "slow_img" / name)).ok)
        << name;
  }
}

TEST_F(WindowTest, ClosingDuringARunStopsItFirst) {
  Choose(WriteContainer(dir / "slow.raw", SlowContainer()));
  ClickStart();
  WaitForLogLines(7);
  EXPECT_FALSE(form->close()) << "closed with a run under way";
  EXPECT_TRUE(form->isVisible());
  for (int i = 0; i < 3000 && form->isVisible(); ++i) QTest::qWait(10);
  EXPECT_FALSE(form->isVisible()) << "the window did not close once the run had stopped";
  EXPECT_FALSE(form->Running());
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_TRUE(desktop.boxes.empty());
  for (const std::string& name : FileNames(dir / "slow_img")) EXPECT_FALSE(name.starts_with("."));
}

TEST_F(WindowTest, ErrorInTheMiddleOfARunIsShownAndTheWindowGoesOn) {
  samples::SamplePicture broken =
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 3));
  for (std::size_t i = 4; i < broken.data.size(); i += 3) broken.data[i] ^= 0x5A;
  const samples::Container container = samples::BuildContainer(
      {samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 24, 24, 1)),
       broken});
  Choose(WriteContainer(dir / "broken.raw", container));
  ClickStart();
  WaitForRunEnd();
  ExpectOneBox("error.", true);
  EXPECT_EQ(LogLines(), Lines(testing::HeaderLog(container)));
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_EQ(FileNames(dir / "broken_img").size(), 1u);

  // The window still answers: a new source can be chosen and run.
  const fs::path good =
      WriteContainer(dir / "good.raw", samples::BuildContainer(samples::SamplePack()));
  Choose(good);
  EXPECT_EQ(sourceEdit->text(), Q(good));
  ClickStart();  // at once after the end: a press that began with the window idle
  WaitForRunEnd();
  EXPECT_EQ(desktop.opened, std::vector<fs::path>{dir / "good_img"});
}

TEST_F(WindowTest, FolderThatCannotBeOpenedLeavesTheCaptionAlone) {
  desktop.fileManagerWorks = false;
  Choose(WriteContainer(dir / "s.raw", samples::BuildContainer(samples::SamplePack())));
  ClickStart();
  WaitForRunEnd();
  EXPECT_EQ(desktop.opened, std::vector<fs::path>{dir / "s_img"});
  EXPECT_EQ(form->windowTitle(), "Kelvane");
  EXPECT_EQ(LogLines().back(), "Path to images: " + Q(dir / "s_img"));
}

TEST_F(WindowTest, FileOnTheCommandLineOrDroppedIsChosenAsByBrowse) {
  const fs::path given = dir / "given.raw";
  form->OpenSource(given);
  EXPECT_EQ(sourceEdit->text(), Q(given));
  EXPECT_TRUE(fs::is_directory(dir / "given_img"));

  const auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &dropped);
    return enter.isAccepted();
  };
  const fs::path dropped = dir / "dropped.raw";
  EXPECT_TRUE(drop({QUrl::fromLocalFile(Q(dropped))}));
  EXPECT_EQ(sourceEdit->text(), Q(dropped));
  EXPECT_TRUE(fs::is_directory(dir / "dropped_img"));
  // Two files, or one that is not local, are refused.
  EXPECT_FALSE(
      drop({QUrl::fromLocalFile(Q(dir / "a.raw")), QUrl::fromLocalFile(Q(dir / "b.raw"))}));
  EXPECT_FALSE(drop({QUrl("https://example.invalid/c.raw")}));
  EXPECT_EQ(sourceEdit->text(), Q(dropped));

  // A name that is not UTF-8 keeps its bytes, given or dropped: the folder beside it is made of
  // them, and the run reads the file.
  const fs::path odd = dir / std::string("n\xFF.raw");
  WriteContainer(odd, samples::BuildContainer(samples::SamplePack()));
  form->OpenSource(odd);
  EXPECT_EQ(form->SourcePath(), odd);
  EXPECT_TRUE(fs::is_directory(dir / std::string("n\xFF_img")));
  EXPECT_EQ(FileNames(dir.Path()).count("n\xEF\xBF\xBD_img"), 0u) << "the byte became U+FFFD";
  ClickStart();
  WaitForRunEnd();
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(FileNames(dir / std::string("n\xFF_img")).size(), 13u);
  const fs::path oddDrop = dir / std::string("d\xFE.raw");
  EXPECT_TRUE(
      drop({QUrl(QStringLiteral("file://") +
                 QString::fromLatin1(QByteArray(oddDrop.c_str()).toPercentEncoding("/")))}));
  EXPECT_EQ(form->SourcePath(), oddDrop);
  EXPECT_TRUE(fs::is_directory(dir / std::string("d\xFE_img")));
}

// Browse through the toolkit's own dialog, answered as a user answers it, twice: the window's
// choice is made, and nothing is written on its behalf (the dialog would keep its history and
// its last folder in a file of its own, for the next process's dialog to offer).
TEST(RealDialog, BrowseKeepsNoSettingOfTheToolkit) {
  TempDir dir;
  QtDesktop desktop;
  TForm1 form(desktop);
  desktop.SetOwner(&form);
  form.show();
  int answered = 0;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QFileDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* open = qobject_cast<QFileDialog*>(widget);
      if (open != nullptr && open->isVisible()) dialog = open;
    }
    if (dialog == nullptr) return;
    // The name typed into its box, as a user types it.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(Q(dir / ("chosen" + std::to_string(answered) + ".raw")));
    static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open button does
    ++answered;
  });
  answer.start();
  auto* browse = form.findChild<QPushButton*>(QStringLiteral("Button3"));
  for (int round = 0; round < 2; ++round) {
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(answered, round + 1) << "the dialog did not come up";
    EXPECT_EQ(form.SourcePath(), dir / ("chosen" + std::to_string(round) + ".raw"));
  }
  answer.stop();
  EXPECT_TRUE(FileNames(ConfigFolder()).empty());
  EXPECT_TRUE(FileNames(HomeFolder()).empty());
}

// The program itself, given a file whose name is not UTF-8: the name's bytes reach the folder
// rule as they are (Qt's own reading of the command line would turn the byte into U+FFFD).
TEST(WindowProgram, FileNameThatIsNotUtf8KeepsItsBytes) {
  TempDir dir;
  kelvane::testing::WriteFileBytes(dir / std::string("n\xFF.raw"),
                                   samples::BuildContainer(samples::SamplePack()).bytes);
  kelvane::testing::ProcessOptions options;
  options.workingDirectory = dir.Path();
  options.timeoutSeconds = 30;
  kelvane::testing::ChildProcess window(KELVANE_WINDOW_PATH, {std::string("n\xFF.raw")}, options);
  const fs::path folder = dir / std::string("n\xFF_img");
  for (int i = 0; i < 1000 && !fs::exists(folder); ++i) QTest::qWait(10);
  window.Signal(SIGKILL);
  window.Wait();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(FileNames(dir.Path()), (std::set<std::string>{"n\xFF.raw", std::string("n\xFF_img")}));
}

// The desktop opens the image folder by its bytes, also when its name is not UTF-8 (a URL made
// from Qt's text of the name would name another folder), as one argument of the opener.
TEST(QtDesktopTest, FolderOpensByItsBytes) {
  TempDir dir;
  const fs::path record = dir / "opened";
  const fs::path bin = kelvane::testing::MakeStandInOpener(dir / "bin", record);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(QString::fromStdString(bin.string())) + ":" + path);
  const fs::path folder = dir / std::string("n\xFF #%_img");
  fs::create_directory(folder);
  QtDesktop desktop;
  EXPECT_TRUE(desktop.OpenFolder(folder));
  EXPECT_EQ(kelvane::testing::WaitForFile(record), "1\n" + folder.string() + "\n");
  qputenv("PATH", path);
}

}  // namespace
}  // namespace kelvane::app::qt

int main(int argc, char** argv) {
  // Headless unless a display was chosen on purpose (a run under Xvfb, say).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A configuration folder of the tests' own, which the window must leave empty.
  qputenv("XDG_CONFIG_HOME",
          QFile::encodeName(QString::fromStdString(kelvane::app::qt::ConfigFolder().string())));
  qputenv("HOME",
          QFile::encodeName(QString::fromStdString(kelvane::app::qt::HomeFolder().string())));
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
