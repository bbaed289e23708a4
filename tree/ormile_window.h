// The tree window "Ormile": the explosion tree and the where-used tree on two tabs, and
// beside them the header, text, description, clause, part and recursion target of the
// production selected in either tree, with "Create PrintTree" writing the explosion list
// into TreeOut.
#pragma once

#include <string>

#include "windows/session.h"

namespace ormile::tree {

// The window procedure "Ormile"; returns when its window has closed. Procedure thread only.
void Ormile(windows::Session& session);

// The same window opened on its where-used tree at production `header` (Windows-1252): the
// tab shown and the production selected, or a word in the status bar when the tree does not
// have it. Procedure thread only.
void OrmileWhereUsed(windows::Session& session, const std::string& header);

}  // namespace ormile::tree
