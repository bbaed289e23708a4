// SQL_Clauses: "Browse SQL Clauses`", every clause by number with insert, change and delete
// through UpdateClause. Procedure thread only.
#pragma once

#include "windows/browse_window.h"

namespace ormile::windows {

platform::WindowDef sqlClausesWindow();

class SQLClausesWindow : public BrowseWindow {
 public:
  explicit SQLClausesWindow(Session& session);

 protected:
  base::Level openTables() override;
};

}  // namespace ormile::windows
