// A printable document of a tree as a window shows it: the shown lines (indented by depth,
// cut links marked, as TreeRows keeps them: a text index and a depth per line, each text
// once) and after them the definitions of the productions they show. A procedure builds it
// and hands it to Screen::printDocument; the front end lays it out on pages.
//
// Thread contract: immutable once handed over; may be read from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/tree_rows.h"

namespace ormile::platform {

struct PrintDocument {
  std::string title;  // UTF-8, printed at the top of every page
  TreeRows lines;
  struct Definition {
    std::string header;  // "<query expression>"
    std::string text;    // its BNF text, lines separated by '\n'
  };
  std::vector<Definition> definitions;  // in the order to print them
};

}  // namespace ormile::platform
