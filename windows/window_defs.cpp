// Builders of the SQL part windows' definitions.
#include "windows/window_defs.h"

namespace ormile::windows::defs {

// Every window built here starts resizable, with a system menu, a grey background and a highlight
// on the focused control; its position stays whatever WindowDef holds by default.
platform::WindowDef window(const std::string& procedure, const std::string& caption, int width,
                           int height, const std::string& fontFamily) {
  platform::WindowDef w;
  w.procedure = procedure;
  w.caption = caption;
  w.width = width;
  w.height = height;
  w.font = {fontFamily, 8, false};
  w.resizable = true;
  w.systemMenu = true;
  w.grey = true;
  w.focusHighlight = true;
  return w;
}

platform::ControlDef button(const std::string& label, const std::string& text, int x, int y,
                            int width, int height) {
  return platform::control(label, platform::ControlKind::Button, text, x, y, width, height);
}

platform::ControlDef selectButton() {
  // Takes button's default size of 45 by 14, so it spans x 305 to 350.
  platform::ControlDef select = button("?Select:2", "&Select", 305, 148);
  select.defaultButton = true;
  return select;
}

void addCloseAndHelp(platform::WindowDef& w) {
  // At width 45, Help at x 309 starts 4 units after Close ends at 305, and both sit 22 below the
  // Select button's row at 148.
  w.add(button("?Close", "Close", 260, 170));
  w.add(button("?Help", "Help", 309, 170));
}

platform::ControlDef sheet(const std::string& label, int x, int y, int width, int height) {
  return platform::control(label, platform::ControlKind::Sheet, "", x, y, width, height);
}

// A tab belongs to the last sheet before it in definition order.
platform::ControlDef tab(const std::string& label, const std::string& text) {
  // A tab has no place or size of its own here: both are passed as 0.
  return platform::control(label, platform::ControlKind::Tab, text, 0, 0);
}

platform::ControlDef list(const std::string& label, int x, int y, int width, int height) {
  platform::ControlDef c =
      platform::control(label, platform::ControlKind::List, "", x, y, width, height);
  c.statusText = "Browsing Records";
  return c;
}

platform::ControlDef prompt(const std::string& label, const std::string& text, int x, int y,
                            int parent) {
  // No width or height is passed, so the prompt keeps platform::control's default size.
  platform::ControlDef c = platform::control(label, platform::ControlKind::Prompt, text, x, y);
  c.transparent = true;
  c.parent = parent;
  return c;
}

platform::ControlDef entry(const std::string& label, const std::string& picture, int x, int y,
                           int width, int height, int parent) {
  platform::ControlDef c =
      platform::control(label, platform::ControlKind::Entry, "", x, y, width, height);
  c.picture = picture;
  c.parent = parent;
  // The letter after the picture's first character picks the kind: "@n-14" gives 'n' and is
  // right-aligned with an indent of 1, while "@s20" gives 's' and stays left-aligned.
  if (!picture.empty() && (picture[1] == 'n' || picture[1] == 'N')) {
    c.align = platform::Align::Right;
    c.indent = 1;
  }
  return c;
}

platform::ControlDef display(const std::string& label, const std::string& picture, int x, int y,
                             int width, int height, int parent) {
  platform::ControlDef c =
      platform::control(label, platform::ControlKind::Display, "", x, y, width, height);
  c.picture = picture;
  c.parent = parent;
  return c;
}

platform::ControlDef textBox(const std::string& label, int x, int y, int width, int height,
                             bool editable, int parent) {
  // Both kinds get the same picture and scroll settings; only the control kind differs.
  platform::ControlDef c = platform::control(
      label, editable ? platform::ControlKind::Entry : platform::ControlKind::Display, "", x, y,
      width, height);
  c.picture = "@s4096";
  c.multiline = true;
  c.vscroll = true;
  c.parent = parent;
  return c;
}

platform::Column column(const std::string& title, const std::string& picture, bool right) {
  platform::Column c;
  c.title = title;
  // Only a right-aligned "@n-14" column is 64 wide: column("Count", "@n-14", true) is 64 wide with
  // a centred title, while column("Count", "@n-14") and column("Name", "@s20") are both 80 wide
  // and left-aligned.
  c.width = right && picture == "@n-14" ? 64 : 80;
  c.align = right ? platform::Align::Right : platform::Align::Left;
  c.indent = 2;
  c.titleAlign = right ? platform::Align::Center : platform::Align::Left;
  c.picture = picture;
  return c;
}

}  // namespace ormile::windows::defs
