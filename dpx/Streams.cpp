/*
 * Implements the FILE-based defaults of InStream and OutStream, and each data call first checks
 * for an open file. With none open, read and write return 0 and seek returns true without doing
 * anything. view and room return null, so callers fall back to read and write.
 */
#include "dpx/Streams.h"

namespace {

// Any code other than 1 or 2, negative ones included, seeks from the start.
int whence(int origin)
{
    switch (origin) {
    case 1: return SEEK_CUR;
    case 2: return SEEK_END;
    default: return SEEK_SET;
    }
}

}  // namespace

bool InStream::open(const char* path)
{
    // Closing first means a reopened stream does not leak its previous FILE. A failed fopen leaves
    // fp null, so later reads return 0.
    close();
    fp = std::fopen(path, "rb");
    return fp != nullptr;
}

void InStream::close()
{
    if (fp) {
        std::fclose(fp);
        fp = nullptr;
    }
}

void InStream::rewind()
{
    if (fp)
        std::rewind(fp);
}

size_t InStream::read(void* buf, size_t size)
{
    if (!fp)
        return 0;
    return std::fread(buf, 1, size, fp);
}

size_t InStream::readDirect(void* buf, size_t size)
{
    return read(buf, size);
}

const void* InStream::view(size_t)
{
    return nullptr;
}

bool InStream::endOfFile() const
{
    if (!fp)
        return true;
    return std::feof(fp) != 0;
}

bool InStream::seek(long offset, int origin)
{
    // The true result here means a seek on an unopened stream only shows up later, as a read of 0
    // bytes.
    if (!fp)
        return true;
    return std::fseek(fp, offset, whence(origin)) == 0;
}

bool OutStream::open(const char* path)
{
    close();
    fp = std::fopen(path, "wb");
    return fp != nullptr;
}

void OutStream::close()
{
    if (fp) {
        std::fclose(fp);
        fp = nullptr;
    }
}

size_t OutStream::write(const void* buf, size_t size)
{
    if (!fp)
        return 0;
    return std::fwrite(buf, 1, size, fp);
}

void* OutStream::room(size_t)
{
    return nullptr;
}

bool OutStream::seek(long offset, int origin)
{
    if (!fp)
        return true;
    return std::fseek(fp, offset, whence(origin)) == 0;
}

void OutStream::flush()
{
    if (fp)
        std::fflush(fp);
}
