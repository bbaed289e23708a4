// UpdateX: the production form ("Update the SQL Component"). Edits one production (its
// clause, header, body text and description), shows the part and clause it belongs to and
// the list of its elements, and derives this one production's elements on "Make BNF
// Elements". Procedure thread only.
#pragma once

#include "windows/browse_list.h"
#include "windows/update_form.h"

namespace ormile::windows {

platform::WindowDef updateXWindow();

class UpdateXForm : public UpdateForm {
 public:
  explicit UpdateXForm(Session& session);

 protected:
  base::Level openTables() override;
  void init() override;
  void takeEvent(const platform::Event& e) override;
  void accepted(const platform::Event& e) override;
  bool fieldLeft(int control, bool finalCheck) override;
  void refreshed(bool finalCheck) override;
  void beforeClose() override;

 private:
  // The clause id look-up: the clause the entry names, or one the user chooses; false when
  // there is none in the end (the parent check has said so).
  bool lookUpClause();
  void makeElements();
  // The caption: the action message, then "  (New)" or the production's name in its full
  // width between brackets.
  std::string caption();

  BrowseList elements_;
  bool madeElements_ = false;
};

}  // namespace ormile::windows
