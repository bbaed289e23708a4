/*
 * Holds one table row as a fixed byte buffer laid out by its TableSchema, plus one string per memo
 * column. TableSchema::finish must have run before a Record is built, since it gives each fixed
 * column its byte offset, each memo its slot and the schema the record length that sizes the
 * buffer. Accessors reach a column by index through those offsets. getText and setText pick the
 * accessor by column type. setColumnExtreme and setKeyExtreme fill columns with the lowest or
 * highest value used to position on a key.
 */
#include "data/store/record.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace ormile::store {

// Example: Long(4), Memo, String(10) give offsets 0, -1, 4, memo index 0 and record length 14.
// Keyed flags are cleared first, then set for every column some key names, so calling finish again
// gives the same result.
void TableSchema::finish() {
  int offset = 0;
  memoCount = 0;
  for (auto& c : columns) {
    if (c.type == ColumnType::Memo) {
      c.offset = -1;
      c.memoIndex = memoCount++;
    } else {
      c.offset = offset;
      offset += c.width;
    }
    c.keyed = false;
  }
  for (const auto& k : keys)
    for (int col : k.columns) columns[col].keyed = true;
  recordLength = offset;
}

std::string TableSchema::fileNameWithExtension() const {
  auto slash = fileName.find_last_of("/\\");
  // The dot is searched only after the last slash, so a dot in a directory name does not count:
  // "data.d/CLAUSE" becomes "data.d/CLAUSE.TPS".
  auto dot = fileName.find('.', slash == std::string::npos ? 0 : slash + 1);
  return dot == std::string::npos ? fileName + ".TPS" : fileName;
}

Record::Record(const TableSchema& schema)
    : schema_(&schema),
      fixed_(size_t(schema.recordLength), '\0'),
      memos_(size_t(schema.memoCount)) {
  // The low extremes here are zero for numbers, blanks for texts and empty memos.
  clear();
}

int32_t Record::getLong(int column) const {
  int32_t v;
  // memcpy reads the unaligned bytes in host order; the offset is -1 for a memo, so only fixed
  // columns may come here.
  std::memcpy(&v, fixed_.data() + schema_->columns[column].offset, sizeof v);
  return v;
}

void Record::setLong(int column, int32_t value) {
  std::memcpy(fixed_.data() + schema_->columns[column].offset, &value, sizeof value);
}

std::string_view Record::getString(int column) const {
  const auto& c = schema_->columns[column];
  return std::string_view(fixed_.data() + c.offset, size_t(c.width));
}

std::string_view Record::getTrimmed(int column) const {
  return base::rtrim(getString(column));
}

void Record::setString(int column, std::string_view bytes) {
  const auto& c = schema_->columns[column];
  // Longer input is cut to the width and shorter input is padded with blanks: "AB" into STRING(4)
  // stores "AB  ".
  size_t n = std::min(bytes.size(), size_t(c.width));
  char* dst = fixed_.data() + c.offset;
  std::memcpy(dst, bytes.data(), n);
  std::memset(dst + n, ' ', size_t(c.width) - n);
}

const std::string& Record::getMemo(int column) const {
  return memos_[size_t(schema_->columns[column].memoIndex)];
}

void Record::setMemo(int column, std::string_view bytes) {
  const auto& c = schema_->columns[column];
  // A memo keeps at most its width in bytes.
  memos_[size_t(c.memoIndex)] = std::string(bytes.substr(0, size_t(c.width)));
}

std::string Record::getText(int column) const {
  switch (schema_->columns[column].type) {
    case ColumnType::Long:
      return std::to_string(getLong(column));
    case ColumnType::String:
      return std::string(getTrimmed(column));
    case ColumnType::Memo:
      return getMemo(column);
  }
  // Reached only for a type value outside the enum.
  return {};
}

void Record::setText(int column, std::string_view bytes) {
  switch (schema_->columns[column].type) {
    case ColumnType::Long: {
      // Like a numeric entry: leading digits with an optional sign, anything else is 0.
      long long v = 0;
      bool neg = false;
      size_t i = 0;
      while (i < bytes.size() && bytes[i] == ' ') ++i;
      if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+')) neg = bytes[i++] == '-';
      for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        v = v * 10 + (bytes[i] - '0');
        // Stopping once past the maximum keeps v from overflowing. "99999999999" is clamped to
        // 2147483647, and with a '-' it stores -2147483647, so the minimum is never produced here.
        // " -12x" stores -12.
        if (v > std::numeric_limits<int32_t>::max()) break;
      }
      v = std::min<long long>(v, std::numeric_limits<int32_t>::max());
      setLong(column, static_cast<int32_t>(neg ? -v : v));
      break;
    }
    case ColumnType::String:
      setString(column, bytes);
      break;
    case ColumnType::Memo:
      setMemo(column, bytes);
      break;
  }
}

void Record::clear() {
  for (size_t i = 0; i < schema_->columns.size(); ++i) setColumnExtreme(int(i), true);
}

void Record::setColumnExtreme(int column, bool low) {
  switch (schema_->columns[column].type) {
    case ColumnType::Long:
      // Clearing zeroes a number; the lowest key value of a LONG is its minimum.
      setLong(column, low ? 0 : std::numeric_limits<int32_t>::max());
      break;
    case ColumnType::String: {
      const auto& c = schema_->columns[column];
      // Keys order text by code point once letters are upper-cased; 0x99 (U+2122, the trade
      // mark sign) has the highest code point of the code page.
      std::memset(fixed_.data() + c.offset, low ? ' ' : '\x99', size_t(c.width));
      break;
    }
    case ColumnType::Memo:
      memos_[size_t(schema_->columns[column].memoIndex)].clear();
      break;
  }
}

// On the low side a LONG key column gets the int32 minimum rather than clear's zero, so negative
// keys sort after it. Every other case goes through setColumnExtreme.
void Record::setKeyExtreme(int key, bool low) {
  for (int col : schema_->keys[key].columns) {
    if (low && schema_->columns[col].type == ColumnType::Long)
      setLong(col, std::numeric_limits<int32_t>::min());
    else
      setColumnExtreme(col, low);
  }
}

}  // namespace ormile::store
