// UpdateClause: "Update the Clause File", the form for the thread's Clause record, with the
// look-up of its part; an insert stays open for the next clause. Procedure thread only.
#pragma once

#include "windows/update_form.h"

namespace ormile::windows {

platform::WindowDef updateClauseWindow();

class UpdateClauseForm : public UpdateForm {
 public:
  explicit UpdateClauseForm(Session& session);

 protected:
  bool fieldLeft(int control, bool finalCheck) override;

 private:
  // The part look-up of "SQL Part Id": finds the part, or lets the user choose one; false
  // when the entry does not name a part in the end.
  bool lookUpPart(bool finalCheck);
};

}  // namespace ormile::windows
