/*
 * Checks the static table dictionary against the declarations of the data files, looking only
 * through tableDef, handleDef, fieldByName, keyByName and fieldName, with no session or file
 * opened. The first two tests cover each table: its label, prefix, file name, record length and
 * memo count, then every field, key, auto-number key, parent check and memo name in record order.
 * The later tests cover alias handles, which reuse a table under their own label and prefix. They
 * also cover the key descriptions that duplicate-key messages show, and lookup of "Handle:Name"
 * texts whatever their case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/tables/dictionary.h"

namespace ormile::data {
namespace {

// In every row the length equals the summed widths of the non-memo fields listed in the next test,
// with memos left out. For example, Clause is 4+4+20+120+255 = 403 without its 4096-wide
// ClauseDescription, and TreeOut is 4+4+4+5×120 = 612.
TEST(Dictionary, RecordLengthsAndFilesOfTheTables) {
  // memos is the number of MEMO fields in the table; label and prefix are compared as separate
  // texts because they differ for most tables.
  struct Case {
    Table table;
    const char* label;
    const char* prefix;
    const char* file;
    int length;
    int memos;
  } cases[] = {
      {Table::SQLParts, "SQLParts", "STD", "SQLParts.TPS", 383, 0},
      {Table::Clause, "Clause", "CLS", "CLAUSE.TPS", 403, 1},
      {Table::X, "X", "X", "X.tps", 128, 2},
      {Table::XS, "XS", "XS", "XS.tps", 24, 0},
      {Table::XST, "XST", "XST", "XST.TPS", 24, 0},
      {Table::XSNoRecur, "XSNoRecur", "XSNR", "XSNR.tps", 12, 0},
      {Table::BNFElement, "BNFElement", "BNFEL", "BNFElement.TPS", 132, 0},
      {Table::TreeOut, "TreeOut", "TREOUT", "TREEOUT.TPS", 612, 2},
  };
  for (const auto& c : cases) {
    const TableDef& t = tableDef(c.table);
    EXPECT_EQ(t.label, c.label);
    EXPECT_EQ(t.prefix, c.prefix);
    // The file name keeps the case the table declares, so "X.tps" and "CLAUSE.TPS" are both
    // expected as written.
    EXPECT_EQ(t.schema.fileNameWithExtension(), c.file);
    // Streaming the label names the failing table, since this loop has no SCOPED_TRACE.
    EXPECT_EQ(t.schema.recordLength, c.length) << c.label;
    EXPECT_EQ(t.schema.memoCount, c.memos) << c.label;
  }
}

// The whole dictionary, table by table, as the data files declare it. Fields read
// "Name TYPE(width)" in record order; keys "Name(Component, ...) kind" in key order.
TEST(Dictionary, EveryTableAsTheFilesDeclareIt) {
  // One parent check. field is the child column it sets, parent and parentKey name the table and
  // key it looks up, and fieldText and messageText are the two names the refusal message uses. For
  // Clause that message reads "The value of CLS:SQLPartId must be found in the SQLParts file."
  struct Check {
    const char* field;
    const char* parent;
    const char* parentKey;
    const char* fieldText;
    const char* messageText;
  };
  struct Expected {
    Table table;
    const char* label;
    const char* prefix;
    const char* file;
    std::vector<std::string> fields;
    std::vector<std::string> keys;
    const char* autoNumberKey;  // "" for none
    std::vector<Check> parentChecks;
    std::vector<std::string> memoNames;
  };
  // Eight distinct tables, so together with the size assertion below, the list must grow whenever
  // kTableCount does.
  const std::vector<Expected> expected = {
      {Table::SQLParts,
       "SQLParts",
       "STD",
       "SQLParts.TPS",
       {"SQLPartId LONG(4)", "PartName STRING(60)", "Description STRING(255)",
        "ANSINumber STRING(40)", "ISONumber STRING(20)", "RatificationDate LONG(4)"},
       {"SQLPartPkey(SQLPartId) primary", "SQLPartNameKey(PartName) duplicates"},
       "SQLPartPkey",
       {},
       {}},
      {Table::Clause,
       "Clause",
       "CLS",
       "CLAUSE.TPS",
       {"ClauseId LONG(4)", "SQLPartId LONG(4)", "ClauseNumber STRING(20)",
        "ClauseName STRING(120)", "ClauseFunction STRING(255)", "ClauseDescription MEMO(4096)"},
       {"ClausePkey(ClauseId) primary", "SQLPartFkey(SQLPartId) duplicates",
        "ClauseNumberKey(ClauseNumber) duplicates", "ClauseNameKey(ClauseName) duplicates"},
       "ClausePkey",
       {{"SQLPartId", "SQLParts", "SQLPartPkey", "CLS:SQLPartId", "SQLParts"}},
       {"CLS:ClauseDescription"}},
      {Table::X,
       "X",
       "X",
       "X.tps",
       {"XId LONG(4)", "ClauseId LONG(4)", "XName STRING(60)", "BNF_Header STRING(60)",
        "BNF_Text MEMO(4096)", "XText MEMO(4096)"},
       {"XIdPkey(XId) primary", "ClauseFkey(ClauseId) duplicates",
        "BNFHeaderKey(BNF_Header) unique", "XNameKey(XName) unique"},
       "XIdPkey",
       {{"ClauseId", "Clause", "ClausePkey", "X:ClauseId", "Clause"}},
       {"X:BNF_Text", "X:XText"}},
      {Table::XS,
       "XS",
       "XS",
       "XS.tps",
       {"XSTId LONG(4)", "ActiveId LONG(4)", "PassiveId LONG(4)", "RecurPassiveId LONG(4)",
        "Seq LONG(4)", "TreeId LONG(4)"},
       {"PassiveIdFkey(PassiveId, XSTId) duplicates",
        "NoRecursionKey(ActiveId, PassiveId, TreeId) unique",
        "ActiveIdFkey(ActiveId, XSTId) duplicates", "ActiveSubsetKey(XSTId, ActiveId, Seq) primary",
        "PassiveSubsetKey(XSTId, PassiveId, ActiveId) unique", "XSTFkey(XSTId) duplicates"},
       "ActiveSubsetKey",
       {},
       {}},
      {Table::XST,
       "XST",
       "XST",
       "XST.TPS",
       {"XSTId LONG(4)", "XSTName STRING(20)"},
       {"XSTPkey(XSTId) primary", "ByXSTName(XSTName) unique"},
       "XSTPkey",
       {},
       {}},
      {Table::XSNoRecur,
       "XSNoRecur",
       "XSNR",
       "XSNR.tps",
       {"ActiveId LONG(4)", "PassiveId LONG(4)", "TreeId LONG(4)"},
       {"NoRecursionPassiveKey(PassiveId) duplicates",
        "NoRecursionActiveKey(ActiveId) duplicates"},
       "",
       {},
       {}},
      {Table::BNFElement,
       "BNFElement",
       "BNFEL",
       "BNFElement.TPS",
       {"BNFElementId LONG(4)", "XId LONG(4)", "BNFElement STRING(120)",
        "BNFElementSequence LONG(4)"},
       {"BNFElementPkey(BNFElementId) primary", "XFkey(XId) duplicates",
        "BNFElementNameKey(BNFElement) duplicates"},
       "BNFElementPkey",
       {{"XId", "X", "XIdPkey", "X Identifier", "X"}},
       {}},
      {Table::TreeOut,
       "TreeOut",
       "TREOUT",
       "TREEOUT.TPS",
       {"ItemOutId LONG(4)", "XId LONG(4)", "Level LONG(4)", "PartNumber STRING(120)",
        "PartName STRING(120)", "ClauseNumber STRING(120)", "ClauseName STRING(120)",
        "BNF_Header STRING(120)", "BNF_Body MEMO(4096)", "XText MEMO(4096)"},
       {"TreeOutPkey(ItemOutId) duplicates"},
       "",
       {},
       {"TREOUT:BNF_Body", "TREOUT:XText"}},
  };
  // ASSERT rather than EXPECT, because a missing or extra table would make every comparison below
  // misleading.
  ASSERT_EQ(expected.size(), size_t(kTableCount));

  // Renders a column as "Name TYPE(width)". Any type other than Long or String prints as MEMO.
  auto fieldText = [](const store::ColumnDef& c) {
    const char* type = c.type == store::ColumnType::Long     ? "LONG"
                       : c.type == store::ColumnType::String ? "STRING"
                                                             : "MEMO";
    return c.name + " " + type + "(" + std::to_string(c.width) + ")";
  };
  // k.columns holds indices into s.columns, so a key is printed by its column names in component
  // order, joined with ", ".
  auto keyText = [](const store::TableSchema& s, const store::KeyDef& k) {
    std::string text = k.name + "(";
    for (size_t i = 0; i < k.columns.size(); ++i)
      text += (i ? ", " : "") + s.columns[size_t(k.columns[i])].name;
    const char* kind = k.kind == store::KeyKind::Primary  ? "primary"
                       : k.kind == store::KeyKind::Unique ? "unique"
                                                          : "duplicates";
    return text + ") " + kind;
  };
  for (const Expected& e : expected) {
    // Every failure inside the loop body is tagged with the table's label.
    SCOPED_TRACE(e.label);
    const TableDef& t = tableDef(e.table);
    EXPECT_EQ(t.id, e.table);
    EXPECT_EQ(t.label, e.label);
    // The label is held twice, on the TableDef and on its schema, and both must agree.
    EXPECT_EQ(t.schema.label, e.label);
    EXPECT_EQ(t.prefix, e.prefix);
    EXPECT_EQ(t.schema.fileNameWithExtension(), e.file);
    std::vector<std::string> fields, keys;
    for (const auto& c : t.schema.columns) fields.push_back(fieldText(c));
    for (const auto& k : t.schema.keys) keys.push_back(keyText(t.schema, k));
    EXPECT_EQ(fields, e.fields);
    EXPECT_EQ(keys, e.keys);
    // autoNumberKey is an index into schema.keys, or negative for none, and is mapped to "" to
    // compare with the expected name. XSNoRecur and TreeOut have none.
    EXPECT_EQ(t.autoNumberKey < 0 ? std::string() : t.schema.keys[size_t(t.autoNumberKey)].name,
              e.autoNumberKey);
    // Stops before the index loop, so t.parentChecks is never read past its end.
    ASSERT_EQ(t.parentChecks.size(), e.parentChecks.size());
    for (size_t i = 0; i < e.parentChecks.size(); ++i) {
      const ParentCheck& p = t.parentChecks[i];
      const Check& want = e.parentChecks[i];
      // p.parent is a Table, while p.field, p.parentKey and p.parentField are column or key
      // indices, the latter two into the parent's schema.
      const store::TableSchema& parent = tableDef(p.parent).schema;
      EXPECT_EQ(t.schema.columns[size_t(p.field)].name, want.field);
      EXPECT_EQ(parent.label, want.parent);
      EXPECT_EQ(parent.keys[size_t(p.parentKey)].name, want.parentKey);
      // The parent key is the parent's one-component primary key, on the field the check
      // sets: the check finds the parent by exactly that value.
      EXPECT_EQ(parent.keys[size_t(p.parentKey)].kind, store::KeyKind::Primary);
      EXPECT_EQ(parent.keys[size_t(p.parentKey)].columns, std::vector<int>{p.parentField});
      EXPECT_EQ(p.fieldText, want.fieldText);
      EXPECT_EQ(p.messageText, want.messageText);
    }
    // Memo names use the table's prefix, not its label, so TreeOut's read "TREOUT:BNF_Body".
    EXPECT_EQ(t.memoNames, e.memoNames);
  }
}

// An alias is a handle over another table's file. Its prefix can be shorter than its label, so
// AXUR is AXU and A_SQLParts is A_SQLP.
TEST(Dictionary, AliasesShareTheirTableUnderTheirOwnNames) {
  struct Case {
    Handle alias;
    const char* label;
    const char* prefix;
    Table table;
  } cases[] = {
      {Handle::AA_XSNoRecur, "AA_XSNoRecur", "AA_XSNoRecur", Table::XSNoRecur},
      {Handle::A_XSNoRecur, "A_XSNoRecur", "A_XSNoRecur", Table::XSNoRecur},
      {Handle::A_BNFElement, "A_BNFElement", "A_BNFE", Table::BNFElement},
      {Handle::AXUR, "AXUR", "AXU", Table::X},
      {Handle::AXMas, "AXMas", "AXM", Table::X},
      {Handle::XRecur, "XRecur", "XRE", Table::X},
      {Handle::AXX, "AXX", "AXX", Table::X},
      {Handle::A_SQLParts, "A_SQLParts", "A_SQLP", Table::SQLParts},
      {Handle::AXPAS, "AXPAS", "AXP", Table::XS},
      {Handle::AXACT, "AXACT", "AXA", Table::XS},
      {Handle::AXS, "AXS", "AXS", Table::XS},
  };
  for (const auto& c : cases) {
    const HandleDef& h = handleDef(c.alias);
    EXPECT_EQ(h.label, c.label);
    EXPECT_EQ(h.prefix, c.prefix);
    EXPECT_EQ(h.table, c.table);
    EXPECT_TRUE(h.isAlias());
  }
}

// A key without a purpose text is described as "Prefix:KeyName" with the handle's own prefix, as
// in AXA and A_BNFE. A purpose text, as on XS's subset keys, is shared by its aliases, so AXS
// shows the same words as XS.
TEST(Dictionary, KeyDescriptionsAsTheDuplicateMessageNamesThem) {
  EXPECT_EQ(handleDef(Handle::X).keyDescriptions[key::X::BNFHeaderKey], "X:BNFHeaderKey");
  EXPECT_EQ(handleDef(Handle::XS).keyDescriptions[key::XS::ActiveSubsetKey],
            "Used to explode a bill");
  EXPECT_EQ(handleDef(Handle::XS).keyDescriptions[key::XS::PassiveSubsetKey],
            "Inverse of parts explosion");
  EXPECT_EQ(handleDef(Handle::AXS).keyDescriptions[key::XS::PassiveSubsetKey],
            "Inverse of parts explosion");
  EXPECT_EQ(handleDef(Handle::AXACT).keyDescriptions[key::XS::PassiveIdFkey], "AXA:PassiveIdFkey");
  EXPECT_EQ(handleDef(Handle::A_BNFElement).keyDescriptions[key::BNFElement::BNFElementNameKey],
            "A_BNFE:BNFElementNameKey");
}

TEST(Dictionary, NamesAreFoundWhateverTheirCase) {
  // Lower case throughout still finds the alias AXX and X's BNF_Header column.
  auto f = fieldByName("axx:bnf_header");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->handle, Handle::AXX);
  // Field indices belong to the table, so an alias uses X's own fld::X numbers.
  EXPECT_EQ(f->field, fld::X::BNF_Header);
  auto k = keyByName("AA_XSNoRecur:NoRecursionActiveKey");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->field, key::XSNoRecur::NoRecursionActiveKey);
  // An unknown field and an unknown handle both give an empty result rather than a fallback.
  EXPECT_FALSE(fieldByName("X:Nothing"));
  EXPECT_FALSE(fieldByName("NOPE:XId"));
  // fieldName builds the full "AXS:PassiveId" text back from a handle and a column index.
  EXPECT_EQ(fieldName(Handle::AXS, fld::XS::PassiveId), "AXS:PassiveId");
  EXPECT_EQ(tableDef(Table::X).memoNames, (std::vector<std::string>{"X:BNF_Text", "X:XText"}));
  EXPECT_EQ(tableDef(Table::TreeOut).memoNames,
            (std::vector<std::string>{"TREOUT:BNF_Body", "TREOUT:XText"}));
  EXPECT_EQ(tableDef(Table::Clause).memoNames, std::vector<std::string>{"CLS:ClauseDescription"});
}

}  // namespace
}  // namespace ormile::data
