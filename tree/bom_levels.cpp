/*
 * Builds the level descriptions of the explosion and where-used trees over the structure rows (XS,
 * AXS), each joined to its production row, and reads back which production a node of such a tree
 * shows. Each Reading gives the level it hangs under (-1 for the top), the key it reads by, how
 * the key range is filled and labelled record filters. The structure type comes from a callback,
 * so every filter uses the value the window holds when the rows are read; containsType is what
 * fills that value, from the XST row named "Contains".
 */
#include "tree/bom_levels.h"

#include "data/tables/range_walk.h"

namespace ormile::tree {

using data::Handle;
namespace fXS = data::fld::XS;
namespace fX = data::fld::X;

namespace {

// The range of a recursive step: each child field takes the parent-step field of its link.
std::vector<Reading::Link> stepRange(Handle h) {
  // Each entry pairs a parent step field with a child field and leaves the third member empty,
  // where the roots' range passes the type callback instead.
  std::vector<Reading::Link> range;
  for (const auto& link : data::recursiveStepOf(h)->links)
    range.push_back({link.parentStepField, link.childField, {}});
  return range;
}

}  // namespace

// One level that recurses into itself (childLevel 0): the roots are master rows (ActiveId 0) of
// the current type, read by XSTFkey, and the children are read through the recursive step's child
// key. The text is the joined X row's header, joined by PassiveId = XId.
std::vector<LevelDef> explosionLevels(std::function<int32_t()> type) {
  LevelDef structure;
  structure.name = "Explosion";
  structure.primary = Handle::XS;
  structure.join = Handle::X;
  structure.joinKey = data::key::X::XIdPkey;
  structure.joinLink = {{fXS::PassiveId, fX::XId}};
  Reading roots;
  roots.parentLevel = -1;
  roots.key = data::key::XS::XSTFkey;
  roots.range = {{-1, fXS::XSTId, type}};
  roots.filters = {
      {"9 Select master rows",
       [](const store::Record& r) { return r.getLong(fXS::ActiveId) == 0; }},
      {"(XS:XSTid = XST:XSTId) AND ~XS:ActiveId",
       [type](const store::Record& r) {
         // type() is called for each record, so a type read after the levels were built still
         // applies.
         return r.getLong(fXS::XSTId) == type() && r.getLong(fXS::ActiveId) == 0;
       }},
  };
  Reading children;
  children.parentLevel = 0;
  children.key = data::recursiveStepOf(Handle::XS)->childKey;
  children.range = stepRange(Handle::XS);
  structure.readings = {roots, children};
  structure.childLevel = 0;
  structure.textFromJoin = true;
  structure.textField = fX::BNF_Header;
  structure.productionField = fXS::PassiveId;
  return {structure};
}

// Two levels: the top lists every production of AXUR and leaves out those without uses; its
// children come from level 1, the AXS rows joined to their containing production (ActiveId = XId).
// Under a top node, rows are ranged by PassiveIdFkey on the production's XId; deeper down, level 1
// hangs under itself through the recursive step of AXS.
std::vector<LevelDef> whereUsedLevels(std::function<int32_t()> type) {
  LevelDef top;
  top.name = "Where Used";
  top.primary = Handle::AXUR;
  Reading all;
  all.parentLevel = -1;  // every production, in storage order
  top.readings = {all};
  top.childLevel = 1;
  top.textField = fX::BNF_Header;
  top.productionField = fX::XId;
  top.leaveOutChildless = true;
  top.clearOnRestore = {Handle::AXS, Handle::AXMas};  // a top node selects no structure row

  LevelDef uses;
  uses.name = "Structure";
  uses.primary = Handle::AXS;
  uses.join = Handle::AXMas;
  uses.joinKey = data::key::X::XIdPkey;
  uses.joinLink = {{fXS::ActiveId, fX::XId}};
  // Rows with PassiveId 0 are the master rows, which both readings of this level filter out.
  auto used = [](const store::Record& r) { return r.getLong(fXS::PassiveId) != 0; };
  Reading underTop;
  underTop.parentLevel = 0;
  underTop.key = data::key::XS::PassiveIdFkey;
  underTop.range = {{fX::XId, fXS::PassiveId, {}}};
  underTop.filters = {
      {"9 Backstop where-used recursion termination for primary level", used},
      {"(AXS:XSTid = XST:XSTid) AND AXS:ActiveId > 0",
       [type](const store::Record& r) {
         return r.getLong(fXS::XSTId) == type() && r.getLong(fXS::ActiveId) > 0;
       }},
  };
  Reading underUse;
  underUse.parentLevel = 1;
  underUse.key = data::recursiveStepOf(Handle::AXS)->childKey;
  underUse.range = stepRange(Handle::AXS);
  underUse.filters = {
      {"9 Backstop where-used recursion termination for recurring levels", used},
      {"AXS:ActiveId > 0", [](const store::Record& r) { return r.getLong(fXS::ActiveId) > 0; }},
  };
  uses.readings = {underTop, underUse};
  uses.childLevel = 1;
  uses.textFromJoin = true;
  uses.textField = fX::BNF_Header;
  uses.productionField = fXS::ActiveId;
  return {top, uses};
}

// A memory item takes precedence, so nodes of the condensed tree never reach the pool rows.
// Otherwise the production comes from the node's primary row copy: PassiveId in an explosion, XId
// at the where-used top, ActiveId in a where-used use.
ShownProduction shownProduction(const TreeList& tree, data::TreeKind kind, int entry) {
  // A node held in memory (a knot or a production of the condensed where-used tree) shows
  // the production its item's key names.
  if (const MemoryItems::Item* item = tree.memoryItem(entry)) return {item->key, 0};
  const Node& n = tree.node(entry);
  const store::Record& row = tree.pool().row(n.primary);
  if (kind == data::TreeKind::Explosion)
    return {row.getLong(fXS::PassiveId), row.getLong(fXS::RecurPassiveId)};
  if (n.level == 0) return {row.getLong(fX::XId), 0};  // a production at the top
  return {row.getLong(fXS::ActiveId), row.getLong(fXS::RecurPassiveId)};
}

// The buffer is cleared before the name is set, so no field left from an earlier row takes part in
// the lookup. After a failed get it is cleared again, and only a store failure fills `failure`: a
// plain missing row returns 0 and says nothing.
int32_t containsType(data::Session& session, std::string* failure) {
  auto& xst = session[Handle::XST];
  xst.clear();
  xst.setString(data::fld::XST::XSTName, "Contains");
  if (store::ErrorCode e = xst.get(data::key::XST::ByXSTName); !ok(e)) {
    if (failure && data::isStoreFailure(e)) *failure = "XST could not be read: " + xst.errorText();
    xst.clear();
    return 0;
  }
  return xst.getLong(data::fld::XST::XSTId);
}

}  // namespace ormile::tree
