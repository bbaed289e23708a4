// What the PostgreSQL engine of the store does of its own: the failures of reaching a server
// (each says which), a database that keeps its texts in another encoding, refused writes
// inside a transaction that leave it usable, key forms the server computes, range reads in
// batches, a transaction begun inside a read burst, and two first uses of a schema at once.
// The engine's other behaviour is the store's, proven by the store, tables, relations and
// sharing tests that run on both engines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "data/store/connection.h"
#include "data/store/pg_connection.h"
#include "tests/support/test_support.h"

namespace ormile::test {
namespace {

using data::Handle;
using store::ErrorCode;
namespace fX = data::fld::X;
namespace kX = data::key::X;

class PgStore : public DataTest {
 protected:
  void SetUp() override {
    if (!onServer()) GTEST_SKIP() << "runs on the server only (ORMILE_TEST_ENGINE=postgresql)";
  }
  // A query parameter of the server's URI ("host").
  std::string parameter(const std::string& name) const {
    const std::string& uri = where_.server;
    size_t at = uri.find("?" + name + "=");
    if (at == std::string::npos) at = uri.find("&" + name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    return uri.substr(at, uri.find('&', at) - at);
  }
  store::PgConnection& pgOf(data::Session& s) {
    return static_cast<store::PgConnection&>(s.tables().connection());
  }
  std::string psql(const std::string& sql) {
    return otherTool("", sql);
  }
  std::string schemaName() const {
    std::string conninfo, schema;
    store::splitServerUri(where_.server, conninfo, schema);
    return schema;
  }
};

TEST_F(PgStore, TableOfAnotherLayoutIsFatalAndLeftAsItIs) {
  ASSERT_EQ(psql("CREATE SCHEMA \"" + schemaName() + "\"; CREATE TABLE \"X\"(a integer, b text); "
                 "INSERT INTO \"X\" VALUES (1, 'theirs')"),
            "");
  auto s = newSession();
  EXPECT_EQ((*s)[Handle::X].open(), base::Level::Fatal);
  EXPECT_TRUE(answers_.sawTitle("File Open Error"));
  EXPECT_NE(answers_.shown()[0].text.find("is not one of Ormile's"), std::string::npos)
      << answers_.shown()[0].text;
  EXPECT_EQ(psql("SELECT * FROM \"X\""), "1|theirs\n");
}

TEST_F(PgStore, MissingKeysAreRebuiltAfterTheirMessage) {
  {
    auto s = newSession();
    addX(*s, 2, 1, "<b>");
    addX(*s, 1, 1, "<a>");
  }
  ASSERT_EQ(psql("DROP INDEX \"X_BNFHeaderKey\"; DROP TRIGGER \"_RaiseVersion\" ON \"X\""), "");
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  EXPECT_EQ(x.open(), base::Level::Benign);
  ASSERT_EQ(answers_.titles(), std::vector<std::string>{"Key Rebuild"});
  std::vector<std::string> order;
  x.set(kX::BNFHeaderKey);
  while (ok(x.next())) order.emplace_back(x.getString(fX::BNF_Header));
  EXPECT_EQ(order, (std::vector<std::string>{"<a>", "<b>"}));
  x.clear();
  x.setLong(fX::XId, 3);
  x.setString(fX::BNF_Header, "<A>");
  EXPECT_EQ(x.add(), ErrorCode::DuplicateKey) << "the rebuilt key refuses duplicates again";
  // And another tool's rewrite raises the change counter again.
  EXPECT_EQ(psql("UPDATE \"X\" SET \"BNF_Text\" = 'by a tool' WHERE \"XId\" = 1; "
                 "SELECT \"_Version\" FROM \"X\" WHERE \"XId\" = 1"),
            "1\n");
}

TEST_F(PgStore, ServerThatCannotBeReachedSaysWhich) {
  const std::string host = parameter("host");
  ASSERT_FALSE(host.empty()) << where_.server;
  struct Case {
    const char* what;
    std::string uri;
    ErrorCode code;
    const char* says;
  } cases[] = {
      {"no server on the socket", "postgresql:///postgres?host=" + dir_.string(),
       ErrorCode::StoreFailure, "the server cannot be reached"},
      {"a wrong password",
       "postgresql:///postgres?host=" + host + "&user=ormile_password&password=wrong",
       ErrorCode::AccessDenied, "refused the password"},
      {"a missing database",
       "postgresql:///no_such_database?host=" + host + "&user=" + parameter("user"),
       ErrorCode::FileNotFound, "the database does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto where = store::StoreLocation::parse(c.uri, dir_);
    auto connection = store::Connection::make(where);
    EXPECT_EQ(connection->reach(), c.code);
    EXPECT_NE(connection->lastMessage().find(c.says), std::string::npos)
        << connection->lastMessage();
    EXPECT_EQ(connection->lastMessage().find("wrong"), std::string::npos)
        << "the password never reaches a message";
    // A session on it: its first open fails with the same words, and nothing is made.
    data::Session s(where, messages_);
    EXPECT_NE(s[Handle::X].file().open(store::OpenMode::Normal), ErrorCode::None);
    EXPECT_NE(s[Handle::X].file().errorText().find(c.says), std::string::npos)
        << s[Handle::X].file().errorText();
  }
}

TEST_F(PgStore, DatabaseInAnotherEncodingIsRefusedWithItsReason) {
  psql("DROP DATABASE IF EXISTS ormile_latin");
  ASSERT_EQ(psql("CREATE DATABASE ormile_latin TEMPLATE template0 ENCODING 'LATIN1' "
                 "LC_COLLATE 'C' LC_CTYPE 'C'"),
            "");
  auto where = store::StoreLocation::parse(
      "postgresql:///ormile_latin?host=" + parameter("host") + "&user=" + parameter("user"), dir_);
  auto connection = store::Connection::make(where);
  EXPECT_EQ(connection->reach(), ErrorCode::InvalidDataFile);
  EXPECT_NE(connection->lastMessage().find("LATIN1, not in UTF8"), std::string::npos)
      << connection->lastMessage();
  connection.reset();
  psql("DROP DATABASE ormile_latin");
}

TEST_F(PgStore, RefusedWritesInsideATransactionLeaveItUsable) {
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  ASSERT_EQ(s->tables().logout(1, {&x}), ErrorCode::None);
  addX(*s, 1, 1, "<a>");
  x.clear();
  x.setLong(fX::XId, 2);
  x.setString(fX::BNF_Header, "<A>  ");
  EXPECT_EQ(x.file().add(), ErrorCode::DuplicateKey) << "an add that clashes";
  EXPECT_EQ(x.file().duplicateKey(), kX::BNFHeaderKey);
  addX(*s, 3, 1, "<c>");
  x.clear();
  x.setLong(fX::XId, 3);
  ASSERT_EQ(x.get(kX::XIdPkey), ErrorCode::None);
  x.setString(fX::BNF_Header, "<a>");
  EXPECT_EQ(x.file().put(), ErrorCode::DuplicateKey) << "a rewrite that clashes";
  EXPECT_EQ(x.file().duplicateKey(), kX::BNFHeaderKey);
  x.setString(fX::BNF_Header, "<third>");
  EXPECT_EQ(x.file().put(), ErrorCode::None) << "the transaction goes on";
  EXPECT_EQ(s->tables().connection().lostTransaction(), ErrorCode::None);
  ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  EXPECT_EQ(psql("SELECT \"XId\", \"BNF_Header\" FROM \"X\" ORDER BY \"XId\""),
            "1|<a>\n3|<third>\n");
}

TEST_F(PgStore, KeyFormsComputedByTheServerAreTheOnesTheProgramLooksFor) {
  // Every lower-case letter of the code page beyond ASCII, letters outside it, blanks.
  std::string folds;
  for (const base::CaseFold& f : base::nonAsciiCaseFolds()) folds += f.lower;
  const std::vector<std::string> texts = {"<abc xyz>  ", "<" + folds + ">", "<Straße µ>",
                                          "<ÿ œ š ž>", "<€ ™>"};
  auto s = newSession();
  ASSERT_EQ((*s)[Handle::X].open(), base::Level::Benign);
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(psql("INSERT INTO \"X\"(\"XId\", \"BNF_Header\") VALUES (" + std::to_string(i + 1) +
                   ", '" + texts[i] + "')"),
              "");
  std::string expected;
  for (const std::string& t : texts) expected += base::keyFormUtf8(t) + "\n";
  EXPECT_EQ(psql("SELECT \"_Key_BNF_Header\" FROM \"X\" ORDER BY \"XId\""), expected);
  // And the program finds each by its own key form, in any letter case.
  auto& x = (*s)[Handle::X];
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    std::string upper = base::keyFormUtf8(t);
    x.clear();
    x.setString(fX::BNF_Header, base::utf8ToCp1252(upper));
    if (upper.find("\xC2\xB5") != std::string::npos || upper.find("\xC3\x9F") != std::string::npos)
      continue;  // letters without a form in the code page
    EXPECT_EQ(x.get(kX::BNFHeaderKey), ErrorCode::None);
  }
  // The key order is the order of code points of the key forms.
  std::vector<std::string> order;
  x.set(kX::BNFHeaderKey);
  while (ok(x.next())) order.push_back(base::keyFormUtf8(base::cp1252ToUtf8(x.getString(fX::BNF_Header))));
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);
  EXPECT_EQ(order.size(), texts.size());
}

TEST_F(PgStore, RangeReadFetchesItsRowsInBatches) {
  constexpr int kRows = 1000;
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  ASSERT_EQ(s->tables().logout(2, {&x}), ErrorCode::None);
  for (int id = 1; id <= kRows; ++id) addX(*s, id, id % 7 + 1, "<p" + std::to_string(id) + ">");
  ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  store::PgConnection& pg = pgOf(*s);
  struct Case {
    const char* what;
    int key;
    bool backwards;
  } cases[] = {{"a unique key forward", kX::XIdPkey, false},
               {"a unique key backwards", kX::XIdPkey, true},
               {"a key with equal values", kX::ClauseFkey, false},
               {"the order of adding backwards", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = pg.roundTripsForTesting();
    int n = 0, last = 0;
    bool inOrder = true;
    x.file().set(c.key);
    while (ok(c.backwards ? x.file().previous() : x.file().next())) {
      const int id = x.getLong(fX::XId);
      if (c.key != kX::ClauseFkey && n > 0) inOrder &= c.backwards ? id < last : id > last;
      last = id;
      ++n;
    }
    EXPECT_EQ(n, kRows);
    EXPECT_TRUE(inOrder);
    EXPECT_LT(pg.roundTripsForTesting() - before, 20) << "rows fetched one by one";
  }
  // A batch is not served past a write of the session: the walk sees the row added
  // meanwhile, and goes on from where it stood.
  x.file().set(kX::XIdPkey);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(x.file().next(), ErrorCode::None);
  ASSERT_EQ(x.getLong(fX::XId), 3);
  addX(*s, kRows + 1, 1, "<added>");
  std::vector<int> rest;
  while (ok(x.file().next())) rest.push_back(x.getLong(fX::XId));
  ASSERT_EQ(rest.size(), size_t(kRows - 3 + 1));
  EXPECT_EQ(rest.front(), 4);
  EXPECT_EQ(rest.back(), kRows + 1);
}

// Adds to a table no key can refuse (the listing's) inside a transaction that holds it go
// out together; texts with quotes, backslashes and braces arrive as they were.
TEST_F(PgStore, AddsKeptBackUnderTheWriteLockArriveTogetherAndInOrder) {
  namespace fT = data::fld::TreeOut;
  auto s = newSession();
  auto other = newSession();
  auto& t = (*s)[Handle::TreeOut];
  ASSERT_EQ(t.open(), base::Level::Benign);
  ASSERT_EQ(s->tables().logout(1, {&t}), ErrorCode::None);
  const int64_t before = pgOf(*s).roundTripsForTesting();
  std::vector<int64_t> ids;
  for (int i = 1; i <= 300; ++i) {
    t.clear();
    t.setLong(fT::ItemOutId, 1);  // equal values: in the order of adding
    t.setLong(fT::XId, i);
    t.setString(fT::BNF_Header, "<\"q\" \\ {x," + std::to_string(i) + "}>");
    t.setMemo(fT::BNF_Body, "caf\xE9 ::= 'a' | \"b\"");
    ASSERT_EQ(t.add(), ErrorCode::None);
    ids.push_back(t.file().currentRecordId());
  }
  EXPECT_LT(pgOf(*s).roundTripsForTesting() - before, 5);
  EXPECT_EQ((*other)[Handle::TreeOut].records(), 0);
  ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  auto& o = (*other)[Handle::TreeOut];
  o.set(data::key::TreeOut::TreeOutPkey);
  int n = 0;
  while (ok(o.next())) {
    ++n;
    ASSERT_EQ(o.getLong(fT::XId), n);
    ASSERT_EQ(o.getString(fT::BNF_Header), "<\"q\" \\ {x," + std::to_string(n) + "}>");
    ASSERT_EQ(o.getMemo(fT::BNF_Body), "caf\xE9 ::= 'a' | \"b\"");
  }
  EXPECT_EQ(n, 300);
}

// Adds kept back to a table with unique keys: clashes are answered at once, as the server's
// keys would answer them (letter case and trailing blanks aside, records with blank fields
// outside the key), also after a rewrite changed a record's values.
TEST_F(PgStore, AddsKeptBackAreRefusedExactlyWhereTheKeysWould) {
  auto s = newSession();
  auto& x = (*s)[Handle::X];
  ASSERT_EQ(s->tables().logout(1, {&x}), ErrorCode::None);
  auto add = [&](int id, const std::string& header, const std::string& name) {
    x.clear();
    x.setLong(fX::XId, id);
    x.setLong(fX::ClauseId, 1);
    x.setString(fX::BNF_Header, header);
    x.setString(fX::XName, name);
    return x.file().add();
  };
  for (int id = 1; id <= 20; ++id)
    ASSERT_EQ(add(id, "<p" + std::to_string(id) + ">", ""), ErrorCode::None) << id;
  const int64_t before = pgOf(*s).roundTripsForTesting();
  struct Case {
    const char* what;
    int id;
    const char* header;
    const char* name;
    ErrorCode result;
    int key;
  } cases[] = {
      {"a header equal but for case and blanks", 21, "<P7>   ", "", ErrorCode::DuplicateKey,
       kX::BNFHeaderKey},
      {"an identity taken", 3, "<new>", "", ErrorCode::DuplicateKey, kX::XIdPkey},
      {"a new record, blank name", 21, "<p21>", "", ErrorCode::None, -1},
      {"a name", 22, "<p22>", "Name", ErrorCode::None, -1},
      {"the same name in other letters", 23, "<p23>", "NAME", ErrorCode::DuplicateKey,
       kX::XNameKey},
      {"a header added just now", 24, "<P21>", "", ErrorCode::DuplicateKey, kX::BNFHeaderKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(add(c.id, c.header, c.name), c.result);
    if (c.result == ErrorCode::DuplicateKey) {
      EXPECT_EQ(x.file().duplicateKey(), c.key);
    }
  }
  EXPECT_LT(pgOf(*s).roundTripsForTesting() - before, 3) << "answered without the server";
  // A rewrite moves a header: the old value is free, the new one taken.
  x.clear();
  x.setLong(fX::XId, 5);
  ASSERT_EQ(x.get(kX::XIdPkey), ErrorCode::None);
  x.setString(fX::BNF_Header, "<moved>");
  ASSERT_EQ(x.file().put(), ErrorCode::None);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(add(30 + i, "<q" + std::to_string(i) + ">", ""), ErrorCode::None);
  EXPECT_EQ(add(40, "<P5>", ""), ErrorCode::None);
  EXPECT_EQ(add(41, "<MOVED>", ""), ErrorCode::DuplicateKey);
  x.clear();
  x.setString(fX::BNF_Header, "<p40>");
  EXPECT_FALSE(x.file().duplicate(kX::BNFHeaderKey));
  x.setString(fX::BNF_Header, "<p6>");
  EXPECT_TRUE(x.file().duplicate(kX::BNFHeaderKey));
  ASSERT_EQ(s->tables().commit(), ErrorCode::None);
  EXPECT_EQ(psql("SELECT count(*), count(DISTINCT \"_Key_BNF_Header\"), max(\"XId\") FROM \"X\""),
            "33|33|40\n");
}

// The server goes away with adds kept back: the commit fails, and nothing of the
// transaction is kept.
TEST_F(PgStore, ConnectionLostWithAddsKeptBackFailsTheCommit) {
  namespace fT = data::fld::TreeOut;
  auto s = newSession();
  auto& t = (*s)[Handle::TreeOut];
  ASSERT_EQ(s->tables().logout(1, {&t}), ErrorCode::None);
  for (int i = 1; i <= 10; ++i) {
    t.clear();
    t.setLong(fT::ItemOutId, i);
    ASSERT_EQ(t.add(), ErrorCode::None);
  }
  ASSERT_EQ(psql("SELECT pg_terminate_backend(" +
                 std::to_string(pgOf(*s).backendPidForTesting()) + ")"),
            "t\n");
  EXPECT_NE(s->tables().commit(), ErrorCode::None);
  EXPECT_NE(s->tables().connection().lastMessage().find("connection"), std::string::npos)
      << s->tables().connection().lastMessage();
  EXPECT_EQ(s->tables().connection().transactionDepth(), 0);
  EXPECT_EQ(psql("SELECT count(*) FROM \"TreeOut\""), "0\n");
}

TEST_F(PgStore, NumberingInsideAReadBurstSeesWhatOthersCommitted) {
  auto a = newSession();
  auto b = newSession();
  auto& xa = (*a)[Handle::X];
  ASSERT_EQ(xa.open(), base::Level::Benign);
  ASSERT_EQ(a->tables().beginRead(), ErrorCode::None);
  EXPECT_EQ(xa.records(), 0);  // the burst's state is taken
  addX(*b, 1, 1, "<by b>");
  EXPECT_EQ(xa.records(), 0) << "a burst reads one state";
  xa.clear();
  xa.setString(fX::BNF_Header, "<by a>");
  EXPECT_EQ(xa.primeAutoNumber(), base::Level::Benign);
  EXPECT_EQ(xa.getLong(fX::XId), 2) << "the number after the one b committed, not a clash";
  a->tables().endRead();
  EXPECT_EQ(psql("SELECT \"XId\", \"BNF_Header\" FROM \"X\" ORDER BY \"XId\""),
            "1|<by b>\n2|<by a>\n");
  EXPECT_TRUE(answers_.shown().empty());
}

TEST_F(PgStore, TwoFirstUsesOfASchemaAtOnceBothSucceed) {
  auto spawn = [&](const std::string& count) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::string prog = ORMILE_SHARE_WRITER, store = where_.server, mode = "number";
      std::string n = count;
      char* argv[] = {prog.data(), store.data(), mode.data(), n.data(), nullptr};
      ::execv(prog.c_str(), argv);
      ::_exit(127);
    }
    return pid;
  };
  pid_t a = spawn("30"), b = spawn("30");
  for (pid_t pid : {a, b}) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_EQ(psql("SELECT count(*), count(DISTINCT \"XId\"), max(\"XId\") FROM \"X\""), "60|60|60\n");
}

}  // namespace
}  // namespace ormile::test
