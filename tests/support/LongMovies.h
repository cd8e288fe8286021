// A movie of as many frames as a movie file can name (2^31 - 1), made of
// a short one: its header, its frames over and over, and its footer, in a
// stream that makes each byte as it is read, so that a file far larger
// than memory takes none of it. The short movie's frames are of one size, its
// index a constant-rate one (its byte count places every frame, however
// many); its tracks and index are made to name the long movie's frames,
// and its footer is moved after them. Frame k of the long movie is frame
// k modulo the short one's frames.
//
//   Bytes Short = test::IndexInSegments(Written, {{0, 0, Frames, Step}});
//   test::LongMovie Long(Short, (Int64(1) << 31) - 1);
//   ASSERT_TRUE(Long.Ok);
//   QelFiles::InputFile In(Long);
//
// Ok is false where the short movie is not laid out so (frames of
// different sizes, no footer, another index).
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/IOStream.h"
#include "core/Types.h"
#include "tests/support/Bytes.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/LoopingMovies.h"
#include "tests/support/SegmentedIndex.h"

namespace vevido {
namespace test {

class LongMovie : public QelMxf::IOStream {
public:
    LongMovie(const Bytes& Short, Int64 Frames)
    {
        const MovieFrames F(Short);
        const Int64 Count = static_cast<Int64>(F.Frames.size());
        if (Count < 2 || Frames < Count) return;
        const Int64 First = F.Frames.front().front().Offset;
        const Int64 Step = F.Frames[1].front().Offset - First;
        for (Int64 k = 0; k < Count; ++k)
            if (Step <= 0 || F.Frames[std::size_t(k)].front().Offset != First + k * Step) return;
        const Int64 Cut = First + Count * Step; // where the short movie's frames end
        if (F.ByteCounts.size() != 1 || FieldAt(Short, F.ByteCounts.front(), 4) != UInt64(Step) || !F.Entries.empty())
            return;

        // The tracks and the index name every frame.
        Bytes Named = DurationsSetTo(Short, UInt64(Count), UInt64(Frames));
        Bytes Duration(8);
        SetFieldAt(Duration, 0, UInt64(Frames));
        if (!Named.empty()) Named = IndexItemSet(Named, IndexDurationTag, Duration);
        if (Named.empty()) return;

        // What lies after the frames moves on by the frames added: the
        // footer (as the packs and the random index pack place it), and
        // where its essence would start.
        const Int64 Moved = (Frames - Count) * Step;
        Int64 Footer = -1;
        for (const TopKLV& K : ParseKLVs(Named)) {
            if (looping::IsPack(K.Key, 0x04)) Footer = K.Offset;
            if (looping::IsPack(K.Key, 0x11) && K.Length >= 4) {
                for (std::size_t At = K.ValueAt; At + 12 <= K.ValueAt + K.Length - 4; At += 12)
                    if (Int64(FieldAt(Named, At + 4)) >= Cut)
                        SetFieldAt(Named, At + 4, FieldAt(Named, At + 4) + UInt64(Moved));
            }
        }
        if (Footer < Cut) return;
        for (const TopKLV& K : ParseKLVs(Named)) {
            const bool Pack =
                looping::IsPack(K.Key, 0x02) || looping::IsPack(K.Key, 0x03) || looping::IsPack(K.Key, 0x04);
            if (!Pack || K.Length < 64) continue;
            for (std::size_t Field : {std::size_t(8), std::size_t(16), std::size_t(24)})
                if (Int64(FieldAt(Named, K.ValueAt + Field)) >= Cut)
                    SetFieldAt(Named, K.ValueAt + Field, FieldAt(Named, K.ValueAt + Field) + UInt64(Moved));
            // BodyOffset: the stream offset its essence would start at.
            if (K.Offset == Footer && Int64(FieldAt(Named, K.ValueAt + 52)) == Count * Step)
                SetFieldAt(Named, K.ValueAt + 52, UInt64(Frames * Step));
        }
        Head.assign(Named.begin(), Named.begin() + First);
        Cycle.assign(Named.begin() + First, Named.begin() + Cut);
        Tail.assign(Named.begin() + Cut, Named.end());
        FramesEnd = UInt64(First + Frames * Step);
        Ok = true;
    }
    LongMovie(const LongMovie&) = delete;
    LongMovie& operator=(const LongMovie&) = delete;

    bool Ok = false;

    Int32 seek(UInt64 To) override
    {
        if (To > (UInt64(1) << 62)) return -1;
        Position = To;
        return 0;
    }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        const UInt64 End = size();
        std::size_t Given = 0;
        while (Given < Count && Position < End) {
            const UInt8* From;
            UInt64 Left;
            if (Position < Head.size()) {
                From = Head.data() + Position;
                Left = Head.size() - Position;
            } else if (Position < FramesEnd) {
                const UInt64 In = (Position - Head.size()) % Cycle.size();
                From = Cycle.data() + In;
                Left = std::min<UInt64>(Cycle.size() - In, FramesEnd - Position);
            } else {
                From = Tail.data() + (Position - FramesEnd);
                Left = End - Position;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<UInt64>(Left, Count - Given));
            std::memcpy(Buffer + Given, From, n);
            Given += n;
            Position += n;
        }
        return static_cast<Int64>(Given);
    }
    Int64 write(const UInt8*, std::size_t) override { return -1; }
    Int64 tell() override { return static_cast<Int64>(Position); }
    Int32 flush() override { return 0; }
    Int32 truncate(UInt64) override { return -1; }
    Int64 size() override { return static_cast<Int64>(FramesEnd + Tail.size()); }

private:
    Bytes Head, Cycle, Tail;
    UInt64 FramesEnd = 0; // where the bytes after the frames start
    UInt64 Position = 0;
};

} // namespace test
} // namespace vevido
