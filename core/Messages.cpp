#include "core/Messages.h"

#include <cstdarg>
#include <cstdio>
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

void Emit(const char* prefix, const char* fmt, va_list args) VEVIDO_PRINTF(2, 0);

void Emit(const char* prefix, const char* fmt, va_list args)
{
    MessageWriter writer;
    void* context;
    {
        WriterSlot& slot = Slot();
        std::lock_guard<std::mutex> guard(slot.Lock);
        writer = slot.Writer;
        context = slot.Context;
    }

    if (!writer) {
        std::fputs(prefix, stdout);
        std::vprintf(fmt, args);
        return;
    }

    writer(prefix, std::char_traits<char>::length(prefix), context);

    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (needed <= 0) return;
    std::vector<char> text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    writer(text.data(), static_cast<std::size_t>(needed), context);
}

} // namespace

void Debug(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit("vevido debug: ", fmt, args);
    va_end(args);
}

void Warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit("vevido Warning: ", fmt, args);
    va_end(args);
}

void Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit("VEVIDO ERROR: ", fmt, args);
    va_end(args);
}

void Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Emit("", fmt, args);
    va_end(args);
}

void SetMessageWriter(MessageWriter writer, void* context)
{
    WriterSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.Lock);
    slot.Writer = writer;
    slot.Context = writer ? context : nullptr;
}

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
    self->Collected.append(text, length);
}

} // namespace vevido
