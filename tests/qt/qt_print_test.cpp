// The tree window's output in the Qt front end, offscreen: the save box that Export... asks
// through, the printed tree laid out on PDF pages by the painting that the print preview
// uses, and the exported web page as an HTML engine reads it. With ORMILE_SHOTS naming a
// folder, the pictures and the PDF are left there for a look.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/main_frame.h"
#include "platform/qt/qt_print.h"
#include "platform/qt/qt_screen.h"
#include "tests/qt/qt_helpers.h"
#include "tree/tree_export.h"

namespace ormile::platform {
namespace {

using testing::drain;
using testing::kPatience;

const char* shots() {
  return std::getenv("ORMILE_SHOTS");
}

template <class T>
T* visibleTopLevel(QtScreen& screen) {
  T* found = nullptr;
  screen.serveUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) found = t;
        return found != nullptr;
      },
      kPatience);
  return found;
}

class QtPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    screen.openFrame(app::mainFrameDef(), frameQueue);
    drain(screen, frameQueue);
    WindowDef def;
    def.procedure = "Trees";
    def.caption = "Trees";
    def.width = 200;
    def.height = 100;
    window = screen.open(def, queue);
    drain(screen, queue);
  }
  // What a procedure thread gets from the save box, answered by `answer` on the GUI thread.
  std::optional<SaveFileChoice> askSaveFile(const std::function<void(QFileDialog*)>& answer) {
    std::optional<SaveFileChoice> choice;
    std::atomic<bool> answered{false};
    std::thread asker([&] {
      choice = screen.askSaveFile(window, "Export the explosion tree", "explosion",
                                  {"CSV (*.csv)", "Web page (*.html)"});
      answered = true;
    });
    QFileDialog* box = visibleTopLevel<QFileDialog>(screen);
    EXPECT_NE(box, nullptr);
    if (box) {
      EXPECT_EQ(box->windowTitle(), "Export the explosion tree");
      EXPECT_FALSE(screen.content(window)->isEnabled()) << "held while it asks";
      answer(box);
    }
    EXPECT_TRUE(screen.serveUntil([&] { return answered.load(); }, kPatience));
    asker.join();
    drain(screen, queue);
    EXPECT_TRUE(screen.content(window)->isEnabled());
    return choice;
  }

  QTemporaryDir dir;
  QtScreen screen;
  EventQueue frameQueue, queue;
  WindowId window = 0;
};

TEST_F(QtPrintTest, SaveBoxAnswersTheAskingThreadWithTheFileAndFilterChosen) {
  // A name without an extension takes the chosen filter's.
  auto chosen = askSaveFile([&](QFileDialog* box) {
    auto* types = box->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    types->setCurrentIndex(1);
    emit types->activated(1);
    emit types->textActivated(types->itemText(1));
    auto* name = box->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(dir.filePath("tree"));   // as typed
    static_cast<QDialog*>(box)->accept();  // as its Save button does
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, dir.filePath("tree.html").toStdString());
  EXPECT_EQ(chosen->filter, 1);
  EXPECT_FALSE(askSaveFile([](QFileDialog* box) { box->reject(); })) << "cancelled";
}

// A tree of `n` lines, one of them a cut link, and the definitions of its productions.
std::shared_ptr<PrintDocument> treeDocument(int n) {
  auto d = std::make_shared<PrintDocument>();
  d->title = "Ormile: explosion tree";
  TreeUpdate u;
  const char* headers[] = {"<query expression>", "<query term>",          "<query primary>",
                           "<simple table>",     "<query specification>", "<select list>"};
  for (uint32_t t = 0; t < 6; ++t) u.texts.emplace_back(t + 1, headers[t]);
  u.texts.emplace_back(7, "<query expression>");
  u.cutLinks = {{7, "Cut link: would recurse into <query expression>"}};
  for (int i = 0; i < n; ++i) u.rows.push_back({uint32_t(i % 6 + 1), i % 6 + 1});
  u.rows[3] = {7, 4};
  d->lines.apply(u);
  d->definitions = {
      {"<query expression>", "[ <with clause> ] <query expression body>"},
      {"<query primary>",
       "\t\t<simple table>\n\t|\t<left paren> <query expression body> <right paren>"},
      {"<select list>",
       "\t\t<asterisk>\n\t|\t<select sublist> [ { <comma> <select sublist> }... ]"},
  };
  return d;
}

// The printed tree on PDF pages through the painting the preview's print button uses; the
// preview shows as many pages; a printer that cannot start prints nothing and says so.
TEST_F(QtPrintTest, TreeDocumentPrintsToPdfAsThePreviewShowsIt) {
  auto document = treeDocument(300);
  const QString pdf = dir.filePath("tree.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  const int pages = qt::paintPrintDocument(printer, *document);
  EXPECT_GE(pages, 4) << "300 lines and the definitions";
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5) == "%PDF-");
  EXPECT_GT(file.size(), 10000);
  if (shots()) QFile::copy(pdf, QString::fromUtf8(shots()) + "/tree.pdf");

  bool closed = false;
  qt::showPrintPreview(screen.frameWidget(), document, [&] { closed = true; });
  auto* preview = visibleTopLevel<QPrintPreviewDialog>(screen);
  ASSERT_NE(preview, nullptr);
  auto* pagesShown = preview->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(pagesShown, nullptr);
  EXPECT_TRUE(screen.serveUntil([&] { return pagesShown->pageCount() > 0; }, kPatience));
  EXPECT_EQ(pagesShown->pageCount(), pages);
  if (shots()) {
    preview->grab().save(QString::fromUtf8(shots()) + "/print_preview.png");
    // The first page and the last (the definitions), each across the preview's width.
    preview->resize(900, 1250);
    pagesShown->setViewMode(QPrintPreviewWidget::SinglePageView);
    pagesShown->setZoomMode(QPrintPreviewWidget::FitToWidth);
    for (int page : {1, pages}) {
      pagesShown->setCurrentPage(page);
      QCoreApplication::processEvents();
      pagesShown->grab().save(QString::fromUtf8(shots()) + "/print_page" + QString::number(page) +
                              ".png");
    }
  }
  // Printed to a file, the name proposed is a plain one in the data folder (the working
  // directory), not the title with its colon in the home folder.
  const QFileInfo proposed(preview->printer()->outputFileName());
  EXPECT_EQ(proposed.absolutePath(), QDir::current().absolutePath());
  EXPECT_EQ(proposed.fileName(), "Ormile explosion tree.pdf");
  preview->close();
  EXPECT_TRUE(screen.serveUntil([&] { return closed; }, kPatience));

  QPrinter nowhere(QPrinter::HighResolution);
  nowhere.setOutputFormat(QPrinter::PdfFormat);
  nowhere.setOutputFileName(dir.filePath("no such folder/tree.pdf"));
  EXPECT_EQ(qt::paintPrintDocument(nowhere, *document), 0);
}

// The exported web page as an HTML engine reads it: the nested tree, the cut link with its
// target, and the definitions.
TEST_F(QtPrintTest, ExportedWebPageReadsAsTheTreeWithItsDefinitions) {
  const std::vector<tree::ListingLine> lines = {
      {1, 1, 10, "<query expression>", 0, ""},
      {2, 2, 11, "<query term>", 0, ""},
      {3, 3, 1, "<query expression>", 10, "<query expression>"},
      {4, 2, 12, "<with clause>", 0, ""},
  };
  std::ostringstream out;
  auto result = tree::writeHtml(out, "Ormile: explosion tree",
                                {lines.size(), [&](size_t i) { return lines[i]; }},
                                [](int32_t xid) -> std::optional<tree::Definition> {
                                  if (xid == 10)
                                    return tree::Definition{"<query expression>", "<query term>"};
                                  return std::nullopt;
                                });
  ASSERT_TRUE(result.ok());
  QTextBrowser page;
  page.resize(520, 360);
  page.setHtml(QString::fromStdString(out.str()));
  const QString text = page.document()->toPlainText();
  for (const char* part : {"<query term>", "(cut: would recurse into <query expression>)",
                           "<query expression> ::=", "Definitions"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
  if (shots()) page.grab().save(QString::fromUtf8(shots()) + "/export_page.png");
}

}  // namespace
}  // namespace ormile::platform
