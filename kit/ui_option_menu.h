#pragma once
// A drop-down menu whose shown text is kept apart from its values: the text can be one that
// is not among the values (such as "Reading drives…" before there are any), and setting
// new values leaves the text alone. Picking a value makes it the text.
#include <functional>
#include <string>
#include <vector>

#include <QPushButton>

#include "kit/ui_fonts.h"

namespace ui {

struct OptionMenuStyle {
    int width = 0, height = 30;
    Font font{"Segoe UI", 11, false};
    std::string fill, arrow, text_color;
};

class OptionMenu : public QPushButton {
  public:
    OptionMenu(QWidget* parent, const OptionMenuStyle& style, std::vector<std::string> values = {});
    const std::vector<std::string>& values() const { return values_; }
    void set_values(std::vector<std::string> values);
    // The shown text (the selection).
    std::string get() const { return text_; }
    void set(const std::string& text);
    // Called with the picked value after the tester picks one.
    std::function<void(const std::string&)> on_pick;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void open_menu();
    OptionMenuStyle style_;
    std::vector<std::string> values_;
    std::string text_;
};

}  // namespace ui
