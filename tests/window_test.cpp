// The window on Qt's offscreen platform. The open dialog, the message boxes and the file
// manager are stood in for by a recording fake, so that nothing modal blocks a test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "support/container_builder.h"
#include "support/files.h"
#include "support/png_check.h"
#include "support/run_log.h"

namespace kelvane::app {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::TempDir;

class FakeServices final : public WindowServices {
 public:
  struct Box {
    QString caption;
    QString text;
    MessageKind kind;
    bool waitCursor;  // the busy cursor was up while the box waited for the user
  };

  std::deque<std::optional<QString>> choices;  // what the open dialog gives, in turn
  std::vector<Box> boxes;
  QStringList opened;
  int dialogs = 0;

  std::optional<QString> ExecuteOpenDialog(QFileDialog&) override {
    ++dialogs;
    if (choices.empty()) return std::nullopt;
    auto next = choices.front();
    choices.pop_front();
    return next;
  }
  void ShowMessageBox(QWidget*, const QString& caption, const QString& text,
                      MessageKind kind) override {
    boxes.push_back({caption, text, kind, QGuiApplication::overrideCursor() != nullptr});
  }
  void OpenFolder(const QString& folder) override { opened.push_back(folder); }
};

QString Q(const fs::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QStringList Lines(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& line : lines) out << QString::fromStdString(line);
  return out;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>(services);
    form->show();
    sourceEdit = Find<QLineEdit>("Edit1");
    browseButton = Find<QPushButton>("Button3");
    log = Find<QPlainTextEdit>("Memo1");
    startButton = Find<QPushButton>("Button1");
  }

  template <class Widget>
  Widget* Find(const char* name) const {
    auto* widget = form->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Exactly one box was shown: the application's caption, `text`, `kind`, and no busy cursor
  // over it while it waited for the user.
  void ExpectOneBox(const QString& text, WindowServices::MessageKind kind) const {
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "Kelvane :)");
    EXPECT_EQ(services.boxes[0].text, text);
    EXPECT_EQ(services.boxes[0].kind, kind);
    EXPECT_FALSE(services.boxes[0].waitCursor);
  }

  QStringList MemoLines() const {
    const QString text = log->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split('\n');
  }
  void ClickBrowse() { QTest::mouseClick(browseButton, Qt::LeftButton); }
  void ClickStart() { QTest::mouseClick(startButton, Qt::LeftButton); }

  fs::path WriteContainer(const fs::path& path, const samples::Container& container) {
    kelvane::testing::WriteFileBytes(path, container.bytes);
    return path;
  }

  FakeServices services;
  std::unique_ptr<TForm1> form;
  QLineEdit* sourceEdit = nullptr;
  QPushButton* browseButton = nullptr;
  QPlainTextEdit* log = nullptr;
  QPushButton* startButton = nullptr;
  TempDir dir;
};

TEST_F(WindowTest, LayoutCaptionsAndTabOrderAreAsDesigned) {
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle(), "Kelvane");
  EXPECT_EQ(form->frameGeometry(), QRect(225, 190, 369, 338));
  EXPECT_FALSE(form->windowIcon().isNull());

  struct Control {
    const char* name;
    QRect geometry;
    QString text;
  };
  const Control controls[] = {{"Edit1", {8, 24, 265, 21}, ""},
                              {"Button3", {280, 24, 75, 25}, "Browse"},
                              {"Memo1", {8, 56, 345, 209}, ""},
                              {"Button1", {8, 272, 345, 25}, "Start"}};
  const auto check = [&] {
    for (const Control& c : controls) {
      auto* widget = form->findChild<QWidget*>(c.name);
      ASSERT_NE(widget, nullptr) << c.name;
      EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
      if (auto* button = qobject_cast<QPushButton*>(widget)) {
        EXPECT_EQ(button->text(), c.text);
      }
    }
  };
  check();
  form->resize(700, 500);  // controls keep their place and size
  check();

  // Tab order 0 first: Button1, Memo1, Edit1, Button3 (the controls' inner parts aside).
  std::vector<QWidget*> order;
  QWidget* at = startButton;
  do {
    if (at->parentWidget() == form.get() && (at->focusPolicy() & Qt::TabFocus)) order.push_back(at);
    at = at->nextInFocusChain();
  } while (at != startButton);
  EXPECT_EQ(order, (std::vector<QWidget*>{startButton, log, sourceEdit, browseButton}));

  EXPECT_TRUE(sourceEdit->text().isEmpty());
  EXPECT_TRUE(log->toPlainText().isEmpty());
  EXPECT_FALSE(log->isReadOnly());
  EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(log->font().fixedPitch());

  auto* dialog = form->findChild<QFileDialog*>("OpenDialog1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"RAW (*.raw)"});
  EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
  EXPECT_TRUE(dialog->isSizeGripEnabled());
}

TEST_F(WindowTest, CancellingTheDialogChangesNothing) {
  ClickBrowse();
  EXPECT_EQ(services.dialogs, 1);
  EXPECT_TRUE(sourceEdit->text().isEmpty());
  EXPECT_TRUE(form->SourcePath().empty());
  EXPECT_TRUE(form->ImageFolder().empty());
  EXPECT_TRUE(services.boxes.empty());
}

TEST_F(WindowTest, ChoosingASourcePreparesItsImageFolder) {
  struct Case {
    fs::path chosen, folder;
  };
  const Case cases[] = {{dir / "icons.raw", dir / "icons_img"},
                        {dir / "iconpack", dir / "icon_img"},
                        {dir / "Grüße.raw", dir / "Grüße_img"}};
  for (const Case& c : cases) {
    services.choices.push_back(Q(c.chosen));
    ClickBrowse();
    EXPECT_EQ(sourceEdit->text(), Q(c.chosen));
    EXPECT_EQ(form->SourcePath(), c.chosen);
    EXPECT_EQ(form->ImageFolder(), c.folder);
    EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
  }
  // An existing folder is reused as it is.
  { std::ofstream(dir / "icons_img" / "keep.txt") << "x"; }
  services.choices.push_back(Q(dir / "icons.raw"));
  ClickBrowse();
  EXPECT_TRUE(fs::exists(dir / "icons_img" / "keep.txt"));
  EXPECT_TRUE(services.boxes.empty());
}

TEST_F(WindowTest, PlainFileAtTheFolderPathIsShownAsAnError) {
  { std::ofstream(dir / "pack_img") << "a file"; }
  services.choices.push_back(Q(dir / "pack.raw"));
  ClickBrowse();
  ExpectOneBox(Q(dir / "pack_img") + ".", WindowServices::MessageKind::Error);
  EXPECT_EQ(sourceEdit->text(), Q(dir / "pack.raw"));
  EXPECT_EQ(form->SourcePath(), dir / "pack.raw");
  EXPECT_EQ(form->ImageFolder(), dir / "pack_img");
}

TEST_F(WindowTest, StartBeforeBrowseSaysFileNotFound) {
  ClickStart();
  ExpectOneBox("file not found!", WindowServices::MessageKind::Plain);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(MemoLines().isEmpty());
  EXPECT_TRUE(services.opened.empty());
}

TEST_F(WindowTest, RunsLogExactlyAndOpenTheFolderEachTime) {
  const samples::Container container = samples::BuildContainer(samples::SamplePack());
  const fs::path source = WriteContainer(dir / "sample.raw", container);
  services.choices.push_back(Q(source));
  ClickBrowse();
  sourceEdit->setText("typed by hand: ignored");
  ClickStart();

  std::vector<std::string> expected = kelvane::testing::HeaderLog(container);
  expected.push_back("1 picture skiped due error");  // the sample's one short entry
  for (const auto& line : kelvane::testing::ClosingLog(dir / "sample_img"))
    expected.push_back(line);
  EXPECT_EQ(MemoLines(), Lines(expected));
  EXPECT_EQ(services.opened, QStringList{Q(dir / "sample_img")});
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sample_img"), fs::directory_iterator()),
            13);

  ClickStart();
  EXPECT_EQ(MemoLines(), Lines(expected) + Lines(expected));
  EXPECT_EQ(services.opened.size(), 2u);
}

TEST_F(WindowTest, ErrorInTheMiddleOfARunIsShownAndTheWindowGoesOn) {
  samples::SamplePicture broken =
      samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 16, 16, 3));
  for (std::size_t i = 4; i < broken.data.size(); i += 3) broken.data[i] ^= 0x5A;
  const samples::Container container = samples::BuildContainer(
      {samples::CompressedPicture(samples::MakePicture(samples::PictureStyle::Icon, 24, 24, 1)),
       broken});
  services.choices.push_back(Q(WriteContainer(dir / "broken.raw", container)));
  ClickBrowse();
  ClickStart();

  ExpectOneBox("error.", WindowServices::MessageKind::Error);
  EXPECT_EQ(MemoLines(), Lines(kelvane::testing::HeaderLog(container)));
  EXPECT_TRUE(services.opened.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "broken_img"), fs::directory_iterator()), 1);

  // The window still answers: a new source can be chosen and run.
  const fs::path good =
      WriteContainer(dir / "good.raw", samples::BuildContainer(samples::SamplePack()));
  services.choices.push_back(Q(good));
  ClickBrowse();
  EXPECT_EQ(sourceEdit->text(), Q(good));
  ClickStart();
  EXPECT_EQ(services.opened, QStringList{Q(dir / "good_img")});
}

TEST(ErrorText, AddsAFullStopAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(TForm1::ErrorText("error"), "error.");
  EXPECT_EQ(TForm1::ErrorText("done."), "done.");
  EXPECT_EQ(TForm1::ErrorText("what?"), "what?.");  // '?' sorts after '.'
  EXPECT_EQ(TForm1::ErrorText("a-"), "a-");         // '-' sorts before '.'
  EXPECT_EQ(TForm1::ErrorText("a!"), "a!");
  EXPECT_EQ(TForm1::ErrorText("/tmp/x_img"), "/tmp/x_img.");
  EXPECT_EQ(TForm1::ErrorText(""), "");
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
