/*
 * Converts between a list of strings and one value made of zero-terminated UTF-16 strings. A
 * temporary UTF16String object is used so each piece is decoded and encoded by that type's traits.
 * Both functions need that type in the loaded dictionary; each looks it up once, and a failed
 * lookup is never retried.
 */
#include "mxf/objects/StringArray.h"

#include "core/DataChunk.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"

namespace vevido {

namespace {

// A temporary "UTF16String" value, or null when the type is missing.
MDObjectPtr MakeUTF16String(const MDTypePtr& Type)
{
    if (!Type) return MDObjectPtr();
    return MDObjectPtr(new MDObject(Type));
}

} // namespace

StringList SplitStringArray(MDObjectPtr Object)
{
    StringList Result;
    if (!Object) return Result;

    // Looked up once, found or not.
    static const MDTypePtr StringType = MDType::Find(std::string("UTF16String"));
    MDObjectPtr Temp = MakeUTF16String(StringType);
    if (!Temp) {
        Error("Can't build UTF16String value required by SplitStringArray() - need this type to be defined in the "
              "dictionary file\n");
        return Result;
    }

    DataChunkPtr Bytes = Object->WriteValue();
    const UInt8* Data = Bytes->Data;
    UInt64 Size = Bytes->Size;
    UInt64 Pos = 0;
    // Example: bytes 00 41 00 00 00 42 give "A" and then "B", the last taken without a terminator;
    // a trailing odd byte is ignored.
    while (Size - Pos >= 2) {
        // One string with its terminating zero unit, if it has one.
        UInt64 Start = Pos;
        while (Size - Pos >= 2) {
            bool Zero = Data[Pos] == 0 && Data[Pos + 1] == 0;
            Pos += 2;
            if (Zero) break;
        }
        Temp->ReadValue(Data + Start, Pos - Start);
        Result.push_back(Temp->GetString("", -1));
    }
    return Result;
}

void SetStringArray(MDObjectPtr Object, const StringList& Strings)
{
    if (!Object || Strings.empty()) return;

    static const MDTypePtr StringType = MDType::Find(std::string("UTF16String"));
    MDObjectPtr Temp = MakeUTF16String(StringType);
    if (!Temp) {
        Error("Can't build UTF16String value required by SetStringArray() - need this type to be defined in the "
              "dictionary file\n");
        return;
    }

    DataChunk Buffer;
    Buffer.Granularity = 16384;
    static const UInt8 ZeroUnit[2] = {0, 0};
    for (const std::string& Text : Strings) {
        Temp->SetString(Text);
        DataChunkPtr Bytes = Temp->WriteValue();
        Buffer.Append(Bytes);
        // A text whose encoding already ends in a zero unit is not given a second one.
        bool Terminated = Bytes->Size >= 2 && Bytes->Data[Bytes->Size - 1] == 0 && Bytes->Data[Bytes->Size - 2] == 0;
        if (!Terminated) Buffer.AppendBytes(2, ZeroUnit);
    }

    // Read back from the buffer so the object's own traits rebuild its elements, and then marked
    // modified.
    Object->ReadValue(Buffer);
    Object->SetModified(true);
}

} // namespace vevido
