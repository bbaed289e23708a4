// The analysis list: one list control paged by the procedure, the sort buttons and Close.
#include "tree/analysis_list.h"

#include <algorithm>

#include "base/text.h"
#include "windows/window_procedure.h"

namespace ormile::tree {

using platform::ControlDef;
using platform::ControlKind;

std::vector<size_t> sortedBy(const AnalysisList& list, size_t column) {
  std::vector<size_t> order(list.rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const bool numeric = column < list.numeric.size() && list.numeric[column];
  auto cell = [&](size_t row) -> const std::string& {
    static const std::string none;
    const auto& cells = list.rows[row].cells;
    return column < cells.size() ? cells[column] : none;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const std::string& x = cell(a);
    const std::string& y = cell(b);
    // Whole numbers without leading zeros: the longer one is the larger.
    if (numeric) return x.size() != y.size() ? x.size() < y.size() : x < y;
    return base::compareKeyTextUtf8(x, y) < 0;
  });
  return order;
}

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 220;

platform::WindowDef listDefinition(const AnalysisList& list) {
  platform::WindowDef w;
  w.procedure = "AnalysisList";
  w.caption = list.caption;
  w.width = kWidth;
  w.height = kHeight;
  w.resizable = true;
  w.systemMenu = true;
  ControlDef l = platform::control("?LIST", ControlKind::List, "", 4, 4, kWidth - 8, kHeight - 28);
  const int n = int(list.columns.size());
  for (int i = 0; i < n; ++i) {
    const bool number = size_t(i) < list.numeric.size() && list.numeric[size_t(i)];
    l.columns.push_back({list.columns[size_t(i)], number ? 50 : kWidth - 8 - 50 * (n - 1),
                         number ? platform::Align::Right : platform::Align::Left, 2,
                         platform::Align::Left, ""});
  }
  w.add(std::move(l));
  for (int i = 0; i < n; ++i)
    w.add(platform::control("?SORT:" + std::to_string(i + 1), ControlKind::Button,
                            "By " + list.columns[size_t(i)], 4 + 62 * i, kHeight - 18, 58, 14));
  w.add(
      platform::control("?CLOSE", ControlKind::Button, "Close", kWidth - 48, kHeight - 18, 44, 14));
  return w;
}

class AnalysisListWindow : public windows::WindowProcedure {
 public:
  AnalysisListWindow(windows::Session& s, const AnalysisList& list)
      : WindowProcedure(s, listDefinition(list)), list_(list), order_(sortedBy(list, 0)) {
    // The order the caller gave, until a sort button is pressed.
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  }
  std::optional<std::string> chosen() const { return chosen_; }

 protected:
  void init() override { showPage(); }

  void takeEvent(const platform::Event& e) override {
    const size_t n = order_.size();
    switch (e.kind) {
      case platform::EventKind::ListRows:
        page_ = size_t(std::max(1, e.row));
        top_ = std::min(top_, n > page_ ? n - page_ : 0);
        return showPage();
      case platform::EventKind::Scroll: {
        const size_t last = n > page_ ? n - page_ : 0;
        switch (e.key) {
          case platform::ScrollUp:
            top_ = top_ > 0 ? top_ - 1 : 0;
            break;
          case platform::ScrollDown:
            top_ = std::min(last, top_ + 1);
            break;
          case platform::PageUp:
            top_ = top_ > page_ ? top_ - page_ : 0;
            break;
          case platform::PageDown:
            top_ = std::min(last, top_ + page_);
            break;
          case platform::ScrollTop:
            top_ = 0;
            break;
          case platform::ScrollBottom:
            top_ = last;
            break;
          default:
            break;
        }
        return showPage();
      }
      case platform::EventKind::NewSelection:
        if (e.row >= 0 && top_ + size_t(e.row) < n) selected_ = long(top_ + size_t(e.row));
        return;
      case platform::EventKind::DoubleClick:
        if (e.row >= 0 && top_ + size_t(e.row) < n) {
          chosen_ = list_.rows[order_[top_ + size_t(e.row)]].header;
          finish();
        }
        return;
      default:
        WindowProcedure::takeEvent(e);
    }
  }

  void accepted(const platform::Event& e) override {
    if (e.control == control("?CLOSE")) return finish();
    for (size_t i = 0; i < list_.columns.size(); ++i)
      if (e.control == control("?SORT:" + std::to_string(i + 1))) {
        order_ = sortedBy(list_, i);
        top_ = 0;
        selected_ = -1;
        return showPage();
      }
  }

 private:
  void showPage() {
    std::vector<std::vector<std::string>> rows;
    for (size_t i = top_; i < order_.size() && i < top_ + page_; ++i)
      rows.push_back(list_.rows[order_[i]].cells);
    const long at =
        selected_ >= long(top_) && selected_ < long(top_ + page_) ? selected_ - long(top_) : -1;
    screen().showList(id(), control("?LIST"), rows, int(at));
    const size_t n = order_.size();
    screen().setListThumb(id(), control("?LIST"),
                          n <= page_          ? -1
                          : top_ == 0         ? 0
                          : top_ + page_ >= n ? 100
                                              : 50);
  }

  const AnalysisList& list_;
  std::vector<size_t> order_;  // indices into list_.rows, as shown
  size_t top_ = 0;             // the first row of the page
  size_t page_ = 20;           // rows the list holds (the front end says, ListRows)
  long selected_ = -1;
  std::optional<std::string> chosen_;
};

}  // namespace

std::optional<std::string> showAnalysisList(windows::Session& session, const AnalysisList& list) {
  AnalysisListWindow window(session, list);
  window.run();
  return window.chosen();
}

}  // namespace ormile::tree
