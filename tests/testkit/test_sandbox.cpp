// The sandbox of a test: its temporary folder is gone for good when the test ends, also
// when a process the test started on it would write into it afterwards.
#include <filesystem>
#include <memory>
#include <string>

#include <QtTest>

#include "platform/win_process.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

class TestSandbox : public QObject {
    Q_OBJECT
  private slots:
    // A stand-in still running when the test ends, which writes its call log only once the
    // sandbox folder has been removed, as a late one does.
    void a_process_left_running_does_not_make_it_again() {
        std::string root;
        std::unique_ptr<win::Child> late;
        {
            testkit::Sandbox box;
            root = box.root();
            win::Child::Options o;
            o.pipe_stdout = false;
            late = win::Child::start({"/bin/sh", "-c",
                                      "while [ -d \"$VESK_SIM_MACHINE\" ]; do sleep 0.05; done; "
                                      "mkdir -p \"$VESK_SIM_MACHINE/run\" && "
                                      "echo late >> \"$VESK_SIM_MACHINE/run/calls.jsonl\""},
                                     o);
            QVERIFY(late);
        }
        late->wait(-1);  // however it ends
        QVERIFY2(!fs::exists(root), root.c_str());
    }
};

QTEST_GUILESS_MAIN(TestSandbox)
#include "test_sandbox.moc"
