// A metadictionary written by the partition writer and loaded by the
// partition reader, in both forms the options select.
#include <gtest/gtest.h>

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/file/LibraryOptions.h"
#include "mxf/file/MXFFile.h"
#include "mxf/file/Partition.h"
#include "mxf/objects/DictLoad.h"
#include "mxf/objects/DictRecords.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDOType.h"
#include "mxf/objects/SymbolSpace.h"
#include "tests/mxf/dictionary/MetaDictSupport.h"

namespace vevido {
namespace {

using test::Options;

// Counts the sets for which IsA(Class) holds.
int Count(const MDObjectList& Sets, const UL& Class)
{
    int N = 0;
    for (const MDObjectPtr& Set : Sets)
        if (Set->IsA(Class)) ++N;
    return N;
}

// One write configuration: the option bits used when writing, and the class of the set expected to
// carry the dictionary in the header that is read back.
struct Form {
    UInt64 WriteOptions;
    const UL* DictionaryClass;
};

// A set of a class the compiled-in dictionary lacks, which the
// metadictionary must describe.
UL ExtraSet, ExtraItem;

class PartitionMetadict : public ::testing::TestWithParam<Form> {
protected:
    // Runs once per suite: it registers a set class with one UInt16 item under fresh labels and
    // keeps the labels in the globals, so each test can build and count objects of that class.
    static void SetUpTestSuite()
    {
        initDictionary();
        ExtraSet = test::FreshLabel(0x02, 0x53);
        ExtraItem = test::FreshLabel();
        ClassRecordPtr Item(new ClassRecord);
        Item->Class = 5;
        Item->Name = "ExtraCount";
        Item->Detail = "ExtraCount";
        Item->Base = "UInt16";
        Item->UL = new UL(ExtraItem);
        Item->Tag = 0xff20;
        Item->Usage = 1;
        ClassRecordPtr Set(new ClassRecord);
        // Class 2 with MinSize and MaxSize 2 are the values ApplyKeyCoding gives a label with byte
        // 0x53 in the KeyCoding test, and ExtraSet is made with that byte.
        Set->Class = 2;
        Set->MinSize = 2;
        Set->MaxSize = 2;
        Set->Name = "ExtraSet";
        Set->Detail = "ExtraSet";
        // Based on InterchangeObject, so the set is read as an InterchangeObject.
        Set->Base = "InterchangeObject";
        Set->UL = new UL(ExtraSet);
        Set->Children = {Item};
        ClassRecordList Classes{Set};
        // LoadClasses returns 0 on success, and an assertion failure here stops the suite setup.
        ASSERT_EQ(LoadClasses(Classes, DefaultSymbolSpace), 0);
    }
};

TEST_P(PartitionMetadict, WrittenBeforeThePrefaceAndLoadedBack)
{
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenMemory());

    PartitionPtr Header(new Partition(Labels::ClosedCompleteHeader));
    MDObjectPtr Preface(new MDObject(Labels::Preface));
    Preface->SetUInt(Labels::Version, 258);
    Header->AddMetadata(Preface);
    MDObjectPtr Extra(new MDObject(ExtraSet));
    Extra->SetUInt(ExtraItem, 7);
    Header->AddMetadata(Extra);
    {
        // The options are scoped to the write only, so the read below runs under its own options,
        // and the capture lets the test check that no ERROR was logged.
        Options O(GetParam().WriteOptions);
        MessageCapture Capture;
        File->WritePartition(Header, true);
        EXPECT_EQ(Capture.Text().find("ERROR"), std::string::npos) << Capture.Text();
    }
    ASSERT_FALSE(File->WriteFailed());

    // Rewinds the memory file so that ReadPartition parses the header just written.
    File->Seek(0);
    PartitionPtr Read = File->ReadPartition();
    ASSERT_TRUE(Read);
    // Reading always uses OptionLoadMetadict, whichever form was written.
    Options O(OptionLoadMetadict);
    MessageCapture Capture;
    Read->ReadMetadata();

    // The Preface is written once in either form: by the loop over the
    // header's sets, or through the Root that names it.
    EXPECT_EQ(Count(Read->AllObjects, Labels::Preface), 1);
    // Exactly one set of the form's dictionary class must come back.
    EXPECT_EQ(Count(Read->AllObjects, *GetParam().DictionaryClass), 1);
    EXPECT_EQ(Count(Read->AllObjects, ExtraSet), 1);
    EXPECT_EQ(Capture.Text().find("ERROR"), std::string::npos) << Capture.Text();
    // LoadMetaDictionaries reports success as true; the captured messages are printed if it fails.
    EXPECT_TRUE(Read->LoadMetaDictionaries()) << Capture.Text();
}

// The plain metadictionary option is expected to produce a MetaDictionary set; adding the
// extension-scheme option is expected to produce a Root set instead.
INSTANTIATE_TEST_SUITE_P(Forms, PartitionMetadict,
                         ::testing::Values(Form{OptionMetadict, &Labels::MetaDictionary},
                                           Form{OptionMetadict | OptionExtensionScheme, &Labels::Root}));

// Only the logged messages are checked here, not the written partition.
TEST(PartitionMetadictFailures, NoPrefaceWritesNoDictionary)
{
    initDictionary();
    MXFFilePtr File(new MXFFile);
    ASSERT_TRUE(File->OpenMemory());
    PartitionPtr Header(new Partition(Labels::ClosedCompleteHeader));
    Header->AddMetadata(MDObjectPtr(new MDObject(Labels::Identification)));

    // OptionAllClassesMetadict requests every known class, which the first expected message names.
    Options O(OptionMetadict | OptionAllClassesMetadict);
    MessageCapture Capture;
    File->WritePartition(Header, true);
    EXPECT_NE(Capture.Text().find("Full metadictionary of all known classes"), std::string::npos);
    EXPECT_NE(Capture.Text().find("No Preface set found in WriteMetadict()"), std::string::npos);
}

} // namespace
} // namespace vevido
