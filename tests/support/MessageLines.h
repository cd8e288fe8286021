// The lines of captured sink text that a test compares: errors and
// warnings, without the object model's debug notes (they vary with its
// reading).
//
//   vevido::MessageCapture Messages;
//   ...
//   EXPECT_EQ(test::Errors(Messages.Text()), "vevido Warning: ...\n");
//   // Lines whose order follows the order the frames were read in:
//   EXPECT_EQ(test::Sorted(test::Errors(Messages.Text())), test::Sorted(Expected));
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/Helpers.h"
#include "core/Messages.h"

namespace vevido {
namespace test {

// The text's lines, each with its newline.
inline std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Ret;
    for (std::size_t At = 0; At < Text.size();) {
        std::size_t End = Text.find('\n', At);
        End = End == std::string::npos ? Text.size() : End + 1;
        Ret.push_back(Text.substr(At, End - At));
        At = End;
    }
    return Ret;
}

// Only the error and warning lines of a capture.
inline std::string Errors(const std::string& Text)
{
    std::string Ret;
    for (const std::string& Line : Lines(Text))
        if (Line.rfind(ErrorPrefix, 0) == 0 || Line.rfind(WarningPrefix, 0) == 0) Ret += Line;
    return Ret;
}

// The lines of the text in sorted order.
inline std::string Sorted(const std::string& Text)
{
    std::vector<std::string> All = Lines(Text);
    std::sort(All.begin(), All.end());
    std::string Ret;
    for (const std::string& Line : All) Ret += Line;
    return Ret;
}

// The words after a sound element's name in a line on its length running
// past the item after it: its track (TrackID), the bytes its length claims
// and those it holds, and where that item starts.
inline std::string SoundCutWords(unsigned Track, unsigned long long Claimed, unsigned long long Held, Int64 ItemAt)
{
    return " of track " + std::to_string(Track) + " claims " + std::to_string(Claimed) + " bytes, and holds " +
           std::to_string(Held) + " before the item that starts at 0x" + Int64toHexString(ItemAt, 8) +
           ": the whole samples of those are kept";
}

// The line a read says of a frame's sound element whose length runs past
// the item after it (SoundCutWords).
inline std::string SoundCutLine(long long Frame, unsigned Track, unsigned long long Claimed, unsigned long long Held,
                                Int64 ItemAt)
{
    return std::string(WarningPrefix) + "Frame " + std::to_string(Frame) + ": its sound element" +
           SoundCutWords(Track, Claimed, Held, ItemAt) + ", and silence makes up any rest of its slot\n";
}

// The line a read says of such an element in the sound after the last
// frame, LastFrame (as GStreamer writes it).
inline std::string SoundAfterCutLine(long long LastFrame, unsigned Track, unsigned long long Claimed,
                                     unsigned long long Held, Int64 ItemAt)
{
    return std::string(WarningPrefix) + "After frame " + std::to_string(LastFrame) + ", the last: a sound element" +
           SoundCutWords(Track, Claimed, Held, ItemAt) + "\n";
}

// The line a read says where no item starts at ItemAt, the end a sound
// element's length gives.
inline std::string SoundLostPlaceLine(long long Frame, unsigned Track, Int64 ItemAt)
{
    return std::string(WarningPrefix) + "Frame " + std::to_string(Frame) + ": no item starts at 0x" +
           Int64toHexString(ItemAt, 8) + ", where its sound element of track " + std::to_string(Track) +
           " ends: that element's length does not hold, and the read goes on from the next key\n";
}

} // namespace test
} // namespace vevido
