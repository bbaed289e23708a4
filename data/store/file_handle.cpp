#include "data/store/file_handle.h"

#include "base/text.h"

namespace ormile::store {

std::string FileHandle::errorText() const {
  return store::errorText(error_, message_);
}

ErrorCode FileHandle::fail(ErrorCode e, std::string reason) {
  error_ = e;
  message_ = std::move(reason);
  return e;
}

void FileHandle::keyValues(int key, Position& out) const {
  out.key = key;
  out.values.clear();
  if (key < 0) return;
  for (int col : schema_.keys[size_t(key)].columns) {
    if (schema_.columns[size_t(col)].type == ColumnType::Long)
      out.values.push_back(sql::Value::ofInteger(record_.getLong(col)));
    else
      out.values.push_back(
          sql::Value::ofText(base::keyFormUtf8(base::cp1252ToUtf8(record_.getTrimmed(col)))));
  }
}

void FileHandle::readText(int column, std::string_view utf8) {
  bool ascii = true;
  for (char ch : utf8) ascii &= static_cast<unsigned char>(ch) < 0x80;
  // Plain ASCII is the same in both encodings: no conversion, no copy.
  std::string converted;
  bool lossy = false;
  if (!ascii) utf8 = converted = base::utf8ToCp1252(utf8, &lossy);
  if (schema_.columns[size_t(column)].type == ColumnType::String)
    record_.setString(column, utf8);
  else
    record_.setMemo(column, utf8);
  if (lossy) {
    lossyColumns_.push_back(column);
    lossyValues_.push_back(fieldBytes(column));
  }
}

void FileHandle::forgetLossy() {
  lossyColumns_.clear();
  lossyValues_.clear();
}

ErrorCode FileHandle::refuseLossyRewrite() {
  for (size_t i = 0; i < lossyColumns_.size(); ++i) {
    if (fieldBytes(lossyColumns_[i]) != lossyValues_[i]) continue;
    return fail(ErrorCode::LossyText,
                "the field " + schema_.columns[size_t(lossyColumns_[i])].name +
                    " holds characters that have no single-byte form and were read as \"?\"; "
                    "the record was not changed");
  }
  return ErrorCode::None;
}

std::string FileHandle::fieldBytes(int column) const {
  return schema_.columns[size_t(column)].type == ColumnType::Memo
             ? record_.getMemo(column)
             : std::string(record_.getString(column));
}

std::vector<std::string> FileHandle::lossyFields() const {
  std::vector<std::string> names;
  for (int c : lossyColumns_) names.push_back(schema_.columns[size_t(c)].name);
  return names;
}

}  // namespace ormile::store
