/*
 * Gives compound values their text and byte forms by working on the member child objects instead
 * of the compound's own bytes. A generic compound gives quoted texts to its members by position
 * and prints them as Name="value". It reads a buffer by letting each member, in declared order,
 * take what it needs from the bytes left. Rationals and time stamps replace the text forms and
 * reach their members by name. The unnamed helpers imitate atoi and scanf-style number scanning
 * for those parsers.
 */
#include "mxf/objects/TraitsCompound.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/TraitsSupport.h"

namespace vevido {

namespace {

// The member object of a member type: the child whose value type is it.
MDObjectPtr MemberObject(MDObject* Object, const MDTypePtr& Member)
{
    return Object->Child(Member);
}

// atoi: leading blanks, optional sign, decimal digits; the low 32 bits of
// what the C library reads.
Int32 DecimalText(const char* Text)
{
    // strtoll reads 64 bits (saturating on overflow) and only the low 32 bits survive, so
    // "4294967297" gives 1 and "-1" stays -1; text without a leading number gives 0.
    return static_cast<Int32>(static_cast<UInt32>(static_cast<UInt64>(std::strtoll(Text, nullptr, 10))));
}

// One "%d" conversion: blanks, optional sign, at least one digit; the value
// is clamped to 32 bits. False (Text unmoved) when there is no number.
bool ScanInt(const char*& Text, Int32& Out)
{
    const char* Pos = Text;
    while (std::isspace(static_cast<unsigned char>(*Pos))) ++Pos;
    // Start keeps the sign for strtoll: "  -7:" yields -7 and leaves Text on ':' for the caller's
    // separator check.
    const char* Start = Pos;
    if (*Pos == '+' || *Pos == '-') ++Pos;
    if (!std::isdigit(static_cast<unsigned char>(*Pos))) return false;
    char* End = nullptr;
    long long Val = std::strtoll(Start, &End, 10);
    // Unlike DecimalText, overflow is clamped, so "3000000000" gives INT_MAX.
    if (Val > INT_MAX) Val = INT_MAX;
    if (Val < INT_MIN) Val = INT_MIN;
    Out = static_cast<Int32>(Val);
    Text = End;
    return true;
}

// Reads numbers separated by the given literal characters, as scanf does
// with "%d-%d-%d": stops at the first mismatch; numbers not read stay.
void ScanFields(const char* Text, const char* Separators, Int32* Fields, int FieldCount)
{
    for (int i = 0; i < FieldCount; ++i) {
        if (!ScanInt(Text, Fields[i])) return;
        // The last number needs no separator after it, so "1-2-3x" with "--" still fills all three
        // fields, while "1/2/3" fills only the first.
        if (i + 1 == FieldCount) return;
        if (*Text != Separators[i]) return;
        ++Text;
    }
}

// The time stamp member of that name: under "Date" or "Time" when the
// object has both, else directly under the object.
MDObjectPtr TimeMember(MDObject* Object, const char* Group, const char* Name)
{
    MDObjectPtr Date = Object->Child(std::string("Date"));
    MDObjectPtr Time = Object->Child(std::string("Time"));
    // Group matters only when both groups exist; in a flat time stamp every member is a direct
    // child.
    if (Date && Time) {
        MDObjectPtr Holder = std::strcmp(Group, "Date") == 0 ? Date : Time;
        return Holder->Child(std::string(Name));
    }
    return Object->Child(std::string(Name));
}

UInt32 TimeValue(MDObject* Object, const char* Group, const char* Name)
{
    MDObjectPtr Member = TimeMember(Object, Group, Name);
    // A missing member reads as 0, and SetTimeValue leaves it alone, so partial time stamps still
    // work.
    return Member ? Member->GetUInt() : 0;
}

void SetTimeValue(MDObject* Object, const char* Group, const char* Name, UInt32 Val)
{
    MDObjectPtr Member = TimeMember(Object, Group, Name);
    if (Member) Member->SetUInt(Val);
}

} // namespace

// ---- MDTraits_BasicCompound --------------------------------------------------

std::string MDTraits_BasicCompound::Name() const { return "vevido::MDTraits_BasicCompound"; }

void MDTraits_BasicCompound::SetString(MDObject* Object, std::string Val)
{
    MDType* Compound = TraitsSupport::EffectiveValueType(Object);
    if (!Compound) return;

    const MDTypeList& Members = Compound->GetChildList();
    MDTypeList::const_iterator Member = Members.begin();
    std::string::size_type Pos = 0;
    for (;;) {
        // Only text between pairs of double quotes counts, so a="1" b="2" gives "1" to the first
        // member and "2" to the second whatever the names say; an unmatched quote ends parsing and
        // leaves later members unchanged.
        std::string::size_type Open = Val.find('"', Pos);
        if (Open == std::string::npos) return;
        std::string::size_type Close = Val.find('"', Open + 1);
        if (Close == std::string::npos) return;
        Pos = Close + 1;

        if (Member == Members.end()) {
            Warning("Extra parameters found parsing string in MDTraits_BasicCompound::SetString()\n");
            return;
        }
        MDObjectPtr Target = MemberObject(Object, *Member);
        if (Target) Target->SetString(Val.substr(Open + 1, Close - Open - 1));
        else Error("Missing sub-item %s in compound\n", (*Member)->Name().c_str());
        // The position advances even past a missing member, so later quoted values still reach
        // their own members.
        ++Member;
    }
}

std::string MDTraits_BasicCompound::GetString(MDObject* Object)
{
    std::string Text;
    MDType* Compound = TraitsSupport::EffectiveValueType(Object);
    if (!Compound) return Text;

    for (const MDTypePtr& Member : Compound->GetChildList()) {
        MDObjectPtr Target = MemberObject(Object, Member);
        if (!Target) {
            Error("Missing sub-item %s in compound\n", Member->Name().c_str());
            continue;
        }
        if (!Text.empty()) Text += " ";
        Text += Target->Name() + "=\"" + Target->GetString("", -1) + "\"";
    }
    return Text;
}

UInt64 MDTraits_BasicCompound::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32)
{
    // Count is ignored; each member's own ReadValue decides how many of the remaining bytes it
    // uses.
    MDType* Compound = TraitsSupport::EffectiveValueType(Object);
    if (!Compound) return 0;

    const MDTypeList& Members = Compound->GetChildList();
    MDTypeList::const_iterator Member = Members.begin();
    UInt64 Taken = 0;
    UInt64 Left = Size;

    if (Size > 0) {
        while (Member != Members.end()) {
            MDObjectPtr Target = MemberObject(Object, *Member);
            const MDTypePtr& Type = *Member;
            // The iterator moves on before any continue or break, so afterwards Member is the
            // first member that got no bytes.
            ++Member;
            if (!Target) {
                Error("Missing sub-item %s in compound\n", Type->Name().c_str());
                continue;
            }

            UInt64 Took;
            if (Type->Name() == "SliceOffsetArray") {
                // Its size comes from the SliceCount of the index table
                // segment that holds it.
                MDObjectPtr Segment = Object->GetParent();
                while (Segment && !Segment->IsA(Labels::IndexTableSegment)) Segment = Segment->GetParent();
                if (!Segment) {
                    Error("SliceOffsetArray not in IndexTableSegment in MDTraits_BasicCompound::ReadValue()\n");
                    continue;
                }
                UInt64 Slices = Segment->GetUInt(Labels::SliceCount, 0);
                // Four bytes per slice: a SliceCount of 3 offers 12 bytes, or fewer if fewer
                // remain.
                UInt64 Offer = 4 * Slices;
                if (Offer > Left) Offer = Left;
                Took = Target->ReadValue(Buffer + Taken, Offer);
            } else {
                Took = Target->ReadValue(Buffer + Taken, Left);
            }

            // Clamping keeps Left from wrapping if a member reports more than it was offered.
            if (Took > Left) Took = Left;
            Taken += Took;
            Left -= Took;
            if (Left == 0) break;
        }
    }

    // Members left without bytes.
    for (; Member != Members.end(); ++Member) {
        MDObjectPtr Target = MemberObject(Object, *Member);
        if (!Target) {
            Error("Missing sub-item %s in compound\n", (*Member)->Name().c_str());
            continue;
        }
        // A fixed-size member left without bytes means the buffer was short; variable-length
        // members only get a debug note, and the check goes on.
        if (TraitsSupport::FixedSize(Target.GetPtr()) > 0) {
            Warning("Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n");
            break;
        }
        Debug("Compound ended with a variable length item %s\n", (*Member)->Name().c_str());
    }
    // Bytes left after the last member are not counted in the result.
    return Taken;
}

// ---- MDTraits_Rational -------------------------------------------------------

std::string MDTraits_Rational::Name() const { return "vevido::MDTraits_Rational"; }

void MDTraits_Rational::SetString(MDObject* Object, std::string Val)
{
    const char* Text = Val.c_str();
    // The numerator is the leading number of the whole text, and the denominator is the number
    // after the first '/', ':' or ','. So "30000/1001" gives 30000 and 1001, "25" gives 25/1, and
    // "/4" gives 0/4.
    Int32 Numerator = DecimalText(Text);
    Int32 Denominator = 1;
    const char* Separator = std::strpbrk(Text, "/:,");
    if (Separator) Denominator = DecimalText(Separator + 1);

    MDObjectPtr Member = Object->Child(std::string("Numerator"));
    // A negative part is stored as its 32-bit pattern, so "-1/2" later prints as 4294967295/2.
    if (Member) Member->SetUInt(static_cast<UInt32>(Numerator));
    Member = Object->Child(std::string("Denominator"));
    if (Member) Member->SetUInt(static_cast<UInt32>(Denominator));
}

std::string MDTraits_Rational::GetString(MDObject* Object)
{
    MDObjectPtr Numerator = Object->Child(std::string("Numerator"));
    MDObjectPtr Denominator = Object->Child(std::string("Denominator"));
    unsigned N = Numerator ? Numerator->GetUInt() : 0;
    unsigned D = Denominator ? Denominator->GetUInt() : 1;
    char Buffer[32];
    std::snprintf(Buffer, sizeof(Buffer), "%u/%u", N, D);
    return Buffer;
}

// ---- MDTraits_TimeStamp ------------------------------------------------------

std::string MDTraits_TimeStamp::Name() const { return "vevido::MDTraits_TimeStamp"; }

void MDTraits_TimeStamp::SetString(MDObject* Object, std::string Val)
{
    const char* Text = Val.c_str();
    // Fields the text lacks stay 0, so "1-2-3" with no time part sets every time member to zero.
    Int32 Date[3] = {0, 0, 0};
    Int32 Time[4] = {0, 0, 0, 0};
    ScanFields(Text, "--", Date, 3);

    // The first 'T' anywhere splits date from time, and the first blank is used only when there is
    // no 'T'.
    const char* Split = std::strchr(Text, 'T');
    if (!Split) Split = std::strchr(Text, ' ');
    if (Split) ScanFields(Split + 1, "::.", Time, 4);

    SetTimeValue(Object, "Date", "Year", static_cast<UInt32>(Date[0]));
    SetTimeValue(Object, "Date", "Month", static_cast<UInt32>(Date[1]));
    SetTimeValue(Object, "Date", "Day", static_cast<UInt32>(Date[2]));
    SetTimeValue(Object, "Time", "Hours", static_cast<UInt32>(Time[0]));
    SetTimeValue(Object, "Time", "Minutes", static_cast<UInt32>(Time[1]));
    SetTimeValue(Object, "Time", "Seconds", static_cast<UInt32>(Time[2]));
    // Milliseconds are kept in units of four: ".500" stores 125 and ".003" stores 0.
    SetTimeValue(Object, "Time", "msBy4", static_cast<UInt32>(Time[3]) >> 2);
}

std::string MDTraits_TimeStamp::GetString(MDObject* Object)
{
    unsigned Year = TimeValue(Object, "Date", "Year");
    unsigned Month = TimeValue(Object, "Date", "Month");
    unsigned Day = TimeValue(Object, "Date", "Day");
    unsigned Hours = TimeValue(Object, "Time", "Hours");
    unsigned Minutes = TimeValue(Object, "Time", "Minutes");
    unsigned Seconds = TimeValue(Object, "Time", "Seconds");
    // The stored 125 prints as .500; the year is unpadded, other fields get two digits and the
    // milliseconds get three.
    unsigned long long Milliseconds = 4ULL * TimeValue(Object, "Time", "msBy4");
    char Buffer[96];
    std::snprintf(Buffer, sizeof(Buffer), "%u-%02u-%02u %02u:%02u:%02u.%03llu", Year, Month, Day, Hours, Minutes,
                  Seconds, Milliseconds);
    return Buffer;
}

} // namespace vevido
