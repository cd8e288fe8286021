/*
 * Routes the library's Debug, Warning, Error and Print messages, and offers small text helpers for
 * them. Emit is the one path. If a MessageRecording stands for the thread, lines are held in a
 * MessageRecord for Replay; otherwise they go to the installed MessageWriter or to stdout.
 * Warnings and errors also pass the MessageTally that a MessageScope made standing for the thread;
 * it drops repeats, writes a set number of each kind and folds the rest into one summary when it
 * ends. The writer slot and both per-thread maps are shared, each behind its own mutex.
 */
#include "core/Messages.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace vevido {

namespace {

struct WriterSlot {
    std::mutex Lock;
    MessageWriter Writer = nullptr;
    void* Context = nullptr;
};

WriterSlot& Slot()
{
    static WriterSlot slot;
    return slot;
}

// The tally counting what each thread writes, where one stands. Kept by
// thread in a map rather than in a thread-local variable: the plug-in that
// holds this library is unloaded while the host lives on, and a
// thread-local one would leave the host's threads pointing into it.
struct Standings {
    std::mutex Lock;
    std::map<std::thread::id, MessageTally*> ByThread;
};

// Never destroyed: a tally may end while statics are destroyed.
Standings& Standing()
{
    static Standings* standings = new Standings;
    return *standings;
}

MessageTally* StandingTally()
{
    Standings& standing = Standing();
    std::lock_guard<std::mutex> guard(standing.Lock);
    if (standing.ByThread.empty()) return nullptr;
    auto found = standing.ByThread.find(std::this_thread::get_id());
    return found == standing.ByThread.end() ? nullptr : found->second;
}

// The record holding what each thread is told, where a recording stands;
// kept as the tallies are.
struct Recordings {
    std::mutex Lock;
    std::map<std::thread::id, MessageRecord*> ByThread;
    std::atomic<std::size_t> Standing{0};
};

Recordings& Recording()
{
    static Recordings* recordings = new Recordings;
    return *recordings;
}

MessageRecord* RecordHere()
{
    Recordings& recording = Recording();
    // The count lets every message skip the lock when no thread records. A thread's own
    // MessageRecording raised it before its constructor returned, so that thread always sees it
    // nonzero.
    if (recording.Standing.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> guard(recording.Lock);
    auto found = recording.ByThread.find(std::this_thread::get_id());
    return found == recording.ByThread.end() ? nullptr : found->second;
}

// The writer installed now, and its context.
MessageWriter Installed(void*& context)
{
    WriterSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.Lock);
    // Reading writer and context together under the lock keeps a pair another thread installs from
    // being seen half-changed; the writer is then called outside the lock.
    context = slot.Context;
    return slot.Writer;
}

// The prefix and the text where the sinks write.
void Write(const char* prefix, const std::string& text)
{
    void* context;
    const MessageWriter writer = Installed(context);
    // With a writer, the prefix goes in its own call, and an empty text is not passed.
    if (!writer) {
        std::fputs(prefix, stdout);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    writer(prefix, std::char_traits<char>::length(prefix), context);
    if (!text.empty()) writer(text.data(), text.size(), context);
}

void Emit(const char* prefix, const char* fmt, va_list args, bool counted) VEVIDO_PRINTF(2, 0);

std::string Formatted(const char* fmt, va_list args) VEVIDO_PRINTF(1, 0);

std::string Formatted(const char* fmt, va_list args)
{
    va_list copy;
    // The sizing pass uses a copy, so args is still unread for the second vsnprintf; a zero or
    // negative size gives an empty string.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    std::vector<char> text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    return std::string(text.data(), static_cast<std::size_t>(needed));
}

void Emit(const char* prefix, const char* fmt, va_list args, bool counted)
{
    // Only warnings and errors look up a tally. It is taken now, so a recorded line is later
    // counted by the tally that stood when it was said.
    MessageTally* tally = counted ? StandingTally() : nullptr;
    if (MessageRecord* record = RecordHere()) {
        // A recorded line is formatted at once, since args does not outlive this call.
        record->Hold(prefix, fmt, Formatted(fmt, args), counted, tally);
        return;
    }
    void* context;
    const MessageWriter writer = Installed(context);

    if (!writer && !tally) {
        std::fputs(prefix, stdout);
        std::vprintf(fmt, args);
        return;
    }
    // A counted line is whole before it is written, or not.
    if (!tally) writer(prefix, std::char_traits<char>::length(prefix), context);

    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // An empty counted line still reaches the tally and is checked for repeats like any other.
    if (needed < 0 || (needed == 0 && !tally)) return;
    std::vector<char> text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    if (!tally) {
        writer(text.data(), static_cast<std::size_t>(needed), context);
        return;
    }
    const std::string line(text.data(), static_cast<std::size_t>(needed));
    // Admit decides under the tally's own lock; Write then looks the writer up again.
    if (tally->Admit(prefix, fmt, line)) Write(prefix, line);
}

// 63999 as "63,999".
std::string Grouped(unsigned long long n)
{
    std::string digits = std::to_string(n);
    // Puts a comma every three digits from the right: 1234567 gets one at 4 and one at 1, giving
    // "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

} // namespace

void Debug(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit(DebugPrefix, fmt, args, false);
    va_end(args);
}

void Warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit(WarningPrefix, fmt, args, true);
    va_end(args);
}

void Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit(ErrorPrefix, fmt, args, true);
    va_end(args);
}

void Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit("", fmt, args, false);
    va_end(args);
}

const char* NounFor(unsigned long long count, const char* one, const char* many)
{
    return count == 1 ? one : many;
}

std::string CountedNoun(long long count, const char* one, const char* many)
{
    // Only exactly 1 takes the singular; 0 and negative counts take the plural, so -1 gives "-1
    // errors".
    return std::to_string(count) + " " + NounFor(static_cast<unsigned long long>(count), one, many);
}

std::string ListedWords(const std::vector<std::string>& items)
{
    std::string text;
    // Three items give "a, b and c", two give "a and b", and none give an empty string.
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

namespace {

bool IsDecimal(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAlphanumeric(char c)
{
    return IsDecimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The words a FoldedLine of that many lines of the kind (errors, else
// warnings) puts between its count and its first line (Lead), and after
// that line (End).
struct FoldedWords {
    std::string Lead, End;
};
FoldedWords WordsFolding(unsigned long long more, bool errors)
{
    const char* noun = errors ? NounFor(more, "error", "errors") : NounFor(more, "warning", "warnings");
    // Example: 3 errors give " more errors like \"" and "\" (the same words, other values) were
    // left out".
    return {std::string(" more ") + noun + " like \"",
            std::string("\" (the same words, other values) ") + NounFor(more, "was", "were") + " left out"};
}

} // namespace

std::string LineWords(const std::string& text)
{
    std::string words;
    words.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (!IsAlphanumeric(text[at])) {
            words += text[at++];
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && IsAlphanumeric(text[end])) ++end;
        const bool prefixed = end - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
        const auto first = text.begin() + std::ptrdiff_t(prefixed ? at + 2 : at),
                   last = text.begin() + std::ptrdiff_t(end);
        // A run counts as a number when it is all hex and either had a 0x prefix or holds a
        // decimal digit. "42", "1f" and "0xff" become "#", while "face" stays, so "size 12 at
        // 0x1f" gives "size # at #".
        const bool number = std::all_of(first, last, IsHex) && (prefixed || std::any_of(first, last, IsDecimal));
        if (number)
            words += '#';
        else
            words.append(text, at, end - at);
        at = end;
    }
    return words;
}

std::string FoldedLine(const char* prefix, unsigned long long more, const std::string& first)
{
    std::string text = first;
    // The first line's newline is dropped so the closing words stay on that line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Not led by the first line's frame: the line is about the others.
    const FoldedWords words = WordsFolding(more, std::strcmp(prefix, ErrorPrefix) == 0);
    // Example: 1200 more after "bad size 3\n" with ErrorPrefix gives "1,200 more errors like \"bad
    // size 3\" (the same words, other values) were left out". Any other prefix gives the warning
    // words.
    return Grouped(more) + words.Lead + text + words.End;
}

unsigned long long LinesFolded(const std::string& line)
{
    // Reverses FoldedLine: the count must follow the first ": ", and the rest must start and end
    // with FoldedLine's words for that count, of either kind; anything else gives 0.
    std::size_t at = line.find(": ");
    if (at == std::string::npos) return 0;
    at += 2;
    unsigned long long n = 0;
    bool digits = false;
    // Commas are skipped only after a first digit, so "1,200" reads 1200 and a leading comma ends
    // the count.
    for (; at < line.size() && (IsDecimal(line[at]) || (digits && line[at] == ',')); ++at) {
        if (line[at] == ',') continue;
        // Stops long before n * 10 + 9 could overflow; such a count is treated as none.
        if (n > 1000000000000000ULL) return 0;
        n = n * 10 + static_cast<unsigned long long>(line[at] - '0');
        digits = true;
    }
    if (!digits || n == 0) return 0;
    std::string rest = line.substr(at);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    for (const bool errors : {true, false}) {
        const FoldedWords words = WordsFolding(n, errors);
        const std::string &lead = words.Lead, &end = words.End;
        // The size test keeps the lead and end comparisons from overlapping on a short rest.
        if (rest.size() >= lead.size() + end.size() && rest.compare(0, lead.size(), lead) == 0 &&
            rest.compare(rest.size() - end.size(), end.size(), end) == 0)
            return n;
    }
    return 0;
}

std::string FrameLead(long long frame)
{
    return "Frame " + std::to_string(frame) + ": ";
}

long long LeadingFrame(const std::string& text)
{
    static const char lead[] = "Frame ";
    const std::size_t digits = sizeof lead - 1;
    if (text.compare(0, digits, lead) != 0) return -1;
    std::size_t end = digits;
    long long frame = 0;
    // At most 18 digits are read, which keeps the value within long long.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - digits < 18)
        frame = frame * 10 + (text[end++] - '0');
    // No digits, or digits running to the end, give -1. A space or ": " must follow the digits, so
    // "Frame 12: x" gives 12 and "Frame 12x" gives -1.
    if (end == digits || end >= text.size()) return -1;
    if (text[end] == ' ' || text.compare(end, 2, ": ") == 0) return frame;
    return -1;
}

namespace {

// The length of the UTF-8 character of a printable code point starting at
// at: 0 where the bytes there are a control character or no character
// (a stray or missing continuation byte, an overlong form, a surrogate,
// past U+10FFFF).
std::size_t PrintableCharacter(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) return first >= 0x20 && first != 0x7F ? 1 : 0;
    std::size_t length;
    unsigned long point;
    // C0, C1, F5 to FF and the continuation bytes 80-BF cannot begin a character here and fall to
    // the last branch.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        point = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        point = first & 0x0Fu;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        point = first & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = point << 6 | (byte(at + i) & 0x3Fu);
    }
    // The smallest code point each length may encode; anything below it is an overlong form.
    const unsigned long least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    // The second set of control characters.
    if (point >= 0x80 && point <= 0x9F) return 0;
    return length;
}

} // namespace

std::string PrintableText(const std::string& said)
{
    std::size_t end = said.size();
    while (end > 0 && (said[end - 1] == '\n' || said[end - 1] == '\r' || said[end - 1] == ' ')) --end;
    const std::string kept = said.substr(0, end);
    std::string text;
    text.reserve(kept.size());
    for (std::size_t at = 0; at < kept.size();) {
        if (const std::size_t length = PrintableCharacter(kept, at)) {
            text.append(kept, at, length);
            at += length;
            continue;
        }
        // A byte that starts no printable character becomes \x and two lowercase digits, e.g. 0x1b
        // gives "\x1b", and the scan resumes at the next byte.
        static const char digits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(kept[at++]);
        text += "\\x";
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

void StandardOutputLine(const char* text)
{
    // A null prefix marks a standard-output line, which Replay sends back here.
    if (MessageRecord* record = RecordHere())
        record->Hold(nullptr, "", text, false, nullptr);
    else
        std::cout << text << std::endl;
}

void SetMessageWriter(MessageWriter writer, void* context)
{
    WriterSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.Lock);
    slot.Writer = writer;
    // No context is kept without a writer.
    slot.Context = writer ? context : nullptr;
}

// Captures nest only when destroyed in reverse order, since each destructor reinstalls the pair it
// displaced.
MessageCapture::MessageCapture()
{
    WriterSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.Lock);
    PrevWriter = slot.Writer;
    PrevContext = slot.Context;
    slot.Writer = &MessageCapture::Write;
    slot.Context = this;
}

MessageCapture::~MessageCapture()
{
    // Reinstalls the displaced pair even if another writer was set in between.
    SetMessageWriter(PrevWriter, PrevContext);
}

std::string MessageCapture::Text() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Collected;
}

void MessageCapture::Clear()
{
    std::lock_guard<std::mutex> guard(Lock);
    Collected.clear();
}

void MessageCapture::Write(const char* text, std::size_t length, void* context)
{
    auto* self = static_cast<MessageCapture*>(context);
    std::lock_guard<std::mutex> guard(self->Lock);
    // Called on whichever thread writes a message, hence the capture's own lock.
    self->Collected.append(text, length);
}

MessageTally::MessageTally() {}

MessageTally::~MessageTally()
{
    {
        Standings& standing = Standing();
        std::lock_guard<std::mutex> guard(standing.Lock);
        // Every thread's entry naming this tally is removed, so those threads write directly from
        // here on.
        for (auto it = standing.ByThread.begin(); it != standing.ByThread.end();)
            it = it->second == this ? standing.ByThread.erase(it) : std::next(it);
    }
    // Each kind with lines left out gets one summary line, written without passing any tally.
    for (const Held& Kind : Kinds)
        if (Kind.More != 0) Write(Kind.Prefix, FoldedLine(Kind.Prefix, Kind.More, Kind.First) + "\n");
}

bool MessageTally::Admit(const char* Prefix, const char* Format, const std::string& Text)
{
    // Lines are told apart by their hashes: a tally keeps no text but the
    // first of each kind.
    const std::size_t Line = std::hash<std::string>()(std::string(Prefix) + Text);
    std::lock_guard<std::mutex> Guard(Lock);
    // An exact repeat of prefix and text is turned away and not counted in More.
    if (!Met.insert(Line).second) return false;
    // The key joins prefix, format and the text with its numbers masked, separated by NULs so the
    // parts cannot run together. A new kind's index is Kinds.size() before it is added.
    auto Found = Formats.emplace(std::string(Prefix) + '\0' + Format + '\0' + LineWords(Text), Kinds.size());
    if (Found.second) {
        Kinds.emplace_back();
        Kinds.back().Prefix = Prefix;
        Kinds.back().First = Text;
    }
    Held& Kind = Kinds[Found.first->second];
    // The first Kept lines of a kind are admitted; each later one only raises More for the
    // destructor's summary.
    if (Kind.Written == Kept) {
        ++Kind.More;
        return false;
    }
    ++Kind.Written;
    return true;
}

MessageScope::MessageScope(MessageTally& Tally)
{
    Standings& standing = Standing();
    std::lock_guard<std::mutex> guard(standing.Lock);
    // emplace fails when a tally already stands for this thread. An inner scope then leaves the
    // outer tally in place and notes that it must not remove it.
    Outermost = standing.ByThread.emplace(std::this_thread::get_id(), &Tally).second;
}

MessageScope::~MessageScope()
{
    if (!Outermost) return;
    Standings& standing = Standing();
    std::lock_guard<std::mutex> guard(standing.Lock);
    standing.ByThread.erase(std::this_thread::get_id());
}

void MessageRecord::Hold(const char* Prefix, const char* Format, std::string Text, bool Counted, MessageTally* Tally)
{
    Lines.push_back(Line{Prefix, Format, std::move(Text), Counted, Tally});
}

void MessageRecord::Replay()
{
    // Swapped out first, so lines held again during replay are not appended to the vector being
    // walked.
    std::vector<Line> Held;
    Held.swap(Lines);
    for (Line& L : Held) {
        // A counted line uses the tally that stood when it was held, else the one standing now.
        MessageTally* Tally = L.Counted ? (L.Tally ? L.Tally : StandingTally()) : nullptr;
        if (!L.Prefix)
            StandardOutputLine(L.Text.c_str());
        else if (MessageRecord* Here = RecordHere())
            Here->Hold(L.Prefix, L.Format.c_str(), std::move(L.Text), L.Counted, Tally);
        else if (!Tally || Tally->Admit(L.Prefix, L.Format.c_str(), L.Text))
            Write(L.Prefix, L.Text);
    }
}

MessageRecording::MessageRecording(MessageRecord& Record)
{
    Recordings& recording = Recording();
    std::lock_guard<std::mutex> guard(recording.Lock);
    // operator[] creates an empty entry when none exists; the displaced record is kept so
    // recordings nest.
    MessageRecord*& Here = recording.ByThread[std::this_thread::get_id()];
    Previous = Here;
    Here = &Record;
    recording.Standing.fetch_add(1, std::memory_order_relaxed);
}

MessageRecording::~MessageRecording()
{
    Recordings& recording = Recording();
    std::lock_guard<std::mutex> guard(recording.Lock);
    // Restores the outer record, or erases the entry for the outermost recording, so the map never
    // holds a null record.
    if (Previous)
        recording.ByThread[std::this_thread::get_id()] = Previous;
    else
        recording.ByThread.erase(std::this_thread::get_id());
    recording.Standing.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace vevido
