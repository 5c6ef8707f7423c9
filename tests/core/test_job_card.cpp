// The job and the job-card helper: a run that outlives its card is shown by whichever
// card exists, polled only while that card lives, and its end is handled once.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QtTest>

#include "core/vesk_job.h"

namespace {

// A body that waits until the test lets it end, then returns or throws.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
        {
            std::lock_guard<std::mutex> g(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return open; });
    }
};

class Work : public job::Job {
  public:
    using Job::set_state;
    // What the state word was when release() ran.
    std::string state_at_release;

  protected:
    void release() override { state_at_release = state(); }
};

// What a window holds for one card: the run, the card built last and what it was shown.
struct Host {
    std::shared_ptr<Work> run;
    QPointer<QObject> card;
    std::unique_ptr<QObject> root = std::make_unique<QObject>();
    int paints = 0, paints_without_card = 0;
    std::vector<std::string> records;  // the end state of every record call

    job::Card<Work> helper() {
        Host* h = this;
        return job::Card<Work>([h] {
            job::Card<Work>::Parts p;
            p.run = &h->run;
            p.card = h->card.data();
            p.root = h->root.get();
            p.paint = [h] { (h->card ? h->paints : h->paints_without_card)++; };
            p.record = [h](Work& w) { h->records.push_back(w.state()); };
            p.poll_ms = 20;
            return p;
        });
    }
    // A new card, as a view's build makes it; the old one goes.
    void rebuild() {
        delete card.data();
        card = new QObject;
        helper().built();
    }
    QTimer* poll_timer() const {
        return card ? card->findChild<QTimer*>(job::Card<Work>::kPollName) : nullptr;
    }
    // Starts a run that ends when `gate` opens (with an error when `fail`).
    bool start(const std::shared_ptr<Gate>& gate, bool fail = false) {
        return helper().start(std::make_shared<Work>(), [gate, fail](Work& w) {
            w.launch(
                "test work",
                [gate, fail](job::Job& j) -> Rec {
                    j.set_phase("working");
                    gate->wait();
                    if (fail) throw std::runtime_error("");
                    return Rec{{"verdict", "good"}};
                },
                "preparing");
        });
    }
};

}  // namespace

class TestJobCard : public QObject {
    Q_OBJECT
  private slots:
    void one_run_from_start_to_end() {
        Host h;
        h.card = new QObject;
        auto gate = std::make_shared<Gate>();
        QVERIFY(h.start(gate));
        std::shared_ptr<Work> first = h.run;
        QCOMPARE(first->state(), std::string("preparing"));  // set before the worker starts
        QVERIFY(h.paints >= 1);                              // painted at once
        QVERIFY(h.poll_timer() && h.poll_timer()->isActive());

        // A second start while the run goes on changes nothing.
        QVERIFY(!h.start(std::make_shared<Gate>()));
        QCOMPARE(h.run, first);

        first->set_state("running");
        QCOMPARE(first->state(), std::string("running"));
        const int before = h.paints;
        QTRY_VERIFY(h.paints > before + 2);  // the poll repaints while the run goes on

        gate->release();
        QTRY_COMPARE(h.records, std::vector<std::string>{"done"});
        QTRY_VERIFY(!h.poll_timer()->isActive());  // the poll ends with the run
        QCOMPARE(first->state_at_release, std::string("done"));
        QCOMPARE(rec::str(rec::get(first->result(), "verdict")), std::string("good"));
        QCOMPARE(first->_reported, true);
        first->set_state("running");  // a final state stays final
        QCOMPARE(first->state(), std::string("done"));

        // The hand-back and the poll both reach the end: still one record.
        QTest::qWait(100);
        QCOMPARE(h.records.size(), size_t(1));
        QCOMPARE(h.paints_without_card, 0);
    }

    // The card is built again while the run goes on (a theme switch): the new card shows
    // the run and polls, the old poll died with the old card, and the end is handled once,
    // also when yet another card is built after it.
    void rebuilt_mid_run() {
        Host h;
        h.card = new QObject;
        auto gate = std::make_shared<Gate>();
        QVERIFY(h.start(gate));
        QPointer<QTimer> old_poll = h.poll_timer();
        h.rebuild();
        QVERIFY(old_poll.isNull());
        QVERIFY(h.poll_timer() && h.poll_timer()->isActive());
        h.rebuild();
        QCOMPARE(h.card->findChildren<QTimer*>().size(), qsizetype(1));

        gate->release();
        QTRY_COMPARE(h.records.size(), size_t(1));
        QTRY_VERIFY(!h.poll_timer()->isActive());
        const int before = h.paints;
        h.rebuild();
        QCOMPARE(h.paints, before + 1);  // the finished run is shown again
        QVERIFY(!h.poll_timer());        // without a poll
        QCOMPARE(h.records.size(), size_t(1));
    }

    // The card goes and none comes back while the run goes on: nothing paints a dead card,
    // the end is still recorded, and a card built later shows it without recording again.
    void card_destroyed_mid_run() {
        Host h;
        h.card = new QObject;
        auto gate = std::make_shared<Gate>();
        QVERIFY(h.start(gate));
        delete h.card.data();
        gate->release();
        QTRY_COMPARE(h.records.size(), size_t(1));
        QCOMPARE(h.paints_without_card, 0);
        h.rebuild();
        QCOMPARE(h.records.size(), size_t(1));
    }

    // The end is handed to the record function whatever it was (it decides what to
    // write), with the failure's text; a failure without a message names its kind.
    void failed_run_is_handed_over_once() {
        Host h;
        h.card = new QObject;
        auto gate = std::make_shared<Gate>();
        QVERIFY(h.start(gate, true));
        gate->release();
        QTRY_COMPARE(h.records, std::vector<std::string>{"error"});
        QVERIFY(!h.run->error().empty());
        QCOMPARE(h.run->phase(), h.run->error());
        QCOMPARE(h.run->state_at_release, std::string("error"));

        // A stop request ends a run as "stopped".
        auto next = std::make_shared<Gate>();
        QVERIFY(h.start(next));
        h.run->stop();
        next->release();
        QTRY_COMPARE(h.records, (std::vector<std::string>{"error", "stopped"}));
    }

    // A run whose end nobody has handled yet (its window was busy) is handled before a
    // new start replaces it; with the main window gone, the hand-back is dropped.
    void replaced_or_abandoned_runs() {
        Host h;
        auto gate = std::make_shared<Gate>();
        QVERIFY(h.start(gate));  // no card: no poll
        h.root.reset();          // the window closes: the hand-back has nowhere to go
        gate->release();
        QTRY_VERIFY(!h.run->running());
        QTest::qWait(50);
        QVERIFY(h.records.empty());

        h.root = std::make_unique<QObject>();
        auto next = std::make_shared<Gate>();
        next->release();
        QVERIFY(h.start(next));
        QCOMPARE(h.records.size(), size_t(1));  // the earlier end, handled at the start
        QTRY_COMPARE(h.records.size(), size_t(2));
    }
};

QTEST_MAIN(TestJobCard)
#include "test_job_card.moc"
