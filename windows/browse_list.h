// A browse list: the rows of one table (or alias) bound to a list control, read page by
// page in the order of a key through the thread's table handle. Each sort order has its own
// key and step locator; an optional range limit keeps only the rows whose link field equals
// the parent's current value. The list calls an update form for insert, change and delete,
// rereads afterwards and stands on the form's record when it completed, and keeps the
// enabling of its buttons and tool bar buttons in step with its contents.
// Procedure thread only: it lives inside one window procedure.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "data/tables/table_handle.h"
#include "platform/events.h"
#include "windows/picture.h"
#include "windows/window_procedure.h"

namespace ormile::windows {

class BrowseList {
 public:
  struct Order {
    int key;            // key index of the handle's table; -1: the order of adding (no key)
    int locatorField;   // the step locator's field, -1 for none
    int thenField = -1;  // orders rows of equal key values by this field as well; the rows
                         // of the range are then read and ordered in memory (a list of one
                         // parent's children, never a whole large table)
  };
  struct Column {
    int field;
    Picture picture;
  };
  struct Range {
    int field;  // the link field of the listed table (a LONG)
    data::Handle parent;
    int parentField;  // its value in the parent's buffer limits the list
  };
  struct Buttons {
    int insert = 0, change = 0, remove = 0, select = 0;  // control ids, 0 for none
  };
  using Form = std::function<Response(Session&)>;

  BrowseList(WindowProcedure& window, data::Handle handle, int listControl);

  void addOrder(Order order) { orders_.push_back(order); }
  void addColumn(int field, const std::string& picture);
  void setRange(Range range) { range_ = range; }
  void setButtons(Buttons buttons) { buttons_ = buttons; }
  void setForm(Form form) { form_ = std::move(form); }
  void setSelectMode(bool on) { selectMode_ = on; }

  int control() const { return control_; }
  bool empty() const { return rows_.empty(); }
  // The highlighted row's record, or null.
  const store::Record* current() const;
  // Reads the first page.
  void open();
  // Rereads in sort order `index` (a sheet tab's), staying on the highlighted record.
  void setOrder(size_t index);
  size_t order() const { return order_; }
  // Rereads, staying on the highlighted record where it still exists.
  void reread();
  // Shows no rows (a list whose parent has no row selected); the thread's record is blank.
  void clear();
  // Puts the highlighted row back into the thread's record, after a nested window used the
  // record buffer of the same table.
  void putBack();
  // Enables the list's buttons and the tool bar's by its contents.
  void updateButtons();

  // List input: NewSelection, Scroll, Locate, ListRows; false for events that are not the
  // list's.
  bool takeEvent(const platform::Event& e);
  // Moves as the tool bar's navigation buttons do; false for other numbers.
  bool navigate(int toolControl);

  // The update requests. Each returns the form's response (Cancelled when none ran).
  Response insert();
  Response change();
  Response remove();
  // Loads the highlighted record, exactly as stored, into the handle's buffer (for a
  // select or a form); false when the list is empty or the row has gone.
  bool loadSelected();

 private:
  struct Row {
    store::Position position;
    store::Record record;
    int64_t id = 0;
  };

  data::TableHandle& table();
  const Order& currentOrder() const { return orders_[order_]; }
  int key() const { return currentOrder().key; }
  // Rows per page: as many as the list's height holds when the front end said so, else
  // from the designed height.
  int pageSize() const;
  // The front end's count of whole rows the list holds; rereads the page when that changes
  // the page size (false when it does not).
  bool fitRows(int rows);
  // Where the page stands in the whole list, for the scroll bar (see Screen::setListThumb).
  int thumb();
  bool inRange(const store::Record& r) const;
  int32_t rangeValue() const;
  bool inMemory() const { return currentOrder().thenField >= 0; }
  // Reads the whole range in key order into all_ and orders it by the second field.
  void readAll();
  // Whether `a` comes before `b` in the current order (key fields, then the second field).
  bool rowBefore(const store::Record& a, const store::Record& b) const;
  // Puts the cursor on the row at `p`, so that the next step in either direction reads it
  // again; false when it is not there.
  bool resetTo(const store::Position& p);
  std::optional<Row> step(bool forward);
  // A read failed (not the end of the order): kept until show() tells the user.
  void noteFailure(store::ErrorCode e, const std::string& text);
  void startFirst();
  void startLast();
  void fillTop();
  void fillBottom();
  // Fills the page from the row at `p` (reading backwards too when the table ends first)
  // and highlights it.
  void fillFrom(const store::Position& p);
  // Stands on the record with these key values and id, else on the nearest one after.
  void standOn(const store::Record& keyValues, int64_t id);
  bool sameKey(const store::Record& a, const store::Record& b) const;
  void scrollBy(bool down);
  void pageBy(bool down);
  void locate(const std::string& utf8);
  void show();
  Response callForm(Request request);

  WindowProcedure& window_;
  Session& session_;
  data::Handle handle_;
  int control_;
  std::vector<Order> orders_;
  std::vector<Column> columns_;
  std::optional<Range> range_;
  Buttons buttons_;
  Form form_;
  bool selectMode_ = false;
  size_t order_ = 0;
  std::vector<Row> rows_;
  int selected_ = -1;
  int shownRows_ = 0;  // whole rows the list's height holds; 0: not reported yet
  // An order with a second field: the range as read by readAll(), and a cursor in it with
  // the store's rule that a step right after resetTo() reads the row at the cursor.
  std::vector<Row> all_;
  int cursor_ = -1;
  bool inclusive_ = false;
  store::ErrorCode failed_ = store::ErrorCode::None;
  std::string failedText_;
};

}  // namespace ormile::windows
