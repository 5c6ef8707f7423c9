// Writes the program's icon file: the logo in the sizes 16, 24, 32, 48, 64, 128 and 256,
// 32 bits per pixel, each stored as a PNG image inside the icon file.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <vector>

#include "kit/ui_widgets.h"

namespace {
void put16(QByteArray& out, std::uint16_t v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
void put32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QGuiApplication app(argc, argv);
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    std::vector<QByteArray> images;
    for (int s : sizes) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        ui::logo_image(s).save(&buf, "PNG");
        images.push_back(png);
    }
    QByteArray out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, std::uint16_t(images.size()));
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        int s = sizes[i];
        out.append(char(s >= 256 ? 0 : s));  // width, 0 means 256
        out.append(char(s >= 256 ? 0 : s));  // height
        out.append(char(0));                 // no palette
        out.append(char(0));                 // reserved
        put16(out, 1);                       // colour planes
        put16(out, 32);                      // bits per pixel
        put32(out, std::uint32_t(images[i].size()));
        put32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const QByteArray& png : images) out.append(png);
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::WriteOnly)) return 1;
    return f.write(out) == out.size() ? 0 : 1;
}
