/*
 * Gives value traits their default behaviour and a process-wide registry of traits by name. Each
 * integer and string accessor only reports on the error sink, naming the object and the traits,
 * then returns 0 or "Base", so a subclass overrides just the operations it supports. ReadValue
 * copies raw bytes into the object's value buffer, letting the object decide the final size. Add
 * and Find share one name-keyed map that is built on first use and refuse a second entry under a
 * taken name.
 */
#include "mxf/objects/MDTraits.h"

#include <cstring>
#include <map>

#include "core/Messages.h"
#include "mxf/objects/MDObject.h"

namespace vevido {

namespace {

// Keyed by the traits name. The map holds at most one traits object per name.
typedef std::map<std::string, MDTraitsPtr> TraitsRegistry;

// Built on first use so that it exists before any registration and
// outlives every user.
TraitsRegistry& Registry()
{
    static TraitsRegistry Traits;
    return Traits;
}

} // namespace

bool MDTraits::HandlesWholeArray() const
{
    // Base traits never claim an array value as a whole; only an override returns true.
    return false;
}

void MDTraits::SetInt(MDObject* Object, Int32)
{
    // Unsupported setters only report. The value object is left as it was.
    Error("Called SetInt() on %s which has traits of %s and does not support SetInt()\n",
          Object->Name().c_str(), Name().c_str());
}

void MDTraits::SetInt64(MDObject* Object, Int64)
{
    Error("Called SetInt64() on %s which has traits of %s and does not support SetInt64()\n",
          Object->Name().c_str(), Name().c_str());
}

void MDTraits::SetUInt(MDObject* Object, UInt32)
{
    Error("Called SetUInt() on %s which has traits of %s and does not support SetUInt()\n",
          Object->Name().c_str(), Name().c_str());
}

void MDTraits::SetUInt64(MDObject* Object, UInt64)
{
    Error("Called SetUInt64() on %s which has traits of %s and does not support SetUInt64()\n",
          Object->Name().c_str(), Name().c_str());
}

void MDTraits::SetString(MDObject* Object, std::string)
{
    Error("Called SetString() on %s which has traits of %s and does not support SetString()\n",
          Object->Name().c_str(), Name().c_str());
}

Int32 MDTraits::GetInt(MDObject* Object)
{
    Error("Called GetInt() on %s which has traits of %s and does not support GetInt()\n",
          Object->Name().c_str(), Name().c_str());
    // After the report the caller gets 0, the same as a real zero value.
    return 0;
}

Int64 MDTraits::GetInt64(MDObject* Object)
{
    Error("Called GetInt64() on %s which has traits of %s and does not support GetInt64()\n",
          Object->Name().c_str(), Name().c_str());
    return 0;
}

UInt32 MDTraits::GetUInt(MDObject* Object)
{
    Error("Called GetUInt() on %s which has traits of %s and does not support GetUInt()\n",
          Object->Name().c_str(), Name().c_str());
    return 0;
}

UInt64 MDTraits::GetUInt64(MDObject* Object)
{
    Error("Called GetUInt64() on %s which has traits of %s and does not support GetUInt64()\n",
          Object->Name().c_str(), Name().c_str());
    return 0;
}

std::string MDTraits::GetString(MDObject* Object, OutputFormat)
{
    // A subclass that overrides only the one-argument GetString still serves formatted requests
    // through this.
    return GetString(Object);
}

std::string MDTraits::GetString(MDObject* Object)
{
    Error("Called GetString() on %s which has traits of %s and does not support GetString()\n",
          Object->Name().c_str(), Name().c_str());
    // After the report the caller gets the text "Base".
    return "Base";
}

UInt64 MDTraits::ReadValue(MDObject* Object, const UInt8* Buffer, UInt64 Size, Int32 Count)
{
    // Count scales the element size, e.g. Size 4 with Count 3 reads 12 bytes; Count 0 keeps Size
    // as given.
    if (Count != 0) Size *= static_cast<UInt64>(Count);

    // ResizeValue reports the size the value really took. For a fixed-size type this can differ
    // from Size, e.g. 8 when 12 bytes are offered.
    UInt64 Used = Object->ResizeValue(Size);
    if (Used <= Size) {
        // The value is exactly the bytes, or the first Used of them when a
        // fixed size is smaller than what is offered.
        Object->SetData(Used, Buffer);
        return Used;
    }

    // A fixed size above the bytes offered: the rest is zero, and only the
    // bytes offered count as taken.
    if (Size) std::memcpy(Object->Value.Data, Buffer, Size);
    // Zero-fills the tail past the copied bytes, e.g. a fixed size of 4 with 2 bytes offered
    // copies 2, zeroes 2 and returns 2.
    std::memset(Object->Value.Data + Size, 0, Used - Size);
    return Size;
}

bool MDTraits::CopyValue(MDObject*, MDObject*)
{
    // False means the caller must do the copy itself.
    return false;
}

bool MDTraits::Add(std::string Name, MDTraitsPtr Trait)
{
    // Reaching the map through Registry() lets Add run from other files' static initialisers
    // before this file's statics exist.
    TraitsRegistry& Traits = Registry();
    if (Traits.find(Name) != Traits.end()) {
        // The earlier entry stays in place; the new traits are not stored.
        Error("Internal error - two traits defined with the name \"%s\"\n", Name.c_str());
        return false;
    }
    Traits.insert(TraitsRegistry::value_type(Name, Trait));
    return true;
}

MDTraitsPtr MDTraits::Find(std::string Name)
{
    TraitsRegistry& Traits = Registry();
    TraitsRegistry::iterator it = Traits.find(Name);
    // An unknown name gives an empty pointer, not the default traits.
    if (it == Traits.end()) return MDTraitsPtr();
    return it->second;
}

std::string MDTraits_DefaultTraits::Name() const
{
    // This text is both the registry key and the name shown in error messages.
    return "vevido::MDTraits_DefaultTraits";
}

} // namespace vevido
