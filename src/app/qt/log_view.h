// The run log on screen with Qt: draws the rows of a LogViewModel that are in sight and hands keys,
// clicks, drags and the clipboard over to it. A log of millions of lines costs its text and a
// few bytes a line. The user may select, copy and type into it as into a memo; Tab moves the
// focus on instead of typing a tab.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include "app/log_view_model.h"

namespace kelvane::app::qt {

class LogView final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit LogView(QWidget* parent = nullptr);

  // Adds lines at the end; a view scrolled to its end stays there.
  void AppendLines(LineBatch lines);
  const LogDocument& Document() const { return model_.Document(); }
  // The whole text, lines joined with "\n".
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool event(QEvent* event) override;

 private:
  void UpdateFont();
  void UpdateSize();
  // After the model changed: the scroll bar follows it and the view is drawn again.
  void Refresh();
  std::int64_t RowAt(int y) const;
  void Copy() const;
  void Paste();

  LogViewModel model_;
  int lineHeight_ = 1;
};

}  // namespace kelvane::app::qt
