// A read-only text box of several lines: its text selected with the mouse or the keyboard,
// and copied. It is in the window's Tab order; Tab and Shift+Tab then move through its links
// (setLinks), the one with the focus selected, and on out of the box after the last; Enter
// follows the link with the focus. Its links are drawn in blue (formats of its text),
// underlined with a hand cursor under the mouse, and a click on one goes to onLink.
// GUI thread only.
#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace ormile::platform::qt {

class ReadOnlyText : public QPlainTextEdit {
 public:
  std::function<void(int index, const std::string& name)> onLink;

  ReadOnlyText();
  // Shows `text`, without links; nothing changes when it is the text shown.
  void showText(const QString& text);
  // Links in bytes of the UTF-8 text shown (Screen::setTextLinks); none: no links.
  void setLinks(const std::vector<TextLink>& links);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct Link {
    int begin, end;  // characters of the document
    std::string name;
  };
  // The link under `pos` (viewport coordinates): the character there lies in it; -1: none.
  int linkAt(QPoint pos) const;
  void hover(int link);
  void decorate();

  std::vector<Link> links_;
  int hover_ = -1;    // the link under the mouse
  int pressed_ = -1;  // the link the left button went down on
  int focused_ = -1;  // the link that Tab moved to; -1: none
  void focusLink(int link);
};

}  // namespace ormile::platform::qt
