// Printing a tree document (platform/print_document.h): its lines laid out on pages with
// QPainter, page by page, and the preview from which the user prints them. The lines are
// painted, not set as rich text, so that a tree of tens of thousands of lines takes a moment
// rather than the minutes a text document would lay it out in. GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/print_document.h"

class QPrinter;
class QString;
class QWidget;

namespace ormile::platform::qt {

// Paints `document` on the pages of `printer`: on every page the title and the page number;
// the lines, each with its level number and indented by it, cut links with their mark and
// where they would recurse; then the definitions, each header followed by its BNF text.
// Returns the number of pages; 0 when the printer could not be started (its output file
// could not be opened, for one).
int paintPrintDocument(QPrinter& printer, const PrintDocument& document);

// A plain file name made from a title: its letters, digits, "-" and "_", other characters
// as single blanks ("Ormile: explosion tree" gives "Ormile explosion tree").
QString plainFileName(const QString& title);

// A print preview of `document` over a printer of its own, window-modal to nothing: its
// print button leads to the choice of printer or PDF file and prints the pages the preview
// shows. `closed` runs when the preview is closed.
void showPrintPreview(QWidget* parent, std::shared_ptr<const PrintDocument> document,
                      std::function<void()> closed);

}  // namespace ormile::platform::qt
