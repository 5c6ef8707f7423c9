#pragma once
// The windowed program's application object. Every event, timer and queued call of the UI
// thread is delivered through notify(); a failure that a UI callback lets escape is caught
// there and handed to the guard's crash handler (the problem-report hooks), so it never
// crosses the event loop.
#include <QApplication>

namespace vesk_report {

class ReportApplication : public QApplication {
  public:
    ReportApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vesk_report
