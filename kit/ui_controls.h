#pragma once
// Controls of the widget kit: painted frames and labels, buttons, the two-segment switch
// and the tab view. Created and changed on the UI thread only; colours are read from the
// live palette when a widget is made.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

#include "kit/ui_fonts.h"
#include "kit/ui_theme.h"

namespace ui {

// A frame with a fill colour (empty: transparent), corner radius and border.
class Frame : public QFrame {
    Q_OBJECT
  public:
    explicit Frame(QWidget* parent, std::string fill = "", int radius = 0, int border_width = 0,
                   std::string border_color = "");
    void set_fill(const std::string& c);
    void set_border_color(const std::string& c);
    void set_border_width(int w);
    const std::string& fill() const { return fill_; }
    const std::string& border_color() const { return border_color_; }
    int border_width() const { return border_width_; }
    int radius() const { return radius_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string fill_, border_color_;
    int radius_ = 0, border_width_ = 0;
};

// A text label with its own font, text colour and an optional rounded fill behind it.
class Label : public QLabel {
    Q_OBJECT
  public:
    Label(QWidget* parent, const std::string& text, const Font& font, const std::string& text_color = "");
    void set_text(const std::string& t);
    std::string text_str() const { return text().toStdString(); }
    void set_text_color(const std::string& c);
    const std::string& text_color() const { return text_color_; }
    void set_fill(const std::string& c);  // empty: no fill
    const std::string& fill() const { return fill_; }
    void set_radius(int r);
    // Wraps lines longer than `px` pixels (0: no wrapping).
    void set_wrap(int px);
    int wrap() const { return wrap_; }
    // A one-line text given less room than it needs ends in "…" (the whole text shows as
    // a tool tip) instead of being cut off at one end.
    void set_elide(bool on);
    // The text as the label draws it now.
    QString shown_text() const;
    // A wrapped label is never wider than its wrap length, so it needs the height of that.
    int heightForWidth(int w) const override;
    // As wide as the text on one line, up to the wrap length.
    QSize sizeHint() const override;
    // As QLabel measures it: all of a one-line text, the widest word of a wrapped one.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    // What a measured size depends on, and the size measured for it: a label is asked for
    // its size many times while its window is laid out.
    struct Measured {
        QString text;
        QFont font;
        QMargins margins;
        QSize minimum, maximum;
        Qt::Alignment align;
        int wrap = -1;
        QSize size;
    };
    // Whether the label is plain text that the kit measures itself, as QLabel would.
    bool plain() const;
    bool measured_for(const Measured& m) const;
    void remember(Measured& m, QSize size) const;
    // The size of the label's text laid out `width` pixels wide with `flags`.
    QSize text_box(int width, int flags) const;
    QSize size_for_width(int w) const;

    std::string text_color_, fill_;
    int radius_ = 0, wrap_ = 0;
    bool elide_ = false;
    mutable Measured measured_, measured_min_, measured_hfw_;
    mutable std::vector<std::pair<int, int>> heights_;  // width to height, for measured_hfw_
};

// Keeps the wrap length of `label` at the room `room()` gives, in pixels, worked out again
// whenever one of `watched` is resized or moved; a room of 0 or less leaves it as it is.
// With `now`, also at once when the first of `watched` is already on screen (it was laid
// out before it was watched). The keeper goes with the label.
void wrap_to_room(Label* label, std::initializer_list<QWidget*> watched, std::function<int()> room,
                  bool now = false);

// Progress bars show a fraction of the work in this many steps.
inline constexpr int BAR_STEPS = 1000;

// Shows `f` (held to 0..1) on `bar`; a bar still without a range (busy: 0..0) gets
// 0..BAR_STEPS first.
void set_fraction(QProgressBar* bar, double f);

struct ButtonStyle {
    int width = 0;  // 0: natural width
    int height = 28;
    int radius = 8;
    Font font{"Segoe UI", 11, false};
    std::string fill;  // empty: the palette's accent; "transparent" for none
    std::string hover;
    std::string text_color = fixed::ON_FILL;
    std::string text_disabled;
    int border_width = 0;
    std::string border_color;
    // A checkable button (a segment of a switch): its colours while checked.
    std::string checked_fill, checked_hover;
};

class Button : public QPushButton {
    Q_OBJECT
  public:
    Button(QWidget* parent, const std::string& text, const ButtonStyle& style,
           std::function<void()> command = {});
    const ButtonStyle& style_opts() const { return style_; }
    void set_fill(const std::string& c);
    void set_text_color(const std::string& c);
    // Runs the command as a click does.
    void invoke();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  public:
    QSize sizeHint() const override;

  private:
    ButtonStyle style_;
    std::function<void()> command_;
    bool hover_ = false;
};

// The two-segment switch ("Dark" / "Light").
struct SegmentStyle {
    int height = 30;
    Font font{"Segoe UI", 11, true};
    std::string fill, text_color, selected, selected_hover, unselected, unselected_hover;
};

class Segmented : public Frame {
    Q_OBJECT
  public:
    Segmented(QWidget* parent, const std::vector<std::string>& values, const SegmentStyle& style,
              std::function<void(const std::string&)> command = {});
    // Selects `value` without running the command.
    void set(const std::string& value);
    std::string get() const;
    // A click on the segment `value`: selects it and runs the command.
    void click(const std::string& value);

  private:
    std::vector<std::pair<std::string, QPushButton*>> buttons_;
    std::function<void(const std::string&)> command_;
};

// The tab view: a centred strip of equally wide tab buttons over the pages; tabs and
// pages by name.
class TabView : public QWidget {
    Q_OBJECT
  public:
    explicit TabView(QWidget* parent);
    QWidget* add(const std::string& name);
    QWidget* tab(const std::string& name) const;
    std::string get() const;
    // Shows the tab `name`; throws std::out_of_range for a name that is not a tab.
    void set(const std::string& name);
    std::vector<std::string> names() const;
    QTabBar* bar() const { return bar_; }
    QStackedWidget* pages() const { return pages_; }
    // The frame around the tab buttons; its edge has no colour until one is set.
    Frame* strip() const { return strip_; }

  private:
    QTabBar* bar_;
    QStackedWidget* pages_;
    Frame* strip_;
};

}  // namespace ui
