/*
 * Lets the report code speak real TLS and HTTP to a peer inside the test process. One certificate,
 * made on first use, is both the server's identity and an extra trusted root for the client, so
 * the two ends agree. The server runs on its own thread and shares two things with the test's
 * thread under a mutex: the reply to give and the log of requests received. A test sets the reply,
 * sends through the transport, then reads the log. A separate guard object replaces the user's
 * environment variables and puts the old values back when destroyed.
 */
#pragma once
// Test helpers for problem reports: a local HTTPS report server on 127.0.0.1 with a
// certificate made at test time, the TLS configuration that trusts it, and the home
// folder and user name of a test user.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "shared_panels/vesk_report.h"

namespace reportkit {

// A self-signed certificate for 127.0.0.1 (made once per test program with openssl).
struct TestCert {
    QSslCertificate cert;
    QSslKey key;
};

// The static is initialised once even if the server thread and the test thread ask together, and
// both get the same pair. A file that could not be opened leaves its member null.
inline const TestCert& test_cert() {
    static TestCert made = [] {
        TestCert c;
        static QTemporaryDir dir;
        QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty()) openssl = "/usr/bin/openssl";
        QString crt = dir.filePath("server.crt"), key = dir.filePath("server.key");
        QProcess p;
        // The client compares the address in the URL with the certificate's names, hence the IP
        // entry in subjectAltName. -nodes leaves the key without a passphrase, so QSslKey can load
        // it as it is; the ec key type has to match QSsl::Ec below.
        p.start(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=127.0.0.1",
                          "-addext", "subjectAltName=IP:127.0.0.1"});
        p.waitForFinished(30000);
        QFile cf(crt), kf(key);
        if (cf.open(QIODevice::ReadOnly)) c.cert = QSslCertificate(cf.readAll(), QSsl::Pem);
        if (kf.open(QIODevice::ReadOnly)) c.key = QSslKey(kf.readAll(), QSsl::Ec, QSsl::Pem);
        return c;
    }();
    return made;
}

// The system's configuration with the test certificate added to the trusted ones.
inline QSslConfiguration trusting_config() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = tls.caCertificates();
    cas.append(test_cert().cert);
    tls.setCaCertificates(cas);
    return tls;
}

struct Request {
    QByteArray method, path, body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Names match without regard to case, as HTTP requires; the first match wins, and a missing
    // header looks the same as an empty one.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
};

struct Answer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray content_type = "application/json";
    QByteArray body = R"({"ok": true, "id": 1})";
    bool hang = false;  // accept the request and never answer
};

// An HTTPS server on its own thread, answering every POST with the current Answer.
class ReportServer {
  public:
    // The thread starts first because the blocking call needs its event loop to run start(). host_
    // has no parent, as moveToThread refuses objects with one. The port is known once the
    // constructor returns.
    ReportServer() {
        thread_.start();
        host_ = new QObject;
        host_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            host_, [this] { start(); }, Qt::BlockingQueuedConnection);
    }
    // The order matters: host_ is deleted on its own thread while that still handles events, and
    // wait() comes last because a QThread must not be destroyed while running.
    ~ReportServer() {
        stop();
        QMetaObject::invokeMethod(
            host_, [this] { delete host_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    ReportServer(const ReportServer&) = delete;
    ReportServer& operator=(const ReportServer&) = delete;

    quint16 port() const { return port_; }
    QUrl url() const { return QUrl(QString("https://127.0.0.1:%1/api/report.php").arg(port_)); }
    // The transport of the program pointed at this server, trusting its certificate.
    vesk_report::Transport transport(int timeout_ms = 20000) const {
        return vesk_report::Transport{url(), trusting_config(), timeout_ms};
    }
    void answer(Answer a) {
        std::lock_guard<std::mutex> g(lock_);
        answer_ = std::move(a);
    }
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }
    // Closes the listening socket and every connection; the port then refuses connections.
    void stop() {
        // Blocks until the server thread has done the work, so a call from that thread would
        // deadlock. Accepted sockets are children of the server and go with it, a hanging one
        // included. A second call finds server_ null and does nothing.
        QMetaObject::invokeMethod(
            host_,
            [this] {
                if (server_) {
                    server_->close();
                    delete server_;
                    server_ = nullptr;
                }
            },
            Qt::BlockingQueuedConnection);
    }

  private:
    void start() {
        server_ = new QSslServer(host_);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(test_cert().cert);
        tls.setPrivateKey(test_cert().key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server asks no client certificate
        server_->setSslConfiguration(tls);
        // This signal comes when a connection has been queued, which QSslServer does after the
        // handshake; the loop empties the queue.
        QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, server_, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) serve(s);
        });
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide; the number can be read only after listen().
        server_->listen(QHostAddress::LocalHost, 0);
        port_ = server_->serverPort();
    }

    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            Request r;
            QList<QByteArray> lines = buffer->left(end).split('\n');
            QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                QByteArray l = lines[i].trimmed();
                qsizetype colon = l.indexOf(':');
                if (colon < 0) continue;
                QByteArray k = l.left(colon).trimmed(), v = l.mid(colon + 1).trimmed();
                r.headers.append({k, v});
                if (k.compare("Content-Length", Qt::CaseInsensitive) == 0) length = v.toLongLong();
            }
            // A request may arrive in pieces. With the headers ending at byte 120 and a length of
            // 50, nothing happens until 174 bytes are there; without Content-Length the body
            // counts as empty.
            if (buffer->size() < end + 4 + length) return;
            r.body = buffer->mid(end + 4, length);
            buffer->clear();
            Answer a;
            {
                // Logged before the reply goes out, so a client that has its answer finds its
                // request in requests(), and a hanging request is logged too. The reply is copied,
                // so a later answer() cannot change it halfway.
                std::lock_guard<std::mutex> g(lock_);
                requests_.push_back(r);
                a = answer_;
            }
            if (a.hang) return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " " + a.reason + "\r\n";
            out += "Content-Type: " + a.content_type + "\r\n";
            out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += a.body;
            socket->write(out);
            socket->disconnectFromHost();
        });
    }

    QThread thread_;
    QObject* host_ = nullptr;
    QSslServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex lock_;
    Answer answer_;
    std::vector<Request> requests_;
};

// The test user's home folder (with or without a Desktop) and name, for the life of the
// object; USERPROFILE and USERNAME go back to what they were afterwards.
class TestUser {
  public:
    TestUser(const std::string& home, const std::string& name) {
        for (const char* v : {"USERPROFILE", "USERNAME", "PROCESSOR_ARCHITECTURE"}) {
            const char* old = std::getenv(v);
            // Copied because getenv's pointer may not survive setenv; nullopt marks a variable
            // that was not set, so the destructor unsets it instead of leaving it empty.
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("USERPROFILE", home.c_str(), 1);
        setenv("USERNAME", name.c_str(), 1);
        setenv("PROCESSOR_ARCHITECTURE", "AMD64", 1);
    }
    ~TestUser() {
        for (auto& [k, v] : saved_) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace reportkit
