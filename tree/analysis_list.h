// The lists that the tree window's pop-up items "Summarized Bill" and "Knot Members" show: a
// window of their own on the tree window's thread, which holds the tree window until it
// closes. Each column has a button that sorts the list by it (numbers as numbers, headers as
// the keys compare); a double click on a row closes the list and gives back that row's
// production.
// Procedure thread only: the thread of the window that opens it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "windows/session.h"

namespace ormile::tree {

struct AnalysisList {
  struct Row {
    std::string header;              // the production's header, Windows-1252
    std::vector<std::string> cells;  // UTF-8, one per column
  };
  std::string caption;               // UTF-8
  std::vector<std::string> columns;  // UTF-8
  std::vector<bool> numeric;         // per column: its cells are whole numbers, however long
  std::vector<Row> rows;
};

// Shows the list until the user closes it; the header of the row double-clicked, nullopt when
// it was closed without one.
std::optional<std::string> showAnalysisList(windows::Session& session, const AnalysisList& list);

// The order of `rows` by column `column`: numbers by value, other cells as the keys compare
// (UTF-8); equal cells keep their order. Indices into `list.rows`.
std::vector<size_t> sortedBy(const AnalysisList& list, size_t column);

}  // namespace ormile::tree
