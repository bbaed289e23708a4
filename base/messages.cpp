// The catalogue of messages and their placeholders.
#include "base/messages.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ormile::base {
namespace {

// One catalogue row: the message's level, the box title, the text with its % placeholders and |
// line breaks, the buttons offered and the preselected answer.
struct Entry {
  Msg id;
  Level level;
  const char* title;
  const char* text;
  Buttons buttons;
  Answer defaultAnswer;
};

// Rows are looked up by id through entryOf, so they may be in any order; the Level decides how
// show and levelOf treat the answer.
constexpr Entry kCatalogue[] = {
    {Msg::ReadOnlyFallback, Level::Notify, "File Access",
     "Could not get write access to %File so trying read-only.", Buttons::Ok, Answer::Ok},
    {Msg::RebuildKey, Level::Notify, "Key Rebuild",
     "%File key file is invalid. Key must be rebuilt.", Buttons::Ok, Answer::Ok},
    {Msg::CreateFailed, Level::Fatal, "File Create Error", "Error: (%ErrorText) creating %File.",
     Buttons::Ok, Answer::Ok},
    {Msg::OpenFailed, Level::Fatal, "File Open Error",
     "File %File could not be opened.  Error: %ErrorText.", Buttons::Ok, Answer::Ok},
    {Msg::RebuildFailed, Level::Fatal, "Key Rebuild Error",
     "Error: (%ErrorText) rebuilding the keys of %File.", Buttons::Ok, Answer::Ok},
    {Msg::DuplicateKey, Level::Notify, "Duplicate Key Error",
     "Adding this record creates a duplicate entry for the key: %Message", Buttons::Ok, Answer::Ok},
    {Msg::FieldNotInFile, Level::Notify, "Field contents error",
     "The value of %Field must be found in the %Message file.", Buttons::Ok, Answer::Ok},
    {Msg::AddFailed, Level::Notify, "Record Insert Error",
     "An error was experienced during the creation of a record.|File: %File|Error: %ErrorText.",
     Buttons::Ok, Answer::Ok},
    {Msg::AutoIncError, Level::User, "Auto Increment Error",
     "Attempts to automatically number this record have failed.|File: %File|Key: %Key|Error: "
     "%ErrorText.|Try Again?",
     Buttons::YesNo, Answer::Yes},
    {Msg::RetrievalError, Level::Notify, "Record Retrieval Error",
     "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to "
     "previous window.",
     Buttons::Ok, Answer::Ok},
    {Msg::ConfirmDelete, Level::User, "Confirm Delete",
     "Are you sure you want to delete the highlighted record?", Buttons::YesNo, Answer::No},
    {Msg::LogoutFailed, Level::Notify, "Transaction cancelled",
     "Error: (%ErrorText) attempting to frame the transaction on %File.", Buttons::Ok, Answer::Ok},
    {Msg::RestrictDelete, Level::Notify, "Referential Integrity Delete Error",
     "This record is referenced from the file %File. This record cannot be deleted while these "
     "references exist.",
     Buttons::Ok, Answer::Ok},
    {Msg::DeleteFailed, Level::Notify, "Record was not deleted",
     "An error (%ErrorText) was experienced when deleting a record from the %File file.",
     Buttons::Ok, Answer::Ok},
    {Msg::RetryDelete, Level::User, "Record Delete Error",
     "An error was experienced deleting this record. Do you want to try to delete it again?",
     Buttons::YesNo, Answer::Yes},
    {Msg::RetryUpdate, Level::User, "Record Update Error",
     "An error was experienced changing this record. Do you want to try to save again?",
     Buttons::YesNo, Answer::Yes},
    {Msg::UpdateRefused, Level::Notify, "Record was not changed",
     "Error: (%ErrorText) changing a record of the %File file.", Buttons::Ok, Answer::Ok},
    {Msg::RecordChangedElsewhere, Level::User, "Record Changed",
     "Another user changed this record of the %File file after you began to edit it "
     "(%ErrorText). Your changes were not saved.|Reload the record as it is now? What you "
     "typed stays in the fields you changed, ready to save again.",
     Buttons::YesNo, Answer::Yes},
    {Msg::SaveRecord, Level::User, "Save Record", "Do you want to save the changes to this record?",
     Buttons::YesNoCancel, Answer::Cancel},
    {Msg::Stop, Level::User, "Stop", "%Message", Buttons::AbortIgnore, Answer::Ignore},
};

// Linear search of the catalogue; a Msg without a row ends the process with abort rather than
// returning a reference to nothing.
const Entry& entryOf(Msg id) {
  for (const Entry& e : kCatalogue)
    if (e.id == id) return e;
  std::abort();  // every Msg has an entry
}

}  // namespace

// By default the program ends by flushing every C stream and calling _Exit, which skips
// destructors and atexit handlers; setProgramEnd replaces this.
MessageService::MessageService(Answerer& answerer)
    : answerer_(answerer), programEnd_([](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
      }) {}

std::string MessageService::expand(std::string_view text, const MessageArgs& args) const {
  // One pass over the catalogue text: a value goes in as it is, so a file name, a key or an
  // engine's words that hold "%ErrorText" or "%Message" are never expanded again.
  struct Placeholder {
    std::string_view name;
    std::function<std::string()> value;
  };
  // The values are lambdas, so each is built only when its name appears; the procedure name source
  // is called only for %Procedure, and an unset source gives empty text.
  const Placeholder placeholders[] = {
      {"%File", [&] { return args.file; }},
      {"%Field", [&] { return args.field; }},
      {"%Key", [&] { return args.key; }},
      {"%ErrorText", [&] { return args.errorText; }},
      {"%Procedure", [&] { return procedureName_ ? procedureName_() : std::string(); }},
      {"%Message", [&] { return args.message; }},
  };
  std::string s;
  // At each %, the names are compared in turn and the last match is kept; no name is a prefix of
  // another, so at most one can match. A % with no known name after it, as in "50%", is copied as
  // text. Example: "Error: (%ErrorText) creating %File." with errorText "disk full" and file
  // "a.dat" gives "Error: (disk full) creating a.dat."
  for (size_t i = 0; i < text.size();) {
    const Placeholder* found = nullptr;
    if (text[i] == '%')
      for (const Placeholder& p : placeholders)
        if (text.substr(i, p.name.size()) == p.name) found = &p;
    if (!found) {
      s += text[i++];
      continue;
    }
    s += found->value();
    i += found->name.size();
  }
  return s;
}

Answer MessageService::show(Msg id, const MessageArgs& args) {
  const Entry& e = entryOf(id);
  ShownMessage m;
  m.number = static_cast<int>(id);
  m.level = e.level;
  m.title = e.title;
  // The "|" of the catalogue texts are line breaks; a "|" inside a placeholder value is text.
  std::string text;
  std::string_view raw = e.text;
  // Each piece between bars is expanded on its own, so a placeholder cannot span a bar; the last
  // piece, after the final bar or the whole text when there is no bar, ends the loop. "A|B"
  // becomes "A\nB".
  for (size_t start = 0;;) {
    size_t bar = raw.find('|', start);
    text += expand(raw.substr(start, bar == std::string_view::npos ? raw.npos : bar - start), args);
    if (bar == std::string_view::npos) break;
    text += '\n';
    start = bar + 1;
  }
  m.text = text;
  m.buttons = e.buttons;
  m.defaultAnswer = e.defaultAnswer;
  if (e.level == Level::Fatal) m.text += "  Press OK to end this application";
  Answer a = answerer_.ask(m);
  // The answer to a Fatal message is discarded and the program ends with status 3; Answer::Ok is
  // returned only if a program end set by setProgramEnd returns.
  if (e.level == Level::Fatal) {
    programEnd_(3);
    return Answer::Ok;
  }
  return a;
}

// Shows the text in the Stop box (Abort or Ignore, with Ignore preselected); on Abort the caller's
// beforeEnd runs, when given, before the program ends with status 1. Any other answer is returned
// to the caller.
Answer MessageService::stop(std::string_view text, const std::function<void()>& beforeEnd) {
  MessageArgs args;
  args.message = std::string(text);
  Answer a = show(Msg::Stop, args);
  if (a == Answer::Abort) {
    if (beforeEnd) beforeEnd();
    programEnd_(1);
  }
  return a;
}

// Levels other than User are returned as catalogued, whatever the answer. For a User message only
// Yes counts as Benign: SaveRecord answered No or Cancel, or Stop answered Ignore, gives Cancel.
Level MessageService::levelOf(Msg id, Answer answer) {
  const Entry& e = entryOf(id);
  if (e.level != Level::User) return e.level;
  return answer == Answer::Yes ? Level::Benign : Level::Cancel;
}

void MessageService::setProcedureNameSource(std::function<std::string()> source) {
  procedureName_ = std::move(source);
}

void MessageService::setProgramEnd(std::function<void(int)> end) {
  programEnd_ = std::move(end);
}

}  // namespace ormile::base
