// A BER length decoded with each caller's limits (a partition's header
// metadata, the file's KLV lengths, a set's children) and with a limit and
// a largest count taken from the first 9 bytes. What it answers must hold:
// an OK length lies within the bytes available and within the limit; a
// short one needs more bytes than there are.
#include <cstring>

#include "core/BER.h"

namespace {

void Check(const uint8_t* Data, size_t Size, vevido::UInt64 Limit, unsigned MaxCountBytes)
{
    const vevido::BERLength Got = vevido::DecodeBER(Data, Size, Limit, MaxCountBytes);
    const bool Sound = Got.Result == vevido::BERResult::OK ? Got.Size >= 1 && Got.Size <= Size && Got.Value <= Limit
                       : Got.Result == vevido::BERResult::Short ? Got.Size > Size
                                                                : Got.Size >= 1 && Got.Size <= Size;
    if (!Sound) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    Check(Data, Size, 0xffffffffULL, vevido::BERMaxCountBytes);
    Check(Data, Size, 0x7fffffffffffffffULL, vevido::BERMaxCountBytes);
    Check(Data, Size, 0xffffffffULL, 8);
    if (Size < 9) return 0;
    vevido::UInt64 Limit;
    std::memcpy(&Limit, Data, 8);
    Check(Data + 9, Size - 9, Limit, Data[8]);
    return 0;
}
