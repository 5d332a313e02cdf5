/*
 * Exercises the session store on real files: its tagged record format, the folders it derives from
 * user and application names, and the parked-session format layered on those records. The fixtures
 * prepare a registry text and a scratch folder, then start the configuration, because the store
 * singleton takes its directory from there. Tests usually write through a writer, destroy it, and
 * then inspect the file's bytes or read them back through a reader; others place handmade bytes,
 * links or pipes on disk and check how they are refused. Failures show up in three ways: low-level
 * opens and writes throw, the store's lookups return null, and parked-session calls return null or
 * false with a reason in a string.
 */
#include "om/BinaryFileStream.h"

#include "om/AttributeMap.h"
#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/ParkedSessionFile.h"

#include "fixtures/services/log_sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Passed to TOmSingletonManager::Create by the fixture. The configuration is registered under its
// name before Start runs, so it can already be found through the manager while it starts. The
// argument is not used.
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
    // The registry text goes into Log in the initialiser list, so it is in place before the body
    // starts the configuration that reads it. With `configured` false the text is empty and the
    // Directory value stays unset.
    explicit StoreTest(bool configured = true)
        : Log(configured ? "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\BinaryFileStream]\n"
                           "\"Directory\"=\"" + StoreDir() + "\"\n\n"
                         : "")
    {
        // Several tests put files straight into this folder without opening the store, so it has
        // to exist before a test body runs.
        std::filesystem::create_directory(StoreDir());
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    ~StoreTest() override
    {
        // The platform stops first, while the store folder still exists and while Log, a member
        // destroyed only after this body, is still alive.
        OmPlatformStop();
        std::filesystem::remove_all(StoreDir());
    }

    static std::string StoreDir()
    {
        // The process number keeps test processes that run side by side out of each other's
        // folders. The static makes the constructor, the test body and the destructor agree on one
        // path.
        static const std::string dir = "/tmp/store-test-" + std::to_string(::getpid());
        return dir;
    }
    static Bytes FileBytes(const std::string& path)
    {
        // Converts to uint8_t so that bytes above 0x7F compare equal to literals such as 0xE9; a
        // plain char may be signed and would hold a negative number there.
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

// Runs with an empty registry text, so the store falls back to its built-in directory name.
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
        // The writer lives only in this block, so it is destroyed before the file is read back
        // below.
        auto writer = TOmBinaryFileStream::Instance()->CreateWriter(attributes);
        ASSERT_NE(writer, nullptr);
        const uint8_t abc[] = {'a', 'b', 'c'};
        writer->Write(2, 3, abc);
        writer->Write(1001, 0, nullptr);
    }
    // A record is a two-byte tag, a four-byte length and then the data, low byte first. Tag 1001
    // is 0x03E9 and so appears as E9 03. The first record takes 6 + 3 bytes and the empty one 6,
    // which makes 15.
    EXPECT_EQ(FileBytes(path), (Bytes{0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0xE9, 0x03, 0, 0, 0, 0}));

    auto reader = TOmBinaryFileStream::Instance()->CreateReader(attributes);
    ASSERT_NE(reader, nullptr);
    // The search passes over the record with tag 2 to reach this one.
    EXPECT_TRUE(reader->FindRecord(1001));
    EXPECT_EQ(reader->GetTag(), 1001);
    EXPECT_EQ(reader->GetLength(), 0);
    // A search starts after the current record and does not look at it again, so the second search
    // for the same tag runs off the end. That counts as end of file, not as an error.
    EXPECT_FALSE(reader->FindRecord(1001));
    EXPECT_TRUE(reader->IsEof());
    EXPECT_FALSE(reader->IsError());

    // Records come back in order, with their data; a missing tag reads to the end.
    TOmBinaryFileReader again(path);
    // ReadNext returns the error indicator, not whether a record was read: false here means that
    // the record came in well, while the oversized record in HugeLengthsAllocateNothing gives
    // true.
    EXPECT_FALSE(again.ReadNext());
    ASSERT_EQ(again.GetLength(), 3);
    EXPECT_EQ(Bytes(again.GetData(), again.GetData() + 3), (Bytes{'a', 'b', 'c'}));
    // The reader stands on the first record, so this search passes 1001 and reaches the end. There
    // the tag falls back to 0 instead of keeping the last record's value.
    EXPECT_FALSE(again.FindRecord(7));
    EXPECT_TRUE(again.IsEof());
    EXPECT_EQ(again.GetTag(), 0);
}

TEST_F(StoreTest, CutFilesEndTheReadingWithAnEmptyRecord)
{
    const std::string path = StoreDir() + "/cut.ser";
    const Bytes whole = {0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 'd', 'a', 't', 'a'};
    // Three bytes end inside the six-byte record head, after the tag and one byte of the length.
    // Eight bytes hold the whole head but only two of the four data bytes. Both must look the same
    // to the caller.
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
    // The explicit count of 10 is needed because the text contains NUL bytes, at which a plain
    // conversion would stop. The literal is split before "abcd" because a hex escape takes in all
    // hex digits that follow, and a to d are hex digits. The length bytes FF FF FF 7F read low
    // byte first give 0x7FFFFFFF.
    om_test::WriteFile(path, std::string("\x01\x00\xff\xff\xff\x7f" "abcd", 10));
    TOmBinaryFileReader reader(path);
    EXPECT_TRUE(reader.ReadNext());
    EXPECT_TRUE(reader.IsError());
    EXPECT_EQ(reader.GetTag(), 0);
    EXPECT_EQ(reader.GetLength(), 0);
    EXPECT_EQ(reader.GetData(), nullptr);
    // After the error the reader finds nothing more, even for the tag that the bad record itself
    // carried.
    EXPECT_FALSE(reader.FindRecord(1));

    // A negative length carries no data and the next record follows.
    om_test::WriteFile(path, std::string("\x01\x00\xfe\xff\xff\xff\x02\x00\x01\x00\x00\x00z", 13));
    // The length bytes FE FF FF FF are -2 as a signed 32-bit number. GetLength reports that value
    // unchanged, so callers must not use it as a size without checking its sign. The next head is
    // read directly after these six bytes.
    TOmBinaryFileReader negative(path);
    EXPECT_FALSE(negative.ReadNext());
    EXPECT_EQ(negative.GetLength(), -2);
    EXPECT_TRUE(negative.FindRecord(2));
    EXPECT_EQ(negative.GetData()[0], 'z');
}

TEST_F(StoreTest, OpenAndWriteFailures)
{
    // The parent folders do not exist either, so the writer, which would otherwise create the
    // file, fails here as the reader does.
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
    // Something put in a file's place is not waited on.
    const std::string pipe = StoreDir() + "/pipe";
    // A blocking open of a named pipe waits until the other end is opened. Nobody opens it here,
    // so a constructor that waited would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(TOmBinaryFileWriter{pipe}, EExFile);
    EXPECT_THROW(TOmBinaryFileReader{pipe}, EExFile);
    // On Linux this device opens normally and fails each write as if the disk were full, so the
    // exception comes from Write and not from the constructor.
    TOmBinaryFileWriter full("/dev/full");
    const uint8_t byte = 1;
    try {
        full.Write(1, 1, &byte);
        ADD_FAILURE();
    } catch (const EExFile& e) {
        EXPECT_STREQ(e.Message(), "Cannot write session data to file /dev/full.");
    }
}

// Names are a client's text: each is one folder of the store, private to
// the server, whatever it holds; only empty names are refused.
TEST_F(StoreTest, HostileNamesStayInsideTheStoreAndPrivate)
{
    namespace fs = std::filesystem;
    const std::string longName(200, 'x');
    // The pairs are chosen to collide or escape under a careless mapping. "a/b" becomes "a%2Fb",
    // so a user really named "a%2Fb" needs another folder. The two long names share their first
    // 200 characters, so merely cutting them would make them equal. Seventy slashes at three
    // characters each would give 210, over the limit of 100 checked below.
    const std::pair<std::string, std::string> names[] = {
        {"..", "Demo"}, {"Web", "Demo"}, {"Apps", "Demo"}, {"a/b", "Demo"}, {"a%2Fb", "Demo"}, {".", ".."},
        {"alice", "..\\x"}, {"De\nmo", "al\x7f"}, {longName, "Demo"}, {longName + "y", "Demo"},
        {std::string(70, '/'), "Demo"}};
    std::set<std::string> paths;
    for (const auto& [user, application] : names) {
        TOmAttributeMap attributes;
        SetNames(attributes, user, application);
        const std::string path = TOmBinaryFileStream::Instance()->GetStorePath(attributes);
        ASSERT_FALSE(path.empty()) << user << "|" << application;
        // The set refuses a path that it already holds, which is how two names mapped to one place
        // are noticed.
        EXPECT_TRUE(paths.insert(path).second) << "two names share " << path;
        // Exactly two folders below the store, each a short name.
        const fs::path relative = fs::path(path).lexically_relative(StoreDir());
        // The three parts are the user's folder, the application's folder and the session file.
        ASSERT_EQ(std::distance(relative.begin(), relative.end()), 3) << path;
        for (const fs::path& part : relative) {
            EXPECT_LE(part.string().size(), 100u) << path;
            // Without a leading dot a part can be neither "." nor "..", so it cannot lead back up
            // out of the store.
            EXPECT_NE(part.string()[0], '.') << path;
        }
        {
            auto writer = TOmBinaryFileStream::Instance()->CreateWriter(attributes);
            ASSERT_NE(writer, nullptr) << path;
            const uint8_t byte = 7;
            writer->Write(3, 1, &byte);
        }
        auto reader = TOmBinaryFileStream::Instance()->CreateReader(attributes);
        ASSERT_NE(reader, nullptr) << path;
        EXPECT_TRUE(reader->FindRecord(3)) << path;
        // The mask keeps only the nine permission bits. The file must be 0600, and both folders
        // above it 0700.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(fs::path(path).parent_path().parent_path()).permissions() & fs::perms::all,
                  fs::perms::owner_all);
    }
    EXPECT_EQ(OmStoreFolderName("a/b"), "a%2Fb");
    // Escaping the first dot is enough, since "%2E." no longer has a special meaning as a folder
    // name.
    EXPECT_EQ(OmStoreFolderName(".."), "%2E.");
    EXPECT_EQ(OmStoreFolderName("alice"), "alice");
    for (const auto& [user, application] : {std::pair<std::string, std::string>{"", "Demo"}, {"Demo", ""}}) {
        TOmAttributeMap attributes;
        SetNames(attributes, user, application);
        // An empty name is answered with null and not with an exception, so callers have to test
        // the pointer.
        EXPECT_EQ(TOmBinaryFileStream::Instance()->CreateWriter(attributes), nullptr);
    }
    // A reader of a session never stored is null too.
    TOmAttributeMap fresh;
    SetNames(fresh, "bob", "Demo");
    EXPECT_EQ(TOmBinaryFileStream::Instance()->CreateReader(fresh), nullptr);
}

// A link where a folder or a file of the store would be is never followed:
// the writer and reader refuse it and the listing names it.
TEST_F(StoreTest, LinksInTheStoreAreNeverFollowed)
{
    namespace fs = std::filesystem;
    // This folder lies beside the store folder, not in it, so the fixture's clean-up does not
    // reach it and the test removes it itself at the end.
    const std::string elsewhere = StoreDir() + "-elsewhere";
    fs::create_directories(elsewhere + "/Demo");
    om_test::WriteFile(elsewhere + "/Demo/session.ser", "secret");
    // The two links cover both levels: for "mallory" the user's folder is a link, while for
    // "alice" the folders are real and only the session file is one.
    fs::create_directory_symlink(elsewhere, StoreDir() + "/mallory");
    fs::create_directories(StoreDir() + "/alice/Demo");
    fs::create_symlink(elsewhere + "/Demo/session.ser", StoreDir() + "/alice/Demo/session.ser");
    for (const char* user : {"mallory", "alice"}) {
        TOmAttributeMap attributes;
        SetNames(attributes, user, "Demo");
        EXPECT_EQ(TOmBinaryFileStream::Instance()->CreateReader(attributes), nullptr) << user;
        EXPECT_EQ(TOmBinaryFileStream::Instance()->CreateWriter(attributes), nullptr) << user;
    }
    // Unchanged content shows that the refused writer did not truncate or write the link's target
    // on its way to the refusal.
    EXPECT_EQ(om_test::ReadFile(elsewhere + "/Demo/session.ser"), "secret");
    std::vector<std::string> links;
    // Links are left out of the returned files and go into the second argument. A linked folder is
    // named itself and not entered, so the session file behind "mallory" appears in neither list.
    EXPECT_TRUE(OmListStoreFiles(StoreDir(), &links).empty());
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{StoreDir() + "/alice/Demo/session.ser", StoreDir() + "/mallory"}));
    fs::remove_all(elsewhere);
}

// The store is the server's own: not inside what the web port serves or
// the hosts' folder, not through a link, and locked by one process, whose
// number the refusal of a second names.
TEST_F(StoreTest, TheStoreIsOpenedByOneServerOnlyAndNeverInsideWebOrApps)
{
    namespace fs = std::filesystem;
    const std::string root = StoreDir() + "/root";
    fs::create_directories(root + "/Web");
    fs::create_directories(root + "/Apps");
    // With this link a path such as web-link/s lies in Web/ only after the link is resolved, so
    // comparing the text of the paths would miss it.
    fs::create_directory_symlink(root + "/Web", root + "/web-link");
    struct Case {
        std::string Directory;
        const char* Expected;
    };
    fs::create_directory_symlink(root + "/Apps", root + "/store-link");
    // Each message must contain both the reason and the directory as it was given, not its
    // resolved form. The cases also cover a "." part, trailing slashes and folders that do not
    // exist yet.
    for (const Case& c : {Case{root + "/Web", "lies inside the server's Web/ folder, which the web port serves"},
                          Case{root + "/Web/store", "lies inside the server's Web/ folder"},
                          Case{root + "/./Apps/x/", "lies inside the server's Apps/ folder, which holds the"},
                          Case{root + "/web-link/s", "lies inside the server's Web/ folder"},
                          Case{root + "/store-link/", "lies inside the server's Apps/ folder"},
                          Case{root + "/other-link", "is a link, which the server does not follow"}}) {
        // This link points to the store folder, which lies in neither Web/ nor Apps/, so only the
        // rule against links can refuse it.
        if (c.Directory.ends_with("other-link"))
            fs::create_directory_symlink(StoreDir(), c.Directory);
        try {
            OmCheckStoreFolder(c.Directory, root);
            ADD_FAILURE() << c.Directory;
        } catch (const EExException& e) {
            EXPECT_NE(std::string(e.Message()).find(c.Expected), std::string::npos) << e.Message();
            EXPECT_NE(std::string(e.Message()).find(c.Directory), std::string::npos) << e.Message();
        }
    }
    // "Website" begins with the letters of "Web" but is another folder, so the check must compare
    // whole path parts and not a text prefix. None of these folders exists, and that alone is no
    // reason to refuse one.
    for (const std::string& fine : {root + "/SessionStore", root + "/Website", root + "/../elsewhere"})
        EXPECT_NO_THROW(OmCheckStoreFolder(fine, root)) << fine;
    // The stream reads its setting once per process: the checks run on the
    // store's own helper here, and through a real start in the server's tests.
    EXPECT_EQ(TOmBinaryFileStream::Instance()->GetDirectory(), StoreDir());
    // Open takes the lock that the rest of the test relies on: it leaves store.lock holding this
    // process's number and a newline.
    TOmBinaryFileStream::Instance()->Open(root);
    EXPECT_TRUE(TOmBinaryFileStream::Instance()->IsOpen());
    EXPECT_EQ(TOmBinaryFileStream::Instance()->GetStoreId().size(), 32u);
    EXPECT_EQ(om_test::ReadFile(StoreDir() + "/store.lock"), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(fs::status(StoreDir() + "/store.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The lock is already held through Open, so a second attempt is refused even within the same
    // process, and the number in the message is this process's own. On success the function
    // returns a descriptor that the caller must close, hence the close around the call.
    try {
        ::close(OmLockStoreFolder(StoreDir()));
        ADD_FAILURE() << "a second lock was taken";
    } catch (const EExException& e) {
        EXPECT_NE(std::string(e.Message()).find("is in use by another server (process " +
                                                std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << e.Message();
    }
}
TEST_F(DefaultStoreTest, DefaultDirectoryIsAFolderOfItsOwn)
{
    // The default directory is a relative path, so the test moves into its scratch folder to keep
    // the store out of wherever it was started. The current folder belongs to the whole process,
    // so it is put back before the fixture deletes the scratch folder.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(StoreDir());
    TOmAttributeMap attributes;
    SetNames(attributes, "alice", "Demo");
    EXPECT_EQ(TOmBinaryFileStream::Instance()->GetDirectory(), "SessionStore");
    TOmBinaryFileStream::Instance()->Open();
    EXPECT_EQ(TOmBinaryFileStream::Instance()->GetStorePath(attributes), "SessionStore/alice/Demo/session.ser");
    // The writer is a temporary that is gone at the end of this statement; the file it created
    // stays.
    EXPECT_NE(TOmBinaryFileStream::Instance()->CreateWriter(attributes), nullptr);
    EXPECT_TRUE(std::filesystem::exists(StoreDir() + "/SessionStore/alice/Demo/session.ser"));
    EXPECT_EQ(std::filesystem::status(StoreDir() + "/SessionStore").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::filesystem::current_path(saved);
}

// A parked session's file: the application's records come back after the
// header, byte for byte, and the file is laid out field by field.
TEST_F(StoreTest, AParkedSessionComesBackAsItWasWritten)
{
    const std::string path = StoreDir() + "/parked.ser";
    std::string problem;
    // The braces give the user, the application, the time in milliseconds, the store's identity
    // and an empty last field. The callback adds the application's records between the header and
    // the trailer, and its result says whether storing worked.
    ASSERT_TRUE(OmWriteParkedSession(path, {"alice", "Notes", 0x0102030405060708, "id", {}},
                                     [](IOmSessionDataWriter* writer) {
                                         const uint8_t note[] = {'m', 'i', 'l', 'k'};
                                         writer->Write(7, 4, note);
                                         writer->Write(8, 0, nullptr);
                                         const char missed[] = "the list";
                                         // A record with this tag names something that could not
                                         // be stored. Opening the file gathers such texts into
                                         // NotStored, which is checked below, though the record
                                         // also stays in the file and counts towards its size.
                                         writer->Write(OmNotStoredTag, 8, reinterpret_cast<const uint8_t*>(missed));
                                         return true;
                                     },
                                     problem))
        << problem;
    const Bytes bytes = FileBytes(path);
    // The header record: its tag, its length, "OMPS", format 2, the time, the names, the store.
    const Bytes header = {0xF0, 0xFF, 38,  0,   0,   0,   'O', 'M', 'P', 'S', 2,   0,   8,   7,
                          6,    5,    4,   3,   2,   1,   5,   0,   0,   0,   'a', 'l', 'i', 'c',
                          'e',  5,    0,   0,   0,   'N', 'o', 't', 'e', 's', 2,   0,   0,   0, 'i', 'd'};
    // The header's length of 38 is 4 for the mark, 2 for the format, 8 for the time, then 4 + 5, 4
    // + 5 and 4 + 2 for the three texts with their lengths. With its own six-byte head the record
    // takes 44 bytes. The size is asserted first because the next line would otherwise step past
    // the end of a shorter file.
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    // Each record adds six bytes to its data: 6 + 4 for the note, 6 for the empty one, 6 + 8 for
    // "the list" and 6 + 4 for the trailer's checksum. The whole file is 44 + 40 = 84 bytes.
    EXPECT_EQ(bytes.size(), header.size() + 10 + 6 + 14 + 10);  // three records, then the trailer

    TOmParkedSession parked;
    auto reader = OmOpenParkedSession(path, parked, problem);
    ASSERT_NE(reader, nullptr) << problem;
    EXPECT_EQ(parked.UserName, "alice");
    EXPECT_EQ(parked.AppName, "Notes");
    EXPECT_EQ(parked.ParkedAtMs, 0x0102030405060708);
    EXPECT_EQ(parked.StoreId, "id");
    EXPECT_EQ(parked.NotStored, std::vector<std::string>{"the list"});
    ASSERT_TRUE(reader->FindRecord(7));
    EXPECT_EQ(Bytes(reader->GetData(), reader->GetData() + 4), (Bytes{'m', 'i', 'l', 'k'}));
    // Reading goes on in the order of writing, so the empty record follows the note.
    reader->ReadNext();
    EXPECT_EQ(reader->GetTag(), 8);
}

// Every byte changed and every cut is found before an application sees any
// of it; so is a file that is no parked session. A failed store leaves nothing.
TEST_F(StoreTest, ADamagedParkedSessionIsRefusedWithItsReason)
{
    const std::string path = StoreDir() + "/parked.ser";
    std::string problem;
    const auto note = [](IOmSessionDataWriter* writer) {
        const uint8_t text[] = {'n', 'o', 't', 'e'};
        writer->Write(7, 4, text);
        return true;
    };
    ASSERT_TRUE(OmWriteParkedSession(path, {"bob", "Notes", 1, "id", {}}, note, problem));
    const std::string whole = om_test::ReadFile(path);
    TOmParkedSession parked;
    // One bit of one byte is flipped in each round, starting from the intact text, so heads,
    // lengths, data and the trailer itself are all covered.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        om_test::WriteFile(path, changed);
        // Cleared in each round, since a reason left from the round before would satisfy the check
        // below.
        problem.clear();
        EXPECT_EQ(OmOpenParkedSession(path, parked, problem), nullptr) << "byte " << at;
        EXPECT_FALSE(problem.empty()) << "byte " << at;
    }
    // Starts with an empty file and stops one byte short of the whole, which would be valid.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        om_test::WriteFile(path, whole.substr(0, size));
        EXPECT_EQ(OmOpenParkedSession(path, parked, problem), nullptr) << "cut at " << size;
    }
    // Data after the trailer is refused as well, although everything before it is intact.
    om_test::WriteFile(path, whole + "x");
    EXPECT_EQ(OmOpenParkedSession(path, parked, problem), nullptr);
    // This is a well-formed record with tag 7 and four bytes of data, so it is refused for not
    // being a header and not for damage.
    om_test::WriteFile(path, std::string("\x07\x00\x04\x00\x00\x00note", 10));
    EXPECT_EQ(OmOpenParkedSession(path, parked, problem), nullptr);
    EXPECT_EQ(problem, "it does not begin as a parked session");

    // The handmade file from the step above has to go first, or the folder could not be empty at
    // the end.
    std::filesystem::remove(path);
    EXPECT_FALSE(OmWriteParkedSession(path, {"bob", "Notes", 1, "id", {}},
                                      [](IOmSessionDataWriter*) { return false; }, problem));
    EXPECT_EQ(problem, "the application could not store it");
    EXPECT_TRUE(std::filesystem::is_empty(StoreDir()));  // neither the file nor its temporary
}

// A file of another format is named as such; one of the first format (no
// store identity) is still read.
TEST_F(StoreTest, AParkedSessionOfAnotherFormatIsNamedAndTheFirstFormatIsRead)
{
    const std::string path = StoreDir() + "/parked.ser";
    // Builds a parked file by hand with a chosen format number and a correct checksum. The
    // header's length is written as one byte and three zeros, so the header must stay below 256
    // bytes; with the names used here it has 4 + 2 + 8 + 16 = 30.
    const auto file = [](uint16_t version, const std::string& rest) {
        std::string header = std::string("OMPS") + static_cast<char>(version) + static_cast<char>(version >> 8) +
                             std::string(8, '\0') + rest;
        std::string bytes = std::string("\xF0\xFF", 2) + static_cast<char>(header.size()) + std::string(3, '\0') +
                            header;
        // The trailer: FNV-1a of the header record.
        uint32_t sum = 2166136261u;
        // Reading the bytes as unsigned matters: 0xF0 as a signed char would be extended to
        // 0xFFFFFFF0 and spoil the upper bits of the sum. The multiplication is meant to wrap at
        // 32 bits.
        for (unsigned char c : bytes)
            sum = (sum ^ c) * 16777619u;
        // The trailer's own head is added after the sum is finished, so the checksum covers only
        // what stands before the trailer. Its four bytes follow, lowest first.
        bytes += std::string("\xF1\xFF\x04\x00\x00\x00", 6);
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(sum >> (8 * i));
        return bytes;
    };
    // The count is 4 + 3 for "bob" and 4 + 5 for "Notes". No third text follows, which is why
    // StoreId reads back empty in format 1.
    const std::string names = std::string("\x03\0\0\0bob\x05\0\0\0Notes", 16);
    TOmParkedSession parked;
    std::string problem;
    om_test::WriteFile(path, file(1, names));
    ASSERT_NE(OmOpenParkedSession(path, parked, problem), nullptr) << problem;
    EXPECT_EQ(parked.UserName, "bob");
    EXPECT_EQ(parked.StoreId, "");
    // The checksum is right here too, so the refusal can come only from the format number.
    om_test::WriteFile(path, file(3, names));
    EXPECT_EQ(OmOpenParkedSession(path, parked, problem), nullptr);
    EXPECT_EQ(problem, "it was written by another version of the server (store format 3, this one reads 1 and 2)");
}

TEST_F(StoreTest, TheStoreFilesAreFoundByUserAndApplication)
{
    // The last of these folders gets no session file and so must not be listed. The stray file
    // lies directly in the store, not below a user and an application, and is passed over as well.
    for (const char* folder : {"/alice/Notes", "/alice/Keeper", "/bob/Notes", "/carol/Empty"})
        std::filesystem::create_directories(StoreDir() + folder);
    for (const char* file : {"/alice/Notes/session.ser", "/alice/Keeper/session.ser", "/bob/Notes/session.ser",
                             "/stray.ser"})
        om_test::WriteFile(StoreDir() + file, "");
    std::vector<std::string> files = OmListStoreFiles(StoreDir());
    // Sorted before comparing, so the test does not depend on the order in which the file system
    // lists folders.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{StoreDir() + "/alice/Keeper/session.ser",
                                               StoreDir() + "/alice/Notes/session.ser",
                                               StoreDir() + "/bob/Notes/session.ser"}));
}
