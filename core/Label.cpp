/*
 * Keeps the process-wide registry of named labels and finds the name for a label's bytes. Insert
 * files a label without a mask in an ordered map and one with a mask in a multimap. Find tries the
 * map, then scans every masked entry for one whose unmasked bits agree, keeping the most specific.
 * Both containers live in one function-local static made on first use.
 */
#include "core/Label.h"

#include <cstring>
#include <map>

namespace vevido {

namespace {

struct LabelRegistry {
    std::map<UL, LabelPtr> Exact;
    std::multimap<UL, LabelPtr> Masked;
};

LabelRegistry& Registry()
{
    static LabelRegistry Instance;
    return Instance;
}

// Uses the GCC and Clang builtin to count all 128 bits of a mask.
int BitCount(const UInt8* Bytes)
{
    int Count = 0;
    for (int i = 0; i < 16; ++i) Count += __builtin_popcount(Bytes[i]);
    return Count;
}

} // namespace

Label::Label(const std::string& Name, const std::string& Detail, const UInt8* LabelBytes, const UInt8* MaskBytes)
    : Value(LabelBytes), MaskSet(MaskBytes != nullptr), Name(Name), Detail(Detail)
{
    if (MaskBytes) std::memcpy(Mask, MaskBytes, 16);
    else std::memset(Mask, 0, 16);
}

bool Label::Insert(const std::string& Name, const std::string& Detail, const ULPtr& Value, const UInt8* Mask)
{
    if (!Value) return false;
    LabelPtr NewLabel = new Label(Name, Detail, Value->GetValue(), Mask);
    LabelRegistry& Reg = Registry();
    if (Mask) {
        // The multimap keeps every masked insert, so the same bytes may be entered more than once.
        Reg.Masked.insert(std::make_pair(UL(*Value), NewLabel));
        return true;
    }
    return Reg.Exact.insert(std::make_pair(UL(*Value), NewLabel)).second;
}

LabelPtr Label::Find(const UInt8* LabelBytes)
{
    return Find(UL(LabelBytes));
}

LabelPtr Label::Find(const ULPtr& Value)
{
    if (!Value) return nullptr;
    return Find(*Value);
}

LabelPtr Label::Find(const UL& Value)
{
    LabelRegistry& Reg = Registry();

    auto Exact = Reg.Exact.find(Value);
    if (Exact != Reg.Exact.end()) return Exact->second;

    const UInt8* Wanted = Value.GetValue();
    int Best = 255;
    LabelPtr Candidate;
    for (const auto& Entry : Reg.Masked) {
        const Label& L = *Entry.second;
        if (!L.MaskSet) continue;
        const UInt8* Key = Entry.first.GetValue();
        bool Fits = true;
        for (int i = 0; i < 16; ++i) {
            // A set mask bit lets that bit differ: a mask byte of 0xff lets that key byte take any
            // value.
            if ((Key[i] ^ Wanted[i]) & ~L.Mask[i]) {
                Fits = false;
                break;
            }
        }
        if (!Fits) continue;
        int Bits = BitCount(L.Mask);
        // Best starts above the 128 bits a mask can hold, so any fitting entry is taken. With <=,
        // the last of equal counts, in key order, wins.
        if (Bits <= Best) {
            Candidate = Entry.second;
            Best = Bits;
        }
    }
    return Candidate;
}

} // namespace vevido
