// The parts of window definitions that the maintenance windows share: the common
// window settings, buttons, sheets, tabs, lists and list columns.
// Thread-safe: pure functions building values.
#pragma once

#include <string>

#include "platform/window_def.h"

namespace ormile::windows::defs {

// A maintenance window: default position, resizable, system menu, grey, 8 point.
platform::WindowDef window(const std::string& procedure, const std::string& caption, int width,
                           int height, const std::string& fontFamily);

platform::ControlDef button(const std::string& label, const std::string& text, int x, int y,
                            int width = 45, int height = 14);
platform::ControlDef sheet(const std::string& label, int x, int y, int width, int height);
platform::ControlDef tab(const std::string& label, const std::string& text);
platform::ControlDef list(const std::string& label, int x, int y, int width, int height);
// A transparent prompt on `parent` (a tab's id; 0: the window itself).
platform::ControlDef prompt(const std::string& label, const std::string& text, int x, int y,
                            int parent = 0);
// An entry with its picture; a number picture is right-aligned with an indent of 1.
platform::ControlDef entry(const std::string& label, const std::string& picture, int x, int y,
                           int width, int height, int parent = 0);
platform::ControlDef display(const std::string& label, const std::string& picture, int x, int y,
                             int width = platform::kNatural, int height = platform::kNatural,
                             int parent = 0);
// A text box of several lines with a vertical scroll bar: an entry the user edits, or
// (editable false) a read-only display.
platform::ControlDef textBox(const std::string& label, int x, int y, int width, int height,
                             bool editable, int parent = 0);
// The buttons that every select window has in the same places: "&Select", the default
// button, under the list ("?Select:2"), and "Close" and "Help" under the sheet ("?Close",
// "?Help"). They are added apart, as they come apart in the order of the window's controls.
platform::ControlDef selectButton();
void addCloseAndHelp(platform::WindowDef& w);
// A list column: left-aligned text, or (right = true) right-aligned with a centred title.
platform::Column column(const std::string& title, const std::string& picture, bool right = false);

}  // namespace ormile::windows::defs
