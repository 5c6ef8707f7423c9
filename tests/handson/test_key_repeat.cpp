// A held key in the keyboard test under a real X server, which repeats a held key by
// itself. The test runs on an X display of its own (a virtual server started here, so no
// other window takes the keyboard focus), with the toolkit's X platform, and presses keys
// through the server's XTEST extension as a keyboard would.
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QtTest>

#include "handson/vesk_health_tests.h"
#include "handson/vesk_test_canvas.h"
#include "tests/testkit/testkit.h"

namespace {

// A virtual X server on a display number it picks itself; stopped with the object.
class OwnDisplay {
  public:
    OwnDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~OwnDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Presses and releases keys through XTEST on a connection of its own.
class Keyboard {
  public:
    Keyboard() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Keyboard() { xcb_disconnect(c_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool ok() {
        if (xcb_connection_has_error(c_)) return false;
        const xcb_query_extension_reply_t* e = xcb_get_extension_data(c_, &xtest_);
        return e && e->present;
    }
    // The key with X key code `code` goes down (`press`) or up, as the keyboard's own would.
    void key(std::uint8_t code, bool press) {
        FakeInput req;
        req.type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        req.detail = code;
        iovec parts[3];  // xcb uses the two before the request itself
        parts[2].iov_base = &req;
        parts[2].iov_len = sizeof req;
        const xcb_protocol_request_t what = {1, &xtest_, 2, 1};  // FakeInput
        xcb_send_request(c_, 0, parts + 2, &what);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // it has been played
    }

  private:
    struct FakeInput {
        std::uint8_t major = 0, minor = 0;  // filled in by xcb
        std::uint16_t length = 0;
        std::uint8_t type = 0, detail = 0;
        std::uint16_t pad0 = 0;
        std::uint32_t time = 0, root = 0, pad1 = 0, pad2 = 0;
        std::int16_t root_x = 0, root_y = 0;
        std::uint32_t pad3 = 0;
        std::uint16_t pad4 = 0;
        std::uint8_t pad5 = 0, device = 0;
    };
    static_assert(sizeof(FakeInput) == 36);

    xcb_connection_t* c_;
    xcb_extension_t xtest_ = {"XTEST", 0};
};

// Counts the key events that reach a window.
struct KeyCount : QObject {
    int presses = 0, releases = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        presses += e->type() == QEvent::KeyPress;
        releases += e->type() == QEvent::KeyRelease;
        return false;
    }
};

QStringList fills(const tests::KeyboardTest& t, int code) {
    QStringList out;
    for (const auto& [rect, text] : t.items.at(code)) out << t.c->item(rect)->fill;
    return out;
}

const QString blue = QString::fromStdString(tests::KB.down), green = QString::fromStdString(tests::KB.ok);
constexpr std::uint8_t kKeyA = 38;  // the A key's X key code

}  // namespace

class TestKeyRepeat : public QObject {
    Q_OBJECT
  private slots:
    // The A key is held while the server repeats it: the window sees it pressed again and
    // again, never let go, and the key is tested once it is released.
    void held_key_is_tested_when_let_go() {
        testkit::Sandbox box;
        Keyboard keyboard;
        QVERIFY(keyboard.ok());
        QWidget master;
        master.resize(400, 300);
        master.show();
        auto t = tests::KeyboardTest::open(&master, false, [](const tests::KeyboardResult&) {});
        QTRY_VERIFY(t->catcher);
        QTRY_VERIFY(t->win->isActiveWindow());
        QTRY_COMPARE(t->status->text(), QString("0 of 84 keys tested"));
        KeyCount count;
        t->win->installEventFilter(&count);

        keyboard.key(kKeyA, true);
        // Held until the server has repeated the key a few times; the wait ends there, not
        // after a set time (the bound only keeps a server that never repeats from hanging).
        QDeadlineTimer bound(30000);
        while (count.presses < 4 && !bound.hasExpired()) {
            QTest::qWait(20);
            QVERIFY2(!t->tested.count(65), qPrintable(QString::number(count.releases) + " releases"));
        }
        QVERIFY2(count.presses >= 4, "the server did not repeat the held key");
        QCOMPARE(count.releases, 0);
        QCOMPARE(fills(*t, 65), QStringList{blue});
        QCOMPARE(t->status->text(), QString("0 of 84 keys tested"));

        keyboard.key(kKeyA, false);
        QTRY_COMPARE(count.releases, 1);
        QCOMPARE(fills(*t, 65), QStringList{green});
        QCOMPARE(t->status->text(), QString("1 of 84 keys tested"));
        t->close();
    }
};

int main(int argc, char** argv) {
    OwnDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "no virtual X server (Xvfb) could be started\n");
        return 1;
    }
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    TestKeyRepeat t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_key_repeat.moc"
