#include "kit/ui_fonts.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>

#include "kit/ui_theme.h"
#include "platform/win_fonts.h"

namespace ui {

QString installed_family(const std::string& family) {
    // The family as the font database knows it: a family this system lacks is replaced by
    // its first installed stand-in, so text layout never runs the system's fallback search.
    static std::map<std::string, QString> cache;
    auto it = cache.find(family);
    if (it != cache.end()) return it->second;
    QString want = QString::fromStdString(family);
    QString use = want;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !QFontDatabase::hasFamily(want)) {
        for (const auto& [name, subs] : win::font_substitutes()) {
            if (name != family) continue;
            for (const std::string& sub : subs)
                if (QFontDatabase::hasFamily(QString::fromStdString(sub))) {
                    use = QString::fromStdString(sub);
                    break;
                }
        }
    }
    cache[family] = use;
    return use;
}

QFont qfont(const Font& f) {
    // Made once for each description: the window asks for a few fonts hundreds of times,
    // and copies of one font share its data.
    static std::map<std::tuple<std::string, int, bool, bool>, QFont> made;
    auto key = std::make_tuple(f.family, f.size, f.bold, f.points);
    if (auto it = made.find(key); it != made.end()) return it->second;
    QFont q(installed_family(f.family));
    if (f.points)
        q.setPointSize(f.size);
    else
        q.setPixelSize(std::max(1, f.size));
    q.setBold(f.bold);
    made.emplace(std::move(key), q);
    return q;
}

Font font(int size, bool bold) {
    return Font{F, size, bold, false};
}

void install_fonts() {
    static bool done = false;
    if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    done = true;
    win::font_setup_ready();
    for (const std::string& file : win::private_font_files())
        QFontDatabase::addApplicationFont(QString::fromStdString(file));
    for (const auto& [family, subs] : win::font_substitutes()) {
        QStringList list;
        for (const std::string& s : subs) list << QString::fromStdString(s);
        QFont::insertSubstitutions(QString::fromStdString(family), list);
    }
    // The program's family is also the default of widgets that get no font of their own (as
    // on Windows, where the system's default is that family): a widget drawn in the default
    // then shares the faces the rest of the window has loaded.
    QFont fallback = QGuiApplication::font();
    fallback.setFamily(installed_family(F));
    QGuiApplication::setFont(fallback);
}

const std::vector<std::pair<std::string, std::u16string>> ICONS = {
    {"battery", u"\uEBA7"},  {"drives", u"\uEDA2"}, {"cpu", u"\uE950"},      {"gpu", u"\uF211"},
    {"memory", u"\uE964"},   {"tests", u"\uE9D5"},  {"system", u"\uEA18"},   {"temp", u"\uE9CA"},
    {"keyboard", u"\uE765"}, {"screen", u"\uE7F4"}, {"speakers", u"\uE767"}, {"camera", u"\uE722"},
    {"mic", u"\uE720"},      {"flame", u"\uECAD"},  {"check", u"\uE73E"},
};

std::u16string icon_glyph(const std::string& key) {
    for (const auto& [k, g] : ICONS)
        if (k == key) return g;
    return u"\uE73E";
}

std::string pick_icon_family(const std::vector<std::string>& families) {
    for (const char* want : {"Segoe Fluent Icons", "Segoe MDL2 Assets"})
        if (std::find(families.begin(), families.end(), want) != families.end()) return want;
    return "";
}

namespace {
int g_icon_lookups = 0;
}

Font icon_font(int size) {
    static std::optional<std::string> fam;
    if (!fam) {
        install_fonts();
        ++g_icon_lookups;
        std::vector<std::string> families;
        for (const QString& f : QFontDatabase::families()) families.push_back(f.toStdString());
        fam = pick_icon_family(families);
    }
    return Font{fam->empty() ? F : *fam, size, false, false};
}

int icon_font_lookups() {
    return g_icon_lookups;
}

}  // namespace ui
