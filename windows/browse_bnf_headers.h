// BrowseBNFHeaders: "SQL Parts, Clauses, BNF Headers and BNF Text". Three linked lists (the
// parts in the order they were added; the clauses of the selected part; the productions of
// the selected clause), each read again when the selection above it changes, the body text
// of the selected production, and insert, change and delete of productions through UpdateX.
// Procedure thread only.
#pragma once

#include "windows/browse_list.h"
#include "windows/window_procedure.h"

namespace ormile::windows {

platform::WindowDef browseBNFHeadersWindow();

class BrowseBNFHeadersWindow : public WindowProcedure {
 public:
  explicit BrowseBNFHeadersWindow(Session& session);

  BrowseList& parts() { return parts_; }
  BrowseList& clauses() { return clauses_; }
  BrowseList& productions() { return productions_; }

 protected:
  base::Level openTables() override;
  void init() override;
  void takeEvent(const platform::Event& e) override;
  void accepted(const platform::Event& e) override;

 private:
  // The list that the tool bar's moves act on: the one with the focus, else productions.
  BrowseList& focusedList();
  // After a list moved: the lists below it follow a new selection, the body text the
  // production now selected.
  void follow(const BrowseList& moved);
  void showBody();
  // Puts the parts and clauses lists' selected rows back into the thread's records, which
  // the production form and the lists it opens use as well.
  void putBackParents();

  BrowseList parts_;
  BrowseList clauses_;
  BrowseList productions_;
  int64_t partShown_ = -1;    // the selected part's SQLPartId when the clauses were read
  int64_t clauseShown_ = -1;  // the selected clause's ClauseId when the productions were read
};

}  // namespace ormile::windows
