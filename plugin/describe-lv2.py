#!/usr/bin/env python3
"""Mends the LV2 description that the framework's helper writes into the bundle, after every build.

The helper names every audio port "Audio In N" / "Audio Out N", writes the maker's e-mail address
as a bare IRI (which an LV2 reader resolves against the bundle's own file), and lists one preset per
program; Sonavel's one program has no name and changes nothing, so a host would offer an empty
preset that does nothing. This script names each port after its bus and channel ("Vocals L"),
writes the address as a mailto: IRI and leaves the preset out. Running it again changes nothing.

Usage: describe-lv2.py BUNDLE_FOLDER
"""
import re
import sys
from pathlib import Path

# The framework's port designations for the two channels of a stereo bus.
CHANNEL_SUFFIXES = {
    "http://lv2plug.in/ns/ext/port-groups#left": "L",
    "http://lv2plug.in/ns/ext/port-groups#right": "R",
}


def group_names(text):
    """The name of every port group the description declares, by the group's symbol."""
    declaration = re.compile(r'plug:(\w+)\n\ta pg:(?:Input|Output)Group ;\n\tlv2:name "([^"]*)"')
    return {symbol: name for symbol, name in declaration.findall(text)}


def name_ports(text):
    """Each audio port takes its group's name and its channel: "Output L", "Vocals R"."""
    groups = group_names(text)
    port = re.compile(r'(lv2:name ")[^"]*(" ;\n(?:\t\t[^\n]*\n)*?\t\tpg:group plug:(\w+) ;\n'
                      r'(?:\t\t[^\n]*\n)*?\t\tlv2:designation <([^>]*)> ;)')

    def rename(match):
        group, designation = match.group(3), match.group(4)
        if group not in groups or designation not in CHANNEL_SUFFIXES:
            return match.group(0)
        return match.group(1) + groups[group] + " " + CHANNEL_SUFFIXES[designation] + match.group(2)

    return port.sub(rename, text)


def mailto_address(text):
    """foaf:mbox takes a mailto: IRI; the framework writes the bare address."""
    return re.sub(r'foaf:mbox <(?!mailto:)([^>:]+@[^>:]+)>', r'foaf:mbox <mailto:\1>', text)


def drop_presets(text):
    """Leaves out the presets the framework lists for the processor's programs."""
    return re.sub(r'<[^>\n]*:preset\d+>\n\ta pset:Preset ;\n(?:\t[^\n]*\n)*?\tstate:state [^\n]* \.\n\n?', '', text)


def rewrite(path, *steps):
    text = path.read_text(encoding="utf-8")
    for step in steps:
        text = step(text)
    path.write_text(text, encoding="utf-8")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bundle = Path(sys.argv[1])
    rewrite(bundle / "dsp.ttl", name_ports, mailto_address)
    rewrite(bundle / "manifest.ttl", drop_presets)


if __name__ == "__main__":
    main()
