// The fixture dictionary of the object tests: a few types and classes of
// every container kind, built once per process.
#pragma once

#include "tests/support/TestDictionary.h"

namespace vevido {
namespace test {

struct ObjectDictionary {
    MDTypePtr U16;          // 2-byte integer, test integer traits
    MDTypePtr U32;          // 4-byte integer
    MDTypePtr U64;          // 8-byte integer
    MDTypePtr Var;          // variable size, default traits
    MDTypePtr Id;           // 16 bytes, whole-array traits
    MDTypePtr StrongId;     // strong reference to an identified set
    MDTypePtr IntArray;     // variable array of U16
    MDTypePtr FixedArray;   // array of 3 U16
    MDTypePtr IntBatch;     // batch of U16
    MDTypePtr RefBatch;     // batch of strong references
    MDTypePtr Ratio;        // compound: Numerator, Denominator (U32)

    MDOTypePtr Set;         // ObjSet, 2-byte tags and lengths
    MDOTypePtr Count;       // ObjSet/Count, U16, tag 0x7101
    MDOTypePtr Label;       // ObjSet/Label, Id, tag 0x7102
    MDOTypePtr RatioItem;   // ObjSet/Ratio, tag 0x7103
    MDOTypePtr Values;      // ObjSet/Values, IntArray (array), tag 0x7104
    MDOTypePtr Refs;        // ObjSet/Refs, RefBatch (batch), tag 0x7105
    MDOTypePtr Fixed;       // ObjSet/Fixed, FixedArray, tag 0x7106
    MDOTypePtr Numbers;     // ObjSet/Numbers, IntBatch, minimum 2, tag 0x7107
    MDOTypePtr Blob;        // ObjSet/Blob, Var, tag 0x7108
    MDOTypePtr Big;         // ObjSet/Big, U64, tag 0x7109

    MDOTypePtr Pack;        // ObjPack: PackA (U16, default 00 07), PackB (U32), Inner
    MDOTypePtr PackA;
    MDOTypePtr PackB;
    MDOTypePtr Inner;       // ObjPack/Inner, a pack of InnerC (U16)

    MDOTypePtr Named;       // ObjNamed: declares B, then A
    MDOTypePtr NamedB;
    MDOTypePtr NamedA;

    MDOTypePtr Lonely;      // ObjLonely: an item of U16 outside any set, tag 0x7110
};

// Built on first call.
const ObjectDictionary& Dict();

} // namespace test
} // namespace vevido
