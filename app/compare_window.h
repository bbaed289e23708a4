// The program's "Compare Grammars" window: the compare window of windows/ with the program's
// services, OLD read by the tool's reader of grammar files and data directories, and Where
// Used opening the tree window on a thread of its own.
#pragma once

#include "windows/session.h"

namespace ormile::app {

// The window procedure the frame's "Compare Grammars..." starts. Procedure thread only.
void CompareGrammarsWindow(windows::Session& session);

}  // namespace ormile::app
