// Program entry: the Qt application on the main thread, which is the GUI thread, and the
// program run in the current directory. Besides Qt's own display options the program reads
// one argument, "--store LOCATION" (else the environment's ORMILE_STORE): a PostgreSQL URI
// ("postgresql://...") or the directory of the table files; the working directory otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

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
  // Qt has taken its own options out of argv by now.
  std::optional<std::string> storeText;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--store") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ormile: --store needs a LOCATION\nusage: ormile [--store LOCATION]\n");
        return 2;
      }
      storeText = argv[++i];
    } else {
      std::fprintf(stderr, "ormile: unknown argument \"%s\"\nusage: ormile [--store LOCATION]\n",
                   argv[i]);
      return 2;
    }
  }
  if (!storeText)
    if (const char* env = std::getenv("ORMILE_STORE"); env && *env) storeText = env;
  std::optional<store::StoreLocation> where;
  if (storeText) where = store::StoreLocation::parse(*storeText, here);
  return app::runProgram(frontEnd, here, options, where);
}
