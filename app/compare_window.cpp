/*
 * Fills the compare window's services and runs it: OLD comes from the tool's quiet reader, its
 * productions moved into the window's read result, and Where Used starts the tree window on a new
 * thread.
 */
#include "app/compare_window.h"

#include "app/main_frame.h"
#include "tools/grammar_compare.h"
#include "tree/ormile_window.h"
#include "windows/compare_grammars.h"

namespace ormile::app {

void CompareGrammarsWindow(windows::Session& session) {
  windows::CompareGrammarsServices services;
  services.readOld = [](const std::string& path) {
    tool::CompareSide side = tool::readCompareSideQuietly(path);
    return windows::GrammarVersionRead{side.ok, side.error, std::move(side.productions)};
  };
  services.openWhereUsed = [](windows::Session& from, const std::string& header) {
    // The header is captured by value because the lambda runs later, on the new thread.
    startWindowProcedure(from.services(),
                         [header](windows::Session& s) { tree::OrmileWhereUsed(s, header); });
  };
  windows::CompareGrammars(session, services);
}

}  // namespace ormile::app
