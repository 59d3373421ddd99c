#!/usr/bin/env python3
"""Mends the LV2 description that the framework's helper writes into the bundle, after every build.

The helper names every audio port "Audio In N" / "Audio Out N", writes the maker's e-mail address
as a bare IRI (which an LV2 reader resolves against the bundle's own file), and lists one preset per
program; Sonavel's one program has no name and changes nothing, so a host would offer an empty
preset that does nothing. This script names each port after its bus and channel ("Vocals L"),
writes the address as a mailto: IRI and leaves the preset out. Running it again changes nothing.

The files are read as Turtle (statements, blank nodes, strings and IRIs), not as lines, and the
result is read again and checked: when a port is left without its name, an address without
mailto:, a preset in the manifest, or the description no longer has the ports and groups it must
have, the script says what and exits with status 1, which fails the build.

Usage: describe-lv2.py BUNDLE_FOLDER
"""
import os
import re
import sys
import tempfile
from pathlib import Path

# The framework's port designations for the two channels of a stereo bus.
CHANNEL_SUFFIXES = {
    "http://lv2plug.in/ns/ext/port-groups#left": "L",
    "http://lv2plug.in/ns/ext/port-groups#right": "R",
}
PORT_GROUPS = "http://lv2plug.in/ns/ext/port-groups#"
LV2 = "http://lv2plug.in/ns/lv2core#"
FOAF_MBOX = "http://xmlns.com/foaf/0.1/mbox"
PRESET = "http://lv2plug.in/ns/ext/presets#Preset"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"

# The least the description holds: Sonavel's buses, as the plug-in declares them.
MIN_AUDIO_PORTS = 16
BUS_NAMES = {"Input", "Output", "Vocals", "Drums", "Bass", "Guitar", "Piano", "Other"}


class DescriptionError(Exception):
    """The description is not what the framework writes, or a mend did not take."""


TOKEN = re.compile(r'''
      (?P<space>\s+)
    | (?P<comment>\#[^\n]*)
    | (?P<long_string>"""(?:[^"\\]|\\.|"(?!""))*""")
    | (?P<string>"(?:[^"\\\n]|\\.)*")
    | (?P<iri><[^<>"{}|^`\\\s]*>)
    | (?P<datatype>\^\^)
    | (?P<language>@[A-Za-z]+(?:-[A-Za-z0-9]+)*)
    | (?P<number>[+-]?(?:\d+\.\d+|\.\d+|\d+)(?:[eE][+-]?\d+)?)
    | (?P<punct>[\[\]\(\);,.])
    | (?P<name>(?:[A-Za-z][\w.-]*)?:(?:[\w:%-]|\.(?=[\w:%-]))*|[A-Za-z_][\w-]*)
''', re.VERBOSE)


class Token:
    def __init__(self, kind, text, start):
        self.kind, self.text, self.start, self.end = kind, text, start, start + len(text)

    def __repr__(self):
        return f"{self.kind}:{self.text}"


def tokenize(text):
    tokens, at = [], 0
    while at < len(text):
        match = TOKEN.match(text, at)
        if match is None:
            raise DescriptionError(f"unexpected text at offset {at}: {text[at:at + 40]!r}")
        kind = match.lastgroup
        if kind not in ("space", "comment"):
            tokens.append(Token(kind, match.group(), at))
        at = match.end()
    return tokens


class Node:
    """A subject with its predicates and objects; a blank node's `start`/`end` span its brackets,
    a statement's its subject up to its closing dot."""

    def __init__(self, subject, start):
        self.subject, self.start, self.end, self.properties = subject, start, start, []

    def objects(self, predicate):
        return [value for key, value in self.properties if key == predicate]


class Parser:
    def __init__(self, text):
        self.text, self.tokens, self.at, self.prefixes = text, tokenize(text), 0, {}

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def take(self, expected=None):
        token = self.peek()
        if token is None or (expected is not None and token.text != expected):
            found = token.text if token else "the end"
            raise DescriptionError(f"expected {expected or 'more'}, found {found}")
        self.at += 1
        return token

    def expand(self, token):
        """A token's IRI: the text of <...>, a prefixed name with its prefix, rdf:type for "a"."""
        if token.kind == "iri":
            return token.text[1:-1]
        if token.kind == "name":
            if token.text == "a":
                return RDF_TYPE
            prefix, _, local = token.text.partition(":")
            if prefix + ":" in self.prefixes:
                return self.prefixes[prefix + ":"] + local
        return None

    def statements(self):
        found = []
        while self.peek() is not None:
            if self.peek().text in ("@prefix", "PREFIX"):
                self.take()
                name, iri = self.take(), self.take()
                self.prefixes[name.text] = iri.text[1:-1]
                if self.peek() is not None and self.peek().text == ".":
                    self.take()
                continue
            start = self.peek().start
            subject = self.blank_node() if self.peek().text == "[" else self.take()
            node = subject if isinstance(subject, Node) and self.peek().text == "." else Node(subject, start)
            if node is not subject:
                self.properties(node)
            node.start, node.end = start, self.take(".").end
            found.append(node)
        return found

    def properties(self, node):
        while True:
            predicate = self.take()
            while True:
                node.properties.append((self.expand(predicate), self.value()))
                if self.peek().text != ",":
                    break
                self.take()
            while self.peek() is not None and self.peek().text == ";":
                self.take()
            if self.peek() is None or self.peek().text in (".", "]"):
                return

    def value(self):
        token = self.peek()
        if token.text == "[":
            return self.blank_node()
        if token.text == "(":
            self.take()
            items = []
            while self.peek().text != ")":
                items.append(self.value())
            self.take(")")
            return items
        self.take()
        if self.peek() is not None and self.peek().kind in ("datatype", "language"):
            if self.take().kind == "datatype":
                self.take()
        return token

    def blank_node(self):
        start = self.take("[").start
        node = Node(None, start)
        if self.peek().text != "]":
            self.properties(node)
        node.end = self.take("]").end
        return node


def walk(nodes):
    """Every node, blank nodes within nodes included."""
    for node in nodes:
        yield node
        for _, value in node.properties:
            if isinstance(value, Node):
                yield from walk([value])


def literal(token):
    return token.text[1:-1] if isinstance(token, Token) and token.kind == "string" else None


def read(path):
    text = path.read_text(encoding="utf-8")
    parser = Parser(text)
    return text, parser, parser.statements()


def types_of(parser, node):
    return {parser.expand(value) for value in node.objects(RDF_TYPE) if isinstance(value, Token)}


def port_groups(parser, statements):
    """Each port group's IRI and its name."""
    return {parser.expand(node.subject): literal(name)
            for node in statements if isinstance(node.subject, Token)
            and types_of(parser, node) & {PORT_GROUPS + "InputGroup", PORT_GROUPS + "OutputGroup"}
            for name in node.objects(LV2 + "name")}


def audio_ports(parser, statements):
    """Each audio port: (its name token, the name it should have, or None where it has no group and
    channel to be named after)."""
    groups = port_groups(parser, statements)
    ports = []
    for node in walk(statements):
        if LV2 + "AudioPort" not in types_of(parser, node):
            continue
        names = [value for value in node.objects(LV2 + "name") if literal(value) is not None]
        group = [parser.expand(value) for value in node.objects(PORT_GROUPS + "group")]
        designation = [parser.expand(value) for value in node.objects(LV2 + "designation")]
        if len(names) != 1:
            raise DescriptionError(f"an audio port has {len(names)} names")
        wanted = None
        if group and designation and group[0] in groups and designation[0] in CHANNEL_SUFFIXES:
            wanted = f"{groups[group[0]]} {CHANNEL_SUFFIXES[designation[0]]}"
        ports.append((names[0], wanted))
    return groups, ports


def mailboxes(statements):
    return [value for node in walk(statements) for value in node.objects(FOAF_MBOX) if isinstance(value, Token)]


def presets(parser, statements):
    return [node for node in statements if PRESET in types_of(parser, node)]


def edited(text, edits):
    """`text` with each (start, end, replacement) applied; the spans do not overlap."""
    for start, end, replacement in sorted(edits, reverse=True):
        text = text[:start] + replacement + text[end:]
    return text


def name_ports_and_mailboxes(path):
    text, parser, statements = read(path)
    _, ports = audio_ports(parser, statements)
    edits = [(token.start, token.end, f'"{wanted}"') for token, wanted in ports if wanted is not None]
    edits += [(token.start, token.end, f"<mailto:{parser.expand(token)}>") for token in mailboxes(statements)
              if token.kind == "iri" and not parser.expand(token).startswith("mailto:")]
    return edited(text, edits)


def drop_presets(path):
    text, parser, statements = read(path)
    edits = []
    for node in presets(parser, statements):
        end = node.end
        while end < len(text) and text[end] in " \t":
            end += 1
        for _ in range(2):  # the line's end and the blank line after the statement
            if end < len(text) and text[end] == "\n":
                end += 1
        edits.append((node.start, end, ""))
    return edited(text, edits)


def check_plugin(path):
    _, parser, statements = read(path)
    groups, ports = audio_ports(parser, statements)
    if len(ports) < MIN_AUDIO_PORTS:
        raise DescriptionError(f"{path.name} describes {len(ports)} audio ports, not {MIN_AUDIO_PORTS} or more")
    missing = BUS_NAMES - set(groups.values())
    if missing:
        raise DescriptionError(f"{path.name} has no port group named {', '.join(sorted(missing))}")
    for token, wanted in ports:
        if wanted is None or literal(token) != wanted:
            raise DescriptionError(f"{path.name}: the audio port named {token.text} is not named after its bus and channel")
    boxes = mailboxes(statements)
    if not boxes:
        raise DescriptionError(f"{path.name} names no maker's address")
    for token in boxes:
        if not (parser.expand(token) or "").startswith("mailto:"):
            raise DescriptionError(f"{path.name}: the maker's address {token.text} is no mailto: IRI")


def check_manifest(path):
    _, parser, statements = read(path)
    if presets(parser, statements):
        raise DescriptionError(f"{path.name} still lists a preset")
    if not any(LV2 + "Plugin" in types_of(parser, node) for node in statements):
        raise DescriptionError(f"{path.name} lists no plug-in")


def kept_mode(path):
    """The permission bits of the file being replaced (0644 for a new one) with the read bits the
    builder's umask gives a new file, never more open than 0644: an install is then readable by every
    user, also in a build folder where an earlier version of this step left the files at 0600 (the
    framework's helper rewrites them in place, keeping that mode)."""
    umask = os.umask(0o022)
    os.umask(umask)
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        mode = 0o644
    return (mode | 0o444 & ~umask) & 0o644


def replace(path, text):
    """Writes `text` to a side file in the same folder and moves it onto `path`, with the permission
    bits of the file it replaces (mkstemp alone would leave 0600)."""
    mode = kept_mode(path)
    handle, side = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent)
    try:
        os.fchmod(handle, mode)
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(side, path)
    except BaseException:
        os.unlink(side)
        raise


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bundle = Path(sys.argv[1])
    plugin, manifest = bundle / "dsp.ttl", bundle / "manifest.ttl"
    try:
        replace(plugin, name_ports_and_mailboxes(plugin))
        replace(manifest, drop_presets(manifest))
        check_plugin(plugin)
        check_manifest(manifest)
    except (DescriptionError, OSError, UnicodeDecodeError) as error:
        print(f"describe-lv2.py: {bundle}: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
