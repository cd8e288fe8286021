// Loading class records into class definitions, retrying those whose base
// class, value type or parent comes later.
#include "core/Messages.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/MDOType.h"

namespace vevido {

UInt32 CountClassRecords(const ClassRecordList& Classes)
{
    UInt32 Count = static_cast<UInt32>(Classes.size());
    for (const ClassRecordPtr& Record : Classes)
        if (!Record->Children.empty()) Count += CountClassRecords(Record->Children);
    return Count;
}

int LoadClasses(ClassRecordList& ClassesData, SymbolSpacePtr Space)
{
    int Result = 0;

    // The class builder also queues here the children it cannot define yet.
    ClassRecordList Unresolved;
    for (const ClassRecordPtr& Record : ClassesData) {
        if (!MDOType::DefineClass(Record, Space, &Unresolved, MDOTypePtr())) Unresolved.push_back(Record);
    }

    if (!Unresolved.empty()) {
        // A pass that defined containers but queued some of their children
        // leaves as many records but fewer in all: that is progress.
        if (Unresolved.size() == ClassesData.size()
            && CountClassRecords(Unresolved) == CountClassRecords(ClassesData)) {
            Error("Undefined base class or circular reference in class definitions (first unresolvable = %s)\n",
                  Unresolved.front()->Name.c_str());
            for (const ClassRecordPtr& Record : Unresolved) Debug("Unresolved Class: %s\n", Record->Name.c_str());
            return -1;
        }

        // The retry reports what it cannot resolve; its failure is this load's.
        if (LoadClasses(Unresolved, Space) != 0) Result = -1;
    }

    MDOType::BuildDictionaryPrimer();
    return Result;
}

} // namespace vevido
