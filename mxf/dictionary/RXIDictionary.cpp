// The RXI register callbacks: entries, stems, namespaces and the
// application filter.
#include "mxf/dictionary/RXIDictionary.h"

#include <climits>
#include <cstring>

#include "core/Messages.h"

namespace vevido {

namespace {

// The value of the first attribute of that name, or null.
const char* FindAttribute(const char** Attrs, const std::string& Name)
{
    // Attrs is an Expat-style null-terminated list of name/value pairs. Only an exact match of the
    // full name counts, and a null value reads as "".
    if (!Attrs) return nullptr;
    for (int i = 0; Attrs[i]; i += 2)
        if (Name == Attrs[i]) return Attrs[i + 1] ? Attrs[i + 1] : "";
    return nullptr;
}

// Selects which attribute names are taken for the kind of entry or child being read.
enum AttributeForm { TypeEntry, ElementEntry, GroupEntry, LabelEntry, TypeChild, GroupChild };

void ReadAttributes(const RXIParseState& State, RXIEntry& Entry, const char** Attrs, AttributeForm Form)
{
    if (!Attrs) return;
    // Attribute names arrive as namespace, "|", local name. Attributes outside AttrNS are skipped.
    const std::string Prefix = State.AttrNS + "|";
    for (int i = 0; Attrs[i]; i += 2) {
        const char* Name = Attrs[i];
        const char* Value = Attrs[i + 1] ? Attrs[i + 1] : "";
        if (std::strncmp(Name, Prefix.c_str(), Prefix.size()) != 0) continue;
        const std::string Local = Name + Prefix.size();

        // Three different attributes fill TypeURN, depending on the form: type_urn, target_urn and
        // parent_urn. A later attribute that fills the same field overwrites the earlier one.
        if (Local == "sym") Entry.Sym = Value;
        else if (Local == "urn") Entry.URN = Value;
        else if (Local == "kind" && Form == TypeEntry) Entry.KindText = Value;
        else if (Local == "qualif" && Form == TypeEntry) Entry.Qualif = Value;
        else if (Local == "value" && (Form == TypeEntry || Form == TypeChild)) Entry.Value = Value;
        else if (Local == "type_urn" && (Form == ElementEntry || Form == TypeChild || Form == GroupChild))
            Entry.TypeURN = Value;
        else if (Local == "target_urn" && (Form == TypeEntry || Form == ElementEntry)) Entry.TypeURN = Value;
        else if (Local == "parent_urn" && Form == GroupEntry) Entry.TypeURN = Value;
        else if (Local == "minOccurs" && Form == TypeEntry) Entry.MinOccurs = Value;
        else if (Local == "maxOccurs" && Form == TypeEntry) Entry.MaxOccurs = Value;
        else if (Local == "coding" && Form == GroupEntry) Entry.Coding = Value;
    }
}

// Every new entry starts with Load true, which only the application filter clears. Its namespace
// is taken from the enclosing entry or the namespace stack.
void PushEntry(RXIParseState& State, Int32 Kind, const char** Attrs, AttributeForm Form)
{
    RXIEntry Entry;
    Entry.Kind = Kind;
    Entry.Load = true;
    Entry.NsURI = CurrentNamespace(State);
    ReadAttributes(State, Entry, Attrs, Form);
    State.Entries.push_back(Entry);
}

// Children attach to the innermost entry; with no entry open, the tag is dropped. A child carries
// no NsURI of its own.
void PushChild(RXIParseState& State, Int32 Kind, const char** Attrs, AttributeForm Form)
{
    if (State.Entries.empty()) return;
    RXIEntry Child;
    Child.Kind = Kind;
    Child.Load = true;
    ReadAttributes(State, Child, Attrs, Form);
    State.Entries.back().Children.push_back(Child);
}

void PopStem(RXIParseState& State)
{
    if (!State.Stems.empty()) State.Stems.pop_back();
}

// Removes the innermost entry; back to register level when none is left.
void PopEntry(RXIParseState& State)
{
    if (!State.Entries.empty()) State.Entries.pop_back();
    // State 1 is register level, where the next leaf tag opens a new top-level entry.
    if (State.Entries.empty()) State.State = 1;
}

// A wildcard or stem start tag (also opening a group entry when it
// registers groups).
void StartStem(RXIParseState& State, const char** Attrs)
{
    PushStem(State, Attrs);
    // PushNamespace runs before PushEntry so that, at register level, the group entry takes the
    // ns_uri declared on this same tag.
    PushNamespace(State, Attrs);
    const char* Reg = FindAttribute(Attrs, State.AttrNS + "|reg");
    if (Reg && std::strcmp(Reg, "groups") == 0) {
        State.State = 2;
        PushEntry(State, 3, Attrs, GroupEntry);
    }
}

// The traits rows of an end tag, applied to Entry; true when one applied.
bool EndTraits(RXIParseState& State, RXIEntry& Entry, const std::string& Name)
{
    // Handles the end tags allowed inside traits. Name and detail take the collected State.Text.
    // The app row is checked only when an application name is set. Callers ignore the result.
    if (Name == State.ElementNS + "|traits") {
        State.InTraits = false;
    } else if (Name == State.AttrNS + "|name") {
        Entry.Name = State.Text;
    } else if (Name == State.AttrNS + "|detail") {
        Entry.Detail = State.Text;
    } else if (!State.AppName.empty() && Name == State.ElementNS + "/informative|app") {
        MatchApplication(State, Entry, State.Text);
    } else {
        return false;
    }
    return true;
}

} // namespace

std::string CurrentNamespace(RXIParseState& State)
{
    // An open entry's namespace takes precedence over the innermost declared one.
    if (!State.Entries.empty()) return State.Entries.back().NsURI;
    if (!State.NsStack.empty()) return State.NsStack.back().second;
    return std::string();
}

void PushStem(RXIParseState& State, const char** Attrs)
{
    const char* Sym = FindAttribute(Attrs, State.AttrNS + "|sym");
    const char* URN = FindAttribute(Attrs, State.AttrNS + "|urn");
    State.Stems.emplace_back(Sym ? Sym : "", URN ? URN : "");
}

void PushNamespace(RXIParseState& State, const char** Attrs)
{
    const char* URI = FindAttribute(Attrs, State.AttrNS + "|ns_uri");
    // The namespace is stored with the depth of its tag, so RXIEndElement can drop it when that
    // tag closes.
    if (URI) State.NsStack.emplace_back(State.Depth, URI);
}

// The parse states are: 0 outside the register, 1 at register level, 2 inside an entry, 3 inside a
// link or shoot child, and 4 ignoring everything. Entry kinds are 1 types, 2 elements, 3 groups
// and 4 labels. Depth counts every start tag, even ignored ones, to match the decrement on each
// end tag.
void RXIStartElement(void* UserData, const char* Name, const char** Attrs)
{
    RXIParseState& State = *static_cast<RXIParseState*>(UserData);
    ++State.Depth;
    const std::string N = Name;
    const std::string& E = State.ElementNS;

    switch (State.State) {
    case 0:
        if (N == "register") {
            Error("Unable to parse RXI dictionary format unless compiled with Expat XML parser\n");
            State.State = 4;
        } else if (N == "MXFDictionary" || N == "MXFTypes") {
            if (State.Result) State.Result->XMLForm = true;
            State.State = 4;
        } else {
            Debug("Stepping into outer level <%s>\n", Name);
        }
        return;

    case 1:
        if (N == E + "|leaf_types") {
            State.State = 2;
            PushEntry(State, 1, Attrs, TypeEntry);
        } else if (N == E + "|leaf_elements") {
            State.State = 2;
            PushEntry(State, 2, Attrs, ElementEntry);
        } else if (N == E + "|wildcard" || N == E + "|stem") {
            StartStem(State, Attrs);
        } else if (N == E + "|leaf_groups" || N == E + "|bud_groups") {
            State.State = 2;
            PushEntry(State, 3, Attrs, GroupEntry);
        } else if (N == E + "|leaf_labels") {
            State.State = 2;
            PushEntry(State, 4, Attrs, LabelEntry);
        } else if (N == E + "|trunk" || N == E + "|node") {
            PushNamespace(State, Attrs);
        }
        return;

    case 2: {
        // The innermost entry's kind decides which nested leaf tags open a nested entry: elements
        // inside elements, groups inside groups.
        Int32 Innermost = State.Entries.empty() ? 0 : State.Entries.back().Kind;
        if (N == E + "|traits") {
            State.InTraits = true;
        } else if (N == E + "|link_types" || N == E + "|shoot_types") {
            State.State = 3;
            PushChild(State, 1, Attrs, TypeChild);
        } else if (N == E + "|link_groups" || N == E + "|shoot_groups") {
            State.State = 3;
            PushChild(State, 3, Attrs, GroupChild);
        } else if (N == E + "|leaf_elements" && Innermost == 2) {
            PushEntry(State, 2, Attrs, ElementEntry);
        } else if (N == E + "|leaf_groups" && Innermost == 3) {
            PushEntry(State, 3, Attrs, GroupEntry);
        } else if (N == E + "|leaf_labels" && Innermost == 4) {
            Warning("Unexpected leaf_labels under leaf_labels\n");
        } else if (N == E + "|wildcard" || N == E + "|stem") {
            StartStem(State, Attrs);
        } else if (N == E + "|bud_groups") {
            // A bud_groups tag opens a nested group entry whatever the innermost kind is.
            PushEntry(State, 3, Attrs, GroupEntry);
        }
        return;
    }

    case 3:
        if (N == E + "|traits") State.InTraits = true;
        return;

    default: return;
    }
}

void RXIEndElement(void* UserData, const char* Name)
{
    RXIParseState& State = *static_cast<RXIParseState*>(UserData);
    --State.Depth;
    // A namespace stored at depth 3 is popped when its tag closes and Depth drops to 2.
    if (!State.NsStack.empty() && State.NsStack.back().first > State.Depth) State.NsStack.pop_back();

    const std::string N = Name;
    const std::string& E = State.ElementNS;

    switch (State.State) {
    case 1:
        if (N == E + "|wildcard" || N == E + "|stem") PopStem(State);
        return;

    case 2: {
        if (State.Entries.empty()) {
            State.State = 1;
            return;
        }
        RXIEntry& Entry = State.Entries.back();
        // While in traits, end tags are handled only as trait rows, including the end of traits
        // itself.
        if (State.InTraits) {
            EndTraits(State, Entry, N);
            return;
        }
        if (Entry.Kind == 1 && N == E + "|leaf_types") {
            // Types, groups and labels are built only if the application filter left Load set;
            // elements are built regardless.
            if (Entry.Load) BuildRXIType(State);
            PopEntry(State);
        } else if (Entry.Kind == 2 && N == E + "|leaf_elements") {
            BuildRXIElement(State);
            PopEntry(State);
        } else if (Entry.Kind == 3 && (N == E + "|leaf_groups" || N == E + "|stem" || N == E + "|bud_groups")) {
            if (Entry.Load) BuildRXIGroup(State);
            PopEntry(State);
        } else if (Entry.Kind == 4 && N == E + "|leaf_labels") {
            if (Entry.Load) BuildRXILabel(State);
            PopEntry(State);
        } else if (N == E + "|wildcard" || N == E + "|stem") {
            PopStem(State);
            if (Entry.Kind == 3) PopEntry(State);
        }
        return;
    }

    case 3: {
        // With no entry or child to attach to, the parse falls back to entry or register level.
        if (State.Entries.empty() || State.Entries.back().Children.empty()) {
            State.State = State.Entries.empty() ? 1 : 2;
            return;
        }
        RXIEntry& Child = State.Entries.back().Children.back();
        if (State.InTraits) {
            EndTraits(State, Child, N);
            return;
        }
        // Only the end of the link or shoot tag returns to entry level. Other end tags keep state
        // 3.
        if (Child.Kind == 1 && (N == E + "|link_types" || N == E + "|shoot_types")) State.State = 2;
        else if (Child.Kind == 3 && (N == E + "|link_groups" || N == E + "|shoot_groups")) State.State = 2;
        return;
    }

    default: return;
    }
}

// Returns the version in hundredths, e.g. "1.5" gives 150 and "2" gives 200. Parsing stops at the
// first other character, so "1.2:3" gives 120. Blanks before the number are skipped. Empty text
// gives 0. Beyond two decimals nothing is scaled down: "1.234" gives 1234.
Int32 ParseVersion(const std::string& Text)
{
    size_t i = 0;
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;

    // Capped well above any Int32 result so the scaling below cannot
    // overflow; the result saturates.
    const Int64 Cap = Int64(INT_MAX) * 100;
    Int64 Number = 0;
    int Decimals = 0;
    bool Point = false;
    for (; i < Text.size(); ++i) {
        char C = Text[i];
        if (C >= '0' && C <= '9') {
            Number = Number * 10 + (C - '0');
            if (Number > Cap) Number = Cap;
            if (Point) ++Decimals;
        } else if (C == '.' && !Point) {
            Point = true;
        } else if (C == ' ' && Number == 0 && !Point) {
            continue;
        } else {
            break;
        }
    }
    if (Decimals == 0) Number *= 100;
    else if (Decimals == 1) Number *= 10;
    return Number > INT_MAX ? INT_MAX : static_cast<Int32>(Number);
}

// Text holds space-separated tokens of the forms name, name[lo], name[lo:hi], each optionally
// followed by ~alias. Load is cleared first, so the entry loads only if some token matches. A
// later token never clears it again. A later alias overwrites an earlier one.
void MatchApplication(RXIParseState& State, RXIEntry& Entry, const std::string& Text)
{
    Debug("Comparing this application \"%s\" (version=%.2f) against \"%s\"\n", State.AppName.c_str(),
          State.AppVersion / 100.0, Text.c_str());
    Entry.Load = false;

    size_t Start = 0;
    // Using <= lets the last token be read. Empty tokens from repeated or trailing spaces are
    // skipped.
    while (Start <= Text.size()) {
        size_t End = Text.find(' ', Start);
        if (End == std::string::npos) End = Text.size();
        std::string Token = Text.substr(Start, End - Start);
        Start = End + 1;
        if (Token.empty()) continue;

        Debug(" Testing \"%s\"\n", Token.c_str());
        // The application name ends at the first '[' or '~'.
        size_t P = Token.find_first_of("[~");
        if (P != std::string::npos) {
            std::string AppPart = Token.substr(0, P);
            if (AppPart != State.AppName) {
                Debug(" ->Not a match by name \"%s\"\n", AppPart.c_str());
                continue;
            }
        } else if (Token != State.AppName) {
            Debug(" ->Not a match by name\n");
            continue;
        }

        if (P != std::string::npos && Token[P] == '[') {
            size_t Colon = Token.find(':', P);
            // The bounds are read after '[' and after ':', and ParseVersion stops at ':' or ']'.
            // "app[1.0:2.5]" gives 100 to 250. "app[1.0:]" is open-ended. "app[1.5]" matches only
            // 150.
            Int32 Lower = ParseVersion(Token.substr(P + 1));
            Int32 Upper = Lower;
            if (Colon != std::string::npos) {
                Upper = ParseVersion(Token.substr(Colon + 1));
                if (Upper == 0) Upper = INT_MAX;
            }
            Debug("  Version range = %.2f to %.2f\n", Lower / 100.0, Upper / 100.0);
            if (State.AppVersion < Lower || State.AppVersion > Upper) {
                Debug("  ->Outside range\n");
                continue;
            }
            Debug("  ->Match\n");
            Entry.Load = true;
            // An alias is looked for after the range, as in "app[1.0:2.0]~Other".
            P = Token.find('~', P);
            if (P == std::string::npos) continue;
        } else {
            Entry.Load = true;
            Debug(" ->Match (all versions)\n");
        }

        // Only when aliasing is allowed, everything after '~' replaces the entry's symbol.
        if (State.AllowAlias && P != std::string::npos && Token[P] == '~') {
            std::string Alias = Token.substr(P + 1);
            Debug("  =>Alias %s to %s\n", Entry.Sym.c_str(), Alias.c_str());
            Entry.Sym = Alias;
        }
    }
}

} // namespace vevido
