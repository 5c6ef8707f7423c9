#include "runall/vesk_results_popup.h"

#include "app/App.h"
#include "app/ui.h"

namespace vesk_health_auto {

// placeholder: the window's findings come with the run-all work.
ResultsPopup::ResultsPopup(App& app) {
    auto* w = new QWidget(app.root, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName("results_popup");
    w->setWindowTitle("Health check results");
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ui::C.q("bg"));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->resize(560, 200);

    ui::pack(new ui::Label(w, "Health check results", ui::font(18, true), ui::C["text"]),
             {ui::Side::top, ui::Fill::none, false, ui::pad(20, 20, 18, 0), Qt::AlignLeft});
    auto* bar = new QWidget(w);
    ui::pack(bar, {ui::Side::top, ui::Fill::x, true, ui::pad(20, 20, 10, 16)});
    ui::ButtonStyle close;
    close.width = 100;
    close.height = 34;
    close.fill = ui::C["panel2"];
    close.hover = ui::C["line"];
    close.text_color = ui::C["text"];
    QPointer<QWidget> win_ptr = w;
    ui::pack(new ui::Button(bar, "Close", close,
                            [win_ptr] {
                                if (win_ptr) win_ptr->close();
                            }),
             {ui::Side::right});
    ui::ButtonStyle save;
    save.width = 130;
    save.height = 34;
    save.font = ui::font(12, true);
    save.fill = ui::C["accent"];
    App* a = &app;
    ui::pack(new ui::Button(bar, "Save report", save, [a] { a->save_report(); }),
             {ui::Side::right, ui::Fill::none, false, ui::padx(0, 8)});
    win = w;
    // Over the middle of the main window.
    if (app.root) {
        QRect r = app.root->frameGeometry();
        w->move(r.x() + (r.width() - w->width()) / 2, r.y() + (r.height() - w->height()) / 3);
    }
    w->show();
    w->raise();
}

}  // namespace vesk_health_auto
