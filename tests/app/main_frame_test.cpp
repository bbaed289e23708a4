// The frame procedure Main on the headless screen, with the real maintenance windows on
// threads of their own: ending the program through "E&xit" while a form holds an edit.
#include <gtest/gtest.h>

#include <atomic>

#include "app/main_frame.h"
#include "platform/procedure.h"
#include "tests/windows/windows_fixture.h"

namespace ormile::app {
namespace {

using base::Answer;
using platform::Event;
using platform::EventKind;
using platform::WindowId;

class MainFrameTest : public test::WindowsTest {
 protected:
  // Starts Main with "SQL Parts" and no splash; waits for its frame.
  WindowId startMain() {
    start([this](windows::Session& s) {
      MainOptions o;
      o.sqlParts = [](windows::Session& w) { windows::BrowseSQLParts(w); };
      o.splash = [](windows::Session&) {};
      Main(s, o);
      mainEnded_ = true;
    });
    EXPECT_TRUE(screen_.waitFor([&] { return screen_.find("Main") != 0; }));
    return screen_.find("Main");
  }
  void menu(WindowId frame, int command) {
    Event e;
    e.control = command;
    ASSERT_TRUE(screen_.post(frame, e));
  }
  // "E&xit": the frame's close.
  void exit(WindowId frame) { ASSERT_TRUE(screen_.closeWindow(frame)); }

  ~MainFrameTest() override {
    // A case that failed half way still ends its program before the fixture closes the rest.
    screen_.holdAsks(false);
    while (screen_.answer(Answer::No, {}, std::chrono::milliseconds(0))) {
    }
    for (int i = 0; i < 100 && !mainEnded_ && screen_.find("Main"); ++i) {
      screen_.answerNext("Save Record", Answer::No);
      screen_.closeWindow(screen_.find("Main"));
      screen_.waitFor([&] { return mainEnded_.load(); }, std::chrono::milliseconds(100));
    }
    // The windows Main started run on procedure threads of their own: the case ends with them,
    // not while one is still letting go of its session.
    EXPECT_TRUE(platform::waitForProcedures(std::chrono::seconds(30)));
  }

  std::atomic<bool> mainEnded_{false};
};

TEST_F(MainFrameTest, ExitCancelledAtSaveRecordKeepsTheProgramAndTheNextExitAsksAgain) {
  WindowId frame = startMain();
  menu(frame, kCommandSqlParts);
  WindowId browse = screen_.waitWindow("BrowseSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.press(browse, "?Insert:2"));
  WindowId form = screen_.waitWindow("UpdateSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  typeIn(form, "?STD:PartName", "Framework");

  // Exit, Cancel: one question, the form keeps its edit, the program goes on.
  screen_.holdAsks(true);
  exit(frame);
  ASSERT_TRUE(screen_.answer(Answer::Cancel, "Save Record"));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.count("Save Record"), 1);
  EXPECT_TRUE(screen_.isOpen(form));
  EXPECT_TRUE(screen_.isOpen(browse));
  EXPECT_TRUE(screen_.isOpen(frame));
  EXPECT_FALSE(mainEnded_);
  EXPECT_EQ(screen_.text(form, "?STD:PartName"), "Framework");

  // The frame still takes its menu.
  menu(frame, kCommandSqlParts);
  WindowId second = screen_.waitWindow("BrowseSQLParts", 2);
  ASSERT_NE(second, 0);
  ASSERT_TRUE(screen_.waitIdle());

  // Exit again: asked again, once; Yes saves the part and the program ends.
  exit(frame);
  ASSERT_TRUE(screen_.answer(Answer::Yes, "Save Record"));
  ASSERT_TRUE(screen_.waitFor([&] { return mainEnded_.load(); }));
  EXPECT_EQ(screen_.count("Save Record"), 2);
  EXPECT_FALSE(screen_.isOpen(form));
  EXPECT_FALSE(screen_.isOpen(browse));
  EXPECT_FALSE(screen_.isOpen(second));
  EXPECT_EQ(parts(), (std::vector<std::pair<int, std::string>>{{1, "Framework"}}));
}

TEST_F(MainFrameTest, ExitWithAFormWhoseSaveFailsKeepsTheProgram) {
  // Yes to "Save Record" with a required entry left empty: the save stops at it, so the
  // form stays and so does the program.
  WindowId frame = startMain();
  menu(frame, kCommandSqlParts);
  WindowId browse = screen_.waitWindow("BrowseSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  ASSERT_TRUE(screen_.press(browse, "?Insert:2"));
  WindowId form = screen_.waitWindow("UpdateSQLParts");
  ASSERT_TRUE(screen_.waitIdle());
  typeIn(form, "?STD:ANSINumber", "X3.135");
  screen_.answerNext("Save Record", Answer::Yes);
  exit(frame);
  ASSERT_TRUE(screen_.waitFor([&] { return screen_.count("Save Record") == 1; }));
  ASSERT_TRUE(screen_.waitIdle());
  EXPECT_EQ(screen_.count("Save Record"), 1);
  EXPECT_TRUE(screen_.isOpen(form));
  EXPECT_EQ(screen_.focusLabel(form), "?STD:PartName");
  EXPECT_FALSE(mainEnded_);
  // No: the edit goes and the program ends.
  screen_.answerNext("Save Record", Answer::No);
  exit(frame);
  ASSERT_TRUE(screen_.waitFor([&] { return mainEnded_.load(); }));
  EXPECT_TRUE(parts().empty());
}

}  // namespace
}  // namespace ormile::app
