#include "om/BinaryFileStream.h"

#include "om/AttributeMap.h"
#include "om/Configuration.h"
#include "om/Exceptions.h"

#include "fixtures/services/log_sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

// A private folder, a registry whose store directory is `store` (none: the
// default), and the configuration started. Each test runs in its own process,
// so the store singleton reads this registry.
class StoreTest : public testing::Test {
protected:
    explicit StoreTest(bool configured = true)
        : Log(configured ? "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\BinaryFileStream]\n"
                           "\"Directory\"=\"" + StoreDir() + "\"\n\n"
                         : "")
    {
        std::filesystem::create_directory(StoreDir());
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    ~StoreTest() override
    {
        OmPlatformStop();
        std::filesystem::remove_all(StoreDir());
    }

    static std::string StoreDir()
    {
        static const std::string dir = "/tmp/store-test-" + std::to_string(::getpid());
        return dir;
    }
    static Bytes FileBytes(const std::string& path)
    {
        const std::string text = om_test::ReadFile(path);
        return Bytes(text.begin(), text.end());
    }
    static void SetNames(TOmAttributeMap& attributes, const std::string& user, const std::string& application)
    {
        attributes.SetText(OmAttrUserName, user);
        attributes.SetText(OmAttrAppName, application);
    }

    TLogSandbox Log;
};

class DefaultStoreTest : public StoreTest {
protected:
    DefaultStoreTest() : StoreTest(false) {}
};

}  // namespace

TEST_F(StoreTest, WritesRecordsLittleEndianAndFindsThemInOrder)
{
    TOmAttributeMap attributes;
    SetNames(attributes, "alice", "Demo");
    const std::string path = StoreDir() + "/alice/Demo/session.ser";
    {
        auto writer = TOmBinaryFileStream::Instance()->CreateWriter(attributes);
        ASSERT_NE(writer, nullptr);
        const uint8_t abc[] = {'a', 'b', 'c'};
        writer->Write(2, 3, abc);
        writer->Write(1001, 0, nullptr);
    }
    EXPECT_EQ(FileBytes(path), (Bytes{0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0xE9, 0x03, 0, 0, 0, 0}));

    auto reader = TOmBinaryFileStream::Instance()->CreateReader(attributes);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->FindRecord(1001));
    EXPECT_EQ(reader->GetTag(), 1001);
    EXPECT_EQ(reader->GetLength(), 0);
    EXPECT_FALSE(reader->FindRecord(1001));
    EXPECT_TRUE(reader->IsEof());
    EXPECT_FALSE(reader->IsError());

    // Records come back in order, with their data; a missing tag reads to the end.
    TOmBinaryFileReader again(path);
    EXPECT_FALSE(again.ReadNext());
    ASSERT_EQ(again.GetLength(), 3);
    EXPECT_EQ(Bytes(again.GetData(), again.GetData() + 3), (Bytes{'a', 'b', 'c'}));
    EXPECT_FALSE(again.FindRecord(7));
    EXPECT_TRUE(again.IsEof());
    EXPECT_EQ(again.GetTag(), 0);
}

TEST_F(StoreTest, CutFilesEndTheReadingWithAnEmptyRecord)
{
    const std::string path = StoreDir() + "/cut.ser";
    const Bytes whole = {0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 'd', 'a', 't', 'a'};
    for (std::size_t cut : {std::size_t{3}, std::size_t{8}}) {
        om_test::WriteFile(path, std::string(whole.begin(), whole.begin() + cut));
        TOmBinaryFileReader reader(path);
        reader.ReadNext();
        EXPECT_TRUE(reader.IsEof()) << cut;
        EXPECT_EQ(reader.GetTag(), 0) << cut;
        EXPECT_EQ(reader.GetLength(), 0) << cut;
        EXPECT_FALSE(reader.FindRecord(5));
    }
}

TEST_F(StoreTest, HugeLengthsAllocateNothing)
{
    // A record that claims 2^31 - 1 bytes in a file of ten: the error
    // indicator, an empty record, and no allocation of that size (the
    // sanitizers' allocator would refuse it loudly).
    const std::string path = StoreDir() + "/huge.ser";
    om_test::WriteFile(path, std::string("\x01\x00\xff\xff\xff\x7f" "abcd", 10));
    TOmBinaryFileReader reader(path);
    EXPECT_TRUE(reader.ReadNext());
    EXPECT_TRUE(reader.IsError());
    EXPECT_EQ(reader.GetTag(), 0);
    EXPECT_EQ(reader.GetLength(), 0);
    EXPECT_EQ(reader.GetData(), nullptr);
    EXPECT_FALSE(reader.FindRecord(1));

    // A negative length carries no data and the next record follows.
    om_test::WriteFile(path, std::string("\x01\x00\xfe\xff\xff\xff\x02\x00\x01\x00\x00\x00z", 13));
    TOmBinaryFileReader negative(path);
    EXPECT_FALSE(negative.ReadNext());
    EXPECT_EQ(negative.GetLength(), -2);
    EXPECT_TRUE(negative.FindRecord(2));
    EXPECT_EQ(negative.GetData()[0], 'z');
}

TEST_F(StoreTest, OpenAndWriteFailures)
{
    const std::string missing = StoreDir() + "/no/such/file";
    try {
        TOmBinaryFileReader reader(missing);
        ADD_FAILURE();
    } catch (const EExFile& e) {
        EXPECT_STREQ(e.Message(), ("Cannot open file " + missing + " for reading session data.").c_str());
    }
    try {
        TOmBinaryFileWriter writer(missing);
        ADD_FAILURE();
    } catch (const EExFile& e) {
        EXPECT_STREQ(e.Message(), ("Cannot open file " + missing + " for writing session data.").c_str());
    }
    TOmBinaryFileWriter full("/dev/full");
    const uint8_t byte = 1;
    try {
        full.Write(1, 1, &byte);
        ADD_FAILURE();
    } catch (const EExFile& e) {
        EXPECT_STREQ(e.Message(), "Cannot write session data to file /dev/full.");
    }
}

TEST_F(StoreTest, NamesThatLeaveTheirFolderAreRefused)
{
    const std::pair<std::string, std::string> refused[] = {
        {"", "Demo"}, {"Demo", ""}, {"..", "Demo"}, {"alice", "."}, {"a/b", "Demo"},
        {"alice", "..\\x"}, {"alice", "De\nmo"}, {"al\x7f", "Demo"}};
    for (const auto& [user, application] : refused) {
        TOmAttributeMap attributes;
        SetNames(attributes, user, application);
        EXPECT_EQ(TOmBinaryFileStream::Instance()->CreateWriter(attributes), nullptr) << user << "|" << application;
        EXPECT_EQ(TOmBinaryFileStream::Instance()->CreateReader(attributes), nullptr) << user << "|" << application;
    }
    // Nothing was created anywhere.
    EXPECT_TRUE(std::filesystem::is_empty(StoreDir()));

    // A reader of a session never stored is null too.
    TOmAttributeMap fresh;
    SetNames(fresh, "bob", "Demo");
    EXPECT_EQ(TOmBinaryFileStream::Instance()->CreateReader(fresh), nullptr);
}

TEST_F(DefaultStoreTest, DefaultDirectoryIsTheWorkingDirectory)
{
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(StoreDir());
    TOmAttributeMap attributes;
    SetNames(attributes, "alice", "Demo");
    EXPECT_EQ(TOmBinaryFileStream::Instance()->GetStorePath(attributes), "./alice/Demo/session.ser");
    EXPECT_TRUE(std::filesystem::is_directory(StoreDir() + "/alice/Demo"));
    EXPECT_NE(TOmBinaryFileStream::Instance()->CreateWriter(attributes), nullptr);
    EXPECT_TRUE(std::filesystem::exists(StoreDir() + "/alice/Demo/session.ser"));
    std::filesystem::current_path(saved);
}
