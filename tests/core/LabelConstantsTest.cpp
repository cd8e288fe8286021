/*
 * Checks each named label constant in Labels against both its _Data byte array and an expected
 * lowercase hex string, so the object and its raw bytes are shown to agree. A UL copied during
 * this unit's static initialisation must equal the constant afterwards. That holds only if the
 * constant already held its bytes when the copy was made.
 */
#include "core/LabelConstants.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace vevido;

namespace {

// Renders the 16 bytes as 32 lowercase hex digits; buf has room for two digits and the terminator.
std::string Hex(const UL& u)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof(buf), "%02x", u.GetValue()[i]);
        s += buf;
    }
    return s;
}

// A static initialiser of this unit may use the constants.
const UL CopiedAtStartup(Labels::InstanceUID);

} // namespace

TEST(LabelConstants, Values)
{
    struct Case {
        // Held by reference, so each row checks the constant object itself rather than a copy.
        const UL& Constant;
        const UInt8* Data;
        const char* Hex;
    };
    const Case Cases[] = {
        {Labels::AbstractObject, Labels::AbstractObject_Data, "060e2b34025301010d01010101017f00"},
        {Labels::InterchangeObject, Labels::InterchangeObject_Data, "060e2b34025301010d01010101010100"},
        {Labels::InstanceUID, Labels::InstanceUID_Data, "060e2b34010101010101150200000000"},
        {Labels::GenerationUID, Labels::GenerationUID_Data, "060e2b34010101020520070108000000"},
        {Labels::ComponentDataDefinition, Labels::ComponentDataDefinition_Data, "060e2b34010101020407010000000000"},
        {Labels::Tracks, Labels::Tracks_Data, "060e2b34010101020601010406050000"},
        {Labels::IndexTableSegment, Labels::IndexTableSegment_Data, "060e2b34025301010d01020101100100"},
        {Labels::SliceCount, Labels::SliceCount_Data, "060e2b34010101040404040101000000"},
        {Labels::PartitionArray, Labels::PartitionArray_Data, "8062c108a80debfe3a9dc8e17e83b64b"},
        {Labels::Primer, Labels::Primer_Data, "060e2b34020501010d01020101050100"},
        {Labels::Int8, Labels::Int8_Data, "060e2b34010401010101050000000000"},
        {Labels::Int16, Labels::Int16_Data, "060e2b34010401010101060000000000"},
        {Labels::Int32, Labels::Int32_Data, "060e2b34010401010101070000000000"},
        {Labels::Int64, Labels::Int64_Data, "060e2b34010401010101080000000000"},
        {Labels::UInt8, Labels::UInt8_Data, "060e2b34010401010101010000000000"},
        {Labels::UInt16, Labels::UInt16_Data, "060e2b34010401010101020000000000"},
        {Labels::UInt32, Labels::UInt32_Data, "060e2b34010401010101030000000000"},
        {Labels::UInt64, Labels::UInt64_Data, "060e2b34010401010101040000000000"},
        {Labels::UTF16String, Labels::UTF16String_Data, "060e2b34010401010110020000000000"},
        {Labels::UnknownType, Labels::UnknownType_Data, "8f64359bfe7536898c4e5791cd686ce4"},
        {Labels::Unknown, Labels::Unknown_Data, "e072d217ef1efb6e9b9ee1a883b64b3c"},
        {Labels::UnknownSet, Labels::UnknownSet_Data, "e072d217ef1efb6e9b9ee1a883b64b3d"},
    };
    for (const Case& c : Cases) {
        EXPECT_EQ(Hex(c.Constant), c.Hex);
        // The memcmp ties the object's bytes to the exported array as well as to the hex text.
        EXPECT_EQ(0, std::memcmp(c.Constant.GetValue(), c.Data, 16));
    }
    EXPECT_TRUE(CopiedAtStartup == Labels::InstanceUID);
}
