#pragma once
// The state of one piece of background work, shared by the worker thread that does it and
// the window that shows it, and the one helper for a card whose run outlives its widget.
// The window keeps the job (never inside a widget) and reads it when it paints; the worker
// holds only the job, so a card can be destroyed and built again while the work goes on.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/vesk_guard.h"
#include "core/vesk_record.h"

namespace vesk_job {

class Job : public std::enable_shared_from_this<Job> {
  public:
    virtual ~Job() = default;

    // "idle" until started, a running word ("running", or the job's own, such as
    // "preparing"), then "done", "stopped" (asked to stop) or "error".
    std::string state() const;
    // True from the start until the state word is final.
    bool running() const { return running_.load(); }
    // What the work does now, for a status line; the failure's text after an "error".
    std::string phase() const;
    void set_phase(const std::string& text);
    // The body's result; set before the state leaves the running words.
    Rec result() const;
    // Why the job ended in "error": the failure's message, or the name of its kind when it
    // has none; "" for any other end.
    std::string error() const;
    // Asks the work to stop; the body sees it through stop_requested().
    void stop() { stop_.store(true); }
    bool stop_requested() const { return stop_.load(); }
    // Set by the window (UI thread only) once it has handled the end (recorded the result).
    bool _reported = false;

    // Called on the worker thread once the job has ended: after the state word is final
    // and release() has run. It is expected to post to the UI thread (guard::to_ui). Set it
    // before the job starts; the job-card helper below does.
    void set_on_end(std::function<void()> f) { on_end_ = std::move(f); }

    // Runs `body` on a daemon worker thread. The state is `first` from now on (this call
    // sets it before the thread starts); the body's value becomes the result; an exception
    // gives the state "error". Called once per job, which must be owned by a shared_ptr
    // (the worker shares it until it ends).
    void launch(const std::string& where, std::function<Rec(Job&)> body,
                const std::string& first = "running");

  protected:
    // For the body: the next running word ("preparing", then "running"). Ignored once the
    // state is final.
    void set_state(const std::string& word);
    // Runs on the worker thread after the state word has become final and before the end
    // is announced: gives back what the work still holds. Failures here are ignored.
    virtual void release() {}

  private:
    mutable std::mutex m_;
    std::atomic<bool> running_{false}, stop_{false};
    std::string state_ = "idle", phase_, error_;
    Rec result_;
    std::function<void()> on_end_;
};

// ---- the job card ----
//
// A card whose run outlives its widget (cell check, memory test, surface scan, speed test,
// stress, run-all). The run's state lives on the App; the card is only a view of it and is
// built again from it whenever its tab is drawn (a new inventory, a theme switch). The
// helper does the parts that every such card repeats:
//   - start: refuses while a run goes on, keeps the new run on the App and starts it;
//   - the UI poll: one repeating timer owned by the card, which paints the card from the
//     run and stops itself when the card is gone or the run has ended;
//   - the end: records the run's result once, on the UI thread, whether or not a card
//     exists then (the worker's hand-back, the poll and a later build all lead there, and
//     the run's `_reported` flag keeps it to once);
//   - rebuild: a new card shows the stored run at once and takes up its poll.
//
// How a card uses it (the memory-test and cell-check cards are the models):
//
//   1. On App: the current or last run and the widgets of the card built last, "card"
//      being the card itself:
//          std::shared_ptr<RamTest> ram_test;
//          std::map<std::string, QPointer<QWidget>> ram_w;
//   2. In the card's module, one function that describes the card from the App's fields.
//      It is called afresh at every step, so a rebuilt card is always the one found:
//          job::Card<RamTest> card_of(App& app) {
//              App* a = &app;
//              return job::Card<RamTest>([a] {
//                  job::Card<RamTest>::Parts p;
//                  p.run = &a->ram_test;
//                  p.card = live(a->ram_w);   // null when the card is gone
//                  p.root = a->root;
//                  p.paint = [a] { _paint(*a); };
//                  p.record = [a](RamTest& t) { record(*a, t); };
//                  p.poll_ms = 300;
//                  return p;
//              });
//          }
//   3. Building the card: make its widgets, store them in the App's map, then
//          card_of(app).built();
//   4. The start button: make the run object and let the helper start it (false when a
//      run is still going on, which then keeps running):
//          card_of(app).start(std::make_shared<RamTest>(mode), [](RamTest& t) { t.start(); });
//   5. paint(): shows the stored run on the living card; the helper calls it only while
//      the card exists. A Stop button calls the run's stop() directly.
//   6. record(run): called once per run, on the UI thread, after it has ended; it writes
//      App::results and redraws the summaries, or writes nothing for an end that is not
//      recorded ("error", "stopped") — the run is marked handled either way.
template <class Run>
class Card {
  public:
    struct Parts {
        std::shared_ptr<Run>* run = nullptr;  // the App's field: the current or last run
        QObject* card = nullptr;              // the living card, null when there is none
        QObject* root = nullptr;              // the main window: the end's hand-back dies with it
        std::function<void()> paint;          // shows the stored run on the living card
        std::function<void(Run&)> record;     // handles an ended run (once per run)
        int poll_ms = 300;                    // the repaint poll while the run goes on
    };
    using Make = std::function<Parts()>;

    explicit Card(Make make) : make_(std::move(make)) {}

    // Starts `run` with `launch` unless the stored run is still running (then false and
    // nothing changes). An earlier run whose end has not been handled yet is handled
    // first, so that no result is lost by the replacement.
    bool start(std::shared_ptr<Run> run, const std::function<void(Run&)>& launch) const {
        Parts p = make_();
        if (!p.run || !run) return false;
        if (std::shared_ptr<Run> old = *p.run) {
            if (old->running()) return false;
            if (!old->_reported) settle(old);
        }
        *p.run = run;
        std::weak_ptr<Run> weak = run;
        Card self = *this;
        run->set_on_end(guard::to_ui(p.root, [self, weak] {
            if (std::shared_ptr<Run> r = weak.lock()) self.settle(r);
        }));
        launch(*run);
        poll();
        return true;
    }

    // After the card has been built (again): shows the stored run, takes up its poll while
    // it runs, and handles an end that nobody has handled yet.
    void built() const {
        Parts p = make_();
        std::shared_ptr<Run> r = p.run ? *p.run : nullptr;
        if (r && !r->running()) {
            settle(r);
            return;
        }
        if (p.card && p.paint) p.paint();
        if (r) poll();
    }

    // Starts the living card's poll unless it already has one, and paints once now.
    void poll() const {
        Parts p = make_();
        if (!p.card) return;
        QTimer* t =
            p.card->template findChild<QTimer*>(QString::fromLatin1(kPollName), Qt::FindDirectChildrenOnly);
        if (!t) {
            t = new QTimer(p.card);
            t->setObjectName(QString::fromLatin1(kPollName));
            Card self = *this;
            QPointer<QObject> owner(p.card);
            QObject::connect(t, &QTimer::timeout, p.card,
                             [self, t, owner] { guard::run("job card poll", [&] { self.step(t, owner); }); });
        }
        step(t, p.card);
        if (!t->isActive() && r_running(p)) t->start(p.poll_ms);
    }

    // Handles the end of `run` once (its record), then paints the living card.
    void settle(const std::shared_ptr<Run>& run) const {
        Parts p = make_();
        if (run && !run->running() && !run->_reported) {
            run->_reported = true;
            if (p.record) p.record(*run);
        }
        if (p.card && p.paint) p.paint();
    }

    // The name of the poll timer among the card's children (tests look for it).
    static constexpr const char* kPollName = "job card poll";

  private:
    static bool r_running(const Parts& p) { return p.run && *p.run && (*p.run)->running(); }

    // One poll step of the timer `t` owned by `owner`.
    void step(QTimer* t, QObject* owner) const {
        Parts p = make_();
        if (!owner || p.card != owner) {  // a card that is no longer the one shown
            t->stop();
            return;
        }
        std::shared_ptr<Run> r = p.run ? *p.run : nullptr;
        if (!r || !r->running()) {
            t->stop();
            if (r)
                settle(r);
            else if (p.paint)
                p.paint();
            return;
        }
        if (p.paint) p.paint();
    }

    Make make_;
};

}  // namespace vesk_job

namespace job = vesk_job;
