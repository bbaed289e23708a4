#include "data/store/connection.h"

#include "data/store/pg_connection.h"
#include "data/store/sqlite_connection.h"

namespace ormile::store {

namespace {
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
}  // namespace

StoreLocation StoreLocation::parse(std::string_view text, const std::filesystem::path& base) {
  StoreLocation where;
  if (startsWith(text, "postgresql://") || startsWith(text, "postgres://")) {
    where.server = std::string(text);
    return where;
  }
  where.directory = text.empty() ? base : (base / std::filesystem::path(text)).lexically_normal();
  return where;
}

std::string StoreLocation::describe() const {
  if (!onServer()) return directory.string();
  // postgresql://user:password@host/...: the password never reaches a message.
  std::string s = server;
  const size_t scheme = s.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = s.find('@', from);
  const size_t slash = s.find('/', from);
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    const size_t colon = s.find(':', from);
    if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
  }
  const size_t password = s.find("password=");
  if (password != std::string::npos) {
    size_t end = s.find('&', password);
    if (end == std::string::npos) end = s.size();
    s.replace(password + 9, end - password - 9, "***");
  }
  return s;
}

std::unique_ptr<Connection> Connection::make(const StoreLocation& where) {
  if (where.onServer()) return std::make_unique<PgConnection>(where);
  return std::make_unique<SqliteConnection>(where.directory);
}

}  // namespace ormile::store
