#!/usr/bin/env python3
"""Generates the compiled-in MXF dictionary: its tables and label constants.

Inputs, all in this folder unless named otherwise:
  entries.txt    every entry of the dictionary in table order (structure only)
  aliases.txt    where dictionary names meet the SMPTE register names
  overrides.txt  every value chosen by hand, each with where it comes from
  the SMPTE registers Elements.xml, Groups.xml, Types.xml and Labels.xml
  (--registers; by default ../shared/registers beside the project root)

Outputs (committed; the build needs neither Python nor the registers):
  mxf/objects/DictEntries.h   the entry formats of the compiled-in tables
  mxf/objects/DictTables.h    the tables' declarations
  mxf/objects/DictTables.cpp  the tables
  core/DictLabels.h           the named label constants, but for those that
                              core/LabelConstants.h declares by hand: these
                              are read from there and must hold the
                              dictionary's values (checked here and again by
                              static_assert in the header)

Where a value comes from, in order of precedence:
  1. overrides.txt (values the system's dictionary definition fixes, marked
     "given", and choices made from MXF practice, marked "mxf");
  2. the registers, reached only through aliases.txt (and an item's own name
     within its own set's member records);
  3. the rules below, which stand for MXF practice where neither says more.

Rules:
  types    A type carries its register label only when the register type
           is of the entry's own kind: basic and integer; interpretation
           and rename or reference of the same kind (dictionary and meta
           references have no register kind); strings, unordered batches
           and sets, ordered arrays and arrays; enumerations; compounds and
           records or indirect values.
           Detail is the register's name, else the entry's own name.
           Labels take label and detail from the register; masks are all
           chosen by hand.
           Multi-byte numbers (16 bits and more, Float32 and Float64) are
           byte-order sensitive (Flags bit 0).  Types of table 1 that carry
           a register label and are basic, interpretations, multiples or
           compounds are baseline (Flags bit 1).
           A multiple is a batch with its count-and-size header
           (ArrayClass 1), as MXF codes arrays and batches in local sets,
           except strings (names ending "String": 2) and plain byte runs
           (RAW, DataValue, UInt8Array: 0).
           A reference type of the register becomes an interpretation of
           StrongRef, WeakRef, GlobalRef, DictRef or MetaRef (after the
           entry's name) whose RefTarget is the dictionary name of the
           register's target set, or of its nearest ancestor set that the
           dictionary has; its RefType is inherited (-1).  A multiple of
           references the dictionary has no type for is a multiple of
           StrongRef or WeakRef that names the target itself, and an
           enumeration the dictionary lacks stands for its values' type.
  classes  Sets key their items with 2-byte tags and 2-byte lengths
           (MinSize 2, MaxSize 2), packs carry no key and no length (0, 0),
           extensions leave both to the class they extend (7, 5).
           Set and pack labels are the Groups register's with byte 5 from
           the register's KLV syntax (53 for local sets, else the pack's);
           their detail is the register's name.
           Items: label, type and local tag from the register (a tag only
           from the set's own member records, never from another group's
           record an item was placed by); sizes are
           the fixed size of the value type (both 0 for variable sizes and
           for arrays, whose minimum the object model reads as an element
           count); use 4 (required) when the register marks the item not
           optional, else 1.  Containers and items have ExtendSubs set;
           the containers of class table 1 are baseline as well.

The generator stops with a message on a name it cannot place, on two
differently named entries sharing a label (but for the pairs the dictionary
definition says share one), on an entry that lacks a value it needs, and on
any count that differs from the dictionary definition's.

Usage: dictgen.py [--registers DIR] [--inputs DIR] [--out ROOT] [--check]
                  [--report]
  --check   compare with the committed files instead of writing them
  --report  list every value chosen by hand, grouped by source
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_REGISTERS = os.path.join(os.path.dirname(ROOT), 'shared', 'registers')

TYPE_KINDS = {'basic': 1, 'interp': 2, 'multiple': 3, 'compound': 4,
              'member': 5, 'enum': 6, 'label': 7}
CLASS_KINDS = {'pack': 1, 'set': 2, 'item': 5, 'ext': 7}
CONTAINER_KINDS = (1, 2, 3, 4, 7)

TYPE_FIELDS = ('Kind', 'Name', 'Detail', 'Base', 'UL', 'Value', 'Size',
               'ArrayClass', 'RefType', 'RefTarget', 'SymSpace', 'Flags')
CLASS_FIELDS = ('Kind', 'MinSize', 'MaxSize', 'Name', 'Detail', 'Usage',
                'Base', 'Tag', 'UL', 'Default', 'DValue', 'RefType',
                'RefTarget', 'SymSpace', 'Flags')
INT_FIELDS = {'Kind', 'Size', 'ArrayClass', 'RefType', 'Flags', 'MinSize',
              'MaxSize', 'Usage', 'Tag'}
# Texts the entry formats allow to be absent (None); every other is present.
TYPE_OPTIONAL = {'UL', 'Value', 'RefTarget', 'SymSpace'}
CLASS_OPTIONAL = {'Default', 'DValue', 'SymSpace'}

SOURCES = ('given', 'mxf', 'reg')
ABSENT = '<absent>'

# Labels that two differently named entries share by design.
SHARED_LABELS = ({'MXFOP1x', 'MXFOP1a'},
                 {'MXFGCMultiple', 'GenericEssenceContainerMultipleWrappings'})

BYTE_ORDERED = {'Int16', 'Int24', 'Int32', 'Int64', 'UInt16', 'UInt24',
                'UInt32', 'UInt64', 'Float32', 'Float64'}
GENERIC_REFS = {'StrongReference': 'StrongRef', 'WeakReference': 'WeakRef'}
PLAIN_BYTE_RUNS = {'RAW', 'DataValue', 'UInt8Array'}
REF_BASES = (('StrongReference', 'StrongRef'), ('WeakReference', 'WeakRef'),
             ('GlobalReference', 'GlobalRef'), ('DictReference', 'DictRef'),
             ('MetaReference', 'MetaRef'))

# The counts of the dictionary definition.
EXPECTED_TYPE_TABLES = {1: (132, 52), 2: (17, 17), 3: (2, 0), 4: (1, 0),
                        5: (5, 0), 6: (45, 0), 7: (1, 0), 8: (2, 0),
                        9: (7, 0), 10: (15, 0)}
EXPECTED_TYPE_KINDS = {1: 17, 2: 80, 3: 61, 4: 16, 6: 3, 7: 50}
EXPECTED_CLASS_TABLES = {1: (54, 175), 2: (6, 6), 3: (1, 13), 4: (2, 4),
                         5: (5, 7), 6: (3, 5), 7: (3, 14), 8: (1, 2),
                         9: (5, 7), 10: (26, 41)}
EXPECTED_CLASS_KINDS = {2: 82, 1: 16, 7: 8, 5: 274}
EXPECTED = {
    'items with a distinguished value': 12,
    'items with a default': 33,
    'items with a local tag': 202,
    'items of reference kind 6': 4,
    'items of reference kind 2': 1,
    'items of reference kind 1': 1,
    'types labelled 06 0e 2b 34 01 04 01 01': 105,
    'members labelled 06 0e 2b 34 01 04 01 01': 14,
    'members labelled 06 0e 2b 34 01 01 01 05': 2,
    'items labelled 06 0e 2b 34 01 (in containers)': 272,
    'labels labelled 06 0e 2b 34 04': 50,
    'named label constants': 536,
}


class DictError(Exception):
    pass


def fail(message):
    raise DictError(message)


# --------------------------------------------------------------------------
# Labels as bytes and text

def ul_bytes(text):
    """The 16 bytes of a label text in any form the tables use, or None."""
    t = text.strip()
    for prefix in ('urn:x-ul:', 'urn:smpte:ul:'):
        if t.lower().startswith(prefix):
            t = t[len(prefix):]
    digits = re.sub(r'[\s.]', '', t)
    if not re.fullmatch(r'[0-9a-fA-F]{32}', digits):
        return None
    return bytes.fromhex(digits)


def ul_text(data):
    return ' '.join('%02x' % b for b in data)


def version_free(data):
    if data[:4] == b'\x06\x0e\x2b\x34':
        return data[:7] + b'\x01' + data[8:]
    return data


# --------------------------------------------------------------------------
# The dictionary's entries

class Entry:
    def __init__(self, table, kind, name, parent=None):
        self.table = table          # 'B' (bootstrap) or 1..10
        self.kind = kind
        self.name = name
        self.parent = parent
        self.children = []          # members or children
        self.fields = {}
        self.source = {}            # field -> entries, given, mxf, reg, rule
        self.occurrence = 1         # among top-level entries of one name

    def set(self, field, value, source):
        if field not in self.fields:
            self.fields[field] = value
            self.source[field] = source

    def get(self, field, default=None):
        return self.fields.get(field, default)


class TypeEntry(Entry):
    @property
    def path(self):
        if self.parent:
            return 'T%s:%s.%s' % (self.table, self.parent.name, self.name)
        return 'T%s:%s' % (self.table, self.name)


class ClassEntry(Entry):
    @property
    def path(self):
        if self.parent:
            return '%s/%s' % (self.parent.path, self.name)
        suffix = '#%d' % self.occurrence if self.occurrence > 1 else ''
        return 'C%s:%s%s' % (self.table, self.name, suffix)


class Table:
    def __init__(self, what, number):
        self.what = what            # 'types' or 'classes'
        self.number = number        # 'B' or 1..10
        self.entries = []


def read_lines(path):
    """Non-empty lines without comments, a line that starts with blanks
    continuing the one before."""
    lines = []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            text = raw.split('#', 1)[0].rstrip()
            if not text.strip():
                continue
            if text[0].isspace() and lines:
                lines[-1] = (lines[-1][0], lines[-1][1] + ' ' + text.strip())
            else:
                lines.append((number, text.strip()))
    return lines


def read_entries(path):
    tables = []
    table = None
    seen = {}
    for number, line in read_lines(path):
        where = '%s:%d' % (os.path.basename(path), number)
        m = re.fullmatch(r'bootstrap (types|classes)', line)
        if m:
            table = Table(m.group(1), 'B')
            tables.append(table)
            continue
        m = re.fullmatch(r'(type|class) table (\d+)', line)
        if m:
            table = Table(m.group(1) + ('s' if m.group(1) == 'type' else 'es'),
                          int(m.group(2)))
            tables.append(table)
            seen = {}
            continue
        if table is None:
            fail('%s: entry before any table' % where)
        m = re.fullmatch(r'(\w+) (\S+)(?: < (\S+))?(?: = (.*))?', line)
        if not m:
            fail('%s: cannot read "%s"' % (where, line))
        kind, name, base, rest = m.groups()
        rest = rest.split() if rest else []
        if table.what == 'types':
            if kind not in TYPE_KINDS or kind == 'member' or base:
                fail('%s: no type entry "%s"' % (where, line))
            entry = TypeEntry(table.number, TYPE_KINDS[kind], name)
            for member in rest:
                value = None
                if kind == 'enum':
                    member, _, value = member.partition('=')
                    if not value:
                        fail('%s: enumeration value without number' % where)
                elif kind != 'compound':
                    fail('%s: only compounds and enumerations have members'
                         % where)
                child = TypeEntry(table.number, 5, member, entry)
                if value is not None:
                    child.set('Value', value, 'entries')
                entry.children.append(child)
        else:
            if kind not in CLASS_KINDS:
                fail('%s: no class entry "%s"' % (where, line))
            entry = ClassEntry(table.number, CLASS_KINDS[kind], name)
            seen[name] = seen.get(name, 0) + 1
            entry.occurrence = seen[name]
            if base:
                entry.set('Base', base, 'entries')
            if rest and kind == 'item':
                fail('%s: an item has no children' % where)
            for child in rest:
                entry.children.append(ClassEntry(table.number, 5, child, entry))
        table.entries.append(entry)
    return tables


def all_type_entries(tables):
    for table in tables:
        if table.what == 'types':
            for entry in table.entries:
                yield entry
                yield from entry.children


def all_class_entries(tables):
    def walk(entry):
        yield entry
        for child in entry.children:
            yield from walk(child)
    for table in tables:
        if table.what == 'classes':
            for entry in table.entries:
                yield from walk(entry)


# --------------------------------------------------------------------------
# Aliases and overrides

def read_sections(path):
    sections = {}
    current = None
    for number, line in read_lines(path):
        m = re.fullmatch(r'\[(\w+)\]', line)
        if m:
            current = sections.setdefault(m.group(1), {})
            continue
        if current is None or '=' not in line:
            fail('%s:%d: cannot read "%s"' % (os.path.basename(path), number,
                                              line))
        key, value = (part.strip() for part in line.split('=', 1))
        if key in current:
            fail('%s:%d: %s named twice' % (os.path.basename(path), number,
                                            key))
        current[key] = value
    return sections


class Override:
    def __init__(self, path, field, value, source, note, where):
        self.path, self.field, self.value = path, field, value
        self.source, self.note, self.where = source, note, where


def read_overrides(path):
    overrides = []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith('#'):
                continue
            where = '%s:%d' % (os.path.basename(path), number)
            parts = [p.strip() for p in line.split('|')]
            if len(parts) != 4:
                fail('%s: expected "path | field | value | source"' % where)
            target, field, value, note = parts
            source = note.split(':', 1)[0].strip()
            if source not in SOURCES:
                fail('%s: source must begin with one of %s' %
                     (where, ', '.join(SOURCES)))
            if value == ABSENT:
                value = None
            elif value == '""':
                value = ''
            elif len(value) >= 2 and value[0] == value[-1] == '"':
                value = value[1:-1]
            overrides.append(Override(target, field, value, source, note,
                                      where))
    return overrides


def apply_overrides(tables, overrides):
    by_path = {}
    for entry in list(all_type_entries(tables)) + list(all_class_entries(tables)):
        if entry.path in by_path:
            fail('two entries with the path %s' % entry.path)
        by_path[entry.path] = entry
    seen = set()
    for o in overrides:
        entry = by_path.get(o.path)
        if entry is None:
            fail('%s: no entry %s' % (o.where, o.path))
        fields = TYPE_FIELDS if isinstance(entry, TypeEntry) else CLASS_FIELDS
        if o.field not in fields or o.field in ('Kind', 'Name'):
            fail('%s: %s has no field %s to set' % (o.where, o.path, o.field))
        if (o.path, o.field) in seen:
            fail('%s: %s %s set twice' % (o.where, o.path, o.field))
        seen.add((o.path, o.field))
        if o.field in entry.fields:
            fail('%s: %s %s is fixed by entries.txt' % (o.where, o.path,
                                                        o.field))
        value = o.value
        if o.field in INT_FIELDS:
            try:
                value = int(value, 0)
            except (TypeError, ValueError):
                fail('%s: %s needs a number' % (o.where, o.field))
        entry.set(o.field, value, o.source)


# --------------------------------------------------------------------------
# The registers

class Registers:
    def __init__(self, folder):
        self.entries = {}
        for name in ('Elements', 'Groups', 'Types', 'Labels'):
            path = os.path.join(folder, name + '.xml')
            if not os.path.exists(path):
                fail('register %s not found (use --registers)' % path)
            self.entries[name] = self._load(path)
        self.by_symbol = {}
        self.by_ul = {}
        for name, entries in self.entries.items():
            symbols = self.by_symbol.setdefault(name, {})
            labels = self.by_ul.setdefault(name, {})
            for e in entries:
                symbols.setdefault(e['Symbol'], []).append(e)
                e['bytes'] = ul_bytes(e['UL'])
                labels.setdefault(version_free(e['bytes']), []).append(e)

    @staticmethod
    def _load(path):
        root = ET.parse(path).getroot()
        ns = root.tag.split('}')[0] + '}' if root.tag.startswith('{') else ''
        out = []
        for element in root.find(ns + 'Entries'):
            e = {}
            for child in element:
                tag = child.tag[len(ns):]
                if tag in ('Contents', 'Facets'):
                    e[tag] = [{c.tag[len(ns):]: (c.text or '').strip()
                               for c in record} for record in child]
                else:
                    e[tag] = (child.text or '').strip()
            out.append(e)
        return out

    def symbol(self, register, symbol, what):
        found = self.by_symbol[register].get(symbol, [])
        if len(found) != 1:
            fail('%s: %s register has %d entries named %s' %
                 (what, register, len(found), symbol))
        return found[0]

    def ul(self, register, data):
        """The one entry of a label, version byte aside; None when none."""
        found = self.by_ul[register].get(version_free(data), [])
        exact = [e for e in found if e['bytes'] == data]
        if len(exact) == 1:
            return exact[0]
        if len(found) == 1:
            return found[0]
        return None


# --------------------------------------------------------------------------
# Resolving the entries' values

def kind_matches(entry, r):
    """Whether a register type is of the dictionary type's own kind, so that
    the dictionary type may carry its label."""
    kind = r.get('TypeKind', '')
    name = entry.name
    if name.startswith(('DictReference', 'MetaReference')):
        return False                # the registers know neither kind
    if entry.kind == 1:
        return kind == 'Integer'
    if entry.kind == 2:
        if name.startswith('StrongReference'):
            return kind == 'StrongReference'
        if name.startswith(('WeakReference', 'GlobalReference')):
            return kind == 'WeakReference'
        return kind == 'Rename'
    if entry.kind == 3:
        if name.endswith('String'):
            return kind == 'String'
        if name.endswith('Batch') or 'Set' in name:
            return kind == 'Set'
        return kind in ('VariableArray', 'FixedArray')
    if entry.kind == 4:
        return kind in ('Record', 'Indirect')
    if entry.kind == 6:
        return kind == 'Enumeration'
    return False


class Resolver:
    def __init__(self, tables, aliases, registers):
        self.tables = tables
        self.aliases = aliases
        self.reg = registers
        self.problems = []
        self.types = {}             # name -> TypeEntry (last one defined)
        for entry in all_type_entries(tables):
            if entry.kind != 5:
                self.types[entry.name] = entry
        self.classes = {}
        for entry in all_class_entries(tables):
            if entry.parent is None and entry.name not in self.classes:
                self.classes[entry.name] = entry
        # Register labels back to dictionary names.
        self.type_of_ul = {}
        for name, symbol in aliases.get('types', {}).items():
            if name not in self.types:
                fail('aliases.txt: no type %s' % name)
            r = registers.symbol('Types', symbol, name)
            self.type_of_ul[version_free(r['bytes'])] = name
        self.class_of_ul = {}
        for name, symbol in aliases.get('groups', {}).items():
            if name not in self.classes:
                fail('aliases.txt: no class %s' % name)
            r = registers.symbol('Groups', symbol, name)
            self.class_of_ul[version_free(r['bytes'])] = name

    def type_name(self, urn, what):
        data = ul_bytes(urn)
        name = self.type_of_ul.get(version_free(data)) if data else None
        r = self.reg.ul('Types', data) if data and name is None else None
        if r is not None and r.get('TypeKind') == 'Enumeration':
            # An enumeration the dictionary lacks: its values' type.
            return self.type_name(r['BaseType'], what)
        if name is None:
            self.problems.append(
                '%s: register type %s (%s) has no dictionary type; add it to '
                'aliases.txt [types] or give the Base in overrides.txt' %
                (what, r['Symbol'] if r else '?', urn))
            return '?'
        return name

    def class_name(self, urn, what):
        """The dictionary class of a register group, else of its nearest
        ancestor group that the dictionary has."""
        data = ul_bytes(urn)
        while data is not None:
            name = self.class_of_ul.get(version_free(data))
            if name is not None:
                return name
            group = self.reg.ul('Groups', data)
            data = ul_bytes(group.get('Parent', '')) if group else None
        fail('%s: register group %s has no dictionary class' % (what, urn))

    # -- types -----------------------------------------------------------

    def resolve_types(self):
        type_aliases = self.aliases.get('types', {})
        label_aliases = self.aliases.get('labels', {})
        for name in label_aliases:
            if name not in self.types or self.types[name].kind != 7:
                fail('aliases.txt: no label %s' % name)
        for entry in all_type_entries(self.tables):
            if entry.kind == 5:
                continue
            if entry.kind == 7:
                symbol = label_aliases.get(entry.name)
                if symbol:
                    r = self.reg.symbol('Labels', symbol, entry.name)
                    entry.set('UL', ul_text(r['bytes']), 'reg')
                    entry.set('Detail', r['Name'], 'reg')
            elif entry.name in type_aliases:
                self.from_types_register(
                    entry, self.reg.symbol('Types', type_aliases[entry.name],
                                           entry.name))
            self.type_rules(entry)
            for member in entry.children:
                self.type_rules(member)

    def from_types_register(self, entry, r):
        what = entry.path
        if kind_matches(entry, r):
            entry.set('UL', ul_text(r['bytes']), 'reg')
        entry.set('Detail', r['Name'], 'reg')
        kind = r.get('TypeKind', '')
        base = r.get('BaseType', '')
        if entry.kind == 1 and r.get('TypeSize'):
            entry.set('Size', int(r['TypeSize']), 'reg')
        if entry.kind == 3 and kind == 'FixedArray' and r.get('TypeSize'):
            entry.set('Size', int(r['TypeSize']), 'reg')
        if kind in ('StrongReference', 'WeakReference'):
            if entry.kind == 2:
                for prefix, ref in REF_BASES:
                    if entry.name.startswith(prefix):
                        entry.set('Base', ref, 'reg')
                        break
                entry.set('RefTarget', self.class_name(base, what), 'reg')
        elif base and entry.kind in (2, 3, 6) and 'Base' not in entry.fields:
            element = self.reg.ul('Types', ul_bytes(base))
            element_kind = element.get('TypeKind') if element else None
            if (entry.kind == 3 and element_kind in GENERIC_REFS and
                    version_free(element['bytes']) not in self.type_of_ul):
                # A reference type the dictionary lacks: the generic one,
                # with the target on the multiple itself.
                entry.set('Base', GENERIC_REFS[element_kind], 'reg')
                entry.set('RefTarget', self.class_name(element['BaseType'],
                                                       what), 'reg')
            else:
                entry.set('Base', self.type_name(base, what), 'reg')
        if entry.kind == 4 and kind == 'Record':
            facets = r.get('Facets', [])
            if len(facets) != len(entry.children):
                fail('%s: %d members, the register has %d' %
                     (what, len(entry.children), len(facets)))
            for member, facet in zip(entry.children, facets):
                if 'Base' not in member.fields:
                    member.set('Base', self.type_name(facet['Type'],
                                                      member.path), 'reg')

    def type_rules(self, entry):
        entry.set('Detail', entry.name, 'rule')
        entry.set('Base', '', 'rule')
        entry.set('UL', '', 'rule')
        entry.set('Value', None if entry.kind == 7 else '', 'rule')
        entry.set('Size', 0, 'rule')
        if entry.kind == 3:
            if entry.name.endswith('String'):
                array_class = 2
            elif entry.name in PLAIN_BYTE_RUNS:
                array_class = 0
            else:
                array_class = 1
            entry.set('ArrayClass', array_class, 'rule')
        entry.set('ArrayClass', 0, 'rule')
        entry.set('RefType', -1, 'rule')
        entry.set('RefTarget', None, 'rule')
        entry.set('SymSpace', None, 'rule')
        flags = 0
        if entry.kind == 1 and entry.name in BYTE_ORDERED:
            flags |= 1
        ul = entry.get('UL')
        if (entry.table == 1 and entry.kind in (1, 2, 3, 4) and ul
                and ul_bytes(ul)[:4] == b'\x06\x0e\x2b\x34'):
            flags |= 2
        entry.set('Flags', flags, 'rule')

    # -- classes ---------------------------------------------------------

    def group_of(self, entry):
        symbol = self.aliases.get('groups', {}).get(entry.name)
        return self.reg.symbol('Groups', symbol, entry.path) if symbol else None

    def resolve_classes(self):
        for table in self.tables:
            if table.what == 'classes':
                for entry in table.entries:
                    self.resolve_class(entry)

    def resolve_class(self, entry):
        group = self.group_of(entry)
        if entry.kind in (1, 2):
            if group is None and entry.get('UL') is None:
                fail('%s: no register group and no label' % entry.path)
            if group is not None:
                syntax = group.get('KLVSyntax', '').split()
                if entry.kind == 2:
                    if '53' not in syntax:
                        fail('%s: register group is no local set' % entry.path)
                    byte5 = 0x53
                else:
                    if len(syntax) != 1:
                        fail('%s: register group has no single pack syntax'
                             % entry.path)
                    byte5 = int(syntax[0], 16)
                data = bytearray(group['bytes'])
                data[5] = byte5
                entry.set('UL', ul_text(data), 'reg')
                entry.set('Detail', group['Name'], 'reg')
        elif entry.kind == 7 and entry.get('Base'):
            if group is None:
                fail('%s: no register group' % entry.path)
            data = bytearray(group['bytes'])
            data[5] = 0x53
            entry.set('UL', ul_text(data), 'reg')
            entry.set('Detail', group['Name'], 'reg')
        # (A top-level item, KLVFill, is given in full.)
        # The register's member records of this container, by the
        # dictionary's item names.
        members = {}
        if group is not None and entry.children:
            for record in group.get('Contents', []):
                element = self.reg.ul('Elements', ul_bytes(record['UL']))
                if element is None:
                    fail('%s: member record %s has no element' %
                         (entry.path, record['UL']))
                members[element['Symbol']] = (record, element)
        for child in entry.children:
            self.resolve_item(entry, child, members)
        self.class_rules(entry)

    def resolve_item(self, container, item, members):
        key = '%s/%s' % (container.name, item.name)
        record = element = None
        if key in self.aliases.get('elsewhere', {}):
            where = self.aliases['elsewhere'][key]
            if '/' in where:
                group_symbol, symbol = where.split('/', 1)
                group = self.reg.symbol('Groups', group_symbol, key)
                for r in group.get('Contents', []):
                    e = self.reg.ul('Elements', ul_bytes(r['UL']))
                    if e is not None and e['Symbol'] == symbol:
                        record, element = r, e
                if element is None:
                    fail('%s: %s lists no %s' % (key, group_symbol, symbol))
            else:
                element = self.reg.symbol('Elements', where, key)
        else:
            symbol = self.aliases.get('items', {}).get(key, item.name)
            if symbol in members:
                record, element = members[symbol]
            elif item.get('UL') is None or item.get('Base') is None:
                fail('cannot place %s: no member %s in the register entry of '
                     '%s' % (item.path, symbol, container.name))
        if element is not None:
            if record is not None and ul_bytes(record['UL']) != element['bytes']:
                fail('%s: member record and element differ in version' % key)
            item.set('UL', ul_text(element['bytes']), 'reg')
            item.set('Detail', element['Name'], 'reg')
            if element.get('Type') and 'Base' not in item.fields:
                item.set('Base', self.type_name(element['Type'], item.path),
                         'reg')
        if record is not None:
            if record.get('LocalTag') and key not in self.aliases.get(
                    'elsewhere', {}):
                # A tag belongs to its own set's member record only.
                item.set('Tag', int(record['LocalTag'], 16), 'reg')
            optional = record.get('IsOptional', 'true') != 'false'
            item.set('Usage', 1 if optional else 4, 'reg')
        self.class_rules(item)

    def class_rules(self, entry):
        if entry.kind == 2:
            entry.set('MinSize', 2, 'rule')
            entry.set('MaxSize', 2, 'rule')
        elif entry.kind == 7:
            entry.set('MinSize', 7, 'rule')
            entry.set('MaxSize', 5, 'rule')
        elif entry.kind == 5 and entry.get('Base') is not None:
            size = self.fixed_size(entry.get('Base'))
            if size and not self.is_array(entry.get('Base')):
                entry.set('MinSize', size, 'rule')
                entry.set('MaxSize', size, 'rule')
        entry.set('MinSize', 0, 'rule')
        entry.set('MaxSize', 0, 'rule')
        entry.set('Detail', '', 'rule')
        entry.set('Usage', 0, 'rule')
        entry.set('Base', '', 'rule')
        entry.set('Tag', 0, 'rule')
        entry.set('UL', '', 'rule')
        entry.set('Default', None, 'rule')
        entry.set('DValue', None, 'rule')
        entry.set('RefType', -1, 'rule')
        entry.set('RefTarget', '', 'rule')
        entry.set('SymSpace', None, 'rule')
        flags = 1
        if entry.kind != 5 and entry.table == 1:
            flags |= 2
        entry.set('Flags', flags, 'rule')

    # -- the type model --------------------------------------------------

    def find_type(self, base):
        if base in self.types:
            return self.types[base]
        data = ul_bytes(base)
        if data:
            for entry in all_type_entries(self.tables):
                ul = entry.get('UL')
                if entry.kind != 5 and ul and ul_bytes(ul) == data:
                    return entry
        return None

    def fixed_size(self, name, depth=0):
        t = self.find_type(name)
        if t is None or depth > 20:
            return None
        size = t.get('Size') or 0
        if t.kind == 1:
            return size
        if t.kind == 2:
            return size or self.fixed_size(t.get('Base'), depth + 1)
        if t.kind == 6:
            return self.fixed_size(t.get('Base'), depth + 1)
        if t.kind == 4:
            sizes = [self.fixed_size(m.get('Base'), depth + 1)
                     for m in t.children]
            return sum(sizes) if sizes and all(sizes) else None
        return None

    def is_array(self, name):
        t = self.find_type(name)
        return t is not None and t.kind == 3


# --------------------------------------------------------------------------
# Checks

def check(tables, resolver):
    problems = list(resolver.problems)
    types = list(all_type_entries(tables))
    classes = list(all_class_entries(tables))

    # Every needed value is there and every name resolves.
    for t in types:
        for field in TYPE_FIELDS[2:]:
            if field not in t.fields:
                problems.append('%s lacks %s' % (t.path, field))
            elif t.get(field) is None and field not in TYPE_OPTIONAL:
                problems.append('%s: %s must be present' % (t.path, field))
        if t.kind in (2, 3, 5, 6) and not t.get('Base'):
            if not (t.kind == 5 and t.parent.kind == 6):
                problems.append('%s has no base' % t.path)
        if t.kind == 5 and t.parent.kind == 6 and not t.get('Value'):
            problems.append('%s has no value' % t.path)
        if t.get('Base') and resolver.find_type(t.get('Base')) is None:
            problems.append('%s: base %s is no type' % (t.path, t.get('Base')))
        if t.get('RefTarget') and t.get('RefTarget') not in resolver.classes:
            problems.append('%s: reference target %s is no class' %
                            (t.path, t.get('RefTarget')))
        if t.get('UL') and ul_bytes(t.get('UL')) is None:
            problems.append('%s: label text %s' % (t.path, t.get('UL')))
    for c in classes:
        for field in CLASS_FIELDS[1:]:
            if field == 'Name':
                continue
            if field not in c.fields:
                problems.append('%s lacks %s' % (c.path, field))
            elif c.get(field) is None and field not in CLASS_OPTIONAL:
                problems.append('%s: %s must be present' % (c.path, field))
        if c.kind == 5 and resolver.find_type(c.get('Base')) is None:
            problems.append('%s: value type %s is no type' %
                            (c.path, c.get('Base')))
        if c.kind != 5 and c.get('Base') and c.get('Base') not in resolver.classes:
            problems.append('%s: base %s is no class' % (c.path, c.get('Base')))
        if c.get('RefTarget') and c.get('RefTarget') not in resolver.classes:
            problems.append('%s: reference target %s is no class' %
                            (c.path, c.get('RefTarget')))
        if c.kind in (1, 2) and ul_bytes(c.get('UL')) is None:
            problems.append('%s has no label' % c.path)
        if c.kind == 5 and c.parent is not None and ul_bytes(c.get('UL')) is None:
            problems.append('%s has no label' % c.path)

    # One label, one name; one name, one label.
    names_of = {}
    for group in (types, classes):
        label_of = {}
        for e in group:
            data = ul_bytes(e.get('UL') or '')
            if data is None:
                continue
            names_of.setdefault(data, set()).add(e.name)
            if label_of.setdefault(e.name, data) != data:
                problems.append('%s carries two labels: %s and %s' %
                                (e.name, ul_text(label_of[e.name]),
                                 ul_text(data)))
    for data, names in sorted(names_of.items()):
        if len(names) > 1 and names not in SHARED_LABELS:
            problems.append('label %s shared by %s' %
                            (ul_text(data), ', '.join(sorted(names))))
    # Type and class lookups by label fall back to the label without its
    # version byte, so two labels differing only there would find each
    # other's entries. (Named labels are found exactly or by mask.)
    for group in (types, classes):
        seen = {}
        for e in group:
            data = ul_bytes(e.get('UL') or '')
            if data is None or e.kind == 7 and isinstance(e, TypeEntry):
                continue
            other = seen.setdefault(version_free(data), data)
            if other != data:
                problems.append('labels %s and %s differ only in the version '
                                'byte' % (ul_text(other), ul_text(data)))

    # The counts of the dictionary definition.
    for table in tables:
        if table.number == 'B':
            continue
        if table.what == 'types':
            got = (len(table.entries), sum(len(e.children) for e in table.entries))
            want = EXPECTED_TYPE_TABLES.get(table.number)
        else:
            every = [c for c in classes if c.table == table.number]
            got = (sum(1 for c in every if c.kind != 5),
                   sum(1 for c in every if c.kind == 5))
            want = EXPECTED_CLASS_TABLES.get(table.number)
        if got != want:
            problems.append('%s table %s: %s entries, expected %s' %
                            (table.what, table.number, got, want))
    full_types = [t for t in types if t.table != 'B']
    full_classes = [c for c in classes if c.table != 'B']
    for kind, want in EXPECTED_TYPE_KINDS.items():
        got = sum(1 for t in full_types if t.kind == kind)
        if got != want:
            problems.append('%d type entries of kind %d, expected %d' %
                            (got, kind, want))
    for kind, want in EXPECTED_CLASS_KINDS.items():
        got = sum(1 for c in full_classes if c.kind == kind)
        if got != want:
            problems.append('%d class entries of kind %d, expected %d' %
                            (got, kind, want))
    for what, got in counts(types, classes).items():
        if got != EXPECTED[what]:
            problems.append('%d %s, expected %d' % (got, what, EXPECTED[what]))
    if problems:
        fail('the dictionary does not add up:\n  ' + '\n  '.join(problems))


def counts(types, classes):
    full_types = [t for t in types if t.table != 'B']
    items = [c for c in classes if c.table != 'B' and c.kind == 5]

    def prefix(e, p):
        data = ul_bytes(e.get('UL') or '')
        return data is not None and data[:len(p)] == p

    type_prefix = b'\x06\x0e\x2b\x34\x01\x04\x01\x01'
    return {
        'items with a distinguished value':
            sum(1 for c in items if c.get('DValue') is not None),
        'items with a default':
            sum(1 for c in items if c.get('Default') is not None),
        'items with a local tag': sum(1 for c in items if c.get('Tag')),
        'items of reference kind 6':
            sum(1 for c in items if c.get('RefType') == 6),
        'items of reference kind 2':
            sum(1 for c in items if c.get('RefType') == 2),
        'items of reference kind 1':
            sum(1 for c in items if c.get('RefType') == 1),
        'types labelled 06 0e 2b 34 01 04 01 01':
            sum(1 for t in full_types if t.kind != 5 and prefix(t, type_prefix)),
        'members labelled 06 0e 2b 34 01 04 01 01':
            sum(1 for t in full_types if t.kind == 5 and prefix(t, type_prefix)),
        'members labelled 06 0e 2b 34 01 01 01 05':
            sum(1 for t in full_types if t.kind == 5 and
                prefix(t, b'\x06\x0e\x2b\x34\x01\x01\x01\x05')),
        'items labelled 06 0e 2b 34 01 (in containers)':
            sum(1 for c in items if c.parent is not None and
                prefix(c, b'\x06\x0e\x2b\x34\x01')),
        'labels labelled 06 0e 2b 34 04':
            sum(1 for t in full_types if t.kind == 7 and
                prefix(t, b'\x06\x0e\x2b\x34\x04')),
        'named label constants': len(label_constants(types, classes)),
    }


def label_constants(types, classes):
    """(name, 16 bytes): every distinct entry name carrying a label, but the
    bootstrap's own types, ordered by name in byte order; then UnknownType,
    Unknown and UnknownSet."""
    last = ('UnknownType', 'Unknown', 'UnknownSet')
    found = {}
    # Classes first: where a type and a property share a name
    # (DeltaEntryArray, IndexEntryArray) the constant names the property.
    for e in classes + types:
        data = ul_bytes(e.get('UL') or '')
        if data is None or e.name.startswith('Internal-'):
            continue
        found.setdefault(e.name, data)
    ordered = sorted((n for n in found if n not in last),
                     key=lambda n: n.encode('ascii'))
    return [(n, found[n]) for n in ordered] + [(n, found[n]) for n in last
                                               if n in found]


# --------------------------------------------------------------------------
# Output

BANNER = ('// Generated by tools/dictgen/dictgen.py from the files in '
          'tools/dictgen and\n// the SMPTE registers. Do not edit: change '
          'the inputs and regenerate.\n')


def c_string(text):
    if text is None:
        return 'nullptr'
    out = []
    for ch in text:
        code = ord(ch)
        if ch in '"\\':
            out.append('\\' + ch)
        elif 32 <= code < 127:
            out.append(ch)
        else:
            out.extend('\\%03o' % b for b in ch.encode('utf-8'))
    return '"%s"' % ''.join(out)


def type_row(entry):
    f = entry.fields
    values = [str(entry.kind), c_string(entry.name)] + [
        str(f[k]) if k in INT_FIELDS else c_string(f[k])
        for k in TYPE_FIELDS[2:]]
    return '{ %s },' % ', '.join(values)


def class_row(entry):
    f = entry.fields
    values = [str(entry.kind)]
    for k in CLASS_FIELDS[1:]:
        value = entry.name if k == 'Name' else f[k]
        values.append(str(value) if k in INT_FIELDS else c_string(value))
    return '{ %s },' % ', '.join(values)


TYPE_END = '{ 0, "", "", "", "", "", 0, 0, -1, "", "", 0 },'
CLASS_END = '{ 0, 0, 0, "", "", 0, "", 0, "", "", "", -1, "", "", 0 },'


def class_rows(entry, depth, out):
    pad = '    ' * depth
    out.append(pad + class_row(entry))
    if entry.kind in CONTAINER_KINDS:
        for child in entry.children:
            class_rows(child, depth + 1, out)
        out.append(pad + CLASS_END + ' // end of ' + entry.name)


def table_name(table):
    if table.number == 'B':
        return 'Bootstrap%sTable' % ('Type' if table.what == 'types'
                                     else 'Class')
    return '%sTable%d' % ('Type' if table.what == 'types' else 'Class',
                          table.number)


ENTRIES_HEADER = BANNER + '''
// Entry formats of the dictionary tables compiled into the program. A
// table is a run of entries ended by an entry of kind 0; texts that may be
// absent are null pointers, every other text is present (possibly empty).
#pragma once

#include "core/Types.h"

namespace vevido {

// One type, member or label. Members (kind 5) follow their compound (4) or
// enumeration (6) directly.
struct CompiledTypeEntry {
    Int32 Kind;             // 0 end; 1 basic, 2 interpretation, 3 multiple,
                            // 4 compound, 5 member, 6 enumeration, 7 label;
                            // 8 switch of symbol space
    const char* Name;
    const char* Detail;
    const char* Base;       // type name or label text; empty when none
    const char* UL;         // may be absent; absent or empty: no label
    const char* Value;      // may be absent; member value or label mask
    Int32 Size;
    Int32 ArrayClass;
    Int32 RefType;          // -1 when not given
    const char* RefTarget;  // may be absent
    const char* SymSpace;   // may be absent
    Int32 Flags;            // bit 0 Endian, bit 1 IsBaseline
};

// One class or property. A container (kinds 1, 2, 3, 4, 7) is followed by
// its children and then by one entry of kind 0.
struct CompiledClassEntry {
    Int32 Kind;             // 0 end; 1 pack, 2 set, 3 vector, 4 array,
                            // 5 item, 7 extension; 8 switch of symbol space
    Int32 MinSize;          // item: minimum size; set or pack: key format
    Int32 MaxSize;          // item: maximum size; set or pack: length format
    const char* Name;
    const char* Detail;
    Int32 Usage;
    const char* Base;       // value type (item) or base class; empty: none
    Int32 Tag;              // local tag, 0 none
    const char* UL;         // no label unless it gives exactly 16 bytes
    const char* Default;    // may be absent
    const char* DValue;     // may be absent
    Int32 RefType;          // -1 when not given
    const char* RefTarget;  // empty when none
    const char* SymSpace;   // may be absent: the walker's current space
    Int32 Flags;            // bit 0 ExtendSubs, bit 1 IsBaseline
};

// One table of a directory of tables.
struct CompiledDictionaryEntry {
    Int32 Kind;         // 1 type table, 2 class table, 0 end of the directory
    const void* Table;  // the table's first entry

    const CompiledTypeEntry* TypeTable() const
    {
        return static_cast<const CompiledTypeEntry*>(Table);
    }
    const CompiledClassEntry* ClassTable() const
    {
        return static_cast<const CompiledClassEntry*>(Table);
    }
};

} // namespace vevido
'''

TABLES_HEADER = BANNER + '''
// The dictionary compiled into the program: the bootstrap pair of tables,
// loaded first, and the directory of the full dictionary (type tables 1 to
// 10, class tables 1 to 10, then the end entry).
#pragma once

#include "mxf/objects/DictEntries.h"

namespace vevido {

extern const CompiledTypeEntry BootstrapTypeTable[];
extern const CompiledClassEntry BootstrapClassTable[];
extern const CompiledDictionaryEntry CompiledDictionary[];

} // namespace vevido
'''


def tables_source(tables):
    out = [BANNER, '#include "mxf/objects/DictTables.h"', '',
           'namespace vevido {', '']
    directory = []
    for table in tables:
        name = table_name(table)
        external = table.number == 'B'
        if table.what == 'types':
            out.append('%sconst CompiledTypeEntry %s[] = {' %
                       ('' if external else 'static ', name))
            for entry in table.entries:
                out.append('    ' + type_row(entry))
                for member in entry.children:
                    out.append('        ' + type_row(member))
            out.append('    ' + TYPE_END)
        else:
            out.append('%sconst CompiledClassEntry %s[] = {' %
                       ('' if external else 'static ', name))
            rows = []
            for entry in table.entries:
                class_rows(entry, 1, rows)
            out.extend(rows)
            out.append('    ' + CLASS_END + ' // end of the table')
        out.append('};')
        out.append('')
        if not external:
            directory.append('    { %d, %s },' %
                             (1 if table.what == 'types' else 2, name))
    out.append('const CompiledDictionaryEntry CompiledDictionary[] = {')
    out.extend(directory)
    out.append('    { 0, nullptr },')
    out.append('};')
    out.append('')
    out.append('} // namespace vevido')
    return '\n'.join(out) + '\n'


HAND_LABELS = os.path.join('core', 'LabelConstants.h')


def hand_labels(root):
    """The constants core/LabelConstants.h declares by hand: name -> bytes."""
    path = os.path.join(root, HAND_LABELS)
    if not os.path.exists(path):
        return {}
    with open(path, encoding='utf-8') as f:
        text = f.read()
    found = {}
    for m in re.finditer(r'^VEVIDO_LABEL\((\w+),([^)]*)\)', text, re.M):
        values = re.findall(r'0x([0-9a-fA-F]{1,2})\b', m.group(2))
        if len(values) != 16:
            fail('%s: %s does not hold 16 bytes' % (HAND_LABELS, m.group(1)))
        found[m.group(1)] = bytes(int(v, 16) for v in values)
    return found


def byte_list(data):
    return ', '.join('0x%02x' % b for b in data)


LABELS_INTRO = '''
// Named labels of the compiled-in dictionary, completing core/LabelConstants.h:
// every entry name that carries a label has one constant in vevido::Labels,
// declared as there with VEVIDO_LABEL. The constants core/LabelConstants.h
// writes by hand are not repeated; each is checked against the dictionary's
// value below. DictLabelList holds all of them in the dictionary's order: by
// name in byte order, then the labels that stand for unrecognised types,
// items and sets.
#pragma once

#include <cstddef>

#include "core/LabelConstants.h"
#include "core/Types.h"

namespace vevido {
namespace Labels {
'''

LABELS_CHECK = '''
// True when a hand-written constant holds the dictionary's bytes. (Inside
// Labels the integer type names are hidden by the constants of the same
// names, hence ::vevido::UInt8.)
template<typename... Bytes>
constexpr bool DictLabelIs(const ::vevido::UInt8 (&Have)[16], Bytes... Want)
{
    const ::vevido::UInt8 Expected[16] = {static_cast<::vevido::UInt8>(Want)...};
    for (int i = 0; i < 16; ++i)
        if (Have[i] != Expected[i]) return false;
    return true;
}
'''

LABELS_LIST = '''
struct DictLabelEntry {
    const char* Name;
    const ::vevido::UInt8* Data;  // 16 bytes
};

inline constexpr std::size_t DictLabelCount = %d;

inline constexpr DictLabelEntry DictLabelList[DictLabelCount] = {'''


def labels_header(constants, hand):
    known = dict(constants)
    for name, data in hand.items():
        if name not in known:
            fail('%s declares %s, which is no dictionary constant' %
                 (HAND_LABELS, name))
        if known[name] != data:
            fail('%s: %s is %s, the dictionary gives %s' %
                 (HAND_LABELS, name, ul_text(data), ul_text(known[name])))
    out = [BANNER + LABELS_INTRO]
    for name, data in constants:
        if name not in hand:
            out.append('VEVIDO_LABEL(%s, %s)' % (name, byte_list(data)))
    out.append(LABELS_CHECK)
    for name, data in constants:
        if name in hand:
            out.append('static_assert(DictLabelIs(%s_Data, %s),\n'
                       '              "%s differs from the dictionary");' %
                       (name, byte_list(data), name))
    out.append(LABELS_LIST % len(constants))
    for name, _ in constants:
        out.append('    {"%s", %s_Data},' % (name, name))
    out.append('};')
    out.append('')
    out.append('} // namespace Labels')
    out.append('} // namespace vevido')
    return '\n'.join(out) + '\n'


def outputs(tables, root):
    types = list(all_type_entries(tables))
    classes = list(all_class_entries(tables))
    return {
        os.path.join('mxf', 'objects', 'DictEntries.h'): ENTRIES_HEADER,
        os.path.join('mxf', 'objects', 'DictTables.h'): TABLES_HEADER,
        os.path.join('mxf', 'objects', 'DictTables.cpp'): tables_source(tables),
        os.path.join('core', 'DictLabels.h'):
            labels_header(label_constants(types, classes), hand_labels(root)),
    }


# --------------------------------------------------------------------------

def build(registers_dir, inputs=HERE):
    tables = read_entries(os.path.join(inputs, 'entries.txt'))
    aliases = read_sections(os.path.join(inputs, 'aliases.txt'))
    overrides = read_overrides(os.path.join(inputs, 'overrides.txt'))
    apply_overrides(tables, overrides)
    resolver = Resolver(tables, aliases, Registers(registers_dir))
    resolver.resolve_types()
    resolver.resolve_classes()
    check(tables, resolver)
    return tables, overrides


def report(tables, overrides):
    for source, title in (('given', 'Fixed by the dictionary definition'),
                          ('mxf', 'Chosen from MXF practice'),
                          ('reg', 'Taken from the registers by hand')):
        chosen = [o for o in overrides if o.source == source]
        print('%s (%d):' % (title, len(chosen)))
        for o in chosen:
            print('  %-55s %-10s %-40s %s' % (o.path, o.field,
                                              'absent' if o.value is None
                                              else repr(o.value), o.note))
    types = list(all_type_entries(tables))
    classes = list(all_class_entries(tables))
    print('Counts:')
    for what, got in counts(types, classes).items():
        print('  %-50s %d' % (what, got))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--registers', default=DEFAULT_REGISTERS)
    parser.add_argument('--inputs', default=HERE,
                        help='folder of entries.txt, aliases.txt, overrides.txt')
    parser.add_argument('--out', default=ROOT)
    parser.add_argument('--check', action='store_true')
    parser.add_argument('--report', action='store_true')
    args = parser.parse_args(argv)
    try:
        tables, overrides = build(args.registers, args.inputs)
    except DictError as e:
        print('dictgen: %s' % e, file=sys.stderr)
        return 1
    if args.report:
        report(tables, overrides)
        return 0
    stale = []
    try:
        files = outputs(tables, args.out)
    except DictError as e:
        print('dictgen: %s' % e, file=sys.stderr)
        return 1
    for relative, text in files.items():
        path = os.path.join(args.out, relative)
        if args.check:
            try:
                with open(path, encoding='utf-8') as f:
                    if f.read() != text:
                        stale.append(relative)
            except FileNotFoundError:
                stale.append(relative)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8', newline='\n') as f:
                f.write(text)
    if stale:
        print('dictgen: out of date: %s' % ', '.join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
