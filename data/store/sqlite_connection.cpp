#include "data/store/sqlite_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/text.h"
#include "data/store/sqlite_file_handle.h"

namespace ormile::store {

struct SqliteConnection::Inspection {
  int64_t applicationId = 0, userVersion = 0, schemaVersion = 0;
  bool empty = true;  // no schema object at all: a new file
  bool haveTable = false;
  std::string tableSql;
  std::map<std::string, std::string> objects;  // SQL of the table's indexes and triggers, by name
  std::vector<std::string> columns;            // the table's ordinary columns
};

namespace {

constexpr const char* kVersionTrigger = "_RaiseVersion";
constexpr const char* kConvertTable = "_ormile_convert";

std::string uriOf(const std::string& path, bool readOnly) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += char(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    }
  }
  return readOnly ? uri + "?mode=ro" : uri;
}

std::string literal(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Whether this process may write the file: a file without any write permission is read-only
// even for a privileged user (its owner marked it so), and otherwise the process itself must
// be allowed to write it (a file of another user is not, whatever its mode says).
bool mayWrite(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::string qualified(const std::string& schemaName, const std::string& name) {
  return schemaName.empty() ? sql::quote(name) : sql::quote(schemaName) + "." + sql::quote(name);
}

// The marks of a table file of this program and of its layout, as SQL statements.
std::string formatMarks(const std::string& schemaName) {
  std::string s = sql::quote(schemaName);
  return "PRAGMA " + s + ".application_id = " + std::to_string(kApplicationId) + ";PRAGMA " + s +
         ".user_version = " + std::to_string(kFormatVersion) + ";";
}

// Whether two statements of the schema say the same: letter case, blanks and the quotes of
// names aside, so that a cosmetic change of how the program writes them is no reason to
// rebuild anybody's keys.
bool sameStatement(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, size_t& i) -> int {
    while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == '"')) ++i;
    return i < s.size() ? std::toupper(static_cast<unsigned char>(s[i++])) : -1;
  };
  size_t i = 0, j = 0;
  for (;;) {
    int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// A line of the engine's page check that tells of no damage: "ok", or a row that breaks
// the table's rules (written by a tool that turned them off), which is no fault of a page.
bool isNoDamage(const std::string& line) {
  return line == "ok" || line.rfind("CHECK constraint failed", 0) == 0 ||
         line.rfind("NULL value in ", 0) == 0 || line.rfind("NOT NULL constraint failed", 0) == 0;
}

std::vector<std::string> declaredColumns(const TableSchema& schema) {
  std::vector<std::string> names = {"_RecordId", "_Version"};
  for (const ColumnDef& c : schema.columns) names.push_back(c.name);
  return names;
}

std::string columnNames(const TableSchema& schema) {
  std::string s;
  for (const std::string& n : declaredColumns(schema)) s += (s.empty() ? "" : ", ") + sql::quote(n);
  return s;
}

}  // namespace

std::string keyFormColumns(const ColumnDef& c) {
  // ASCII through upper(), then the code page's other lower-case letters by replace(), in
  // steps of generated columns: SQLite's parser takes only so many nested calls. A text of
  // ASCII only (its blob is no longer than the text) leaves the steps NULL and costs one
  // upper(); SQLite computes every step of every row it writes.
  constexpr size_t kFoldsPerStep = 12;
  const std::string field = sql::quote(c.name);
  auto folds = base::nonAsciiCaseFolds();
  std::string columns;
  std::string from = "upper(" + field + ")";  // what the current step folds
  std::string when = "length(CAST(" + field + " AS BLOB)) = length(" + field + ")";
  std::string folded = from;
  for (size_t i = 0, step = 1; i < folds.size(); ++i) {
    folded =
        "replace(" + folded + ", " + literal(folds[i].lower) + ", " + literal(folds[i].upper) + ")";
    if ((i + 1) % kFoldsPerStep == 0 && i + 1 < folds.size()) {
      std::string name = sql::quote("_Fold" + std::to_string(step++) + "_" + c.name);
      columns += ", " + name + " TEXT GENERATED ALWAYS AS (CASE WHEN " + when + " THEN NULL ELSE " +
                 folded + " END) VIRTUAL";
      when = name + " IS NULL";
      folded = name;
    }
  }
  return columns + ", " + sql::quote(keyColumn(c)) + " TEXT GENERATED ALWAYS AS (rtrim(CASE WHEN " +
         when + " THEN " + from + " ELSE " + folded + " END, ' ')) VIRTUAL";
}

std::string keyColumn(const ColumnDef& column) {
  return column.type == ColumnType::Long ? column.name : "_Key_" + column.name;
}

std::string keyCondition(const TableSchema& schema, int key) {
  std::string cond = "(";
  const KeyDef& k = schema.keys[size_t(key)];
  for (size_t i = 0; i < k.columns.size(); ++i) {
    const ColumnDef& c = schema.columns[size_t(k.columns[i])];
    if (i) cond += " OR ";
    cond += sql::quote(keyColumn(c)) + (c.type == ColumnType::Long ? " <> 0" : " <> ''");
  }
  return cond + ")";
}

std::string indexSql(const TableSchema& schema, int key, const std::string& schemaName) {
  const KeyDef& k = schema.keys[size_t(key)];
  std::string s = std::string("CREATE") + (k.refusesDuplicates() ? " UNIQUE" : "") + " INDEX " +
                  qualified(schemaName, k.name) + " ON " + sql::quote(schema.label) + "(";
  for (size_t i = 0; i < k.columns.size(); ++i) {
    if (i) s += ", ";
    s += sql::quote(keyColumn(schema.columns[size_t(k.columns[i])]));
  }
  return s + ") WHERE " + keyCondition(schema, key);
}

std::string triggerSql(const TableSchema& schema, const std::string& schemaName) {
  // A rewrite that leaves the counter as it was (any other tool's) raises it; the program's
  // own rewrites raise it themselves, and the trigger's own update stops there.
  std::string t = sql::quote(schema.label);
  return "CREATE TRIGGER " + qualified(schemaName, kVersionTrigger) + " AFTER UPDATE ON " + t +
         " FOR EACH ROW WHEN NEW.\"_Version\" = OLD.\"_Version\" BEGIN UPDATE " + t +
         " SET \"_Version\" = OLD.\"_Version\" + 1 WHERE \"_RecordId\" = NEW.\"_RecordId\"; END";
}

std::string tableSql(const TableSchema& schema, const std::string& schemaName) {
  std::string s = "CREATE TABLE " + qualified(schemaName, schema.label) +
                  "(\"_RecordId\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "\"_Version\" INTEGER NOT NULL DEFAULT 0";
  for (const ColumnDef& c : schema.columns) {
    std::string n = sql::quote(c.name);
    s += ", " + n;
    // A text is above every number, so the range refuses texts as well.
    if (c.type == ColumnType::Long)
      s += " INTEGER NOT NULL DEFAULT 0 CHECK (typeof(" + n + ") = 'integer' AND " + n +
           " BETWEEN -2147483648 AND 2147483647)";
    else
      s += " TEXT NOT NULL DEFAULT '' CHECK (length(" + n + ") <= " + std::to_string(c.width) + ")";
  }
  for (const ColumnDef& c : schema.columns)
    if (c.keyed && c.type != ColumnType::Long) s += keyFormColumns(c);
  return s + ")";
}

SqliteConnection::SqliteConnection(std::filesystem::path directory)
    : location_(std::move(directory)) {}

ErrorCode SqliteConnection::reach() {
  std::error_code ec;
  const std::filesystem::path& dir = location_.directory;
  if (!std::filesystem::is_directory(dir, ec))
    return fail(ErrorCode::FileNotFound,
                "the directory " + dir.string() + (ec && ec != std::errc::no_such_file_or_directory
                                                       ? " cannot be read: " + ec.message()
                                                       : " does not exist"));
  return openMain();
}

std::unique_ptr<FileHandle> SqliteConnection::newHandle(const TableSchema& schema) {
  return std::make_unique<SqliteFileHandle>(*this, schema);
}

void SqliteConnection::prepareTables(const std::vector<const TableSchema*>& schemas) {
  // Files can join the connection only outside a transaction.
  if (inTransaction()) return;
  for (const TableSchema* schema : schemas) {
    AttachedFile* f = nullptr;
    bool creating = false;
    attach(*schema, f, creating);
  }
}

ErrorCode SqliteConnection::logout(int seconds, const std::vector<FileHandle*>& writers) {
  std::vector<AttachedFile*> files;
  for (FileHandle* h : writers) {
    // Every handle of this connection is one of ours.
    AttachedFile* f = static_cast<SqliteFileHandle*>(h)->file();
    if (!f) return fail(ErrorCode::FileNotOpen, "a table of the transaction is not open");
    files.push_back(f);
  }
  return logoutFiles(seconds, files);
}

SqliteConnection::~SqliteConnection() {
  // Statements go before the database they belong to.
  files_.clear();
  db_.reset();
}

ErrorCode SqliteConnection::fail(ErrorCode e, std::string reason) {
  lastMessage_ = std::move(reason);
  return e;
}

void SqliteConnection::noteFailure(ErrorCode e) {
  lastMessage_ = db_ ? db_->lastMessage() : std::string();
  if (depth_ > 0 && ok(lost_) && db_ && !db_->inTransaction()) {
    lost_ = ok(e) ? ErrorCode::StoreFailure : e;
    lostReason_ = lastMessage_ + "; the engine rolled the whole transaction back";
    for (auto& [path, f] : files_) f->writeLocked = false;
    lostReason_ += settleJournals();
    lastMessage_ = lostReason_;
  }
}

std::string SqliteConnection::settleJournals() {
  // After a failed write the engine may leave the roll-back of a file to the next read of
  // it (a full disk, a failed write of the journal's pages back): read each file once now,
  // which plays its journal back with no new space, so that the file is as it was for every
  // reader, a read-only one included, even when this program ends at once.
  std::string left;
  if (!db_ || db_->inTransaction()) return left;
  for (auto& [path, f] : files_) {
    if (f->readOnlyFile) continue;
    int64_t ignored = 0;
    db_->queryInt("SELECT count(*) FROM " + sql::quote(f->schemaName) + ".sqlite_master", ignored);
    std::error_code ec;
    const std::string journal = path + "-journal";
    if (std::filesystem::file_size(journal, ec) > 0 && !ec)
      left += "; " + std::filesystem::path(journal).filename().string() +
              " stays beside the file and is played back when it is next opened for writing";
  }
  return left;
}

void SqliteConnection::setDefaultWait(int milliseconds) {
  defaultWaitMs_ = milliseconds;
  if (db_ && depth_ == 0) db_->setBusyTimeout(milliseconds);
}

std::string SqliteConnection::pathOf(const TableSchema& schema) const {
  return (location_.directory / schema.fileNameWithExtension()).lexically_normal().string();
}

ShareLock& SqliteConnection::shareLock(const TableSchema& schema) {
  std::string path = pathOf(schema);
  auto& slot = shares_[path];
  if (!slot) slot = std::make_unique<ShareLock>(path);
  return *slot;
}

ErrorCode SqliteConnection::openMain() {
  if (db_) return ErrorCode::None;
  ErrorCode e;
  std::string message;
  std::string main = (location_.directory / kMainFileName).lexically_normal().string();
  db_ = sql::Database::open(uriOf(main, false), e, message);
  // Where no file can be made nothing can be written either (a journal is a file too), so no
  // transaction spans files and an in-memory main serves as well.
  if (!db_) db_ = sql::Database::open(":memory:", e, message);
  if (!db_) return fail(e, message);
  db_->setBusyTimeout(defaultWaitMs_);
  return ErrorCode::None;
}

ErrorCode SqliteConnection::openFile(const std::string& path, bool readOnly, std::string& schemaName) {
  ErrorCode e = openMain();
  if (!ok(e)) return e;
  if (db_->inTransaction())
    return fail(ErrorCode::AccessDenied,
                "a table file cannot be added to the session inside a transaction");
  schemaName = "f" + std::to_string(++attachedCount_);
  e = db_->exec("ATTACH " + literal(uriOf(path, readOnly)) + " AS " + sql::quote(schemaName));
  if (!ok(e)) noteFailure(e);
  return e;
}

void SqliteConnection::detach(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return;
  std::string schemaName = it->second->schemaName;
  files_.erase(it);
  db_->exec("DETACH " + sql::quote(schemaName));
}

ErrorCode SqliteConnection::attach(const TableSchema& schema, AttachedFile*& file, bool& creating) {
  creating = false;
  std::string path = pathOf(schema);
  auto it = files_.find(path);
  if (it != files_.end()) {
    file = it->second.get();
    return file->keysValid ? ErrorCode::None : ErrorCode::KeyMustBeRebuilt;
  }
  // Inside a transaction no file can join; one that could not join before the transaction
  // began still fails for the reason it failed then.
  auto failed = failedAttaches_.find(path);
  if (failed != failedAttaches_.end() && inTransaction()) {
    creating = failed->second.creating;
    return fail(failed->second.error, failed->second.reason);
  }
  ErrorCode e = attachFile(schema, path, file, creating);
  if (ok(e) || e == ErrorCode::KeyMustBeRebuilt)
    failedAttaches_.erase(path);
  else
    failedAttaches_[path] = {e, lastMessage_, creating};
  return e;
}

ErrorCode SqliteConnection::attachFile(const TableSchema& schema, const std::string& path,
                                 AttachedFile*& file, bool& creating) {
  lastMessage_.clear();
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail(ErrorCode::FileNotFound, "cannot open " + path + ": " + ec.message());
  bool readOnly = exists && !mayWrite(path);
  // From here on a failure to reach a missing file is a failure to create it.
  creating = !exists;
  if (!exists && ::access(location_.directory.c_str(), W_OK) != 0) {
    int err = errno;
    return fail(err == ENOENT ? ErrorCode::FileNotFound : ErrorCode::AccessDenied,
                "cannot create " + path + ": " + std::strerror(err));
  }

  auto f = std::make_unique<AttachedFile>();
  f->path = path;
  f->schema = &schema;
  f->readOnlyFile = readOnly;
  ErrorCode e = openFile(path, readOnly, f->schemaName);
  if (!ok(e)) return e;
  f->use = FileUse(identityOf(path));  // the engine has opened (or made) the file
  f->table = sql::quote(f->schemaName) + "." + sql::quote(schema.label);
  f->columnList = columnNames(schema);
  f->keys.resize(schema.keys.size());
  AttachedFile* raw = f.get();
  files_[path] = std::move(f);
  bool creatingTable = false;
  e = checkOrCreate(*raw, creatingTable, lastNotADatabase_);
  creating = creating || creatingTable;
  if (!ok(e) && e != ErrorCode::KeyMustBeRebuilt) {
    std::string why = lastMessage_;
    detach(path);
    lastMessage_ = why;
    return e;
  }
  file = raw;
  return e;
}

ErrorCode SqliteConnection::inspect(AttachedFile& file, Inspection& out) {
  const std::string s = sql::quote(file.schemaName);
  ErrorCode e = db_->queryInt("PRAGMA " + s + ".application_id", out.applicationId);
  if (ok(e)) e = db_->queryInt("PRAGMA " + s + ".user_version", out.userVersion);
  if (ok(e)) e = db_->queryInt("PRAGMA " + s + ".schema_version", out.schemaVersion);
  if (!ok(e)) {
    noteFailure(e);
    return e;
  }
  auto objects = db_->prepare("SELECT type, name, tbl_name, sql FROM " + s + ".sqlite_master", e);
  if (!objects) {
    noteFailure(e);
    return e;
  }
  sql::Step st;
  const std::string& label = file.schema->label;
  while ((st = objects->step()) == sql::Step::Row) {
    out.empty = false;
    std::string type(objects->columnText(0)), name(objects->columnText(1));
    if (objects->columnText(2) != label) continue;
    if (type == "table" && name == label) {
      out.haveTable = true;
      out.tableSql = objects->columnText(3);
    } else if (type == "index" || type == "trigger") {
      out.objects[name] = std::string(objects->columnText(3));
    }
  }
  if (st == sql::Step::Error) {
    e = objects->error();
    noteFailure(e);
    return e;
  }
  objects.reset();
  if (!out.haveTable) return ErrorCode::None;
  auto info = db_->prepare("PRAGMA " + s + ".table_info(" + sql::quote(label) + ")", e);
  if (!info) {
    noteFailure(e);
    return e;
  }
  while ((st = info->step()) == sql::Step::Row) out.columns.emplace_back(info->columnText(1));
  if (st == sql::Step::Error) {
    e = info->error();
    noteFailure(e);
  }
  return e;
}

ErrorCode SqliteConnection::checkOrCreate(AttachedFile& file, bool& creating, bool& notADatabase) {
  const TableSchema& schema = *file.schema;
  const std::string name = schema.fileNameWithExtension();
  notADatabase = false;
  bool converted = false;
  for (int attempt = 0;; ++attempt) {
    Inspection in;
    ErrorCode e = inspect(file, in);
    if (!ok(e)) {
      notADatabase = e == ErrorCode::InvalidDataFile;
      return e;
    }
    bool ours = in.applicationId == kApplicationId;
    if (in.empty && (ours || in.applicationId == 0)) {
      creating = true;
      if (file.readOnlyFile) return fail(ErrorCode::AccessDenied, "the file is read-only");
      e = createFile(file);
      if (e == ErrorCode::AccessDenied && attempt < 50) {
        // Another session is making the file: look again once it is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (!ok(e)) return e;
      creating = false;
      continue;
    }
    if (!ours && in.applicationId != 0)
      return fail(ErrorCode::InvalidDataFile,
                  name + " is a database of another program (application id " +
                      std::to_string(in.applicationId) + "); it is left as it is");
    if (!in.haveTable || in.columns != declaredColumns(schema)) {
      if (!ours)
        return fail(ErrorCode::InvalidDataFile,
                    name + " is a database of another program (it holds no table " + schema.label +
                        " with the fields of one); it is left as it is");
      return fail(ErrorCode::InvalidDataFile,
                  "the table " + schema.label + " has another record layout");
    }
    if (ours && in.userVersion > kFormatVersion)
      return fail(ErrorCode::InvalidDataFile, name + " was written by a newer version (layout " +
                                                  std::to_string(in.userVersion) + ")");
    std::string shape, declared;
    e = shapeOf(file.schemaName, schema.label, shape);
    if (ok(e)) e = declaredShape(schema, declared);
    if (!ok(e)) return e;
    // Layout 2 differs from this one only by the whole-number rule of its number columns,
    // which the engine's description of a table does not show.
    bool convertible = !ours || shape != declared || in.userVersion < kFractionsLayout;
    if (!convertible && in.userVersion == kFractionsLayout && !file.readOnlyFile) {
      // A file whose rows this layout would refuse stays as it is: nothing of it is lost,
      // and the cursors find every row of it again.
      bool fractions = false;
      e = holdsNonIntegers(file, fractions);
      if (!ok(e)) return e;
      convertible = !fractions;
    }
    if (convertible) {
      if (converted)
        return fail(ErrorCode::InvalidDataFile, name + " keeps a table of another definition");
      if (file.readOnlyFile)
        return fail(ErrorCode::InvalidDataFile,
                    name +
                        " has the layout of an older version and is read-only; it is "
                        "converted when it is first opened with write access");
      e = convert(file, in);
      if (!ok(e)) return e;
      converted = true;
      continue;
    }
    file.keysValid = true;
    for (size_t k = 0; k < schema.keys.size(); ++k) {
      auto found = in.objects.find(schema.keys[k].name);
      if (found == in.objects.end() ||
          !sameStatement(found->second, indexSql(schema, int(k), "")))
        file.keysValid = false;
    }
    auto trigger = in.objects.find(kVersionTrigger);
    if (trigger == in.objects.end() || !sameStatement(trigger->second, triggerSql(schema, "")))
      file.keysValid = false;
    // The pages are read whole once while the process uses the file, not by every session
    // that attaches it.
    if (!file.use.pagesChecked()) {
      e = checkPages(file);
      if (!ok(e) && e != ErrorCode::KeyMustBeRebuilt) return e;
    }
    return file.keysValid && !file.damagedKeys ? ErrorCode::None : ErrorCode::KeyMustBeRebuilt;
  }
}

ErrorCode SqliteConnection::shapeOf(const std::string& schemaName, const std::string& label,
                              std::string& out) {
  out.clear();
  ErrorCode e;
  auto info =
      db_->prepare("PRAGMA " + sql::quote(schemaName) + ".table_xinfo(" + sql::quote(label) + ")", e);
  if (!info) {
    noteFailure(e);
    return e;
  }
  sql::Step st;
  // name, declared type, not null, primary key, hidden (generated) of every column
  while ((st = info->step()) == sql::Step::Row) {
    out += std::string(info->columnText(1)) + "|" + base::keyFormUtf8(info->columnText(2)) + "|" +
           std::to_string(info->columnInt(3)) + "|" + std::to_string(info->columnInt(5)) + "|" +
           std::to_string(info->columnInt(6)) + "\n";
  }
  if (st == sql::Step::Error) {
    e = info->error();
    noteFailure(e);
  }
  return e;
}

ErrorCode SqliteConnection::declaredShape(const TableSchema& schema, std::string& out) {
  auto known = declaredShapes_.find(&schema);
  if (known != declaredShapes_.end()) {
    out = known->second;
    return ErrorCode::None;
  }
  // The declared table made for a moment in this connection's own temporary schema, and
  // described by the engine as the file's table is.
  const std::string temp = qualified("temp", schema.label);
  ErrorCode e = db_->exec(tableSql(schema, "temp"));
  if (ok(e)) e = shapeOf("temp", schema.label, out);
  ErrorCode dropped = db_->exec("DROP TABLE IF EXISTS " + temp);
  if (ok(e)) e = dropped;
  if (!ok(e)) {
    noteFailure(e);
    return e;
  }
  declaredShapes_[&schema] = out;
  return ErrorCode::None;
}

ErrorCode SqliteConnection::holdsNonIntegers(AttachedFile& file, bool& found) {
  std::string cond;
  for (const ColumnDef& c : file.schema->columns)
    if (c.type == ColumnType::Long)
      cond += (cond.empty() ? "" : " OR ") + std::string("typeof(") + sql::quote(c.name) +
              ") <> 'integer'";
  found = false;
  if (cond.empty()) return ErrorCode::None;
  int64_t any = 0;
  ErrorCode e = db_->queryInt("SELECT EXISTS (SELECT 1 FROM " + file.table + " WHERE " + cond + ")",
                              any);
  if (!ok(e)) {
    noteFailure(e);
    return e;
  }
  found = any != 0;
  return ErrorCode::None;
}

ErrorCode SqliteConnection::createFile(AttachedFile& file) {
  const TableSchema& schema = *file.schema;
  const std::string& s = file.schemaName;
  // The marks go first: writing them takes the file's write lock (and only this file's, as
  // BEGIN IMMEDIATE would not). Two sessions may find the file new at once; the second one
  // finds it made once it has the lock.
  ErrorCode e = db_->exec("BEGIN");
  if (ok(e)) e = db_->exec(formatMarks(s));
  int64_t objects = 0;
  if (ok(e)) e = db_->queryInt("SELECT count(*) FROM " + sql::quote(s) + ".sqlite_master", objects);
  if (ok(e) && objects > 0) return db_->exec("ROLLBACK");
  std::string script = tableSql(schema, s) + ";";
  for (size_t k = 0; k < schema.keys.size(); ++k) script += indexSql(schema, int(k), s) + ";";
  script += triggerSql(schema, s) + ";";
  if (ok(e)) e = db_->exec(script);
  if (ok(e)) e = db_->exec("COMMIT");
  if (!ok(e)) {
    noteFailure(e);
    db_->exec("ROLLBACK");
    return e;
  }
  file.keysValid = true;
  return ErrorCode::None;
}

ErrorCode SqliteConnection::convert(AttachedFile& file, const Inspection& seen) {
  // The rows go to a temporary table and come back into the table made anew, with their
  // record ids and change counters; the old table goes with its keys.
  const TableSchema& schema = *file.schema;
  const std::string& s = file.schemaName;
  std::string cols = columnNames(schema);
  std::string temp = qualified("temp", kConvertTable);
  std::string script = formatMarks(s) + "CREATE TABLE " + temp + " AS SELECT " + cols + " FROM " +
                       file.table + ";DROP TABLE " + file.table + ";" + tableSql(schema, s) +
                       ";INSERT INTO " + file.table + "(" + cols + ") SELECT " + cols + " FROM " +
                       temp + " ORDER BY \"_RecordId\";DROP TABLE " + temp + ";";
  for (size_t k = 0; k < schema.keys.size(); ++k) script += indexSql(schema, int(k), s) + ";";
  script += triggerSql(schema, s) + ";";
  // Writing the layout mark as it was takes the file's write lock; when another session has
  // converted the file meanwhile, its schema has moved on and the file is looked at again.
  int64_t schemaVersion = 0;
  ErrorCode e = db_->exec("BEGIN");
  if (ok(e))
    e = db_->exec("PRAGMA " + sql::quote(s) +
                  ".user_version = " + std::to_string(seen.userVersion));
  if (ok(e)) e = db_->queryInt("PRAGMA " + sql::quote(s) + ".schema_version", schemaVersion);
  if (ok(e) && schemaVersion != seen.schemaVersion) return db_->exec("ROLLBACK");
  if (ok(e)) e = db_->exec(script);
  if (ok(e)) e = db_->exec("COMMIT");
  if (!ok(e)) {
    noteFailure(e);
    std::string why = lastMessage_;
    db_->exec("ROLLBACK");
    return fail(e == ErrorCode::AccessDenied ? e : ErrorCode::InvalidDataFile,
                schema.fileNameWithExtension() +
                    " could not be converted from the layout of an older version: " + why);
  }
  file.keysValid = true;
  return ErrorCode::None;
}

namespace {
std::atomic<int> pageChecks{0};
}  // namespace

int SqliteConnection::pageChecksForTesting() {
  return pageChecks.load();
}

ErrorCode SqliteConnection::checkPages(AttachedFile& file) {
  ++pageChecks;
  // What the check reports of rows that break the table's rules (written by a tool that
  // turned the rules off) is no damage of the pages: ormile-tool check names such rows.
  ErrorCode e;
  auto check = db_->prepare("PRAGMA " + sql::quote(file.schemaName) + ".quick_check(100)", e);
  if (!check) {
    noteFailure(e);
    return e;
  }
  std::string result;
  sql::Step st;
  while ((st = check->step()) == sql::Step::Row) {
    std::string line(check->columnText(0));
    if (isNoDamage(line)) continue;
    result += (result.empty() ? "" : "; ") + line;
  }
  if (st == sql::Step::Error) {
    e = check->error();
    noteFailure(e);
    if (e != ErrorCode::InvalidDataFile) return e;
    result = lastMessage_;
  }
  check.reset();
  if (result.empty()) {
    file.use.setPagesChecked(true);
    return ErrorCode::None;
  }
  file.use.setPagesChecked(false);
  // A page that could not be read at all is a failing disk (or file system), not damage:
  // nothing may be repaired for it.
  if (result.find("unable to get the page") != std::string::npos)
    return fail(ErrorCode::StoreFailure, "disk I/O error: " + result);
  // Damage. When every row of the table reads, it lies in the keys (or in pages nobody
  // uses), and rebuilding the keys repairs it.
  auto scan = db_->prepare("SELECT " + file.columnList + " FROM " + file.table + " NOT INDEXED", e);
  st = scan ? sql::Step::Row : sql::Step::Error;
  while (scan && (st = scan->step()) == sql::Step::Row) {
  }
  if (st == sql::Step::Error)
    return fail(ErrorCode::InvalidDataFile, "the table's pages are damaged: " + result);
  file.damagedKeys = true;
  file.keysValid = false;
  return fail(ErrorCode::KeyMustBeRebuilt, "damaged keys: " + result);
}

ErrorCode SqliteConnection::inOneTransaction(const std::string& script) {
  bool outer = !db_->inTransaction();
  // Not BEGIN IMMEDIATE: that would take the write lock of every attached file.
  ErrorCode e = db_->exec(outer ? "BEGIN" : "SAVEPOINT ormile_schema");
  if (ok(e)) e = db_->exec(script);
  if (ok(e)) e = db_->exec(outer ? "COMMIT" : "RELEASE ormile_schema");
  if (ok(e)) return e;
  noteFailure(e);
  std::string why = lastMessage_;
  if (db_->inTransaction())
    db_->exec(outer ? "ROLLBACK" : "ROLLBACK TO ormile_schema; RELEASE ormile_schema");
  lastMessage_ = why;
  return e;
}

ErrorCode SqliteConnection::dropDamagedKeys(AttachedFile& file) {
  if (db_->inTransaction())
    return fail(ErrorCode::AccessDenied, "damaged keys are rebuilt outside a transaction");
  // The damaged key pages cannot be read, so an index cannot be dropped the ordinary way:
  // the keys leave the schema by hand, and compacting the file then drops their pages.
  const std::string s = sql::quote(file.schemaName);
  int64_t cookie = 0;
  ErrorCode e = db_->exec("PRAGMA writable_schema = ON");
  if (ok(e)) e = db_->exec("BEGIN");
  if (ok(e))
    e = db_->exec("DELETE FROM " + s + ".sqlite_master WHERE type = 'index' AND tbl_name = " +
                  literal(file.schema->label) + " AND sql IS NOT NULL");
  if (ok(e)) e = db_->queryInt("PRAGMA " + s + ".schema_version", cookie);
  if (ok(e)) e = db_->exec("PRAGMA " + s + ".schema_version = " + std::to_string(cookie + 1));
  if (ok(e)) e = db_->exec("COMMIT");
  if (!ok(e)) {
    noteFailure(e);
    std::string why = lastMessage_;
    if (db_->inTransaction()) db_->exec("ROLLBACK");
    db_->exec("PRAGMA writable_schema = OFF");
    return fail(e, why);
  }
  db_->exec("PRAGMA writable_schema = OFF");
  e = db_->exec("VACUUM " + s);
  if (!ok(e)) {
    noteFailure(e);
    return e;
  }
  file.damagedKeys = false;
  return ErrorCode::None;
}

ErrorCode SqliteConnection::repairInScratch(AttachedFile& file) {
  if (db_->inTransaction())
    return fail(ErrorCode::AccessDenied, "damaged keys are rebuilt outside a transaction");
  const TableSchema& schema = *file.schema;
  const std::string scratch = file.path + ".repair";
  auto removeScratch = [&] {
    std::error_code ec;
    std::filesystem::remove(scratch, ec);
    std::filesystem::remove(scratch + "-journal", ec);
  };
  removeScratch();
  // A copy of the file as it stands; the read lock keeps every writer out while it is made.
  ErrorCode e = db_->exec("BEGIN");
  int64_t ignored = 0;
  if (ok(e))
    e = db_->queryInt("SELECT count(*) FROM " + sql::quote(file.schemaName) + ".sqlite_master",
                      ignored);
  std::error_code ec;
  if (ok(e) && !std::filesystem::copy_file(file.path, scratch,
                                           std::filesystem::copy_options::overwrite_existing, ec))
    e = fail(ErrorCode::StoreFailure, "the file could not be copied for its repair: " +
                                          (ec ? ec.message() : std::string("unknown reason")));
  else if (!ok(e))
    noteFailure(e);
  std::string why = lastMessage_;
  if (db_->inTransaction()) db_->exec("COMMIT");
  lastMessage_ = why;
  if (!ok(e)) {
    removeScratch();
    return e;
  }
  // The repair works on the copy: the damaged keys leave its schema by hand (their pages
  // cannot be read, so an index cannot be dropped the ordinary way), compacting drops their
  // pages, and the keys are made anew from the rows.
  std::string message;
  auto copy = sql::Database::open(uriOf(scratch, false), e, message);
  if (!copy) {
    removeScratch();
    return fail(e, "the copy for the repair could not be opened: " + message);
  }
  int64_t cookie = 0;
  e = copy->exec("PRAGMA writable_schema = ON; BEGIN;"
                 "DELETE FROM main.sqlite_master WHERE type = 'index' AND tbl_name = " +
                 literal(schema.label) + " AND sql IS NOT NULL");
  if (ok(e)) e = copy->queryInt("PRAGMA main.schema_version", cookie);
  if (ok(e)) e = copy->exec("PRAGMA main.schema_version = " + std::to_string(cookie + 1));
  if (ok(e)) e = copy->exec("COMMIT; PRAGMA writable_schema = OFF; VACUUM");
  if (ok(e)) {
    std::string script = "BEGIN; DROP TRIGGER IF EXISTS " + qualified("main", kVersionTrigger) + ";";
    for (size_t k = 0; k < schema.keys.size(); ++k) script += indexSql(schema, int(k), "main") + ";";
    e = copy->exec(script + triggerSql(schema, "main") + "; COMMIT");
  }
  std::string damage;
  if (ok(e)) {
    std::string result;
    auto check = copy->prepare("PRAGMA main.quick_check(100)", e);
    sql::Step st = check ? sql::Step::Row : sql::Step::Error;
    while (check && (st = check->step()) == sql::Step::Row) {
      std::string line(check->columnText(0));
      if (isNoDamage(line)) continue;
      damage += (damage.empty() ? "" : "; ") + line;
    }
    if (st == sql::Step::Error && ok(e)) e = check->error();
  }
  if (!ok(e) || !damage.empty()) {
    std::string words = !damage.empty() ? damage : copy->lastMessage();
    copy.reset();
    removeScratch();
    // The keys could not be made from the rows: the rows themselves are damaged. The file
    // stays exactly as it was.
    return fail(ErrorCode::InvalidDataFile,
                "the table's rows are damaged (" + words + "); the file was left as it is");
  }
  // The repaired copy replaces the file's pages in one transaction of this connection.
  e = db_->replaceWith(file.schemaName, *copy);
  if (!ok(e)) noteFailure(e);
  why = lastMessage_;
  copy.reset();
  removeScratch();
  if (!ok(e)) return fail(e, "the repaired keys could not be written: " + why);
  file.damagedKeys = false;
  file.keysValid = true;
  file.use.setPagesChecked(true);
  return ErrorCode::None;
}

ErrorCode SqliteConnection::rebuildKeys(AttachedFile& file) {
  lastMessage_.clear();
  if (file.readOnlyFile) return fail(ErrorCode::AccessDenied, "the file is read-only");
  if (file.damagedKeys) return repairInScratch(file);
  const TableSchema& schema = *file.schema;
  const std::string& s = file.schemaName;
  std::string script;
  for (size_t k = 0; k < schema.keys.size(); ++k)
    script += "DROP INDEX IF EXISTS " + qualified(s, schema.keys[k].name) + ";" +
              indexSql(schema, int(k), s) + ";";
  script +=
      "DROP TRIGGER IF EXISTS " + qualified(s, kVersionTrigger) + ";" + triggerSql(schema, s) + ";";
  ErrorCode e = inOneTransaction(script);
  if (!ok(e)) return e;
  file.keysValid = true;
  return ErrorCode::None;
}

ErrorCode SqliteConnection::recreate(const TableSchema& schema) {
  lastMessage_.clear();
  ShareLock& share = shareLock(schema);
  if (share.heldByThisSession()) return ErrorCode::AccessDenied;
  std::string path = pathOf(schema);
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !mayWrite(path))
    return fail(ErrorCode::AccessDenied, "the file is read-only");
  ErrorCode e = share.acquire(true, Share::DenyAll);
  if (e == ErrorCode::FileNotFound) e = ErrorCode::None;  // nothing there yet: nobody holds it
  if (!ok(e)) return e;
  AttachedFile* file = nullptr;
  bool creating = false;
  e = attach(schema, file, creating);
  if (e == ErrorCode::InvalidDataFile && lastNotADatabase_ && !inTransaction()) {
    // Not a database at all: the file is replaced as a whole. It is cut to nothing, not
    // removed, so that the share locks of this session stay on the same file. A database of
    // another program is not replaced.
    if (::truncate(path.c_str(), 0) == 0) e = attach(schema, file, creating);
  }
  if (e == ErrorCode::KeyMustBeRebuilt && file->damagedKeys) e = dropDamagedKeys(*file);
  if (ok(e) || e == ErrorCode::KeyMustBeRebuilt) {
    std::string script =
        "DROP TABLE " + file->table + ";" + tableSql(schema, file->schemaName) + ";";
    for (size_t k = 0; k < schema.keys.size(); ++k)
      script += indexSql(schema, int(k), file->schemaName) + ";";
    script += triggerSql(schema, file->schemaName) + ";";
    e = inOneTransaction(script);
    if (ok(e)) file->keysValid = true;
  }
  share.release(true, Share::DenyAll);
  return e;
}

ErrorCode SqliteConnection::lockForWrite(AttachedFile& file) {
  if (!ok(lost_)) return fail(lost_, lostReason_);
  if (file.writeLocked) return ErrorCode::None;
  // A write statement that changes nothing still takes the file's write lock. It is kept
  // prepared: with the key forms to keep up, even this one takes a while to compile.
  ErrorCode e = ErrorCode::None;
  if (!file.lock) file.lock = db_->prepare("DELETE FROM " + file.table + " WHERE 0", e);
  if (file.lock) {
    sql::StatementUse use(*file.lock);
    if (file.lock->step() == sql::Step::Error) e = file.lock->error();
  }
  if (!ok(e)) {
    noteFailure(e);
    return e;
  }
  file.writeLocked = true;
  return ErrorCode::None;
}

ErrorCode SqliteConnection::logoutFiles(int seconds, const std::vector<AttachedFile*>& files) {
  lastMessage_.clear();
  if (!db_) return ErrorCode::FileNotOpen;
  // Inside a transaction the engine gave up, a savepoint would begin a transaction of its
  // own, whose writes would commit without the rest.
  if (!ok(lost_)) return fail(lost_, lostReason_);
  bool outermost = outer_ == Outer::None;
  ErrorCode e;
  if (outermost) {
    db_->setBusyTimeout(seconds * 1000);
    e = db_->exec("BEGIN");
  } else {
    e = db_->exec("SAVEPOINT ormile_" + std::to_string(depth_));
  }
  if (!ok(e)) {
    noteFailure(e);
    if (outermost) db_->setBusyTimeout(defaultWaitMs_);
    return e;
  }
  if (outermost) outer_ = Outer::Write;
  ++depth_;
  for (AttachedFile* f : files) {
    e = lockForWrite(*f);
    if (!ok(e)) {
      std::string why = lastMessage_;
      rollback();
      lastMessage_ = why;
      if (outermost) db_->setBusyTimeout(defaultWaitMs_);
      return e;
    }
  }
  if (outermost) db_->setBusyTimeout(defaultWaitMs_);
  return ErrorCode::None;
}

void SqliteConnection::endOuter() {
  outer_ = Outer::None;
  for (auto& [path, f] : files_) f->writeLocked = false;
}

ErrorCode SqliteConnection::commit() {
  lastMessage_.clear();
  if (depth_ == 0) return ErrorCode::None;
  --depth_;
  if (!ok(lost_)) {
    ErrorCode e = lost_;
    lastMessage_ = lostReason_;
    if (depth_ == 0) {
      lost_ = ErrorCode::None;
      if (outer_ == Outer::Write) endOuter();
    }
    return e;
  }
  if (depth_ > 0 || outer_ == Outer::Read) {
    ErrorCode e = db_->exec("RELEASE ormile_" + std::to_string(depth_));
    if (!ok(e)) noteFailure(e);
    return e;
  }
  // Readers can keep a commit from finishing within one wait; a long run's rows are worth a
  // few more waits before everything is given up.
  ErrorCode e = db_->exec("COMMIT");
  for (int retry = 0; e == ErrorCode::AccessDenied && retry < 3; ++retry) e = db_->exec("COMMIT");
  if (!ok(e)) {
    noteFailure(e);
    std::string why = lastMessage_;
    if (db_->inTransaction()) db_->exec("ROLLBACK");  // nothing was written
    lastMessage_ = why + settleJournals();
  }
  endOuter();
  return e;
}

ErrorCode SqliteConnection::rollback() {
  if (depth_ == 0) return ErrorCode::None;
  --depth_;
  if (!ok(lost_)) {
    // The engine has undone everything already.
    if (depth_ == 0) {
      lost_ = ErrorCode::None;
      if (outer_ == Outer::Write) endOuter();
    }
    return ErrorCode::None;
  }
  if (depth_ > 0 || outer_ == Outer::Read) {
    std::string sp = "ormile_" + std::to_string(depth_);
    return db_->exec("ROLLBACK TO " + sp + "; RELEASE " + sp);
  }
  ErrorCode e = db_->inTransaction() ? db_->exec("ROLLBACK") : ErrorCode::None;
  endOuter();
  return e;
}

ErrorCode SqliteConnection::beginRead() {
  ErrorCode e = openMain();
  if (!ok(e)) return e;
  if (readDepth_++ > 0 || outer_ != Outer::None) return ErrorCode::None;
  e = db_->exec("BEGIN");
  if (!ok(e)) {
    --readDepth_;
    noteFailure(e);
    return e;
  }
  outer_ = Outer::Read;
  return ErrorCode::None;
}

void SqliteConnection::endRead() {
  if (readDepth_ == 0 || --readDepth_ > 0) return;
  if (outer_ == Outer::Read && depth_ == 0) {
    if (db_->inTransaction()) db_->exec("COMMIT");
    endOuter();
  }
}

ErrorCode SqliteConnection::simulateFullDiskForTesting(const TableSchema& schema, int pages) {
  AttachedFile* file = nullptr;
  bool creating = false;
  ErrorCode e = attach(schema, file, creating);
  if (!ok(e) && e != ErrorCode::KeyMustBeRebuilt) return e;
  const std::string s = sql::quote(file->schemaName);
  int64_t count = 0, ignored = 0;
  e = db_->queryInt("PRAGMA " + s + ".page_count", count);
  if (!ok(e)) return e;
  int64_t limit = pages < 0 ? 4294967294LL : count + pages;
  return db_->queryInt("PRAGMA " + s + ".max_page_count = " + std::to_string(limit), ignored);
}

}  // namespace ormile::store
