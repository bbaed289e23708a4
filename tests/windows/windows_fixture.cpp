/*
 * Runs window procedures for the tests and reads and writes the data files around them. start puts
 * each procedure on its own thread with its own Session and counts it in running_. startBrowse and
 * startSelect build on start and then wait on the headless screen. closeAll answers questions and
 * closes child windows until running_ is back to zero, and only then joins the threads. The data
 * helpers each open a fresh session, and the input helpers wait until the screen is idle after
 * every action.
 */
#include "tests/windows/windows_fixture.h"

namespace ormile::test {

using data::Handle;
namespace fs = data::fld::SQLParts;

WindowsTest::WindowsTest() {
  // A program end is counted here, so a procedure that ends the program leaves the test process
  // running.
  screenMessages_.setProgramEnd([this](int) { ++programEnds_; });
  screenMessages_.setProcedureNameSource([] {
    windows::Session* s = windows::Session::current();
    return s ? s->procedure() : std::string();
  });
}

WindowsTest::~WindowsTest() {
  closeAll();
}

void WindowsTest::start(std::function<void(windows::Session&)> procedure) {
  windows::Services sv = services();
  // Counted before the thread exists, so a closeAll called right away still waits for this
  // procedure.
  ++running_;
  threads_.emplace_back([this, sv, procedure] {
    {
      windows::Session session(sv);
      procedure(session);
    }
    --running_;
  });
}

platform::WindowId WindowsTest::startBrowse(int count) {
  start([](windows::Session& s) { windows::BrowseSQLParts(s); });
  // `count` lets a test wait for a later BrowseSQLParts window, for example the second one when it
  // passes 2.
  platform::WindowId w = screen_.waitWindow("BrowseSQLParts", count);
  EXPECT_NE(w, 0);
  EXPECT_TRUE(screen_.waitIdle());
  return w;
}

void WindowsTest::startSelect(windows::Response (*procedure)(windows::Session&),
                              bool selectRequest) {
  start([this, procedure, selectRequest](windows::Session& s) {
    if (selectRequest) s.request = windows::Request::Select;
    windows::Response r = procedure(s);
    // Read from the session's buffer after the procedure returns. Tests look at it only for a
    // completed select.
    selectedId_ = s[Handle::SQLParts].getLong(fs::SQLPartId);
    // Stored last: a test that sees response_ leave -1 also sees this run's selectedId_.
    response_ = int(r);
  });
}

void WindowsTest::closeAll() {
  screen_.holdAsks(false);
  // At most 1000 rounds of up to 20 ms each. Every round says No to each open box, presets No for
  // a form's "Save Record" and closes the child windows.
  for (int i = 0; i < 1000 && running_ > 0; ++i) {
    while (screen_.answer(base::Answer::No, {}, std::chrono::milliseconds(0))) {
    }
    screen_.answerNext("Save Record", base::Answer::No);
    screen_.closeChildren();
    screen_.waitFor([&] { return running_ == 0; }, std::chrono::milliseconds(20));
  }
  // Drops leftover presets so they cannot answer a box in the next case.
  screen_.clearAnswers();
  ASSERT_EQ(running_, 0);
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void WindowsTest::seedPart(int id, const std::string& name, const std::string& ansi, int32_t date) {
  auto s = newSession();
  auto& h = (*s)[Handle::SQLParts];
  h.clear();
  h.setLong(fs::SQLPartId, id);
  h.setString(fs::PartName, name);
  h.setString(fs::ANSINumber, ansi);
  h.setLong(fs::RatificationDate, date);
  ASSERT_EQ(h.add(), store::ErrorCode::None) << h.errorText();
}

void WindowsTest::emptyTable(data::Handle table) {
  auto s = newSession();
  auto& h = (*s)[table];
  for (;;) {
    h.clear();
    // Each round starts again from the first key instead of stepping on from the record it just
    // erased.
    ASSERT_EQ(h.set(0), store::ErrorCode::None) << h.errorText();  // the first key
    store::ErrorCode e = h.next();
    if (e == store::ErrorCode::RecordNotAvailable) return;
    ASSERT_EQ(e, store::ErrorCode::None) << h.errorText();
    ASSERT_EQ(h.erase(), store::ErrorCode::None) << h.errorText();
  }
}

std::vector<std::pair<int, std::string>> WindowsTest::parts() {
  auto s = newSession();
  auto& h = (*s)[Handle::SQLParts];
  std::vector<std::pair<int, std::string>> out;
  // Primary key order, so the pairs come back by ascending id; reading stops at the first result
  // that is not ok.
  h.set(data::key::SQLParts::SQLPartPkey);
  while (store::ok(h.next()))
    out.emplace_back(h.getLong(fs::SQLPartId), std::string(h.getString(fs::PartName)));
  return out;
}

void WindowsTest::typeIn(platform::WindowId w, const std::string& label,
                         const std::string& text) {
  ASSERT_TRUE(screen_.type(w, label, text)) << label;
  ASSERT_TRUE(screen_.waitIdle());
}

void WindowsTest::pressAndSettle(platform::WindowId w, const std::string& label) {
  ASSERT_TRUE(screen_.press(w, label)) << label;
  ASSERT_TRUE(screen_.waitIdle());
}

void WindowsTest::selectAndSettle(platform::WindowId w, const std::string& label, int row) {
  ASSERT_TRUE(screen_.selectRow(w, label, row)) << label;
  ASSERT_TRUE(screen_.waitIdle());
}

std::vector<std::string> WindowsTest::column(platform::WindowId w, int c) {
  std::vector<std::string> out;
  for (const auto& row : screen_.rows(w, "?Browse:1"))
    out.push_back(c < int(row.size()) ? row[size_t(c)] : std::string());
  return out;
}

}  // namespace ormile::test
