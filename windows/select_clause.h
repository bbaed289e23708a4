// SelectClause: "Browse the Clause File", the clauses of the thread's current part for a
// caller to pick one; "Select SQLParts" changes the part. Procedure thread only.
#pragma once

#include "windows/browse_window.h"

namespace ormile::windows {

platform::WindowDef selectClauseWindow();

class SelectClauseWindow : public BrowseWindow {
 public:
  explicit SelectClauseWindow(Session& session);

 protected:
  base::Level openTables() override;
  void button(int control) override;
};

}  // namespace ormile::windows
