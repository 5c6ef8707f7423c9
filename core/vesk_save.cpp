#include "core/vesk_save.h"

#include <QSaveFile>

namespace vesk_save {

namespace {

// The file's own reason, taken at the failure: a later call may clear it.
std::string reason_of(const QSaveFile& f, const char* fallback) {
    QString why = f.errorString();
    if (f.error() == QFileDevice::NoError || why.isEmpty() || why == QLatin1String("Unknown error"))
        return fallback;
    return why.toStdString();
}

}  // namespace

std::optional<std::string> save_file(const QString& path, std::string_view bytes) {
    QSaveFile out(path);
    // Unbuffered: each write reaches the system at once, and a short one is retried for the
    // rest, so a failure comes back with the system's own reason.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return reason_of(out, "The file could not be created.");
    const char* p = bytes.data();
    qint64 left = static_cast<qint64>(bytes.size());
    while (left > 0) {
        qint64 n = out.write(p, left);
        if (n <= 0) {
            std::string why = reason_of(out, "The file could not be written whole.");
            out.cancelWriting();
            return why;
        }
        p += n;
        left -= n;
    }
    // commit() alone would put whatever reached the disk in the old file's place, even
    // after a failed write or flush: every step is checked before it.
    if (!out.flush() || out.error() != QFileDevice::NoError) {
        std::string why = reason_of(out, "The file could not be written whole.");
        out.cancelWriting();
        return why;
    }
    if (!out.commit()) return reason_of(out, "The file could not be replaced.");
    return std::nullopt;
}

std::optional<std::string> save_file(const std::string& path, std::string_view bytes) {
    return save_file(QString::fromStdString(path), bytes);
}

}  // namespace vesk_save
