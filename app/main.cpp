// Program entry: the Qt application on the main thread, which is the GUI thread, and the
// program run in the current directory. The program reads no command-line argument (Qt's own
// display options aside).
#include <cstdio>
#include <filesystem>

#include "app/compare_window.h"
#include "app/program.h"
#include "platform/qt/qt_screen.h"
#include "tree/ormile_window.h"
#include "windows/procedures.h"

int main(int argc, char** argv) {
  using namespace ormile;
  platform::QtApplication application(argc, argv);
  platform::QtScreen screen;
  app::FrontEnd frontEnd{screen, [&] { screen.exec(); }, [&] { screen.quit(); },
                         [&](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
                           return screen.serveUntil(done, timeout);
                         }};
  app::MainOptions options;
  options.sqlParts = windows::BrowseSQLParts;
  options.sqlClauses = windows::SQL_Clauses;
  options.bnfHeaders = windows::BrowseBNFHeaders;
  options.ormile = tree::Ormile;
  options.compareGrammars = app::CompareGrammarsWindow;
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) {
    std::fprintf(stderr, "ormile: the working directory cannot be read: %s\n", ec.message().c_str());
    return 1;
  }
  return app::runProgram(frontEnd, here, options);
}
