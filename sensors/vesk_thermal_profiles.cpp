/*
 * Chooses the temperature limits for a laptop and words verdicts on measured temperatures against
 * them. match() looks the machine up by maker and model in a fixed table whose order matters, and
 * otherwise picks a general set from the processor's suffix and the graphics chip. Both routes go
 * through _profile(), which fills in the graphics limits that a set leaves out. The resulting
 * ThermalProfile is then passed to the describing and judging functions, which keep no state. The
 * compiled patterns are the one thing kept between calls.
 */
#include "sensors/vesk_thermal_profiles.h"

#include <algorithm>

#include <QRegularExpression>
#include <QString>

#include "core/vesk_format.h"

namespace vesk_thermal_profiles {

// The maker patterns are searched for in lower-cased text without a case option, so they have to
// be lower case themselves. They stand above ROWS because globals in one source file are
// initialized in the order of their definitions, and ROWS is built from them.
const std::string DELL = R"(dell|alienware)";
// The word boundaries keep the two letters from matching inside a longer word.
const std::string HP = R"(\bhp\b|hewlett)";
const std::string LEN = R"(lenovo)";
const std::string ASUS = R"(asus)";
// Takes the long form of the name as well as the short one, which counts only as a whole word.
const std::string MSI = R"(micro-star|\bmsi\b)";
const std::string ACER = R"(acer)";
const std::string MS = R"(microsoft)";
const std::string APPLE = R"(apple)";
const std::string RAZER = R"(razer)";
// The alternatives share one pattern, so both names lead to the same rows.
const std::string GIGA = R"(gigabyte|aorus)";
const std::string SAMSUNG = R"(samsung)";
const std::string HUAWEI = R"(huawei|honor)";
// The short name needs word boundaries because two letters can easily occur inside another word.
const std::string LG = R"(\blg\b|lg electronics)";
const std::string FUJ = R"(fujitsu)";
const std::string TOSH = R"(toshiba|dynabook)";
const std::string PANA = R"(panasonic)";

// The values are the processor's idle range, the graphics chip's idle range, the idle alert, the
// two load ranges in the same order, and the processor and graphics alerts under load. This set
// reads as 38-46 idle with an alert above 56, and 72-82 under load with an alert above 90. The
// missing graphics values are filled in by _profile(): 56 for the idle alert and 86 for the alert
// under load.
const ValueSet OFFICE_OLD{Range{38, 46}, std::nullopt, 56, Range{72, 82}, std::nullopt, 90, std::nullopt};
// In these shared sets the idle alert lies ten degrees above the upper end of the processor's idle
// range: here 49 gives 59.
const ValueSet OFFICE_NEW{Range{40, 49}, std::nullopt, 59, Range{75, 86}, std::nullopt, 93, std::nullopt};
const ValueSet THIN_NEW{Range{40, 50}, std::nullopt, 60, Range{78, 90}, std::nullopt, 96, std::nullopt};
// Rows of several makers name this set, so a change here moves the limits for all of those rows.
const ValueSet CONSUMER{Range{42, 52}, std::nullopt, 62, Range{78, 90}, std::nullopt, 95, std::nullopt};
// The graphics chip has its own ranges here, so its idle alert becomes the smaller of 65 and 48 +
// 12, which is 60. Under load, gpu_limits() turns the 86 into 87 and 93.
const ValueSet GAMING{Range{45, 55}, Range{41, 48}, 65, Range{84, 93}, Range{75, 83}, 97, 86};
// The processor alert of 98 moves the "bad" limit in cpu_load_check() to 101, where GAMING with 97
// stays at 100.
const ValueSet SLIM_GAMING{Range{46, 55}, Range{42, 49}, 65, Range{85, 94}, Range{75, 83}, 98, 86};

// Narrower patterns stand before wider ones of the same maker; "." is a maker's catch-all.
const std::vector<Row> ROWS = {
    /* 1 */ {DELL, R"(precision m(4800|6800)\b)", "Dell Precision M4800 / M6800",
             ValueSet{Range{42, 48}, Range{38, 44}, 58, Range{80, 88}, Range{72, 80}, 95, 85}},
    /* 2 */
    {DELL, R"(precision (7510|7710)\b)", "Dell Precision 7510 / 7710",
     ValueSet{Range{40, 48}, Range{38, 44}, 58, Range{78, 86}, Range{70, 78}, 94, 84}},
    /* 3 */
    {DELL, R"(precision (7520|7720)\b)", "Dell Precision 7520 / 7720",
     ValueSet{Range{42, 50}, Range{39, 45}, 60, Range{80, 88}, Range{72, 80}, 95, 85}},
    /* 4 */
    {DELL, R"(precision (7530|7730)\b)", "Dell Precision 7530 / 7730",
     ValueSet{Range{43, 51}, Range{40, 46}, 61, Range{82, 90}, Range{74, 81}, 96, 85}},
    /* 5 */
    {DELL, R"(precision (7540|7740)\b)", "Dell Precision 7540 / 7740",
     ValueSet{Range{44, 52}, Range{40, 47}, 62, Range{84, 92}, Range{75, 82}, 97, 86}},
    /* 6 */
    {DELL, R"(precision (7550|7750)\b)", "Dell Precision 7550 / 7750",
     ValueSet{Range{45, 54}, Range{41, 48}, 64, Range{85, 93}, Range{75, 83}, 98, 86}},
    /* 7 */
    {DELL, R"(precision (7560|7760)\b)", "Dell Precision 7560 / 7760",
     ValueSet{Range{45, 55}, Range{42, 49}, 65, Range{85, 94}, Range{76, 83}, 98, 86}},
    /* 8 */
    {DELL, R"(precision (7670|7770|7680|7780)\b)", "Dell Precision 7670 / 7770 / 7680 / 7780",
     ValueSet{Range{46, 56}, Range{42, 50}, 65, Range{86, 95}, Range{76, 84}, 99, 87}},
    /* 9 */
    {DELL, R"(precision (5510|5520|5530|5540)\b)", "Dell Precision 5510-5540",
     ValueSet{Range{46, 55}, Range{43, 49}, 65, Range{86, 95}, Range{75, 82}, 98, 85}},
    /* 10 */
    {DELL, R"(precision (5470|5480|5490|5550|5560|5570|5680|5690)\b)", "Dell Precision 5550-5690",
     ValueSet{Range{47, 56}, Range{43, 50}, 66, Range{86, 95}, Range{76, 83}, 98, 86}},
    /* 11 */
    {DELL, R"(precision 3[45]\d\d\b)", "Dell Precision 3000 mobile (3510-3591)",
     ValueSet{Range{40, 49}, Range{38, 45}, 59, Range{78, 88}, Range{70, 79}, 95, 84}},
    /* 12 */
    {DELL, R"(xps 15 (9550|9560|9570)\b|xps 15 7590\b)", "Dell XPS 15 9550-7590",
     ValueSet{Range{46, 55}, Range{43, 49}, 65, Range{85, 94}, Range{75, 82}, 98, 85}},
    /* 13 */
    {DELL, R"(xps 1[57] (9500|9510|9520|9530|9700|9710|9720|9730)\b)", "Dell XPS 15 / 17 9500-9730",
     ValueSet{Range{47, 57}, Range{44, 50}, 66, Range{86, 95}, Range{76, 83}, 98, 86}},
    /* 14 */
    {DELL, R"(xps 1[46] (9440|9640)\b)", "Dell XPS 14 / 16 (Core Ultra)",
     ValueSet{Range{45, 54}, Range{42, 48}, 64, Range{84, 93}, Range{75, 82}, 97, 85}},
    /* 15 */
    {DELL, R"(xps 13)", "Dell XPS 13",
     ValueSet{Range{42, 52}, std::nullopt, 62, Range{80, 92}, std::nullopt, 97, std::nullopt}},
    /* 16 */
    {DELL, R"(latitude e\d{4}\b)", "Dell Latitude E-series (4th-6th gen)",
     ValueSet{Range{38, 46}, Range{38, 44}, 56, Range{72, 82}, std::nullopt, 90, std::nullopt}},
    /* 17 */
    {DELL, R"(latitude 7[234][89]0\b)", "Dell Latitude 7280-7490",
     ValueSet{Range{38, 46}, std::nullopt, 56, Range{72, 84}, std::nullopt, 92, std::nullopt}},
    /* 18 */
    {DELL, R"(latitude (7[234][0-5]0|9[34][0-5]0)\b)", "Dell Latitude 7400-7450 / 9000",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{75, 86}, std::nullopt, 94, std::nullopt}},
    /* 19 */
    {DELL, R"(latitude 5[45][89]0\b)", "Dell Latitude 5480-5590",
     ValueSet{Range{39, 47}, std::nullopt, 57, Range{74, 84}, std::nullopt, 92, std::nullopt}},
    /* 20 */
    {DELL, R"(latitude 5[45][0-5]0\b)", "Dell Latitude 5400-5550",
     ValueSet{Range{40, 50}, std::nullopt, 60, Range{76, 86}, std::nullopt, 94, std::nullopt}},
    /* 21 */
    {DELL, R"(latitude 3\d{3}\b)", "Dell Latitude 3000",
     ValueSet{Range{41, 50}, std::nullopt, 60, Range{76, 87}, std::nullopt, 94, std::nullopt}},
    /* 22 */
    {DELL, R"(\bg1[56] \d{4}|alienware)", "Dell G15 / G16 / Alienware",
     ValueSet{Range{46, 56}, Range{42, 49}, 65, Range{85, 94}, Range{76, 84}, 99, 87}},
    /* 23 */
    {DELL, R"(\bg[357] (15 )?\d{4}\b)", "Dell G3 / G5 / G7",
     ValueSet{Range{45, 55}, Range{41, 48}, 65, Range{85, 94}, Range{76, 84}, 98, 87}},
    /* 24 */ {DELL, R"(inspiron|vostro)", "Dell Inspiron / Vostro", CONSUMER},
    /* 25 */
    {HP, R"(zbook firefly|zbook 1[45]u\b)", "HP ZBook Firefly / 14u / 15u",
     ValueSet{Range{40, 48}, Range{38, 44}, 58, Range{76, 86}, Range{70, 78}, 93, 82}},
    /* 26 */
    {HP, R"(zbook (studio|create))", "HP ZBook Studio / Create",
     ValueSet{Range{47, 56}, Range{43, 50}, 66, Range{85, 94}, Range{76, 83}, 98, 86}},
    /* 27 */
    {HP, R"(zbook power)", "HP ZBook Power",
     ValueSet{Range{45, 54}, Range{41, 48}, 64, Range{84, 93}, Range{75, 83}, 97, 86}},
    /* 28 */
    {HP, R"(zbook fury 16.{0,25}\bg(9|10|11)\b)", "HP ZBook Fury 16 G9-G11",
     ValueSet{Range{45, 54}, Range{41, 48}, 64, Range{84, 93}, Range{75, 83}, 98, 86}},
    /* 29 */
    {HP, R"(zbook fury)", "HP ZBook Fury 15 / 17 G7-G8",
     ValueSet{Range{44, 52}, Range{40, 47}, 62, Range{82, 91}, Range{74, 82}, 97, 85}},
    /* 30 */
    {HP, R"(zbook (15|17)\w*.{0,25}\bg[12]\b)", "HP ZBook 15 / 17 G1-G2",
     ValueSet{Range{40, 47}, Range{37, 43}, 57, Range{78, 86}, Range{70, 78}, 93, 83}},
    /* 31 */
    {HP, R"(zbook (15|17)\w*.{0,25}\bg[34]\b)", "HP ZBook 15 / 17 G3-G4",
     ValueSet{Range{41, 49}, Range{38, 44}, 59, Range{78, 87}, Range{71, 79}, 94, 84}},
    /* 32 */
    {HP, R"(zbook (15|17)\w*.{0,25}\bg[56]\b)", "HP ZBook 15 / 17 G5-G6",
     ValueSet{Range{42, 50}, Range{39, 45}, 60, Range{80, 89}, Range{72, 80}, 95, 85}},
    /* 33 */ {HP, R"(elitebook (84[05]|850).{0,15}\bg[1-6]\b)", "HP EliteBook 840 / 850 G1-G6", OFFICE_OLD},
    /* 34 */
    {HP, R"(elitebook (84[05]|86[05]).{0,15}\bg([7-9]|1[01])\b)", "HP EliteBook 840-865 G7-G11", OFFICE_NEW},
    /* 35 */
    {HP, R"(elitebook|dragonfly)", "HP EliteBook (other)",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{76, 88}, std::nullopt, 95, std::nullopt}},
    /* 36 */
    {HP, R"(probook)", "HP ProBook",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{75, 87}, std::nullopt, 94, std::nullopt}},
    /* 37 */
    {HP, R"(omen|victus|pavilion gaming)", "HP OMEN / Victus / Pavilion Gaming",
     ValueSet{Range{44, 54}, Range{40, 47}, 64, Range{82, 92}, Range{74, 82}, 97, 86}},
    /* 38 */
    {HP, R"(envy|spectre)", "HP Envy / Spectre",
     ValueSet{Range{42, 52}, Range{40, 47}, 62, Range{80, 92}, Range{73, 82}, 97, 86}},
    /* 39 */
    {HP, R"(pavilion|\bhp (14|15|17|24\d|25\d)\b|laptop 1[457])", "HP Pavilion / HP 14-17 / 250", CONSUMER},
    /* 40 */
    {LEN, R"(thinkpad w54[01]\b)", "ThinkPad W540 / W541",
     ValueSet{Range{40, 48}, Range{38, 44}, 58, Range{78, 86}, Range{70, 78}, 94, 84}},
    /* 41 */
    {LEN, R"(thinkpad p(14|15|16|43|52|53)s\b)", "ThinkPad P14s / P15s / P16s / P52s / P53s",
     ValueSet{Range{40, 49}, Range{38, 45}, 59, Range{76, 86}, Range{70, 78}, 93, 82}},
    /* 42 */
    {LEN, R"(thinkpad p[57]0\b)", "ThinkPad P50 / P70",
     ValueSet{Range{40, 48}, Range{38, 44}, 58, Range{78, 86}, Range{70, 78}, 94, 84}},
    /* 43 */
    {LEN, R"(thinkpad p[57]1\b)", "ThinkPad P51 / P71",
     ValueSet{Range{41, 49}, Range{39, 45}, 59, Range{79, 87}, Range{71, 79}, 95, 84}},
    /* 44 */
    {LEN, R"(thinkpad p(52|53|72|73)\b)", "ThinkPad P52 / P53 / P72 / P73",
     ValueSet{Range{42, 50}, Range{39, 46}, 60, Range{81, 90}, Range{73, 81}, 96, 85}},
    /* 45 */
    {LEN, R"(thinkpad p16)", "ThinkPad P16 Gen 1-3",
     ValueSet{Range{45, 54}, Range{41, 48}, 64, Range{84, 93}, Range{75, 83}, 98, 86}},
    /* 46 */
    {LEN, R"(thinkpad p1[57])", "ThinkPad P15 / P17",
     ValueSet{Range{44, 53}, Range{40, 47}, 63, Range{83, 92}, Range{74, 82}, 97, 85}},
    /* 47 */ {LEN, R"(thinkpad p1\b|x1 extreme)", "ThinkPad P1 / X1 Extreme", SLIM_GAMING},
    /* 48 */
    {LEN, R"(thinkpad t440p\b)", "ThinkPad T440p",
     ValueSet{Range{42, 50}, std::nullopt, 60, Range{80, 90}, std::nullopt, 96, std::nullopt}},
    /* 49 */ {LEN, R"(thinkpad t4[4-8]0s?\b)", "ThinkPad T440-T480", OFFICE_OLD},
    /* 50 */
    {LEN, R"(thinkpad t49[05]s?\b)", "ThinkPad T490 / T495",
     ValueSet{Range{40, 49}, Range{38, 45}, 59, Range{76, 87}, Range{68, 76}, 94, 82}},
    /* 51 */ {LEN, R"(thinkpad t15[pg]\b)", "ThinkPad T15p / T15g", GAMING},
    /* 52 */
    {LEN, R"(thinkpad t1[46]s?\b)", "ThinkPad T14 / T16",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{75, 85}, std::nullopt, 93, std::nullopt}},
    /* 53 */
    {LEN, R"(thinkpad t5[4-9]0p?\b|thinkpad t15\b)", "ThinkPad T540-T590 / T15",
     ValueSet{Range{39, 48}, Range{38, 45}, 58, Range{74, 86}, Range{68, 78}, 93, 83}},
    /* 54 */
    {LEN, R"(thinkpad x2[4-8]0\b)", "ThinkPad X240-X280",
     ValueSet{Range{39, 47}, std::nullopt, 57, Range{74, 85}, std::nullopt, 92, std::nullopt}},
    /* 55 */
    {LEN, R"(thinkpad x39[05]\b|thinkpad x13\b)", "ThinkPad X390 / X395 / X13",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{76, 88}, std::nullopt, 95, std::nullopt}},
    /* 56 */ {LEN, R"(x1 (carbon|yoga|nano|titanium|fold))", "ThinkPad X1 Carbon / Yoga / Nano", THIN_NEW},
    /* 57 */
    {LEN, R"(thinkpad (e|l)\d+)", "ThinkPad E / L series",
     ValueSet{Range{41, 50}, std::nullopt, 60, Range{77, 88}, std::nullopt, 95, std::nullopt}},
    /* 58 */
    {LEN, R"(\bloq\b)", "Lenovo LOQ",
     ValueSet{Range{43, 52}, Range{40, 47}, 62, Range{82, 91}, Range{73, 82}, 96, 86}},
    /* 59 */
    {LEN, R"(legion|\by[579][0-9]0\b|y[79]000)", "Lenovo Legion",
     ValueSet{Range{40, 49}, Range{38, 45}, 59, Range{78, 88}, Range{70, 80}, 95, 85}},
    /* 60 */
    {LEN, R"(ideapad gaming)", "Lenovo IdeaPad Gaming",
     ValueSet{Range{44, 54}, Range{40, 47}, 64, Range{83, 93}, Range{74, 83}, 97, 86}},
    /* 61 */
    {LEN, R"(thinkbook)", "Lenovo ThinkBook",
     ValueSet{Range{41, 50}, std::nullopt, 60, Range{77, 88}, std::nullopt, 95, std::nullopt}},
    /* 62 */
    {LEN, R"(yoga)", "Lenovo Yoga",
     ValueSet{Range{41, 50}, std::nullopt, 60, Range{78, 90}, std::nullopt, 96, std::nullopt}},
    /* 63 */ {LEN, R"(ideapad)", "Lenovo IdeaPad", CONSUMER},
    /* 64 */
    {ASUS, R"(proart|studiobook)", "ASUS ProArt Studiobook",
     ValueSet{Range{43, 51}, Range{40, 46}, 61, Range{80, 89}, Range{72, 80}, 95, 84}},
    /* 65 */ {ASUS, R"(zephyrus|\bg[aux]\d0\d)", "ASUS ROG Zephyrus", SLIM_GAMING},
    /* 66 */
    {ASUS, R"(rog|strix|scar|\bg[57]\d\d[a-z])", "ASUS ROG Strix",
     ValueSet{Range{44, 53}, Range{40, 47}, 63, Range{82, 91}, Range{73, 82}, 96, 86}},
    /* 67 */ {ASUS, R"(tuf|\bf[xa][57]\d\d)", "ASUS TUF Gaming", GAMING},
    /* 68 */
    {ASUS, R"(zenbook pro|\bux5[0-9]\d)", "ASUS Zenbook Pro",
     ValueSet{Range{45, 54}, Range{41, 48}, 64, Range{82, 91}, Range{74, 82}, 96, 85}},
    /* 69 */
    {ASUS, R"(vivobook pro|\b[kmn]\d{4})", "ASUS Vivobook Pro",
     ValueSet{Range{44, 53}, Range{40, 47}, 63, Range{82, 90}, Range{73, 81}, 95, 85}},
    /* 70 */
    {ASUS, R"(zenbook|vivobook|asuslaptop|\bux\d|\bx\d{3})", "ASUS Zenbook / Vivobook",
     ValueSet{Range{39, 48}, std::nullopt, 58, Range{74, 85}, std::nullopt, 92, std::nullopt}},
    /* 71 */ {MSI, R"(creator|\bws\d\d)", "MSI Creator / WS", GAMING},
    /* 72 */
    {MSI, R"(raider|vector|titan|\bge\d\d|\bgp\d\d|\bgt\d\d)", "MSI Raider / Vector / Titan",
     ValueSet{Range{44, 53}, Range{40, 47}, 63, Range{82, 91}, Range{73, 82}, 97, 86}},
    /* 73 */
    {MSI, R"(stealth|\bgs\d\d)", "MSI Stealth",
     ValueSet{Range{46, 55}, Range{42, 49}, 65, Range{84, 93}, Range{75, 83}, 97, 86}},
    /* 74 */
    {MSI, R"(cyborg|gf63|bravo|alpha|\bthin\b)", "MSI Cyborg / GF63 Thin / Bravo",
     ValueSet{Range{46, 56}, Range{42, 49}, 66, Range{85, 94}, Range{76, 84}, 98, 87}},
    /* 75 */
    {MSI, R"(katana|sword|pulse|crosshair|\bgf\d\d|\bgl\d\d)", "MSI Katana / Sword / Pulse",
     ValueSet{Range{45, 55}, Range{41, 48}, 65, Range{84, 93}, Range{75, 84}, 97, 87}},
    /* 76 */
    {ACER, R"(conceptd|\bcn\d{3})", "Acer ConceptD",
     ValueSet{Range{44, 52}, Range{40, 47}, 62, Range{82, 90}, Range{74, 82}, 96, 85}},
    /* 77 */
    {ACER, R"(predator|helios|triton|\bph\d{3}|\bpt\d{3})", "Acer Predator Helios / Triton",
     ValueSet{Range{44, 53}, Range{40, 47}, 63, Range{82, 91}, Range{74, 82}, 97, 86}},
    /* 78 */ {ACER, R"(nitro|\ban\d{3}|\banv\d{2})", "Acer Nitro", GAMING},
    /* 79 */
    {ACER, R"(swift x|\bsfx\d{2}|aspire [57]\b|\ba[57]1\d-)", "Acer Swift X / Aspire 5 / 7",
     ValueSet{Range{42, 51}, Range{39, 46}, 61, Range{78, 88}, Range{72, 80}, 94, 84}},
    /* 80 */ {ACER, R"(swift|aspire|travelmate|\bsf\d{3})", "Acer Swift / Aspire / TravelMate", CONSUMER},
    /* 81 */
    {MS, R"(surface book)", "Microsoft Surface Book",
     ValueSet{Range{41, 49}, Range{37, 43}, 59, Range{76, 86}, Range{68, 76}, 92, 80}},
    /* 82 */
    {MS, R"(laptop studio)", "Microsoft Surface Laptop Studio",
     ValueSet{Range{43, 52}, Range{39, 45}, 62, Range{80, 89}, Range{72, 80}, 95, 83}},
    /* 83 */
    {MS, R"(\bgo\b)", "Microsoft Surface Go / Laptop Go",
     ValueSet{Range{38, 47}, std::nullopt, 57, Range{70, 82}, std::nullopt, 90, std::nullopt}},
    /* 84 */
    {MS, R"(surface)", "Microsoft Surface Pro / Laptop",
     ValueSet{Range{38, 47}, std::nullopt, 57, Range{72, 84}, std::nullopt, 90, std::nullopt}},
    /* 85 */
    {APPLE, R"(macbookpro(11,[45]|13,3|14,3|15,[13]|16,[14]))", "MacBook Pro 15 / 16 (Intel)",
     ValueSet{Range{45, 54}, Range{42, 48}, 64, Range{85, 95}, Range{76, 84}, 99, 88}},
    /* 86 */
    {APPLE, R"(macbook)", "MacBook 13 (Intel)",
     ValueSet{Range{44, 54}, std::nullopt, 64, Range{85, 96}, std::nullopt, 100, std::nullopt}},
    /* 87 */
    {RAZER, R"(blade)", "Razer Blade",
     ValueSet{Range{46, 56}, Range{42, 49}, 66, Range{86, 95}, Range{76, 84}, 99, 87}},
    /* 88 */
    {GIGA, R"(.)", "Gigabyte Aero / Aorus / G5",
     ValueSet{Range{45, 55}, Range{41, 48}, 65, Range{84, 93}, Range{75, 83}, 98, 87}},
    /* 89 */
    {SAMSUNG, R"(ultra)", "Samsung Galaxy Book Ultra",
     ValueSet{Range{42, 51}, Range{40, 47}, 61, Range{78, 90}, Range{72, 80}, 95, 85}},
    /* 90 */
    {SAMSUNG, R"(.)", "Samsung Galaxy Book",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{76, 88}, std::nullopt, 95, std::nullopt}},
    /* 91 */
    {HUAWEI, R"(.)", "Huawei MateBook / Honor MagicBook",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{76, 88}, std::nullopt, 95, std::nullopt}},
    /* 92 */
    {LG, R"(gram)", "LG gram",
     ValueSet{Range{39, 48}, std::nullopt, 58, Range{74, 86}, std::nullopt, 93, std::nullopt}},
    /* 93 */
    {FUJ, R"(.)", "Fujitsu Lifebook",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{75, 87}, std::nullopt, 94, std::nullopt}},
    /* 94 */
    {TOSH, R"(.)", "Toshiba / Dynabook",
     ValueSet{Range{40, 49}, std::nullopt, 59, Range{75, 87}, std::nullopt, 94, std::nullopt}},
    /* 95 */ {PANA, R"(.)", "Panasonic Toughbook", CONSUMER},
};

// The sets for machines that no table row matches, found by key in generic(). "any" has to stay
// last, because generic() falls back to the last entry.
const std::vector<Generic> GENERIC = {
    {"perf", "High-performance laptop (model not in the list)",
     ValueSet{Range{44, 54}, Range{40, 47}, 64, Range{82, 93}, Range{74, 83}, 97, 86}},
    {"thin", "Office / thin laptop (model not in the list)",
     ValueSet{Range{40, 50}, std::nullopt, 60, Range{75, 88}, std::nullopt, 95, std::nullopt}},
    {"any", "Laptop (model not in the list)",
     ValueSet{Range{42, 52}, Range{40, 47}, 62, Range{78, 90}, Range{72, 82}, 96, 86}},
};

// Tells a separate graphics chip by its name. A plain "Radeon Graphics" does not match, since
// "radeon" has to be followed by "rx" or "pro"; likewise "arc" needs an "a" and a digit after it.
const std::string DGPU = R"(nvidia|geforce|quadro|rtx|radeon (rx|pro)|arc a\d)";

namespace {

// The table's patterns, compiled on first use and kept; read-only afterwards. Rows of one
// maker share its pattern, which is compiled and matched once.
struct Compiled {
    // One entry for each different maker pattern, in the order in which the rows first use it.
    std::vector<QRegularExpression> makers;
    std::vector<std::size_t> maker_of;  // per row: its entry in `makers`
    // Runs parallel to ROWS: entry i belongs to row i, and match() relies on that to find the
    // label and values.
    std::vector<QRegularExpression> models;
    // Graphics names are matched as they come, not lower-cased, so this pattern ignores case. The
    // maker and model patterns do without the option because their text is lower-cased first.
    QRegularExpression dgpu{QString::fromStdString(DGPU), QRegularExpression::CaseInsensitiveOption};
    // Captures one or two capital letters that directly follow three to five digits and end the
    // word: "12700H" gives H, "8250U" gives U and "13980HX" gives HX.
    QRegularExpression suffix{R"(\d{3,5}([A-Z]{1,2})\b)"};
    // The underscore is included because \b treats it as part of a word. Left in place, it would
    // keep a pattern such as \bx\d{3} from matching a model number that follows one.
    QRegularExpression blanks{R"([_\s]+)"};
    Compiled() {
        std::vector<std::string> seen;
        for (const Row& r : ROWS) {
            // A linear search is enough for the short list of makers, and it keeps the entries in
            // order of first use.
            auto it = std::find(seen.begin(), seen.end(), r.maker);
            if (it == seen.end()) {
                seen.push_back(r.maker);
                makers.emplace_back(QString::fromStdString(r.maker));
                // push_back may have moved the vector's storage, which makes the old iterator
                // invalid, so it is set again to the new last entry.
                it = seen.end() - 1;
            }
            // The distance from the start is the index of the same pattern in `makers`, because
            // both vectors grow together.
            maker_of.push_back(static_cast<std::size_t>(it - seen.begin()));
            models.emplace_back(QString::fromStdString(r.model));
        }
    }
};
const Compiled& compiled() {
    // Built on the first call, by which time ROWS is normally filled. The language makes this
    // initialization run once even when several threads arrive together.
    static const Compiled c;
    return c;
}

// A value as match() reads it: missing, null and empty values are empty text.
QString text_of(const Rec& v) {
    if (rec::is_empty(v)) return QString();
    return QString::fromStdString(rec::text(v));
}

// Table rows and general sets both pass through here, so the derived limits are worked out in one
// place. `source` records which of the two it was.
ThermalProfile from_values(const std::string& label, const ValueSet& v, const std::string& source) {
    return _profile(label, v.idle_cpu, v.idle_gpu, v.idle_alert, v.load_cpu, v.load_gpu, v.cpu_alert,
                    v.gpu_alert, source);
}

const Generic& generic(const std::string& key) {
    for (const Generic& g : GENERIC)
        if (g.key == key) return g;
    // An unknown key gets the last entry instead of an error, so GENERIC must not be empty.
    return GENERIC.back();
}

std::string whole(double v) {
    return numfmt::fixed(v, 0);
}

}  // namespace

// Copies the given values and derives the graphics limits that may be missing. The ranges may be
// absent in the profile, but its alerts are plain numbers, so the judging functions can compare
// without testing for them.
ThermalProfile _profile(const std::string& label, Range idle_cpu, std::optional<Range> idle_gpu,
                        int idle_alert, Range load_cpu, std::optional<Range> load_gpu, int cpu_alert,
                        std::optional<int> gpu_alert, const std::string& source) {
    ThermalProfile p;
    p.label = label;
    p.idle_cpu = idle_cpu;
    p.idle_gpu = idle_gpu;
    p.idle_alert = idle_alert;
    // With a graphics idle range, the alert is twelve degrees above its upper end but not above
    // the processor's idle alert. A range of 38-44 with an idle alert of 58 gives 56; one ending
    // at 48 with an alert of 58 stays at 58. Without a range, the processor's alert is used.
    p.gpu_idle_alert = idle_gpu ? std::min(idle_alert, idle_gpu->second + 12) : idle_alert;
    p.load_cpu = load_cpu;
    p.load_gpu = load_gpu;
    p.cpu_alert = cpu_alert;
    // The default for a set without a graphics alert; gpu_limits() turns it into 87 and 93.
    p.gpu_alert = gpu_alert.value_or(86);
    p.source = source;
    return p;
}

// Tries the table first and the general sets second, so a profile is returned for an unknown
// machine or an empty record too. A known maker with an unlisted model also ends up with a general
// set.
ThermalProfile match(const Rec& system) {
    // A value that is not an object is treated as an empty record. The conditional yields a
    // temporary in both cases, and binding it to a const reference keeps it alive until the
    // function returns.
    const Rec& s = system.is_object() ? system : Rec::object();
    const Compiled& c = compiled();
    const QString maker = text_of(rec::get(s, "maker")).toLower();
    QStringList parts;
    // The four fields are searched as one text, so a model name is found in whichever of them
    // holds it. The maker is part of that text, which gives the "." patterns a character to match
    // when the other fields are empty.
    for (const char* key : {"maker", "model", "family", "version"}) parts << text_of(rec::get(s, key));
    // Empty fields leave runs of blanks behind, and the patterns expect single ones. "LENOVO", two
    // empty fields and "ThinkPad P50" join with three blanks in between and become "lenovo
    // thinkpad p50".
    const QString model = parts.join(' ').toLower().replace(c.blanks, " ");

    // Every maker pattern names a maker, so a record without one (the window's first
    // profile, before any inventory) skips the table and its patterns' compilation.
    std::vector<int> maker_hit(c.makers.size(), -1);  // -1: not tried yet
    // The first row that fits decides, so the order of ROWS is part of its meaning. "thinkpad
    // p16s" has to meet the row for the s models before the wider "thinkpad p16", and "ideapad
    // gaming" has to come before "ideapad".
    for (std::size_t i = 0; i < ROWS.size() && !maker.isEmpty(); ++i) {
        int& hit = maker_hit[c.maker_of[i]];
        // The result is kept per maker for this call. On a Lenovo machine the Dell pattern is
        // tried at the first Dell row, and the other Dell rows are then passed over without
        // matching it again.
        if (hit < 0) hit = c.makers[c.maker_of[i]].match(maker).hasMatch() ? 1 : 0;
        if (!hit) continue;
        // A row of the right maker with another model does not end the search; the loop goes on to
        // the later rows.
        if (!c.models[i].match(model).hasMatch()) continue;
        return from_values(ROWS[i].label, ROWS[i].values, "model");
    }

    // Not lower-cased, because the suffix pattern looks for capital letters.
    QString cpu = text_of(rec::get(s, "cpu"));
    // One separate chip among the listed ones is enough, whatever its place in the list.
    bool dgpu = false;
    for (const Rec& g : rec::as_list(rec::get(s, "gpus")))
        dgpu = dgpu || c.dgpu.match(text_of(rec::get(g, "name"))).hasMatch();
    QString bare = cpu;
    // Removes the marks from the processor's name: "Intel(R) Core(TM) i7-12700H" becomes "Intel
    // Core i7-12700H".
    bare.remove("(TM)").remove("(R)");
    QRegularExpressionMatch m = c.suffix.match(bare);
    // The first number with a suffix counts: "Ryzen 7 5800H with Radeon Graphics" gives H. Without
    // one the suffix stays empty, and the key remains "any".
    const QString suffix = m.hasMatch() ? m.captured(1) : QString();

    std::string key = "any";
    // An H processor needs a separate graphics chip to count as fast, while HX is enough alone. A
    // 12700H with an RTX chip gives "perf", and the same processor without one gives "thin". An
    // 8250U gives "thin" even beside a GeForce. A 12900K with a separate chip fits neither test
    // and stays at "any".
    if ((dgpu && suffix.startsWith('H')) || suffix.startsWith("HX"))
        key = "perf";
    else if ((!suffix.isEmpty() && QString("UPYG").contains(suffix[0])) ||
             (!cpu.isEmpty() && !dgpu && !suffix.isEmpty()))
        key = "thin";
    const Generic& g = generic(key);
    return from_values(g.label, g.values, "generic");
}

// Writes a range as "45-55 °C", and a missing one as "?", so callers can pass an optional range
// without testing it.
std::string rng(const std::optional<Range>& r) {
    if (!r) return "?";
    return std::to_string(r->first) + "-" + std::to_string(r->second) + " \u00b0C";
}

std::string describe(const ThermalProfile& p) {
    // The graphics part, separator included, is left out when the profile has no idle range for
    // it, so no "?" appears in the line.
    std::string gpu = p.idle_gpu ? " \u00b7 GPU " + rng(p.idle_gpu) : "";
    return "Temperature guide: " + p.label + " \u00b7 typical idle CPU " + rng(p.idle_cpu) + gpu +
           " \u00b7 alert above " + std::to_string(p.idle_alert) + " \u00b0C at idle, " +
           std::to_string(p.cpu_alert) + " \u00b0C under load";
}

// Compares the readings with the idle alerts and gives one verdict for both chips. A single hot
// chip is enough for the warning, and the text then lists the hot ones only. A missing reading is
// skipped.
IdleVerdict idle_verdict(const ThermalProfile& p, std::optional<double> cpu, std::optional<double> gpu,
                         double minutes) {
    std::vector<std::string> hot;
    // Builds one entry, such as "processor 70 °C (typical 45-55 °C, alert above 65 °C)". The
    // unrounded value was compared before; here it is shown as a whole number.
    auto part = [](const std::string& name, double v, const std::optional<Range>& range, int limit) {
        return name + " " + whole(v) + " \u00b0C (typical " + rng(range) + ", alert above " +
               std::to_string(limit) + " \u00b0C)";
    };
    // The limit itself still counts as normal: with an alert of 65, a reading of 65.0 passes and
    // 65.5 is hot.
    if (cpu && *cpu > p.idle_alert) hot.push_back(part("processor", *cpu, p.idle_cpu, p.idle_alert));
    // A profile without a graphics idle range shows the processor's range in the text. This fits
    // its limit, which _profile() took from the processor's idle alert in that case.
    if (gpu && *gpu > p.gpu_idle_alert)
        hot.push_back(part("graphics chip", *gpu, p.idle_gpu ? p.idle_gpu : std::optional<Range>(p.idle_cpu),
                           p.gpu_idle_alert));

    if (!hot.empty()) {
        std::string joined;
        // The separator goes in front of the second entry, so a single one stands without it.
        for (const std::string& h : hot) joined += (joined.empty() ? "" : "; ") + h;
        return {"warn", "high idle temperature",
                "High idle temperature after " + whole(minutes) + " min doing nothing: " + joined +
                    ". The thermal paste / pads likely need replacing, or the fan and heatsink are clogged "
                    "with dust. Typical values for " +
                    p.label + " in a 22-25 \u00b0C room; a hot room adds a few degrees."};
    }
    std::string readings;
    // Lists the readings that exist, for example "CPU 45 °C / GPU 41 °C", or one of them alone
    // without the slash.
    for (const auto& [name, v] : {std::pair{"CPU", cpu}, std::pair{"GPU", gpu}})
        if (v) readings += std::string(readings.empty() ? "" : " / ") + name + " " + whole(*v) + " \u00b0C";
    return {"good", "normal idle temperature",
            "Idle temperature normal after " + whole(minutes) + " min: " + readings + " (typical for " +
                p.label + ": CPU " + rng(p.idle_cpu) + ", alert above " + std::to_string(p.idle_alert) +
                " \u00b0C)."};
}

// Grades the highest temperature under full load in three steps. With an alert of 97, a peak of 97
// is good, 98.5 is a warning and 100 is bad. The texts begin with a blank.
eng::Verdict cpu_load_check(const ThermalProfile& p, std::optional<double> peak) {
    // A peak of 0 is treated like a missing one: no complaint and no text.
    if (!peak || *peak == 0) return {"good", ""};
    const std::string guide = "typical under full load for " + p.label + ": " + rng(p.load_cpu);
    // At least three degrees above the alert and not below 100. An alert of 90 gives 100 and one
    // of 98 gives 101, so the warning step keeps some room for profiles with a high alert.
    const int bad_at = std::max(100, p.cpu_alert + 3);
    const std::string peak_txt = " Peak " + whole(*peak) + " \u00b0C";
    // Tested before the warning, because a peak this high is above the alert as well and would
    // otherwise end there.
    if (*peak >= bad_at)
        return {"bad", peak_txt + " is far above the guide (" + guide +
                           "); the thermal paste has very likely dried out."};
    if (*peak > p.cpu_alert)
        return {"warn", peak_txt + " is above the re-paste guide of " + std::to_string(p.cpu_alert) +
                            " \u00b0C (" + guide + "); new thermal paste and a fan clean are recommended."};
    return {"good",
            peak_txt + " (" + guide + "; re-paste guide above " + std::to_string(p.cpu_alert) + " \u00b0C)."};
}

// Derives two rising limits from the graphics alert: one degree above it, and six above it but not
// below 93. An alert of 80 gives 81 and 93, 86 gives 87 and 93, and 88 gives 89 and 94.
std::pair<int, int> gpu_limits(const ThermalProfile& p) {
    return {p.gpu_alert + 1, std::max(93, p.gpu_alert + 6)};
}

}  // namespace vesk_thermal_profiles
