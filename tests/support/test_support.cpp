/*
 * Implements the shared test fixtures. RecordingAnswerer keeps every message shown and pops
 * scripted answers per title, all under one mutex. DataTest gives each test a directory made with
 * mkdtemp and, when ORMILE_TEST_ENGINE is postgresql, its own server schema named from the process
 * id and a counter; the destructor removes both. The row helpers clear one table handle, set the
 * given fields and add, failing the test through ASSERT_EQ. The remaining helpers run shell
 * commands: the sqlite3 shell or psql as another tool, a program with its output captured in
 * files, and the sqlite3 shell to find the page to overwrite.
 */
#include "tests/support/test_support.h"

#include "data/store/pg_connection.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ormile::test {

using data::Handle;

// Records the message first, then answers with the oldest scripted answer for its title. When that
// title's queue is empty or missing, it gives the message's default answer.
base::Answer RecordingAnswerer::ask(const base::ShownMessage& m) {
  std::lock_guard lock(mutex_);
  shown_.push_back(m);
  auto it = script_.find(m.title);
  if (it != script_.end() && !it->second.empty()) {
    base::Answer a = it->second.front();
    it->second.pop_front();
    return a;
  }
  return m.defaultAnswer;
}

void RecordingAnswerer::answerNext(const std::string& title, base::Answer answer) {
  std::lock_guard lock(mutex_);
  // Answers queue per title in the order given, and each ask with that title uses one of them.
  script_[title].push_back(answer);
}

std::vector<base::ShownMessage> RecordingAnswerer::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<std::string> RecordingAnswerer::titles() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> t;
  for (const auto& m : shown_) t.push_back(m.title);
  return t;
}

bool RecordingAnswerer::sawTitle(const std::string& title) const {
  // Goes through titles(), so the lock is taken there and not held during the search.
  for (const auto& t : titles())
    if (t == title) return true;
  return false;
}

void RecordingAnswerer::clear() {
  std::lock_guard lock(mutex_);
  // Answers that were scripted but not yet used are dropped as well.
  shown_.clear();
  script_.clear();
}

bool testsOnServer() {
  const char* engine = std::getenv("ORMILE_TEST_ENGINE");
  // Only the exact value 'postgresql' selects the server; an unset variable or any other value
  // means the files.
  return engine && std::string(engine) == "postgresql";
}

DataTest::DataTest() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ormile-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the template with a unique name and creates the directory.
  dir_ = ::mkdtemp(tmpl.data());
  where_ = store::StoreLocation(dir_);
  // Counts program ends instead of ending the test process.
  messages_.setProgramEnd([this](int) { ++programEnds_; });
  if (testsOnServer()) {
    const char* url = std::getenv("ORMILE_TEST_PG");
    if (!url || !*url) {
      // Asked for the server and not told where it is: no test may pass on the files instead.
      std::fprintf(stderr, "ORMILE_TEST_ENGINE=postgresql needs ORMILE_TEST_PG (a libpq URI)\n");
      std::abort();
    }
    // Each DataTest in this process takes the next number, so together with the process id the
    // schema name differs between tests and between test processes: the third test in process 4242
    // gets t4242_3.
    static std::atomic<int> count{0};
    std::string uri = url;
    // The schema goes in as a query parameter: '?' starts the query, or '&' when the URI already
    // has one.
    uri += uri.find('?') == std::string::npos ? "?" : "&";
    uri += "schema=t" + std::to_string(::getpid()) + "_" + std::to_string(++count);
    where_ = store::StoreLocation::parse(uri, dir_);
  }
}

DataTest::~DataTest() {
  if (onServer()) {
    std::string message;
    store::dropServerSchema(where_, message);
  }
  std::error_code ec;
  // Gives the owner full rights back first, in case the test removed them, so remove_all can
  // delete the contents; any errors are only collected in ec.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

std::string DataTest::otherTool(const std::string& fileName, const std::string& sql) const {
  // The SQL goes through a file in the test directory, with ';' appended so a statement without
  // one still runs.
  const std::string in = (dir_ / "tool.sql").string(), out = (dir_ / "tool.out").string();
  std::ofstream(in) << sql << ";\n";
  std::string command;
  if (onServer()) {
    std::string conninfo, schema;
    store::splitServerUri(where_.server, conninfo, schema);
    // PGOPTIONS sets search_path to the test's schema. -A and -t print unaligned rows without
    // headers, giving the 'a|b' form, and ON_ERROR_STOP makes a failing statement stop psql.
    command = "PGOPTIONS='-csearch_path=" + schema + "' psql -X -q -A -t -v ON_ERROR_STOP=1 '" +
              conninfo + "' -f '" + in + "'";
  } else {
    command = "sqlite3 '" + file(fileName).string() + "' < '" + in + "'";
  }
  // Standard output and errors both go to out, so an error text comes back as the result; the exit
  // status is not used.
  shell(command + " > '" + out + "' 2>&1");
  std::ifstream result(out);
  std::stringstream text;
  text << result.rdbuf();
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return text.str();
}

std::unique_ptr<data::Session> DataTest::newSession() {
  return std::make_unique<data::Session>(where_, messages_);
}

void addPart(data::Session& s, int id, const std::string& name) {
  auto& h = s[Handle::SQLParts];
  h.clear();
  h.setLong(data::fld::SQLParts::SQLPartId, id);
  h.setString(data::fld::SQLParts::PartName, name);
  ASSERT_EQ(h.add(), store::ErrorCode::None) << h.errorText();
}

void addClause(data::Session& s, int id, int part, const std::string& number) {
  auto& h = s[Handle::Clause];
  h.clear();
  h.setLong(data::fld::Clause::ClauseId, id);
  h.setLong(data::fld::Clause::SQLPartId, part);
  h.setString(data::fld::Clause::ClauseNumber, number);
  ASSERT_EQ(h.add(), store::ErrorCode::None) << h.errorText();
}

void addX(data::Session& s, int id, int clause, const std::string& header) {
  auto& h = s[Handle::X];
  h.clear();
  h.setLong(data::fld::X::XId, id);
  h.setLong(data::fld::X::ClauseId, clause);
  h.setString(data::fld::X::BNF_Header, header);
  ASSERT_EQ(h.add(), store::ErrorCode::None) << h.errorText();
}

void addXS(data::Session& s, int active, int passive, int seq, int tree, int type,
           int recurPassive) {
  auto& h = s[Handle::XS];
  h.clear();
  h.setLong(data::fld::XS::XSTId, type);
  h.setLong(data::fld::XS::ActiveId, active);
  h.setLong(data::fld::XS::PassiveId, passive);
  h.setLong(data::fld::XS::RecurPassiveId, recurPassive);
  h.setLong(data::fld::XS::Seq, seq);
  h.setLong(data::fld::XS::TreeId, tree);
  ASSERT_EQ(h.add(), store::ErrorCode::None) << h.errorText();
}

void addElement(data::Session& s, int id, int x, const std::string& text, int seq) {
  auto& h = s[Handle::BNFElement];
  h.clear();
  h.setLong(data::fld::BNFElement::BNFElementId, id);
  h.setLong(data::fld::BNFElement::XId, x);
  h.setString(data::fld::BNFElement::BNFElement, text);
  h.setLong(data::fld::BNFElement::BNFElementSequence, seq);
  ASSERT_EQ(h.add(), store::ErrorCode::None) << h.errorText();
}

int64_t countRows(data::Session& s, Handle h) {
  return s[h].records();
}

int shell(const std::string& command) {
  // system returns a wait status: the exit code when the shell exited normally, and -1 when a
  // signal ended it.
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int ToolRun::count(const std::string& what) const {
  int n = 0;
  // Each search starts one past the previous match, so overlapping occurrences count too: 'aa' in
  // 'aaa' counts 2.
  for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
  return n;
}

ToolRun runProgram(const std::string& program, const std::filesystem::path& dir,
                   const std::string& args, const std::string& prefix) {
  const std::filesystem::path out = dir / ".run-out", err = dir / ".run-err";
  ToolRun r;
  // The braces group the prefix, program and args so that both redirections apply to the whole
  // command.
  r.status = shell("cd '" + dir.string() + "' && { " + prefix + " '" + program + "' " + args +
                   "; } >'" + out.string() + "' 2>'" + err.string() + "'");
  r.out = slurp(out);
  r.err = slurp(err);
  std::error_code ec;
  std::filesystem::remove(out, ec);
  std::filesystem::remove(err, ec);
  return r;
}

std::string fileSizeLimit(long bytes) {
  // A process that writes past the limit is killed unless it ignores the signal; ignored,
  // the write fails as on a full disk. The ignoring is inherited by the programs started.
  return "trap '' XFSZ; prlimit --fsize=" + std::to_string(bytes);
}

std::optional<std::string> asOtherUser() {
  if (::geteuid() != 0) return std::string();  // permissions hold for this user already
  // Running as root without setpriv, there is no way here to switch users, so nullopt.
  if (shell("command -v setpriv >/dev/null") != 0) return std::nullopt;
  return std::string("setpriv --reuid=65534 --regid=65534 --clear-groups");
}

void damageMiddlePage(const std::filesystem::path& path, const std::string& table) {
  const std::filesystem::path answer = path.string() + ".page";
  // dbstat lists every page of each table; leaf pages hold the rows.
  const std::string leaves =
      "FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf'";
  // Picks the leaf halfway along in path order (offset count / 2) and prints its page number and
  // the page size as 'page|size'.
  ASSERT_EQ(shell("sqlite3 '" + path.string() + "' \"SELECT pageno, (SELECT page_size FROM " +
                  "pragma_page_size) " + leaves + " ORDER BY path LIMIT 1 OFFSET (SELECT " +
                  "count(*) / 2 " + leaves + ")\" > '" + answer.string() + "'"),
            0);
  long page = 0, size = 0;
  char bar = 0;
  // bar takes the '|' between the two numbers.
  std::istringstream(slurp(answer)) >> page >> bar >> size;
  std::filesystem::remove(answer);
  // page stays 0 when the shell printed nothing that could be read.
  ASSERT_GT(page, 1) << "no leaf page of " << table << " in " << path;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // Pages are numbered from 1, so page n starts at (n - 1) * size bytes; page 3 with 4096-byte
  // pages starts at 8192.
  f.seekp((page - 1) * size);
  const std::string garbage(size_t(size), '\xff');
  f.write(garbage.data(), std::streamsize(garbage.size()));
  ASSERT_TRUE(f.good());
}

void damageMiddlePageWhileOpen(const std::filesystem::path& path, const std::string& table) {
  damageMiddlePage(path, table);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // Offset 24 of the SQLite file header holds the file change counter; changing it makes the open
  // session treat the pages it read before as stale.
  f.seekp(24);
  f.write("\x7f\x7f\x7f\x7f", 4);
  ASSERT_TRUE(f.good());
}

}  // namespace ormile::test
