#pragma once
// Helpers for the hands-on tests: WAVE images read back, a shown main window on a sandboxed
// profile, and pictures of windows for a person to look at (written only when
// VESK_SHOT_DIR names a folder).
#include <cstdint>
#include <string>
#include <vector>

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "kit/ui_dialogs.h"
#include "tests/testkit/app_window.h"
#include "tests/testkit/testkit.h"

namespace handkit {

inline std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
           static_cast<unsigned char>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
// The 16-bit samples after a 44-byte header, interleaved as stored.
inline std::vector<int> samples(const std::string& wav) {
    std::vector<int> out;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        out.push_back(static_cast<std::int16_t>(u16(wav, at)));
    return out;
}

// Saves a picture of `w` as <VESK_SHOT_DIR>/<name>.png when that folder is set.
inline void shot(QWidget* w, const QString& name) {
    const QByteArray dir = qgetenv("VESK_SHOT_DIR");
    if (dir.isEmpty() || !w) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// A shown main window with the dialog seam answering (see tests/testkit/app_window.h).
using Window = testkit::AppWindow;

// The questions asked so far (every box the seam recorded).
inline QStringList asked() {
    QStringList out;
    for (const ui::ShownBox& b : ui::dialog_seam().shown) out << b.text;
    return out;
}

}  // namespace handkit
