#!/usr/bin/env python3
"""Builds the stand-in icon font of this platform.

The program draws its pictograms from the Windows icon font at fixed private-use code
points. Linux has no such font, so the build makes one from Debian's open Material Icons
font (Apache 2.0): each pictogram the program uses is copied to the code point the program
asks for, and the font is named like the Windows font, so the program's own font look-up
finds it unchanged.

Usage: make_icon_font.py SOURCE.ttf CODEPOINTS.scss OUTPUT.ttf
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Segoe MDL2 Assets"

# code point the program uses -> name of the Material pictogram drawn there
PICTOGRAMS = {
    0xEBA7: "battery_full",           # battery
    0xEDA2: "storage",                # drives
    0xE950: "memory",                 # cpu (a chip)
    0xF211: "developer_board",        # gpu
    0xE964: "sd_storage",             # memory
    0xE9D5: "fact_check",             # tests
    0xEA18: "laptop",                 # system
    0xE9CA: "device_thermostat",      # temp
    0xE765: "keyboard",               # keyboard
    0xE7F4: "desktop_windows",        # screen
    0xE767: "volume_up",              # speakers
    0xE722: "photo_camera",           # camera
    0xE720: "mic",                    # mic
    0xECAD: "local_fire_department",  # flame
    0xE73E: "check",                  # check
}


def material_codepoints(css_vars):
    """Name -> code point, from the package's SCSS table (e.g. `"check": e5ca,`)."""
    out = {}
    with open(css_vars, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith('"') or ":" not in line:
                continue
            name, _, value = line.partition(":")
            value = value.strip().rstrip(",").strip()
            try:
                out[name.strip().strip('"')] = int(value, 16)
            except ValueError:
                pass
    return out


def main(src, dst, css_vars):
    names = material_codepoints(css_vars)
    font = TTFont(src)
    cmap = font.getBestCmap()
    wanted = {}
    for cp, name in PICTOGRAMS.items():
        if name not in names or names[name] not in cmap:
            raise SystemExit(f"pictogram {name} missing from {src}")
        wanted[cp] = cmap[names[name]]

    # Keep only the glyphs used, then point the new code points at them.
    opts = subset.Options()
    opts.layout_features = []
    opts.name_IDs = ["*"]
    opts.notdef_outline = True
    opts.glyph_names = True
    sub = subset.Subsetter(opts)
    sub.populate(glyphs=sorted(set(wanted.values())))
    sub.subset(font)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = dict(wanted)
    font["cmap"].tables = [t for t in font["cmap"].tables if t.isUnicode()]
    for t in ("GSUB", "GPOS", "GDEF"):
        if t in font:
            del font[t]

    name = font["name"]
    for rec in list(name.names):
        if rec.nameID in (1, 4, 16):
            rec.string = FAMILY
        elif rec.nameID == 2 or rec.nameID == 17:
            rec.string = "Regular"
        elif rec.nameID == 6:
            rec.string = FAMILY.replace(" ", "")
        elif rec.nameID == 3:
            rec.string = FAMILY + " (stand-in from Material Icons)"
    font["OS/2"].usFirstCharIndex = min(wanted)
    font["OS/2"].usLastCharIndex = max(wanted)
    font.save(dst)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit("usage: make_icon_font.py SOURCE.ttf CODEPOINTS.scss OUTPUT.ttf")
    main(sys.argv[1], sys.argv[3], sys.argv[2])
