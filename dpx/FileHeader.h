// The 2048-byte DPX file header (SMPTE 268M, version 2.0), held field for field
// as it lies in the file.
#pragma once

#include <cstddef>
#include <cstdint>

class OutStream;

namespace dpx {

// Sample types in which callers hand samples to the library and take them back.
enum SampleType : int {
    kUInt8 = 0,
    kUInt16 = 1,
    kUInt32 = 2,
    kFloat32 = 3,
    kFloat64 = 4,
};

// Bytes of one sample of the given type: 1, 2, 4, 4, and 8 for anything else.
int sampleTypeBytes(SampleType type);

// The magic number as it reads in the machine's byte order.
constexpr uint32_t kMagic = 0x53445058;
// The magic number of a header in the other byte order.
constexpr uint32_t kMagicSwapped = 0x58504453;
constexpr uint32_t kUndefined32 = 0xFFFFFFFF;
constexpr uint16_t kUndefined16 = 0xFFFF;
constexpr uint8_t kUndefined8 = 0xFF;
constexpr int kMaxElements = 8;

#pragma pack(push, 4)

struct ElementInfo {
    uint32_t dataSign;             // 0 unsigned, 1 signed
    uint32_t lowData;              // reference low data code
    float lowQuantity;             // reference low quantity
    uint32_t highData;             // reference high data code
    float highQuantity;            // reference high quantity
    uint8_t descriptor;            // 0xFF: element undefined
    uint8_t transfer;
    uint8_t colorimetric;
    uint8_t bitDepth;              // 8, 10, 12, 16, 32 (float32) or 64 (float64)
    uint16_t packing;              // 0 packed, 1 filled method A, 2 filled method B
    uint16_t encoding;             // 0 none, 1 run-length
    uint32_t dataOffset;           // from the start of the file
    uint32_t endOfLinePadding;     // 0xFFFFFFFF counts as 0
    uint32_t endOfImagePadding;    // 0xFFFFFFFF counts as 0
    char description[32];
};

struct FileHeader {
    // File information
    uint32_t magicNumber;
    uint32_t imageOffset;
    char version[8];
    uint32_t fileSize;
    uint32_t dittoKey;
    uint32_t genericSize;
    uint32_t industrySize;
    uint32_t userSize;
    char fileName[100];
    char creationTimeDate[24];
    char creator[100];
    char project[200];
    char copyright[200];
    uint32_t encryptKey;
    char reserved1[104];

    // Image information
    uint16_t imageOrientation;
    uint16_t numberOfElements;
    uint32_t pixelsPerLine;
    uint32_t linesPerElement;
    ElementInfo chan[kMaxElements];
    char reserved2[52];

    // Image source information
    uint32_t xOffset;
    uint32_t yOffset;
    float xCenter;
    float yCenter;
    uint32_t xOriginalSize;
    uint32_t yOriginalSize;
    char sourceImageFileName[100];
    char sourceTimeDate[24];
    char inputDevice[32];
    char inputDeviceSerialNumber[32];
    uint16_t border[4];           // left, right, top, bottom
    uint32_t aspectRatio[2];      // horizontal, vertical
    float xScannedSize;
    float yScannedSize;
    char reserved3[20];

    // Film information
    char filmManufacturingIdCode[2];
    char filmType[2];
    char perfsOffset[2];
    char prefix[6];
    char count[4];
    char format[32];
    uint32_t framePosition;
    uint32_t sequenceLength;
    uint32_t heldCount;
    float frameRate;
    float shutterAngle;
    char frameId[32];
    char slateInfo[100];
    char reserved4[56];

    // Television information
    uint32_t timeCode;
    uint32_t userBits;
    uint8_t interlace;
    uint8_t fieldNumber;
    uint8_t videoSignal;
    uint8_t alignment;
    float horizontalSampleRate;
    float verticalSampleRate;
    float temporalFrameRate;
    float timeOffset;
    float gamma;
    float blackLevel;
    float blackGain;
    float breakPoint;
    float whiteLevel;
    float integrationTimes;
    char reserved5[76];

    // Element records reset, then the file, image and source sections. The film
    // and television sections are zeroed only: callers that write or read a file
    // call resetIndustryHeader next.
    FileHeader();

    // File, image and source sections (offsets 0 to 1663) except the elements.
    void resetGenericHeader();
    // Film and television sections (offsets 1664 to 2047).
    void resetIndustryHeader();

    // Checks the magic and, when the header is in the other byte order, reverses
    // every numeric field but the magic. The magic keeps telling the file's order,
    // so a second call restores it. False, and nothing changed, for no DPX magic.
    bool normalizeByteOrder();
    // True when the magic reads as in the machine's order.
    bool isMachineOrder() const { return magicNumber == kMagic; }

    // Image size; orientations 4 to 7 exchange lines and pixels.
    uint32_t width() const;
    uint32_t height() const;

    int componentCount(int element) const;
    SampleType elementSampleType(int element) const;
    int elementSampleBytes(int element) const;

    // Counts the defined elements from element 0; 0 is stored as 0xFFFF.
    void updateElementCount();
    // Creation date and time from seconds since 1970, as local time.
    void setCreationTime(int32_t seconds);
    // Patches image offset, file size, element count and the defined elements'
    // data offsets in the stream, in the file's byte order.
    bool writeOffsetData(OutStream& out);
};

#pragma pack(pop)

static_assert(sizeof(ElementInfo) == 72, "a DPX image element record is 72 bytes");
static_assert(sizeof(FileHeader) == 2048, "a DPX file header is 2048 bytes");
static_assert(offsetof(FileHeader, imageOrientation) == 768, "image section at 768");
static_assert(offsetof(FileHeader, chan) == 780, "element records at 780");
static_assert(offsetof(FileHeader, xOffset) == 1408, "source section at 1408");
static_assert(offsetof(FileHeader, filmManufacturingIdCode) == 1664, "film section at 1664");
static_assert(offsetof(FileHeader, timeCode) == 1920, "television section at 1920");

}  // namespace dpx
