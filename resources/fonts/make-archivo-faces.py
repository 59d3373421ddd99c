"""Makes the five static Archivo faces the views use from the family's variable files.

    make-archivo-faces.py <latin.woff2> <latin-ext.woff2> <output folder>

Each face is instanced at its weight and width (the expanded faces at width 125, the family's own
expanded drawings), the Latin-extended instance is merged into the Latin one so that one file holds
both, and the names are set to "Archivo" with the face's style. Writes <output>/Archivo-<Style>.ttf.
"""

import os
import sys
import tempfile

try:
    import brotli  # noqa: F401  (woff2 needs it; imported here so a missing module fails plainly)
    from fontTools.merge import Merger
    from fontTools.ttLib import TTFont
    from fontTools.varLib import instancer
except ImportError as error:
    sys.exit(f"make-archivo-faces: {error}; install python3-fonttools and python3-brotli")

# file stem, style name, weight, width (percent), OS/2 width class
FACES = [
    ("Regular", "Regular", 400, 100, 5),
    ("Medium", "Medium", 500, 100, 5),
    ("SemiBold", "SemiBold", 600, 100, 5),
    ("ExpandedSemiBold", "Expanded SemiBold", 600, 125, 7),
    ("ExpandedBold", "Expanded Bold", 700, 125, 7),
]


def instance(path, weight, width, out_path):
    font = TTFont(path)
    static = instancer.instantiateVariableFont(font, {"wght": weight, "wdth": width})
    static.flavor = None
    static.save(out_path)


def set_names(font, style, weight, width_class):
    family = "Archivo"
    name = font["name"]
    # Only the names a reader looks a face up by; the rest (copyright, licence, version) stay.
    for record_id in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25):
        name.removeNames(nameID=record_id)
    full = f"{family} {style}"
    postscript = f"{family}-{style.replace(' ', '')}"
    for record_id, text in ((1, family), (2, style), (3, f"2.001;{postscript}"), (4, full),
                            (6, postscript), (16, family), (17, style)):
        name.setName(text, record_id, 3, 1, 0x409)
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    os2.usWidthClass = width_class
    # Regular and Bold style bits only where the style really is one of them.
    os2.fsSelection &= ~(0x01 | 0x20 | 0x40)
    os2.fsSelection |= 0x40 if style == "Regular" else 0
    font["head"].macStyle = 0
    if "STAT" in font:
        del font["STAT"]


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    latin, latin_ext, out_dir = argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for stem, style, weight, width, width_class in FACES:
            parts = []
            for index, source in enumerate((latin, latin_ext)):
                part = os.path.join(work, f"{stem}-{index}.ttf")
                instance(source, weight, width, part)
                parts.append(part)
            merged = Merger().merge(parts)
            set_names(merged, style, weight, width_class)
            target = os.path.join(out_dir, f"Archivo-{stem}.ttf")
            partial = target + ".part"
            merged.save(partial)
            os.replace(partial, target)


if __name__ == "__main__":
    main(sys.argv)
