#pragma once
// Colour helpers that the kit's painted widgets share.
#include <string>

#include <QColor>
#include <QString>

namespace ui {

inline QColor qc(const std::string& c) {
    return QColor(QString::fromStdString(c));
}
// Whether `c` names a colour to paint with (empty and "transparent" paint nothing).
inline bool is_colour(const std::string& c) {
    return !c.empty() && c != "transparent";
}

}  // namespace ui
