// A read-only text box of several lines: its text selected with the mouse or, once clicked,
// the keyboard, and copied; it takes the keyboard only from a click, so Tab and a window's
// first focus pass it by and the order of the window's fields stays as designed. Its links
// (setLinks) are drawn in blue (formats of its text), underlined with a hand cursor under the mouse, and a click on
// one goes to onLink. GUI thread only.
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
};

}  // namespace ormile::platform::qt
