// The window procedures of the program. The frame's menu starts the top-level ones, each on
// a thread of its own with a Session created for it; forms and select lists run on their
// caller's thread and return its response. A procedure returns when its window has closed.
#pragma once

#include "windows/session.h"

namespace ormile::windows {

// "Browse the SQLParts File": the parts list with insert, change, delete and the two
// derivation buttons.
void BrowseSQLParts(Session& session);

// "Update the SQLParts File": the form for the thread's SQLParts record, for the pending
// request (insert, change, delete or view).
Response UpdateSQLParts(Session& session);

// "Browse SQL Parts": the parts by name; with the select request the chosen part is left in
// the thread's SQLParts record and completed is returned.
Response SelectSQLPart(Session& session);

// "Select a SQLParts Record": the parts by id or by name (one tab each), as SelectSQLPart.
Response SelectSQLParts(Session& session);

// "Browse SQL Clauses`": every clause by number with insert, change and delete.
void SQL_Clauses(Session& session);

// "Update the Clause File": the form for the thread's Clause record; an insert stays open
// for the next clause.
Response UpdateClause(Session& session);

// "Browse the Clause File": the clauses of the thread's current part; with the select
// request the chosen clause is left in the thread's Clause record and completed is returned.
Response SelectClause(Session& session);

// "SQL Parts, Clauses, BNF Headers and BNF Text": parts, the clauses of the selected part
// and the productions of the selected clause, with the body text of the selected production;
// insert, change and delete of productions through UpdateX.
void BrowseBNFHeaders(Session& session);

// The production form for the thread's X record, with the production's part, clause and
// elements, and "Make BNF Elements" for this one production.
Response UpdateX(Session& session);

}  // namespace ormile::windows
