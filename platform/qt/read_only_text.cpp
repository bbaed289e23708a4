// The read-only text box and its links.
#include "platform/qt/read_only_text.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <algorithm>

namespace ormile::platform::qt {

// StrongFocus puts the box in the Tab order. The interaction flags allow selecting but not
// editing. Mouse tracking on the viewport delivers moves with no button held, which hover needs.
ReadOnlyText::ReadOnlyText() {
  setFocusPolicy(Qt::StrongFocus);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  viewport()->setMouseTracking(true);
}

// The focused link is shown by selecting its characters. A link of -1 leaves the cursor collapsed
// at the start, which clears the selection.
void ReadOnlyText::focusLink(int link) {
  focused_ = link;
  QTextCursor c(document());
  if (link >= 0) {
    c.setPosition(links_[size_t(link)].begin);
    c.setPosition(links_[size_t(link)].end, QTextCursor::KeepAnchor);
  }
  setTextCursor(c);
  ensureCursorVisible();
}

void ReadOnlyText::focusInEvent(QFocusEvent* e) {
  QPlainTextEdit::focusInEvent(e);
  // Come by Tab: on the first link; by Shift+Tab: on the last.
  if (links_.empty()) return;
  if (e->reason() == Qt::TabFocusReason) focusLink(0);
  if (e->reason() == Qt::BacktabFocusReason) focusLink(int(links_.size()) - 1);
}

bool ReadOnlyText::focusNextPrevChild(bool next) {
  if (hasFocus() && !links_.empty()) {
    // With 3 links and none focused, Tab goes to 0 and Shift+Tab to 2. From link 2, Tab gives 3,
    // which is out of range, so the focus on links is cleared and the base class moves the focus
    // out of the box.
    const int to = focused_ < 0 ? (next ? 0 : int(links_.size()) - 1) : focused_ + (next ? 1 : -1);
    if (to >= 0 && to < int(links_.size())) {
      focusLink(to);
      return true;
    }
    focusLink(-1);
  }
  return QPlainTextEdit::focusNextPrevChild(next);
}

void ReadOnlyText::keyPressEvent(QKeyEvent* e) {
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  // Only a bare Enter counts (the keypad one is allowed). Any other key, or Enter with no link
  // focused, goes to the base class.
  if (enter && !(e->modifiers() & ~Qt::KeypadModifier) && focused_ >= 0 &&
      focused_ < int(links_.size()) && onLink) {
    const int link = focused_;
    onLink(link, links_[size_t(link)].name);
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void ReadOnlyText::showText(const QString& text) {
  // Showing the same text again returns early, so its links and selection survive.
  if (toPlainText() == text) return;
  setPlainText(text);
  setLinks({});
}

void ReadOnlyText::setLinks(const std::vector<TextLink>& links) {
  // Links arrive as UTF-8 byte offsets; chars() decodes the byte prefix and counts QString units.
  // For "é a", byte 3 (the "a") has the prefix "é ", which gives 2.
  const QByteArray bytes = toPlainText().toUtf8();
  auto chars = [&](int byte) {
    return int(QString::fromUtf8(bytes.left(std::clamp(byte, 0, int(bytes.size())))).size());
  };
  links_.clear();
  for (const TextLink& l : links) links_.push_back({chars(l.begin), chars(l.end), l.name});
  focused_ = -1;
  // -2 differs from any value hover() receives, so hover(-1) always resets the cursor and redraws.
  hover_ = -2;  // redrawn below whatever was under the mouse
  hover(-1);
}

void ReadOnlyText::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  focused_ = -1;
  // The link under the press is remembered; the release counts as a click only on the same link.
  pressed_ = e->button() == Qt::LeftButton ? linkAt(e->position().toPoint()) : -1;
  QPlainTextEdit::mousePressEvent(e);
}

void ReadOnlyText::mouseMoveEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseMoveEvent(e);
  hover(linkAt(e->position().toPoint()));
}

void ReadOnlyText::mouseReleaseEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseReleaseEvent(e);
  const int at = linkAt(e->position().toPoint());
  // A click, not the end of a selection dragged over the text.
  if (at >= 0 && at == pressed_ && !textCursor().hasSelection() && onLink)
    onLink(at, links_[size_t(at)].name);
  pressed_ = -1;
}

void ReadOnlyText::leaveEvent(QEvent* e) {
  hover(-1);
  QPlainTextEdit::leaveEvent(e);
}

int ReadOnlyText::linkAt(QPoint pos) const {
  // The cursor position nearest to the point stands before or after the character there.
  const int near = cursorForPosition(pos).position();
  // A hit needs the point inside that character's box: between the left edges of its two cursor
  // positions and within its line. A character whose next position starts another line is skipped.
  // The first link holding it wins.
  for (int ch : {near - 1, near}) {
    if (ch < 0) continue;
    QTextCursor c(document());
    c.setPosition(ch);
    if (c.atEnd()) continue;
    const QRect from = cursorRect(c);
    c.setPosition(ch + 1);
    const QRect to = cursorRect(c);
    if (from.top() != to.top() || pos.x() < from.left() || pos.x() >= to.left() ||
        pos.y() < from.top() || pos.y() > from.bottom())
      continue;
    for (size_t i = 0; i < links_.size(); ++i)
      if (ch >= links_[i].begin && ch < links_[i].end) return int(i);
  }
  return -1;
}

void ReadOnlyText::hover(int link) {
  // The early return matters because decorate() reformats the whole document.
  if (link == hover_) return;
  hover_ = link;
  viewport()->setCursor(link >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
  decorate();
}

void ReadOnlyText::decorate() {
  // The links are formats of the box's own text (which nobody edits): drawn as extra
  // selections, a link at the start of a wrapped line showed as plain text.
  QTextCursor all(document());
  all.select(QTextCursor::Document);
  // Clearing every format first removes the underline of a link that is no longer hovered.
  all.setCharFormat(QTextCharFormat());
  for (size_t i = 0; i < links_.size(); ++i) {
    QTextCursor mark(document());
    mark.setPosition(links_[i].begin);
    mark.setPosition(links_[i].end, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(QColor(0, 0, 160));
    format.setFontUnderline(int(i) == hover_);
    mark.setCharFormat(format);
  }
  // Setting character formats marks the document modified; this clears that mark again.
  document()->setModified(false);
}

}  // namespace ormile::platform::qt
