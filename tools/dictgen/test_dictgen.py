#!/usr/bin/env python3
"""Structural tests of the compiled-in dictionary, read back from the committed
C++ files (mxf/objects/DictTables.cpp, core/DictLabels.h, core/LabelConstants.h),
and of the generator's refusals.

Run:  python3 -m unittest discover -s tools/dictgen   (from the project root)

The register files are needed only by the tests that run the generator
(regeneration and refusals); they are skipped when the registers are absent.
The walk of the tables in C++ is skipped when no g++ is installed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True      # keep the source folder clean
import dictgen  # noqa: E402

TABLES_CPP = os.path.join(ROOT, 'mxf', 'objects', 'DictTables.cpp')
LABELS_H = os.path.join(ROOT, 'core', 'DictLabels.h')
HAND_LABELS_H = os.path.join(ROOT, 'core', 'LabelConstants.h')

TYPE_FIELDS = dictgen.TYPE_FIELDS
CLASS_FIELDS = dictgen.CLASS_FIELDS
ABSENT = None

# --------------------------------------------------------------------------
# Reading the C++ tables back


def c_unescape(body):
    out = bytearray()
    i = 0
    while i < len(body):
        ch = body[i]
        if ch == '\\':
            nxt = body[i + 1]
            if nxt in '01234567':
                out.append(int(body[i + 1:i + 4], 8))
                i += 4
                continue
            out.extend(nxt.encode())
            i += 2
            continue
        out.extend(ch.encode())
        i += 1
    return out.decode('utf-8')


TOKEN = re.compile(r'\s*(?:"((?:[^"\\]|\\.)*)"|(-?\d+)|(nullptr)|(\w+))\s*(,|$)')


def row_values(text):
    values = []
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError('cannot read row: %s' % text)
        string, number, null, word, _ = m.groups()
        if string is not None:
            values.append(c_unescape(string))
        elif number is not None:
            values.append(int(number))
        elif null:
            values.append(ABSENT)
        else:
            values.append(word)
        pos = m.end()
    return values


def read_tables(path=TABLES_CPP):
    """{table name: [dict of fields]} and the directory [(kind, name)]."""
    tables = {}
    directory = []
    current = None
    fields = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'(?:static )?const Compiled(Type|Class|Dictionary)Entry'
                         r' (\w+)\[\] = \{', line)
            if m:
                current = m.group(2)
                fields = {'Type': TYPE_FIELDS, 'Class': CLASS_FIELDS,
                          'Dictionary': None}[m.group(1)]
                if fields is not None:
                    tables[current] = []
                continue
            if line.startswith('};'):
                current = None
                continue
            m = re.match(r'\s*\{ (.*) \},(?:\s*//.*)?$', line)
            if current and m:
                values = row_values(m.group(1))
                if fields is None:
                    directory.append(tuple(values))
                else:
                    assert len(values) == len(fields), line
                    tables[current].append(dict(zip(fields, values)))
    return tables, directory


def walk_classes(rows):
    """Top-level class entries as (entry, [children]) with the end entries
    consumed; raises when a container is not closed."""
    out = []
    i = 0

    def read(i):
        entry = rows[i]
        i += 1
        children = []
        if entry['Kind'] in dictgen.CONTAINER_KINDS:
            while rows[i]['Kind'] != 0:
                child, i = read(i)
                children.append(child)
            i += 1                  # the end entry
        return (entry, children), i

    while rows[i]['Kind'] != 0:
        item, i = read(i)
        out.append(item)
    assert i == len(rows) - 1, 'entries after the end of the table'
    return out


def walk_types(rows):
    out = []
    for row in rows[:-1]:
        if row['Kind'] == 5:
            out[-1][1].append(row)
        else:
            out.append((row, []))
    assert rows[-1]['Kind'] == 0
    return out


def ul(text):
    return dictgen.ul_bytes(text) if text else None


def hexbytes(text):
    return bytes.fromhex(text.replace(' ', ''))


TABLES, DIRECTORY = read_tables()
TYPE_TABLES = [walk_types(TABLES[name]) for kind, name in DIRECTORY
               if kind == 1]
CLASS_TABLES = [walk_classes(TABLES[name]) for kind, name in DIRECTORY
                if kind == 2]


def all_types():
    for number, table in enumerate(TYPE_TABLES, 1):
        for entry, members in table:
            yield number, entry, None
            for member in members:
                yield number, member, entry


def all_classes():
    def walk(number, node, parent):
        entry, children = node
        yield number, entry, parent
        for child in children:
            yield from walk(number, child, entry)
    for number, table in enumerate(CLASS_TABLES, 1):
        for node in table:
            yield from walk(number, node, None)


def find_type(table, name, member=None):
    for entry, members in TYPE_TABLES[table - 1]:
        if entry['Name'] == name:
            if member is None:
                return entry
            for m in members:
                if m['Name'] == member:
                    return m
    raise KeyError(name)


def find_class(table, name, child=None):
    for entry, children in CLASS_TABLES[table - 1]:
        if entry['Name'] == name:
            if child is None:
                return entry
            for c, _ in children:
                if c['Name'] == child:
                    return c
    raise KeyError(name)


def read_constants():
    """[(name, 16 bytes)] in DictLabelList order, from both label headers."""
    data = {}
    for path in (HAND_LABELS_H, LABELS_H):
        with open(path, encoding='utf-8') as f:
            for m in re.finditer(r'^VEVIDO_LABEL\((\w+),([^)]*)\)', f.read(),
                                 re.M):
                assert m.group(1) not in data, 'two definitions of ' + m.group(1)
                data[m.group(1)] = bytes(
                    int(v, 16) for v in re.findall(r'0x([0-9a-f]{2})',
                                                   m.group(2)))
    with open(LABELS_H, encoding='utf-8') as f:
        text = f.read()
    count = int(re.search(r'DictLabelCount = (\d+);', text).group(1))
    names = re.findall(r'^    \{"(\w+)", (\w+)_Data\},$', text, re.M)
    assert all(a == b for a, b in names)
    return count, [(name, data[name]) for name, _ in names], data


# --------------------------------------------------------------------------
# The expected content


def T(kind, name, detail, base, ul_, value, size, array_class, ref_type,
      ref_target, sym_space, flags):
    return dict(zip(TYPE_FIELDS, (kind, name, detail, base, ul_, value, size,
                                  array_class, ref_type, ref_target,
                                  sym_space, flags)))


def C(kind, min_size, max_size, name, detail, usage, base, tag, ul_, default,
      dvalue, ref_type, ref_target, sym_space, flags):
    return dict(zip(CLASS_FIELDS, (kind, min_size, max_size, name, detail,
                                   usage, base, tag, ul_, default, dvalue,
                                   ref_type, ref_target, sym_space, flags)))


INTERNAL = '8f 64 35 9b fe 75 36 89 8c 4e 57 91 cd 68 6c '
BOOTSTRAP_TYPES = [
    T(1, 'Internal-UInt8', 'Internally used 8 bit unsigned integer', '',
      INTERNAL + 'e3', '', 1, 0, -1, None, None, 0),
    T(3, 'Internal-UInt8Array', 'Array of bytes', 'Internal-UInt8',
      INTERNAL + '31', '', 0, 0, -1, None, None, 0),
    T(3, 'UnknownType', 'Array of bytes', 'Internal-UInt8', INTERNAL + 'e4',
      '', 0, 0, -1, None, None, 0),
    T(3, 'Internal-UUID', 'Internally used 16-byte UUID', 'Internal-UInt8',
      INTERNAL + 'e5', '', 16, 0, -1, None, None, 0),
    T(3, 'Internal-UUIDSet', 'Internally used batch of UUIDs', 'Internal-UUID',
      INTERNAL + 'e6', '', 0, 1, -1, None, None, 0),
    T(4, 'Internal-Indirect', 'Indirect Data', '', INTERNAL + 'ee', '', 0, 0,
      -1, None, None, 0),
    T(5, 'Order', 'Object Byte Order', 'Internal-UInt8', '', '', 0, 0, -1,
      None, None, 0),
    T(5, 'Type', 'Type of Data', 'Internal-UUID', '', '', 0, 0, -1, None, None,
      0),
    T(5, 'Data', 'Data', 'Internal-UInt8Array', '', '', 0, 0, -1, None, None,
      0),
    T(0, '', '', '', '', '', 0, 0, -1, '', '', 0),
]

END_CLASS = C(0, 0, 0, '', '', 0, '', 0, '', '', '', -1, '', '', 0)
BOOTSTRAP_CLASSES = [
    C(5, 0, 0, 'Unknown', 'Unknown Item', 1, 'UnknownType', 0,
      'e0 72 d2 17 ef 1e fb 6e 9b 9e e1 a8 83 b6 4b 3c', None, None, -1, '',
      None, 1),
    C(2, 2, 2, 'UnknownSet', 'Unknown Set', 0, '', 0,
      'e0 72 d2 17 ef 1e fb 6e 9b 9e e1 a8 83 b6 4b 3d', None, None, -1, '',
      None, 1),
    END_CLASS,
    END_CLASS,
]

# Type entries given in full: (table, name, member or None, fields but Detail).
X = 'urn:x-ul:060E2B34.'
SHOWN_TYPES = [
    (1, 'UInt16', None, dict(Kind=1, Base='', UL=X + '0104.0101.01010200.00000000', Value='', Size=2, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=3)),
    (1, 'Float80', None, dict(Kind=1, Base='', UL='', Value='', Size=10, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=0)),
    (1, 'UMID', None, dict(Kind=1, Base='', UL=X + '0104.0101.01300100.00000000', Value='', Size=32, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=2)),
    (1, 'Boolean', None, dict(Kind=2, Base=X + '0104.0101.01010100.00000000', UL=X + '0104.0101.01040100.00000000', Value='', Size=0, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=2)),
    (1, 'StrongRef', None, dict(Kind=2, Base='UUID', UL=X + '0104.0101.05020000.00000000', Value='', Size=0, ArrayClass=0, RefType=1, RefTarget='InterchangeObject', SymSpace=None, Flags=2)),
    (1, 'WeakRef', None, dict(Kind=2, Base='UUID', UL=X + '0104.0101.05010000.00000000', Value='', Size=0, ArrayClass=0, RefType=2, RefTarget='', SymSpace=None, Flags=2)),
    (1, 'GlobalRef', None, dict(Kind=2, Base='UUID', UL='', Value='', Size=0, ArrayClass=0, RefType=5, RefTarget='', SymSpace=None, Flags=0)),
    (1, 'DictRef', None, dict(Kind=2, Base='UUID', UL='', Value='', Size=0, ArrayClass=0, RefType=4, RefTarget='DefinitionObject', SymSpace=None, Flags=0)),
    (1, 'MetaRef', None, dict(Kind=2, Base='UUID', UL='', Value='', Size=0, ArrayClass=0, RefType=3, RefTarget='MetaDefinition', SymSpace=None, Flags=0)),
    (1, 'StrongReferenceTrack', None, dict(Kind=2, Base='StrongRef', UL=X + '0104.0101.05021400.00000000', Value='', Size=0, ArrayClass=0, RefType=-1, RefTarget='GenericTrack', SymSpace=None, Flags=2)),
    (1, 'UTF16String', None, dict(Kind=3, Base='UTF16', UL=X + '0104.0101.01100200.00000000', Value='', Size=0, ArrayClass=2, RefType=-1, RefTarget=None, SymSpace=None, Flags=2)),
    (1, 'StrongReferenceVectorTrack', None, dict(Kind=3, Base='StrongReferenceTrack', UL=X + '0104.0101.05060500.00000000', Value='', Size=0, ArrayClass=1, RefType=-1, RefTarget=None, SymSpace=None, Flags=2)),
    (1, 'RGBALayout', None, dict(Kind=3, Base='RGBALayoutItem', UL=X + '0104.0101.04020100.00000000', Value='', Size=8, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=2)),
    (1, 'Rational', None, dict(Kind=4, Base='', UL=X + '0104.0101.03010100.00000000', Value='', Size=0, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=2)),
    (1, 'Rational', 'Numerator', dict(Kind=5, Base=X + '0104.0101.01010700.00000000', UL=X + '0104.0101.03010101.00000000', Value='', Size=0, ArrayClass=0, SymSpace=None, Flags=0)),
    (1, 'Rational', 'Denominator', dict(Kind=5, Base='Int32', UL=X + '0104.0101.03010102.00000000', Value='', Size=0, ArrayClass=0, SymSpace=None, Flags=0)),
    (1, 'LayoutType', None, dict(Kind=6, Base='UInt8', UL='urn:x-ul:060e2b34.0104.0101.02010108.00000000', Value='', Size=0, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=0)),
    (6, 'MXFOP1a', None, dict(Kind=7, Base='', UL='06.0E.2B.34.04.01.01.01.0D.01.02.01.01.01.01.00', Value='00.00.00.00.00.00.00.00.00.00.00.00.00.00.0e.00', Size=0, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=0)),
    (6, 'MXFGC', None, dict(Kind=7, Base='', UL='06.0E.2B.34.04.01.01.00.0D.01.03.01.02.00.00.00', Value='00.00.00.00.00.00.00.ff.00.00.00.00.00.ff.ff.ff', Size=0, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=0)),
    (6, 'PictureEssenceTrack', None, dict(Kind=7, Base='', UL='06.0E.2B.34.04.01.01.01.01.03.02.02.01.00.00.00', Value=None, Size=0, ArrayClass=0, RefType=-1, RefTarget=None, SymSpace=None, Flags=0)),
]

# Class entries given in full: (table, container, child or None, fields but
# Detail).
S = '06 0e 2b 34 01 01 01 0'
SHOWN_CLASSES = [
    (1, 'KLVFill', None, dict(Kind=5, MinSize=0, MaxSize=0, Usage=1, Base='RAW', Tag=0, UL='06 0E 2B 34 01 01 01 02 03 01 02 10 01 00 00 00', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'PartitionMetadata', None, dict(Kind=1, MinSize=0, MaxSize=0, Usage=0, Base='', Tag=0, UL=X + '0206.0101.0D010200.00000000', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=3)),
    (1, 'PartitionMetadata', 'MajorVersion', dict(Kind=5, MinSize=2, MaxSize=2, Usage=4, Base='UInt16', Tag=0, UL=S + '4  03 01 02 01 06 00 00 00', Default='0001h', DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'PartitionMetadata', 'PreviousPartition', dict(Kind=5, MinSize=8, MaxSize=8, Usage=4, Base='UInt64', Tag=0, UL=S + '4  06 10 10 02 01 00 00 00', Default='0', DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'PartitionMetadata', 'OperationalPattern', dict(Kind=5, MinSize=16, MaxSize=16, Usage=4, Base='AUID', Tag=0, UL=S + '5  01 02 02 03 00 00 00 00', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'OpenHeader', None, dict(Kind=1, MinSize=0, MaxSize=0, Usage=0, Base='PartitionMetadata', Tag=0, UL='06 0e 2b 34 02 05 01 01  0d 01 02 01 01 02 01 00', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=3)),
    (1, 'InterchangeObject', None, dict(Kind=2, MinSize=2, MaxSize=2, Usage=0, Base='', Tag=0, UL=X + '0253.0101.0D010101.01010100', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=3)),
    (1, 'InterchangeObject', 'InstanceUID', dict(Kind=5, MinSize=16, MaxSize=16, Usage=4, Base='UUID', Tag=0x3c0a, UL=S + '1  01 01 15 02 00 00 00 00', Default=None, DValue=None, RefType=6, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'InterchangeObject', 'ObjectClass', dict(Kind=5, MinSize=0, MaxSize=0, Usage=2, Base='AUID', Tag=0x0101, UL=X + '0101.0102.06010104.01010000', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'InterchangeObject', 'GenerationUID', dict(Kind=5, MinSize=16, MaxSize=16, Usage=1, Base='UUID', Tag=0x0102, UL=S + '2  05 20 07 01 08 00 00 00', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'Preface', 'Version', dict(Kind=5, MinSize=2, MaxSize=2, Usage=4, Base='VersionType', Tag=0x3b05, UL=S + '2  03 01 02 01 05 00 00 00', Default='258', DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'Preface', 'PrimaryPackage', dict(Kind=5, MinSize=16, MaxSize=16, Usage=1, Base='UUID', Tag=0x3b08, UL=S + '4  06 01 01 04 01 08 00 00', Default=None, DValue=None, RefType=2, RefTarget='GenericPackage', SymSpace=None, Flags=1)),
    (1, 'StructuralComponent', 'ComponentLength', dict(Kind=5, MinSize=8, MaxSize=8, Usage=1, Base='LengthType', Tag=0x0202, UL=S + '2  07 02 02 01 01 03 00 00', Default=None, DValue='-1', RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'GenericSoundEssenceDescriptor', 'AudioSamplingRate', dict(Kind=5, MinSize=8, MaxSize=8, Usage=5, Base='Rational', Tag=0x3d03, UL=S + '5  04 02 03 01 01 01 00 00', Default='48000/1', DValue='0/0', RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'RGBAEssenceDescriptor', 'PixelLayout', dict(Kind=5, MinSize=0, MaxSize=0, Usage=5, Base='RGBALayout', Tag=0x3401, UL=S + '2  04 01 05 03 06 00 00 00', Default=None, DValue='{0,0},{0,0},{0,0},{0,0},{0,0},{0,0},{0,0},{0,0}', RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'RandomIndexMetadata', None, dict(Kind=1, MinSize=0, MaxSize=0, Usage=0, Base='', Tag=0, UL='06 0e 2b 34 02 05 01 01  0d 01 02 01 01 11 01 00', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=3)),
    (1, 'RandomIndexMetadata', 'PartitionArray', dict(Kind=5, MinSize=0, MaxSize=0, Usage=4, Base='PartitionArray', Tag=0, UL='80 62 c1 08 a8 0d eb fe 3a 9d c8 e1 7e 83 b6 4b', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (1, 'RandomIndexMetadata', 'Length', dict(Kind=5, MinSize=4, MaxSize=4, Usage=4, Base='UInt32', Tag=0, UL=S + '4  04 06 10 01 00 00 00 00', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (5, 'InterchangeObject', None, dict(Kind=7, MinSize=7, MaxSize=5, Usage=0, Base='', Tag=0, UL='', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (5, 'ApplicationObject', None, dict(Kind=7, MinSize=7, MaxSize=5, Usage=0, Base='InterchangeObject', Tag=0, UL=X + '0253.0101.0D010101.01016600', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
    (7, 'EncryptedTriplet', None, dict(Kind=1, MinSize=0, MaxSize=2, Usage=0, Base='', Tag=0, UL='06 0e 2b 34 02 04 01 07 0d 01 03 01 02 7e 01 00', Default=None, DValue=None, RefType=-1, RefTarget='', SymSpace=None, Flags=1)),
]

# Constants and the values the definition lists for them.
LISTED_CONSTANTS = {
    'AbstractObject': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 7f 00',
    'InterchangeObject': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 01 00',
    'InstanceUID': '06 0e 2b 34 01 01 01 01 01 01 15 02 00 00 00 00',
    'GenerationUID': '06 0e 2b 34 01 01 01 02 05 20 07 01 08 00 00 00',
    'ComponentDataDefinition': '06 0e 2b 34 01 01 01 02 04 07 01 00 00 00 00 00',
    'Tracks': '06 0e 2b 34 01 01 01 02 06 01 01 04 06 05 00 00',
    'IndexTableSegment': '06 0e 2b 34 02 53 01 01 0d 01 02 01 01 10 01 00',
    'SliceCount': '06 0e 2b 34 01 01 01 04 04 04 04 01 01 00 00 00',
    'PartitionArray': '80 62 c1 08 a8 0d eb fe 3a 9d c8 e1 7e 83 b6 4b',
    'Primer': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 05 01 00',
    'Unknown': 'e0 72 d2 17 ef 1e fb 6e 9b 9e e1 a8 83 b6 4b 3c',
    'Int8': '06 0e 2b 34 01 04 01 01 01 01 05 00 00 00 00 00',
    'Int16': '06 0e 2b 34 01 04 01 01 01 01 06 00 00 00 00 00',
    'Int32': '06 0e 2b 34 01 04 01 01 01 01 07 00 00 00 00 00',
    'Int64': '06 0e 2b 34 01 04 01 01 01 01 08 00 00 00 00 00',
    'UInt8': '06 0e 2b 34 01 04 01 01 01 01 01 00 00 00 00 00',
    'UInt16': '06 0e 2b 34 01 04 01 01 01 01 02 00 00 00 00 00',
    'UInt32': '06 0e 2b 34 01 04 01 01 01 01 03 00 00 00 00 00',
    'UInt64': '06 0e 2b 34 01 04 01 01 01 01 04 00 00 00 00 00',
    'UTF16String': '06 0e 2b 34 01 04 01 01 01 10 02 00 00 00 00 00',
    # Labels the file, essence and mapping layers name.
    'MetaDictionary': '06 0e 2b 34 02 53 01 01 0d 01 01 01 02 25 00 00',
    'ExtensionScheme': '06 0e 2b 34 02 53 01 01 0d 01 01 01 02 26 00 00',
    'TypeDefinition': '06 0e 2b 34 02 53 01 01 0d 01 01 01 02 03 00 00',
    'ClassDefinition': '06 0e 2b 34 02 53 01 01 0d 01 01 01 02 01 00 00',
    'TypeDefinitions': '06 0e 2b 34 01 01 01 02 06 01 01 07 08 00 00 00',
    'ClassDefinitions': '06 0e 2b 34 01 01 01 02 06 01 01 07 07 00 00 00',
    'MetaDefinitionIdentification': '06 0e 2b 34 01 01 01 02 06 01 01 07 13 00 00 00',
    'MetaDefinitionName': '06 0e 2b 34 01 01 01 02 03 02 04 01 02 01 00 00',
    'MetaDefinitionDescription': '06 0e 2b 34 01 01 01 02 06 01 01 07 14 01 00 00',
    'ParentClass': '06 0e 2b 34 01 01 01 02 06 01 01 07 01 00 00 00',
    'Properties': '06 0e 2b 34 01 01 01 02 06 01 01 07 02 00 00 00',
    'PropertyType': '06 0e 2b 34 01 01 01 02 06 01 01 07 04 00 00 00',
    'LocalIdentification': '06 0e 2b 34 01 01 01 02 06 01 01 07 05 00 00 00',
    'IsOptional': '06 0e 2b 34 01 01 01 02 03 01 02 02 01 00 00 00',
    'IsUniqueIdentifier': '06 0e 2b 34 01 01 01 02 06 01 01 07 06 00 00 00',
    'Size': '06 0e 2b 34 01 01 01 02 03 01 02 03 01 00 00 00',
    'ReferencedType': '06 0e 2b 34 01 01 01 02 06 01 01 07 09 00 00 00',
    'WeakReferencedType': '06 0e 2b 34 01 01 01 02 06 01 01 07 0a 00 00 00',
    'ElementType': '06 0e 2b 34 01 01 01 02 06 01 01 07 0b 00 00 00',
    'FixedArrayElementType': '06 0e 2b 34 01 01 01 02 06 01 01 07 0c 00 00 00',
    'VariableArrayElementType': '06 0e 2b 34 01 01 01 02 06 01 01 07 0d 00 00 00',
    'SetElementType': '06 0e 2b 34 01 01 01 02 06 01 01 07 0e 00 00 00',
    'StringElementType': '06 0e 2b 34 01 01 01 02 06 01 01 07 0f 00 00 00',
    'MemberTypes': '06 0e 2b 34 01 01 01 02 06 01 01 07 11 00 00 00',
    'MemberNames': '06 0e 2b 34 01 01 01 02 03 01 02 03 06 00 00 00',
    'ElementNames': '06 0e 2b 34 01 01 01 02 03 01 02 03 04 00 00 00',
    'ElementValues': '06 0e 2b 34 01 01 01 02 03 01 02 03 05 00 00 00',
    'ElementCount': '06 0e 2b 34 01 01 01 02 03 01 02 03 03 00 00 00',
    'RenamedType': '06 0e 2b 34 01 01 01 02 06 01 01 07 12 00 00 00',
    'StrongRef': '06 0e 2b 34 01 04 01 01 05 02 00 00 00 00 00 00',
    'WeakRef': '06 0e 2b 34 01 04 01 01 05 01 00 00 00 00 00 00',
    'Root': '06 0e 2b 34 02 53 01 01 0d 01 01 01 03 00 00 00',
    'Preface': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 2f 00',
    'PartitionMetadata': '06 0e 2b 34 02 06 01 01 0d 01 02 00 00 00 00 00',
    'OpenHeader': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 02 01 00',
    'ClosedHeader': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 02 02 00',
    'OpenCompleteHeader': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 02 03 00',
    'ClosedCompleteHeader': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 02 04 00',
    'OpenBodyPartition': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 03 01 00',
    'ClosedBodyPartition': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 03 02 00',
    'OpenCompleteBodyPartition': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 03 03 00',
    'ClosedCompleteBodyPartition': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 03 04 00',
    'GenericStreamPartition': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 03 11 00',
    'Footer': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 04 02 00',
    'CompleteFooter': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 04 04 00',
    'RandomIndexMetadata': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 11 01 00',
    'RandomIndexMetadataV10': '06 0e 2b 34 02 05 01 01 0d 01 02 01 01 11 00 00',
    'KLVFill': '06 0e 2b 34 01 01 01 02 03 01 02 10 01 00 00 00',
    'RGBAEssenceDescriptor': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 29 00',
    'CDCIEssenceDescriptor': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 28 00',
    'MPEG2VideoDescriptor': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 51 00',
    'WaveAudioDescriptor': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 48 00',
    'AES3PCMDescriptor': '06 0e 2b 34 02 53 01 01 0d 01 01 01 01 01 47 00',
    'MXFGCMPEGES': '06 0e 2b 34 04 01 01 00 0d 01 03 01 02 04 00 00',
}

# Counts of the definition.
TYPE_TABLE_COUNTS = [(132, 52), (17, 17), (2, 0), (1, 0), (5, 0), (45, 0),
                     (1, 0), (2, 0), (7, 0), (15, 0)]
CLASS_TABLE_COUNTS = [(54, 175), (6, 6), (1, 13), (2, 4), (5, 7), (3, 5),
                      (3, 14), (1, 2), (5, 7), (26, 41)]


# --------------------------------------------------------------------------


class TableStructure(unittest.TestCase):

    def test_directory_lists_type_tables_then_class_tables(self):
        self.assertEqual([k for k, _ in DIRECTORY], [1] * 10 + [2] * 10 + [0])
        self.assertEqual(DIRECTORY[-1], (0, None))

    def test_bootstrap_tables_in_full(self):
        self.assertEqual(TABLES['BootstrapTypeTable'], BOOTSTRAP_TYPES)
        self.assertEqual(TABLES['BootstrapClassTable'], BOOTSTRAP_CLASSES)

    def test_counts_per_table(self):
        self.assertEqual([(len(t), sum(len(m) for _, m in t))
                          for t in TYPE_TABLES], TYPE_TABLE_COUNTS)
        got = []
        for number in range(1, 11):
            rows = [e for n, e, _ in all_classes() if n == number]
            got.append((sum(1 for e in rows if e['Kind'] != 5),
                        sum(1 for e in rows if e['Kind'] == 5)))
        self.assertEqual(got, CLASS_TABLE_COUNTS)

    def test_counts_per_kind(self):
        types = [e for _, e, parent in all_types() if parent is None]
        kinds = {k: sum(1 for e in types if e['Kind'] == k)
                 for k in (1, 2, 3, 4, 6, 7)}
        self.assertEqual(kinds, {1: 17, 2: 80, 3: 61, 4: 16, 6: 3, 7: 50})
        self.assertEqual(sum(1 for _, e, p in all_types() if p), 69)
        classes = [e for _, e, _ in all_classes()]
        self.assertEqual(len(classes), 380)
        self.assertEqual({k: sum(1 for e in classes if e['Kind'] == k)
                          for k in (1, 2, 5, 7)},
                         {2: 82, 1: 16, 7: 8, 5: 274})

    def test_items_tags_defaults_references(self):
        items = [e for _, e, _ in all_classes() if e['Kind'] == 5]
        self.assertEqual(sum(1 for e in items if e['DValue'] is not None), 12)
        self.assertEqual(sum(1 for e in items if e['Default'] is not None), 33)
        self.assertEqual(sum(1 for e in items if e['Tag']), 202)
        self.assertEqual(sum(1 for e in items if e['RefType'] == 6), 4)
        self.assertEqual(sum(1 for e in items if e['RefType'] == 2), 1)
        self.assertEqual(sum(1 for e in items if e['RefType'] == 1), 1)
        self.assertFalse([e['Name'] for e in items
                          if e['RefType'] not in (-1, 1, 2, 6)])

    def test_containers_are_closed_and_end_entries_empty(self):
        for name, rows in TABLES.items():
            ends = [r for r in rows if r['Kind'] == 0]
            if 'Class' in name:
                walk_classes(rows)          # raises when not closed
                self.assertTrue(all(r == END_CLASS for r in ends), name)
                containers = sum(1 for r in rows if r['Kind'] in (1, 2, 7))
                self.assertEqual(len(ends), containers + 1, name)
            else:
                self.assertEqual(ends, [BOOTSTRAP_TYPES[-1]], name)

    def test_no_symbol_spaces(self):
        for rows in TABLES.values():
            for r in rows:
                self.assertNotEqual(r['Kind'], 8)
                if r['Kind']:
                    self.assertIsNone(r['SymSpace'], r['Name'])

    def test_members_follow_compounds_and_enumerations(self):
        for table in TYPE_TABLES:
            for entry, members in table:
                self.assertEqual(bool(members), entry['Kind'] in (4, 6),
                                 entry['Name'])
        values = [(m['Name'], m['Value']) for m in
                  [x for e, ms in TYPE_TABLES[0] if e['Name'] == 'LayoutType'
                   for x in ms]]
        self.assertEqual(values, [('FullFrame', '0'), ('SeparateFields', '1'),
                                  ('OneField', '2'), ('MixedFields', '3'),
                                  ('SegmentedFrame', '4'),
                                  ('UnknownLayout', '255')])

    def test_entries_given_in_full(self):
        for table, name, member, fields in SHOWN_TYPES:
            entry = find_type(table, name, member)
            for field, value in fields.items():
                self.assertEqual(entry[field], value,
                                 '%s %s %s' % (name, member or '', field))
        for table, name, child, fields in SHOWN_CLASSES:
            entry = find_class(table, name, child)
            for field, value in fields.items():
                self.assertEqual(entry[field], value,
                                 '%s %s %s' % (name, child or '', field))

    def test_extension_and_redefinition_entries(self):
        ext = find_class(5, 'InterchangeObject')
        self.assertEqual((ext['Kind'], ext['UL']), (7, ''))
        self.assertEqual(find_class(2, 'DMSegment')['Base'], 'CommentMarker')
        self.assertEqual(find_class(6, 'DMSegment')['Base'],
                         'StructuralComponent')
        self.assertEqual(find_class(2, 'DMSegment')['UL'],
                         find_class(6, 'DMSegment')['UL'])
        indirect = [m['Name'] for e, ms in TYPE_TABLES[0]
                    if e['Name'] == 'Indirect' for m in ms]
        self.assertEqual(indirect, ['Order', 'Type', 'Data'])

    def test_label_categories(self):
        prefix = b'\x06\x0e\x2b\x34'
        items = [(e, p) for _, e, p in all_classes() if e['Kind'] == 5]
        in_sets = [e for e, p in items if p is not None]
        self.assertEqual(sum(1 for e in in_sets
                             if ul(e['UL'])[:5] == prefix + b'\x01'), 272)
        types = [e for _, e, p in all_types() if p is None and e['Kind'] != 7]
        self.assertEqual(sum(1 for e in types if ul(e['UL']) and
                             ul(e['UL'])[:8] == prefix + b'\x01\x04\x01\x01'),
                         105)
        members = [e for _, e, p in all_types() if p is not None]
        self.assertEqual(sum(1 for e in members if ul(e['UL']) and
                             ul(e['UL'])[:8] == prefix + b'\x01\x04\x01\x01'),
                         14)
        self.assertEqual(sum(1 for e in members if ul(e['UL']) and
                             ul(e['UL'])[:8] == prefix + b'\x01\x01\x01\x05'),
                         2)
        labels = [e for _, e, p in all_types() if e['Kind'] == 7]
        self.assertTrue(all(ul(e['UL'])[:5] == prefix + b'\x04'
                            for e in labels))
        for _, e, _ in all_classes():
            if e['Kind'] == 2:
                want = b'\x01' if e['Name'] == 'ExtendibleEnumerationElement' \
                    else b'\x02\x53'
                self.assertEqual(ul(e['UL'])[4:4 + len(want)], want, e['Name'])
            if e['Kind'] == 1:
                self.assertIn(ul(e['UL'])[4:6],
                              (b'\x02\x05', b'\x02\x06', b'\x02\x04'))

    def test_one_label_one_name(self):
        names_of = {}
        for _, e, _ in list(all_types()) + list(all_classes()):
            data = ul(e['UL'] or '')
            if data:
                names_of.setdefault(data, set()).add(e['Name'])
        shared = [names for names in names_of.values() if len(names) > 1]
        self.assertEqual(sorted(sorted(n) for n in shared),
                         [['GenericEssenceContainerMultipleWrappings',
                           'MXFGCMultiple'], ['MXFOP1a', 'MXFOP1x']])


def find_label(key):
    """The label of the type tables a key prints as: an exact label, else
    the masked label that fits with the fewest mask bits (the later one
    among equals, in key order)."""
    exact = {}
    masked = []
    for _, e, _ in all_types():
        if e['Kind'] != 7:
            continue
        data = ul(e['UL'])
        if e['Value']:
            mask = hexbytes(e['Value'].replace('.', ' '))
            masked.append((data, mask, e['Name']))
        else:
            exact.setdefault(data, e['Name'])
    if key in exact:
        return exact[key]
    best, found = 255, None
    for data, mask, name in sorted(masked, key=lambda m: m[0]):
        if all((data[i] ^ key[i]) & ~mask[i] & 0xff == 0 for i in range(16)):
            bits = sum(bin(b).count('1') for b in mask)
            if bits <= best:
                best, found = bits, name
    return found


class Labels(unittest.TestCase):

    def test_masked_labels(self):
        cases = [
            ('06 0e 2b 34 04 01 01 01 0d 01 03 01 02 04 60 01', 'MXFGCMPEGES'),
            ('06 0e 2b 34 01 01 01 02 06 01 01 04 02 02 00 00', None),
            ('06 0e 2b 34 04 01 01 01 0d 01 02 01 01 01 09 00', 'MXFOP1a'),
            ('06 0e 2b 34 04 01 01 01 0d 01 02 01 01 02 01 00', 'MXFOP1b'),
            ('06 0e 2b 34 04 01 01 03 0d 01 03 01 02 7f 01 00',
             'GenericEssenceContainerMultipleWrappings'),
            ('06 0e 2b 34 04 01 01 01 0d 01 03 01 02 7f 01 00',
             'MXFGCMultiple'),
            ('06 0e 2b 34 04 01 01 02 0d 01 02 01 10 01 00 00', 'MXFOPAtom'),
            ('06 0e 2b 34 04 01 01 00 0d 01 03 01 02 0c 01 00', 'MXFGCJP2K'),
            ('06 0e 2b 34 04 01 01 0a 0d 01 03 01 02 13 01 01',
             'DCinemaTimedText'),
        ]
        for key, name in cases:
            self.assertEqual(find_label(hexbytes(key)), name, key)


class Constants(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.count, cls.constants, cls.defined = read_constants()

    def test_count_and_order(self):
        self.assertEqual(self.count, 536)
        self.assertEqual(len(self.constants), 536)
        self.assertEqual(len(self.defined), 536)
        names = [n for n, _ in self.constants]
        self.assertEqual(names[-3:], ['UnknownType', 'Unknown', 'UnknownSet'])
        self.assertEqual(names[:-3],
                         sorted(names[:-3], key=lambda n: n.encode('ascii')))
        self.assertEqual(names[0], 'AES3PCMDescriptor')
        self.assertEqual(names[-4], 'msBy4')
        self.assertEqual(names[-5], 'Ysiz')
        self.assertFalse([n for n in names if n.startswith('Internal-')])

    def test_listed_values(self):
        values = dict(self.constants)
        for name, text in LISTED_CONSTANTS.items():
            self.assertEqual(values[name], hexbytes(text), name)

    def test_shared_labels(self):
        values = dict(self.constants)
        self.assertEqual(values['MXFOP1x'], values['MXFOP1a'])
        self.assertEqual(values['MXFGCMultiple'],
                         values['GenericEssenceContainerMultipleWrappings'])

    def test_every_labelled_entry_has_its_constant(self):
        values = dict(self.constants)
        classes = {}
        for _, e, _ in all_classes():
            if ul(e['UL']):
                classes.setdefault(e['Name'], ul(e['UL']))
        for _, e, _ in all_types():
            data = ul(e['UL'] or '')
            if data and e['Name'] not in classes:
                self.assertEqual(values[e['Name']], data, e['Name'])
        for name, data in classes.items():
            self.assertEqual(values[name], data, name)


REGISTERS = dictgen.DEFAULT_REGISTERS
HAVE_REGISTERS = os.path.exists(os.path.join(REGISTERS, 'Groups.xml'))


@unittest.skipUnless(HAVE_REGISTERS, 'register files not present')
class Generator(unittest.TestCase):

    def run_generator(self, inputs=HERE, out=ROOT, check=True):
        args = [sys.executable, os.path.join(HERE, 'dictgen.py'),
                '--registers', REGISTERS, '--inputs', inputs, '--out', out]
        if check:
            args.append('--check')
        return subprocess.run(args, capture_output=True, text=True)

    def test_committed_files_are_current(self):
        result = self.run_generator()
        self.assertEqual(result.returncode, 0, result.stderr)

    def altered(self, name, change):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for f in ('entries.txt', 'aliases.txt', 'overrides.txt'):
            shutil.copy(os.path.join(HERE, f), folder)
        path = os.path.join(folder, name)
        with open(path, encoding='utf-8') as f:
            text = f.read()
        with open(path, 'w', encoding='utf-8') as f:
            f.write(change(text))
        return folder

    def refused(self, name, change, message):
        result = self.run_generator(self.altered(name, change))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(message, result.stderr)

    def test_refuses_a_name_it_cannot_place(self):
        self.refused('entries.txt',
                     lambda t: t.replace('= URLString', '= URLString Bogus'),
                     'cannot place C1:NetworkLocator/Bogus')

    def test_refuses_a_shared_label(self):
        self.refused('overrides.txt', lambda t: t + (
            'T6:MXFGCDV | UL | 06 0e 2b 34 04 01 01 01 0d 01 03 01 02 01 00 00'
            ' | mxf: test\n'), 'shared by MXFGCD10, MXFGCDV')

    def test_refuses_wrong_counts(self):
        self.refused('entries.txt',
                     lambda t: t.replace('set SubDescriptor <',
                                         'ext SubDescriptor <'),
                     '81 class entries of kind 2, expected 82')
        self.refused('overrides.txt',
                     lambda t: t.replace('C1:SourceClip/StartPosition | Default'
                                         ' | 0 |', '#'),
                     '32 items with a default, expected 33')

    def test_refuses_a_changed_hand_written_constant(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        os.makedirs(os.path.join(out, 'core'))
        with open(HAND_LABELS_H, encoding='utf-8') as f:
            text = f.read()
        with open(os.path.join(out, 'core', 'LabelConstants.h'), 'w',
                  encoding='utf-8') as f:
            f.write(text.replace('VEVIDO_LABEL(Tracks, 0x06, 0x0e, 0x2b, 0x34,'
                                 ' 0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01,'
                                 ' 0x04, 0x06, 0x05',
                                 'VEVIDO_LABEL(Tracks, 0x06, 0x0e, 0x2b, 0x34,'
                                 ' 0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01,'
                                 ' 0x04, 0x06, 0x06'))
        result = self.run_generator(out=out, check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('Tracks is', result.stderr)


@unittest.skipUnless(shutil.which('g++'), 'no g++')
class WalkInCpp(unittest.TestCase):

    def test_walk(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        program = os.path.join(folder, 'walk_tables')
        build = subprocess.run(
            ['g++', '-std=c++17', '-Wall', '-Wextra', '-Werror', '-I' + ROOT,
             os.path.join(HERE, 'walk_tables.cpp'), TABLES_CPP,
             os.path.join(ROOT, 'core', 'Messages.cpp'),
             os.path.join(ROOT, 'core', 'LabelConstants.cpp'), '-o', program],
            capture_output=True, text=True)
        self.assertEqual(build.returncode, 0, build.stderr)
        run = subprocess.run([program], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[-1], 'problems=0')
        self.assertIn('constants=536', lines)
        self.assertIn('type-table-6 kind7=45 members=0 labelled=45 tags=0 '
                      'defaults=0 dvalues=0', lines)
        constants = [line.split()[1] for line in lines
                     if line.startswith('constant ')]
        self.assertEqual(constants, [n for n, _ in read_constants()[1]])


if __name__ == '__main__':
    unittest.main()
