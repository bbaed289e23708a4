// Extraction of the BNF elements of productions: every stretch of a production's body text
// from a "<" to the next ">" becomes one BNFElement row, numbered 1, 2, ... within the
// production (the scan itself: element_scan.h). The per-part run serves the SQL-part
// browse, the one-production run the production form; both scan by ScanProductionText.
// Neither removes existing element rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "bnf/element_scan.h"  // findElements, the scan itself
#include "bnf/run_support.h"
#include "data/relations/session.h"

namespace ormile::bnf {

struct ScanOutcome {
  int found = 0;     // elements the scan found
  int inserted = 0;  // rows written
  // A store failure that ended the scan (see data::isStoreFailure); the caller's
  // transaction must then be rolled back.
  store::ErrorCode error = store::ErrorCode::None;
  std::string errorText;
};

// Scans one production's body and inserts its elements for `xId`: each row is primed (its
// number reserved), filled and inserted with the parent check. A row refused for its data
// (a missing parent, a clash) is reported by the insert's message and its number given
// back, and the scan goes on; a store failure is reported by its message and ends the scan.
// Procedure thread only; writes through `session` (the caller owns any transaction).
ScanOutcome ScanProductionText(data::Session& session, int32_t xId, std::string_view bodyText);

struct ElementRunOutcome {
  // A store failure that ended the run; everything the run wrote was rolled back.
  store::ErrorCode error = store::ErrorCode::None;
  std::string errorText;
  bool aborted = false;  // the user chose Abort (the program ends)
  int productions = 0;   // productions visited
  int found = 0;         // elements found in them
  int inserted = 0;      // rows kept: 0 when the run failed
};

// The per-part run for part `sqlPartId`: the stop message "at 0" first, then every
// production of every clause of the part, in clause-key then production-key order, inside
// one transaction: committed at the end, rolled back at the first store failure (of a walk,
// a numbering, an insert or the commit). Shows nothing when it ends. Procedure thread only.
ElementRunOutcome MakeBNFElementsForPart(data::Session& session, base::MessageService& messages,
                                         int32_t sqlPartId, const Refresh& refresh = {});

// The one-production run: the production in the session's X buffer (its X:XId and the body
// as it is in the buffer, saved or not), all or nothing as the per-part run. No stop
// message, no refresh. Procedure thread only.
ElementRunOutcome MakeBNFElementsForProduction(data::Session& session);

}  // namespace ormile::bnf
