#pragma once
// The progress panel: a large progress display that a long task draws inside an existing
// window (a compact card at the top, or a full-window overlay with a centred card), with
// its finished look and the announcement that follows it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QPointer>
#include <QString>

#include "core/vesk_record.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vesk_progress {

using Palette = std::map<std::string, std::string>;
// The panel's default colours (13 entries).
const Palette& DEFAULT_PAL();

// Seconds as "m:ss" or "h:mm:ss".
QString mmss(double sec);

// One finish button: label, action, primary.
using FinishButton = std::tuple<QString, std::function<void()>, bool>;

// Where a compact card goes instead of the top of its parent: into `layout` at `index`.
struct PackOptions {
    QPointer<QWidget> layout_owner;  // the widget whose box layout receives the card
    int index = 0;
};

class ProgressPanel {
  public:
    struct Options {
        Rec pal;  // colour name -> colour text; entries that are not texts are ignored
        QString ff = "Segoe UI";
        QString app_name = "Kelvaro";
        std::function<void()> on_cancel;
        QString cancel_text = "Cancel";
        double relwidth = 0.84;
        double rely = 0.46;
        std::pair<double, double> eta_after = {0.03, 10};
        bool compact = false;
        QWidget* parent = nullptr;
        std::function<void()> on_close;
        std::function<std::optional<PackOptions>()> pack;
    };

    // The record of the shown panel.
    struct W {
        QPointer<QWidget> ov, card, row;
        QPointer<QLabel> head, sub, pct, status, time;
        QPointer<QProgressBar> bar;
        QPointer<QPushButton> cancel;
        bool done = false;
        QString title;
        double frac = 0.0;
        bool indet = false;
        std::optional<QString> big;
    };

    ProgressPanel(QWidget* root, Options opts);
    ~ProgressPanel();
    ProgressPanel(const ProgressPanel&) = delete;
    ProgressPanel& operator=(const ProgressPanel&) = delete;

    std::shared_ptr<W> show(const QString& title, const QString& subtitle = "", bool cancel = true,
                            const std::function<void(QWidget*)>& extra = {}, bool indeterminate = false);
    void update(std::optional<double> frac = std::nullopt, std::optional<QString> msg = std::nullopt,
                std::optional<QString> big = std::nullopt);
    void _tick(const std::shared_ptr<W>& w);
    bool active() const { return w != nullptr; }
    bool done() const { return !w || w->done; }
    QString _c(const std::string& key) const;
    void set_title(const QString& title, std::optional<QString> subtitle = std::nullopt);
    void cancelling(const QString& msg = QString::fromUtf8("Cancelling…"));
    void _cancel();
    void close();
    void destroy();

    // Ends the shown panel: "ok", "warn" or "fail" look, final texts and finish buttons,
    // then the announcement 150 ms later. Throws std::invalid_argument for another state.
    void finish(bool ok, const QString& msg, std::optional<QString> title = std::nullopt,
                std::optional<std::vector<FinishButton>> buttons = std::nullopt, const QString& state = "",
                const QString& big = "", std::optional<QString> announce_msg = std::nullopt,
                bool popup = true);

    QPointer<QWidget> root;
    QPointer<QWidget> parent;
    Palette pal;
    QString ff, app_name, cancel_text;
    std::function<void()> on_cancel, on_close;
    double relwidth, rely;
    std::pair<double, double> eta_after;
    bool compact;
    std::function<std::optional<PackOptions>()> pack;
    std::shared_ptr<W> w;
    double t0 = 0.0;

  private:
    void place();
    // Keeps a placed panel where it belongs; it calls back into this object, so it never
    // outlives the shown panel.
    QPointer<QObject> placer_;
    // Pending timers of this panel hold a weak reference: a panel deleted before they fire
    // is not touched.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Beeps, brings `root` to the front for a moment and, when `popup` is true and `msg` is not
// empty, shows a message box titled `app_name`.
void announce(QWidget* root, const QString& app_name, bool ok, const QString& msg, bool popup = true);

// Seconds of the program clock, with fractions.
double now_seconds();

}  // namespace vesk_progress
