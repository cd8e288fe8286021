/*
 * Holds the 2048-byte DPX header as a packed struct that mirrors the file byte for byte. It sets
 * fields to the format's "undefined" codes, puts a header read in the other byte order into the
 * machine's order, and answers size and sample questions about its eight element records. The
 * constructor resets the element records and the generic section, and callers reset the industry
 * section separately. normalizeByteOrder must run on freshly read bytes before any numeric field
 * is used. writeOffsetData later seeks back into a written stream and rewrites a few fields in the
 * file's own byte order.
 */
#include "dpx/FileHeader.h"

#include <cstring>
#include <ctime>

#include "dpx/ByteOrder.h"
#include "dpx/Streams.h"

namespace dpx {

namespace {

// A quiet NaN marks an undefined real.
float undefinedReal()
{
    const uint32_t bits = 0x7FC00000u;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// 2^32: the reset value of the element reference quantities.
float referenceQuantityReset()
{
    const uint32_t bits = 0x4F800000u;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reverses one scalar's bytes in place by passing its size as the unit, so a uint16_t is swapped
// as one 2-byte unit.
template <typename T>
void swapField(T& field)
{
    swapUnits(&field, 1, static_cast<int>(sizeof(T)));
}

// Each of the N entries is reversed as its own unit, so the four border values keep their slots
// and only their byte order changes.
template <typename T, size_t N>
void swapArray(T (&fields)[N])
{
    swapUnits(fields, N, static_cast<int>(sizeof(T)));
}

// Each field gets the all-ones code of its own width, except that the two quantities get the 2^32
// reset and the description is zeroed. The 0xFF descriptor is what updateElementCount and
// writeOffsetData test to tell an element is not defined.
void resetElement(ElementInfo& e)
{
    e.dataSign = kUndefined32;
    e.lowData = kUndefined32;
    e.lowQuantity = referenceQuantityReset();
    e.highData = kUndefined32;
    e.highQuantity = referenceQuantityReset();
    e.descriptor = kUndefined8;
    e.transfer = kUndefined8;
    e.colorimetric = kUndefined8;
    e.bitDepth = kUndefined8;
    e.packing = kUndefined16;
    e.encoding = kUndefined16;
    e.dataOffset = kUndefined32;
    e.endOfLinePadding = kUndefined32;
    e.endOfImagePadding = kUndefined32;
    std::memset(e.description, 0, sizeof(e.description));
}

}  // namespace

// kUInt32 and kFloat32 share the 4-byte case, and any value outside the enum falls to 8.
int sampleTypeBytes(SampleType type)
{
    switch (type) {
    case kUInt8: return 1;
    case kUInt16: return 2;
    case kUInt32:
    case kFloat32: return 4;
    default: return 8;
    }
}

FileHeader::FileHeader()
{
    // Start from zeros so that no section ever holds indeterminate bytes.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // The element records are reset here because resetGenericHeader leaves chan untouched.
    for (ElementInfo& e : chan)
        resetElement(e);
    resetGenericHeader();
}

void FileHeader::resetGenericHeader()
{
    magicNumber = kMagic;
    imageOffset = kUndefined32;
    std::memset(version, 0, sizeof(version));
    std::memcpy(version, "V2.0", 4);
    // Starts at 2048 + 4 = 2052; writeOffsetData writes whatever this field holds when it is
    // called.
    fileSize = sizeof(FileHeader) + 4;
    dittoKey = 1;
    // 1664 + 384 = 2048, matching the film section's offset of 1664 that the header file asserts.
    genericSize = 1664;
    industrySize = 384;
    userSize = 0;
    std::memset(fileName, 0, sizeof(fileName));
    std::memset(creationTimeDate, 0, sizeof(creationTimeDate));
    std::memset(creator, 0, sizeof(creator));
    std::memset(project, 0, sizeof(project));
    std::memset(copyright, 0, sizeof(copyright));
    encryptKey = kUndefined32;
    std::memset(reserved1, 0, sizeof(reserved1));

    imageOrientation = kUndefined16;
    numberOfElements = kUndefined16;
    pixelsPerLine = kUndefined32;
    linesPerElement = kUndefined32;
    std::memset(reserved2, 0, sizeof(reserved2));

    xOffset = kUndefined32;
    yOffset = kUndefined32;
    xCenter = undefinedReal();
    yCenter = undefinedReal();
    xOriginalSize = kUndefined32;
    yOriginalSize = kUndefined32;
    std::memset(sourceImageFileName, 0, sizeof(sourceImageFileName));
    std::memset(sourceTimeDate, 0, sizeof(sourceTimeDate));
    std::memset(inputDevice, 0, sizeof(inputDevice));
    std::memset(inputDeviceSerialNumber, 0, sizeof(inputDeviceSerialNumber));
    for (uint16_t& b : border)
        b = kUndefined16;
    aspectRatio[0] = kUndefined32;
    aspectRatio[1] = kUndefined32;
    xScannedSize = undefinedReal();
    yScannedSize = undefinedReal();
    std::memset(reserved3, 0, sizeof(reserved3));
}

void FileHeader::resetIndustryHeader()
{
    std::memset(filmManufacturingIdCode, 0, sizeof(filmManufacturingIdCode));
    std::memset(filmType, 0, sizeof(filmType));
    std::memset(perfsOffset, 0, sizeof(perfsOffset));
    std::memset(prefix, 0, sizeof(prefix));
    std::memset(count, 0, sizeof(count));
    std::memset(format, 0, sizeof(format));
    framePosition = kUndefined32;
    sequenceLength = kUndefined32;
    heldCount = kUndefined32;
    frameRate = undefinedReal();
    shutterAngle = undefinedReal();
    std::memset(frameId, 0, sizeof(frameId));
    std::memset(slateInfo, 0, sizeof(slateInfo));
    std::memset(reserved4, 0, sizeof(reserved4));

    timeCode = kUndefined32;
    userBits = kUndefined32;
    interlace = kUndefined8;
    fieldNumber = kUndefined8;
    videoSignal = 0;
    alignment = kUndefined8;
    horizontalSampleRate = undefinedReal();
    verticalSampleRate = undefinedReal();
    temporalFrameRate = undefinedReal();
    timeOffset = undefinedReal();
    gamma = undefinedReal();
    blackLevel = undefinedReal();
    blackGain = undefinedReal();
    breakPoint = undefinedReal();
    whiteLevel = undefinedReal();
    integrationTimes = undefinedReal();
    std::memset(reserved5, 0, sizeof(reserved5));
}

// Text arrays and one-byte fields such as descriptor and bitDepth are not swapped, because byte
// order does not change them. Every multi-byte numeric field must appear in this list, or it will
// stay in the file's order after the call.
bool FileHeader::normalizeByteOrder()
{
    if (magicNumber == kMagic)
        return true;
    if (magicNumber != kMagicSwapped)
        return false;

    swapField(imageOffset);
    swapField(fileSize);
    swapField(dittoKey);
    swapField(genericSize);
    swapField(industrySize);
    swapField(userSize);
    swapField(encryptKey);

    swapField(imageOrientation);
    swapField(numberOfElements);
    swapField(pixelsPerLine);
    swapField(linesPerElement);
    // All eight records are swapped whatever their descriptor, since descriptors are one byte and
    // read the same in either order.
    for (ElementInfo& e : chan) {
        swapField(e.dataSign);
        swapField(e.lowData);
        swapField(e.lowQuantity);
        swapField(e.highData);
        swapField(e.highQuantity);
        swapField(e.packing);
        swapField(e.encoding);
        swapField(e.dataOffset);
        swapField(e.endOfLinePadding);
        swapField(e.endOfImagePadding);
    }

    swapField(xOffset);
    swapField(yOffset);
    swapField(xCenter);
    swapField(yCenter);
    swapField(xOriginalSize);
    swapField(yOriginalSize);
    swapArray(border);
    swapArray(aspectRatio);
    swapField(xScannedSize);
    swapField(yScannedSize);

    swapField(framePosition);
    swapField(sequenceLength);
    swapField(heldCount);
    swapField(frameRate);
    swapField(shutterAngle);

    swapField(timeCode);
    swapField(userBits);
    swapField(horizontalSampleRate);
    swapField(verticalSampleRate);
    swapField(temporalFrameRate);
    swapField(timeOffset);
    swapField(gamma);
    swapField(blackLevel);
    swapField(blackGain);
    swapField(breakPoint);
    swapField(whiteLevel);
    swapField(integrationTimes);
    return true;
}

// With orientation 5, pixelsPerLine 1920 and linesPerElement 1080, width is 1080 and height is
// 1920.
uint32_t FileHeader::width() const
{
    return (imageOrientation >= 4 && imageOrientation <= 7) ? linesPerElement : pixelsPerLine;
}

uint32_t FileHeader::height() const
{
    return (imageOrientation >= 4 && imageOrientation <= 7) ? pixelsPerLine : linesPerElement;
}

// Descriptor 52 gives 4 components. Any descriptor not listed, the undefined 0xFF included, gives
// 1.
int FileHeader::componentCount(int element) const
{
    switch (chan[element].descriptor) {
    case 50: return 3;
    case 51:
    case 52: return 4;
    case 100: return 2;
    case 101:
    case 102: return 3;
    case 103: return 4;
    case 150: return 2;
    case 151: return 3;
    case 152: return 4;
    case 153: return 5;
    case 154: return 6;
    case 155: return 7;
    case 156: return 8;
    default: return 1;
    }
}

// 10- and 12-bit samples are delivered as 16-bit values, and 64 or any other unlisted depth falls
// to float64.
SampleType FileHeader::elementSampleType(int element) const
{
    if (element < 0 || element >= kMaxElements)
        return kUInt8;
    switch (chan[element].bitDepth) {
    case 8: return kUInt8;
    case 10:
    case 12:
    case 16: return kUInt16;
    case 32: return kFloat32;
    default: return kFloat64;
    }
}

// Uses the same depth mapping as elementSampleType, so for an element in range this equals
// sampleTypeBytes of that type: depth 12 gives kUInt16 and 2 bytes.
int FileHeader::elementSampleBytes(int element) const
{
    if (element < 0 || element >= kMaxElements)
        return 0;
    switch (chan[element].bitDepth) {
    case 8: return 1;
    case 10:
    case 12:
    case 16: return 2;
    case 32: return 4;
    default: return 8;
    }
}

// Counting stops at the first undefined descriptor. With elements 0 and 2 defined and element 1
// undefined, n is 1.
void FileHeader::updateElementCount()
{
    int n = 0;
    while (n < kMaxElements && chan[n].descriptor != kUndefined8)
        ++n;
    numberOfElements = n == 0 ? kUndefined16 : static_cast<uint16_t>(n);
}

void FileHeader::setCreationTime(int32_t seconds)
{
    // The buffer is zeroed first and strftime's result checked: a text that does
    // not fit (a long time-zone name) leaves an empty field, never stray bytes.
    char text[32];
    std::memset(text, 0, sizeof(text));
    tzset();
    // The 32-bit seconds are widened to time_t before the local-time conversion.
    const time_t t = seconds;
    struct tm local;
#ifdef _WIN32
    const bool broken = localtime_s(&local, &t) == 0;
#else
    const bool broken = localtime_r(&t, &local) != nullptr;
#endif
    size_t len = 0;
    if (broken)
        len = std::strftime(text, sizeof(text), "%Y:%m:%d:%H:%M:%S%Z", &local);
    if (len == 0)
        std::memset(text, 0, sizeof(text));
    std::memset(creationTimeDate, 0, sizeof(creationTimeDate));
    std::memcpy(creationTimeDate, text, len < sizeof(creationTimeDate) ? len : sizeof(creationTimeDate));
}

namespace {

// Writes one field at its offset, in the file's byte order.
template <typename T>
bool patchField(OutStream& out, const FileHeader& h, const T& field, bool swap)
{
    // Because the struct is packed to the file layout, the field's byte distance from the header's
    // start is also its position in the file. The field must therefore be a member of h.
    const long offset = static_cast<long>(reinterpret_cast<const char*>(&field) -
                                          reinterpret_cast<const char*>(&h));
    // The field is swapped in a local copy, so the header itself stays in the machine's order.
    T value = field;
    if (swap)
        swapField(value);
    if (!out.seek(offset, 0))
        return false;
    return out.write(&value, sizeof(T)) == sizeof(T);
}

}  // namespace

bool FileHeader::writeOffsetData(OutStream& out)
{
    // The count is recomputed first, so the numberOfElements that gets written matches the
    // descriptors.
    updateElementCount();
    // Swapping is needed when the header came from a file in the other order: normalizeByteOrder
    // leaves the magic unswapped, so it still tells that order.
    const bool swap = !isMachineOrder();
    if (!patchField(out, *this, imageOffset, swap))
        return false;
    if (!patchField(out, *this, fileSize, swap))
        return false;
    if (!patchField(out, *this, numberOfElements, swap))
        return false;
    // Only defined elements have their data offset written; the records of undefined elements keep
    // whatever bytes the stream already holds.
    for (const ElementInfo& e : chan) {
        if (e.descriptor == kUndefined8)
            continue;
        // The first failing seek or write returns false at once, and any fields patched before it
        // stay written.
        if (!patchField(out, *this, e.dataOffset, swap))
            return false;
    }
    return true;
}

}  // namespace dpx
