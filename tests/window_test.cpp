// The window on Qt's offscreen platform. The open dialog, the message boxes, the file manager
// and the kept settings are stood in for by a recording fake, so that nothing modal blocks a test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/qt/form1.h"
#include "app/qt/log_view.h"
#include "support/container_builder.h"
#include "support/extractor.h"
#include "support/files.h"
#include "support/png_check.h"
#include "support/run_log.h"

namespace kelvane::app {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::FileNames;
using kelvane::testing::TempDir;

class FakeServices final : public WindowServices {
 public:
  struct Box {
    QString caption;
    QString text;
    MessageKind kind;
  };
  struct Dialog {
    QStringList filters;
    QFileDialog::FileMode mode;
    QString directory;
    bool sizeGrip;
  };

  std::deque<std::optional<QString>> choices;  // what the open dialog gives, in turn
  std::vector<Dialog> dialogs;
  std::vector<Box> boxes;
  QStringList opened;
  bool fileManagerWorks = true;
  QString remembered;

  std::optional<QString> ExecuteOpenDialog(QFileDialog& dialog) override {
    dialogs.push_back({dialog.nameFilters(), dialog.fileMode(), dialog.directory().absolutePath(),
                       dialog.isSizeGripEnabled()});
    if (choices.empty()) return std::nullopt;
    auto next = choices.front();
    choices.pop_front();
    return next;
  }
  void ShowMessageBox(QWidget*, const QString& caption, const QString& text,
                      MessageKind kind) override {
    boxes.push_back({caption, text, kind});
  }
  bool OpenFolder(const QString& folder) override {
    opened.push_back(folder);
    return fileManagerWorks;
  }
  QString RememberedFolder() override { return remembered; }
  void RememberFolder(const QString& folder) override { remembered = folder; }
};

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
    form = std::make_unique<TForm1>(services);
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

  // Exactly one box was shown: the application's caption, `text`, `kind`.
  void ExpectOneBox(const QString& text, WindowServices::MessageKind kind) const {
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "Kelvane :)");
    EXPECT_EQ(services.boxes[0].text, text);
    EXPECT_EQ(services.boxes[0].kind, kind);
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
    services.choices.push_back(Q(source));
    ClickBrowse();
    return source;
  }

  FakeServices services;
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
  EXPECT_EQ(form->minimumSize(), form->size()) << "the designed size is the smallest";
  EXPECT_FALSE(form->windowIcon().isNull());

  struct Control {
    QWidget* widget;
    QRect designed;
    QRect enlarged;  // by 200 x 100
    QString text;
  };
  const Control controls[] = {
      {sourceEdit, {8, 24, 265, 21}, {8, 24, 465, 21}, ""},
      {browseButton, {280, 24, 75, 25}, {480, 24, 75, 25}, "Browse"},
      {log, {8, 56, 345, 209}, {8, 56, 545, 309}, ""},
      {startButton, {8, 272, 345, 25}, {8, 372, 545, 25}, "Start"},
  };
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->geometry(), c.designed) << c.widget->objectName().toStdString();
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
      EXPECT_EQ(button->text().remove('&'), c.text);
    }
  }
  // Enlarged, the log grows and the buttons keep to their edges.
  form->resize(form->size() + QSize(200, 100));
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->geometry(), c.enlarged) << c.widget->objectName().toStdString();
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

  // Enter on a focused button presses it; so does Alt with the underlined letter.
  QTest::keyClick(browseButton, Qt::Key_Return);
  QTest::qWait(300);  // a pressed button is released after a short while
  EXPECT_EQ(services.dialogs.size(), 1u);
  QTest::keyClick(form.get(), Qt::Key_B, Qt::AltModifier);
  QTest::qWait(300);
  EXPECT_EQ(services.dialogs.size(), 2u);
  QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
  QTest::qWait(300);
  WaitForRunEnd();
  ExpectOneBox("file not found!", WindowServices::MessageKind::Plain);
}

TEST_F(WindowTest, CancellingTheDialogChangesNothing) {
  ClickBrowse();
  EXPECT_EQ(services.dialogs.size(), 1u);
  EXPECT_TRUE(sourceEdit->text().isEmpty());
  EXPECT_TRUE(form->SourcePath().empty());
  EXPECT_TRUE(form->ImageFolder().empty());
  EXPECT_TRUE(services.boxes.empty());
}

TEST_F(WindowTest, ChoosingASourcePreparesItsImageFolderAndRemembersWhere) {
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
  EXPECT_TRUE(services.boxes.empty());

  // Each dialog is a fresh one with the designed filter, opening in the last source's folder.
  ASSERT_EQ(services.dialogs.size(), 4u);
  EXPECT_EQ(services.dialogs[0].filters, QStringList{"RAW (*.raw)"});
  EXPECT_EQ(services.dialogs[0].mode, QFileDialog::AnyFile);
  EXPECT_TRUE(services.dialogs[0].sizeGrip);
  EXPECT_EQ(services.dialogs[3].directory, Q(dir.Path()));
  EXPECT_EQ(services.remembered, Q(dir.Path())) << "the folder is kept for the next session";

  // A new window (a new session) opens the dialog where the last one left off.
  TempDir elsewhere;
  services.remembered = Q(elsewhere.Path());
  TForm1 next(services);
  next.Button3Click();
  EXPECT_EQ(services.dialogs.back().directory, Q(elsewhere.Path()));
}

TEST_F(WindowTest, PlainFileAtTheFolderPathIsShownAsAnError) {
  { std::ofstream(dir / "pack_img") << "a file"; }
  Choose(dir / "pack.raw");
  ExpectOneBox(Q(dir / "pack_img") + ".", WindowServices::MessageKind::Error);
  EXPECT_EQ(sourceEdit->text(), Q(dir / "pack.raw"));
  EXPECT_EQ(form->SourcePath(), dir / "pack.raw");
  EXPECT_EQ(form->ImageFolder(), dir / "pack_img");
}

TEST_F(WindowTest, StartBeforeBrowseSaysFileNotFound) {
  ClickStart();
  WaitForRunEnd();
  ExpectOneBox("file not found!", WindowServices::MessageKind::Plain);
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_TRUE(services.opened.empty());
  EXPECT_EQ(form->windowTitle(), "Kelvane");
}

TEST_F(WindowTest, RunsLogAsTheCommandLineDoesAndOpenTheFolderEachTime) {
  const std::vector<samples::SamplePicture> pictures = samples::IconPack(5, 60);
  const samples::Container container = samples::BuildContainer(pictures);
  const fs::path source = Choose(WriteContainer(dir / "pack.raw", container));
  sourceEdit->setText("typed by hand: ignored");
  ClickStart();
  EXPECT_EQ(startButton->text().remove('&'), "Cancel");
  EXPECT_FALSE(browseButton->isEnabled());
  EXPECT_TRUE(form->windowTitle().endsWith("% \u2014 Kelvane"))
      << form->windowTitle().toStdString();
  WaitForRunEnd();
  EXPECT_EQ(startButton->text().remove('&'), "Start");
  EXPECT_TRUE(browseButton->isEnabled());
  EXPECT_EQ(form->windowTitle(), "Kelvane");

  const auto cli = testing::RunExtractor({source.string()});
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  QStringList expected = QString::fromStdString(cli.out).split('\n');
  expected.removeLast();  // after the last line's end
  EXPECT_EQ(LogLines(), expected);
  EXPECT_EQ(services.opened, QStringList{Q(dir / "pack_img")});
  EXPECT_TRUE(services.boxes.empty());
  // The summary goes beside the log, not into it.
  int kinds[3] = {0, 0, 0};
  for (const auto& p : pictures) ++kinds[static_cast<int>(p.kind)];
  const QString summary = QString("%1 PNG from blocks, %2 stored PNG, %3 unknown, 0 skipped, ")
                              .arg(kinds[static_cast<int>(samples::PictureKind::Compressed)])
                              .arg(kinds[static_cast<int>(samples::PictureKind::StoredPng)])
                              .arg(kinds[static_cast<int>(samples::PictureKind::Unknown)]);
  EXPECT_TRUE(log->toolTip().startsWith(summary)) << log->toolTip().toStdString();

  ClickStart();
  WaitForRunEnd();
  EXPECT_EQ(LogLines(), expected + expected);
  EXPECT_EQ(services.opened.size(), 2u);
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
  EXPECT_TRUE(services.opened.empty());
  EXPECT_TRUE(services.boxes.empty());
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
  EXPECT_TRUE(services.opened.empty());
  EXPECT_TRUE(services.boxes.empty());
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
  ExpectOneBox("error.", WindowServices::MessageKind::Error);
  EXPECT_EQ(LogLines(), Lines(testing::HeaderLog(container)));
  EXPECT_TRUE(services.opened.empty());
  EXPECT_EQ(FileNames(dir / "broken_img").size(), 1u);

  // The window still answers: a new source can be chosen and run.
  const fs::path good =
      WriteContainer(dir / "good.raw", samples::BuildContainer(samples::SamplePack()));
  Choose(good);
  EXPECT_EQ(sourceEdit->text(), Q(good));
  ClickStart();
  WaitForRunEnd();
  EXPECT_EQ(services.opened, QStringList{Q(dir / "good_img")});
}

TEST_F(WindowTest, FolderThatCannotBeOpenedIsNamedInTheTitle) {
  services.fileManagerWorks = false;
  Choose(WriteContainer(dir / "s.raw", samples::BuildContainer(samples::SamplePack())));
  ClickStart();
  WaitForRunEnd();
  EXPECT_TRUE(form->windowTitle().endsWith("pictures in " + Q(dir / "s_img")))
      << form->windowTitle().toStdString();
  EXPECT_TRUE(log->toolTip().endsWith("pictures in " + Q(dir / "s_img")));
}

TEST_F(WindowTest, FileOnTheCommandLineOrDroppedIsChosenAsByBrowse) {
  const fs::path given = dir / "given.raw";
  form->OpenSource(Q(given));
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
}

}  // namespace
}  // namespace kelvane::app

int main(int argc, char** argv) {
  // Headless unless a display was chosen on purpose (a run under Xvfb, say).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
