// The download-data writer: which request comes next, how blocks end a step,
// and the download file's folder, name, modes and bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "messages/CRemoteDownloadDataConfiguration.h"
#include "link/CRemoteDownloadDataWriter.h"
#include "platform/CTime.h"
#include "platform/Files.h"
#include "FileSizeLimit.h"
#include "LinkTestSupport.h"
#include "TempFolder.h"

using namespace linktest;

namespace
{
// Permission bits only; the file type and the set-id bits are masked off. The struct starts zeroed
// and the result of stat is not checked, so a path that is not there reads as 0, which equals
// neither 0600 nor 0700.
unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Gives each test a temporary folder of its own and points XDG_DATA_HOME at it, so the writer
// builds its whole folder tree below that folder.
class DownloadDataWriterTest : public ::testing::Test
{
protected:
    DownloadDataWriterTest() : mEnv("XDG_DATA_HOME", mTemp.Path().c_str()) {}

    // The folder a finished download must end up in. Folder("u1", "Vehicles", 42) is the temporary
    // folder plus /ZolvexTacho/Downloads/u1/Vehicles/42; kind is "Vehicles" or "Drivers".
    std::string Folder(const std::string& user, const char* kind, int id) const
    {
        return mTemp.Path() + "/ZolvexTacho/Downloads/" + user + "/" + kind + "/" + std::to_string(id);
    }

    // Runs the writer to its end; answer gives the data of each request's block.
    std::vector<std::string> Run(CRemoteDownloadDataWriter& writer,
                                 const std::function<std::string(const std::string& request)>& answer,
                                 int limit = 100)
    {
        std::vector<std::string> requests;
        // NextRequest drives the writer: it moves on when the last block ended a step, and the
        // call that returns null is also the one that gives the file its final name.
        while (CTransferData* request = writer.NextRequest())
        {
            // The payload is copied first, because the caller owns the request and deletes it on
            // the next line.
            std::string payload = PayloadOf(request);
            delete request;
            requests.push_back(payload);
            // The block answers the request just made: same counter, and the request's seventh
            // byte (index 6), which says what kind of data was asked for.
            std::unique_ptr<CTransferDataResponse> block(
                Block(writer.GetBlockCounter(), static_cast<unsigned char>(payload[6]), answer(payload)));
            writer.WriteData(block.get());
            // Keeps a writer that never finishes from hanging the test: after 100 blocks the loop
            // stops and the caller's checks fail instead. The limit must start above zero, since
            // only the count that lands exactly on 0 stops it.
            if (--limit == 0)
                break;
        }
        return requests;
    }

    // Asks for the first block and writes it; the partial file's path.
    static std::string WriteFirstBlock(CRemoteDownloadDataWriter& writer)
    {
        // The request is thrown away unread, but it has to be made: it starts the step that the
        // block then belongs to.
        delete writer.NextRequest();
        // Counter 1 and kind 1, so this suits only configurations whose first field is 1. Three
        // bytes are less than a full block, so the step is over and the next NextRequest call goes
        // on or finishes the file.
        std::unique_ptr<CTransferDataResponse> block(Block(1, 1, "abc"));
        writer.WriteData(block.get());
        return writer.GetFilePath();
    }

    // Must stay above mEnv: members are built in this order, and the constructor reads
    // mTemp.Path() to set the variable.
    TempFolder mTemp;
    ScopedEnv mEnv;
};

// Every fsync of the program while a test records them: what was synced
// and, for a folder, its finished files at that moment.
std::mutex gSyncLock;
// Null while no test records. It points into the living ScopedSyncLog and owns nothing; read and
// change it only under gSyncLock.
std::vector<std::string>* gSyncs = nullptr;

// Records the syncs between its construction and its end. Use one at a time: a second would
// redirect the pointer, and whichever ended first would stop the recording for both.
class ScopedSyncLog
{
public:
    ScopedSyncLog()
    {
        std::lock_guard<std::mutex> guard(gSyncLock);
        gSyncs = &mSyncs;
    }
    // Clearing the pointer under the lock keeps an fsync on another thread from adding to the
    // vector while it is being destroyed.
    ~ScopedSyncLog()
    {
        std::lock_guard<std::mutex> guard(gSyncLock);
        gSyncs = nullptr;
    }
    // Hands out a copy taken under the lock, so the caller can compare it while syncs still come
    // in.
    std::vector<std::string> Syncs()
    {
        std::lock_guard<std::mutex> guard(gSyncLock);
        return mSyncs;
    }

private:
    std::vector<std::string> mSyncs;
};

// The payload a request must have: four fixed bytes, the block counter with its low byte first,
// the kind, then the tail. Request(1, 3) gives 24 54 2C 36 01 00 03. The counter has two bytes, so
// it must stay within 65535.
std::string Request(int counter, int trtp, const std::string& tail = "")
{
    return Bytes({0x24, 0x54, 0x2C, 0x36, counter & 0xFF, counter >> 8, trtp}) + tail;
}

// A time as the four bytes of a period request, high byte first, unlike the counter in Request. A
// value of 0x01020304 becomes 01 02 03 04.
std::string Day(const CTime& day)
{
    std::uint32_t value = static_cast<std::uint32_t>(day.GetTime());
    return Bytes({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                  static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}
} // namespace

// Stands in for the C library's fsync in this test program, so a test can
// see what the writer syncs, and passes the call on to the kernel.
extern "C" int fsync(int fd)
{
    {
        // Held in its own block, so the lock is free again before the real sync, which can take
        // long.
        std::lock_guard<std::mutex> guard(gSyncLock);
        if (gSyncs)
        {
            // With an error code read_symlink does not throw; a descriptor that cannot be resolved
            // is logged with an empty path instead of an exception leaving a C function.
            std::error_code error;
            // fsync gets only a number. Linux keeps a link under /proc/self/fd for each open
            // descriptor, and reading it gives back the path.
            std::string path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
            // The count tells when a folder was synced: 1 means the file already had its final
            // name, 0 that it had not. A ".partial_ddd" file does not match "*.ddd".
            if (PathIsFolder(path))
                gSyncs->push_back("folder " + path + " holding " + std::to_string(ListFolder(path, "*.ddd").size()));
            else
                gSyncs->push_back("file " + path);
        }
    }
    // Goes straight to the system call; calling fsync here would enter this same function again. A
    // failure still comes back as -1 with errno set.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

TEST_F(DownloadDataWriterTest, WalksOverviewPeriodEventsAndTechnicalIntoOneFile)
{
    // Fields are parted by "|". Here the first asks for kind 1, the second gives the period (kind
    // 2), the third asks for kind 3 and the fifth for kind 5. The fourth is 0, and no request of
    // kind 4 may appear.
    CRemoteDownloadDataConfiguration configuration("1|20240101120000_20240103120000|1|0|1|0|0");
    CRemoteDownloadDataWriter writer(&configuration, 42, "V01", "P-123", "T7", "u1");
    std::string expected;
    char fill = 'a';
    // Each answer is 100 bytes of a new letter, so a lost, doubled or swapped block changes the
    // file. At 100 bytes every block is short and ends its step, which is why the expected file
    // has one two-byte marker, 76 and the kind, before each answer.
    std::vector<std::string> requests = Run(writer, [&](const std::string& request) {
        std::string data(100, fill++);
        expected += Bytes({0x76, request[6]}) + data;
        return data;
    });

    // The period gives one request for each day, stepping from the start time and including the
    // end: noon on 1, 2 and 3 January. Each day is a step of its own, so the counter is 1 every
    // time.
    std::vector<std::string> wanted = {Request(1, 1),
                                       Request(1, 2, Day(CTime(2024, 1, 1, 12, 0, 0))),
                                       Request(1, 2, Day(CTime(2024, 1, 2, 12, 0, 0))),
                                       Request(1, 2, Day(CTime(2024, 1, 3, 12, 0, 0))),
                                       Request(1, 3),
                                       Request(1, 5)};
    EXPECT_EQ(requests, wanted);

    std::string folder = Folder("u1", "Vehicles", 42);
    // The name is STV, the three texts given to the constructor, then the start and end of the
    // period, joined by "_".
    std::string finished = folder + "/STV_V01_P-123_T7_20240101120000_20240103120000.ddd";
    std::string content;
    ASSERT_TRUE(ReadWholeFile(finished, content));
    EXPECT_EQ(content, expected);
    // Six steps, each with 2 marker bytes and 100 data bytes: 612 in all.
    EXPECT_EQ(content.size(), 6u * 102u);
    EXPECT_EQ(ListFolder(folder, "*.partial_ddd").size(), 0u);
    // Downloads are for their owner only. The folder of the user, made on the way down, has to be
    // as closed as the last one.
    EXPECT_EQ(ModeOf(finished), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(mTemp.Path() + "/ZolvexTacho/Downloads/u1"), 0700u);
    EXPECT_FALSE(writer.HasFailed());

    // After the end nothing more is asked and no file is touched.
    EXPECT_EQ(writer.NextRequest(), nullptr);
    // 9 is the step the writer rests in when done; asking again must not move it.
    EXPECT_EQ(writer.GetStep(), 9);
    EXPECT_EQ(ListFolder(folder, "*").size(), 1u);
}

// The limit lies between 250 and 251 data bytes: a block of 251 is full and calls for another,
// anything shorter ends the step. So data that fills its last block exactly, as in {251, 0}, takes
// one more request that is answered with nothing.
TEST_F(DownloadDataWriterTest, AFullBlockAsksForTheNextOneAndAShorterOneEndsTheStep)
{
    struct Case
    {
        std::vector<std::size_t> blocks;
        int requests;
    };
    const Case cases[] = {
        {{250}, 1},
        {{251, 0}, 2},
        {{251, 250}, 2},
        {{251, 251, 1}, 3},
    };
    for (const Case& c : cases)
    {
        CRemoteDownloadDataConfiguration configuration("0|0|1|0|0|0|0");
        CRemoteDownloadDataWriter writer(&configuration, 1, "V", "P", "N", "u1");
        std::vector<int> counters;
        std::string expected;
        std::vector<std::string> requests = Run(writer, [&](const std::string& request) {
            // The low counter byte is enough here, as no case goes beyond three blocks.
            counters.push_back(static_cast<unsigned char>(request[4]));
            std::size_t index = counters.size() - 1;
            // Past the end of the list the answer is empty, which ends the step; a writer that
            // asks too often then fails on the number of requests. Each block is filled with its
            // own digit to show the order.
            std::string data(index < c.blocks.size() ? c.blocks[index] : 0, static_cast<char>('0' + index));
            expected += data;
            return data;
        });
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.requests)) << c.blocks.size();
        for (int i = 0; i < c.requests; ++i)
            EXPECT_EQ(counters[static_cast<std::size_t>(i)], i + 1);
        std::vector<std::string> files = ListFolder(Folder("u1", "Vehicles", 1), "*.ddd");
        ASSERT_EQ(files.size(), 1u);
        std::string content;
        ASSERT_TRUE(ReadWholeFile(Folder("u1", "Vehicles", 1) + "/" + files[0], content));
        // The marker stands once at the start of the step, not before each of its blocks.
        EXPECT_EQ(content, Bytes({0x76, 0x03}) + expected);
        // All cases share one folder, so a file left here would be counted in the next case.
        DeleteFilePath(Folder("u1", "Vehicles", 1) + "/" + files[0]);
    }
}

TEST_F(DownloadDataWriterTest, PeriodWalkCoversEveryDayOnceEvenWhenTheEndsAreSwapped)
{
    struct Case
    {
        const char* type;
        int days;
    };
    // A start after the end still gives one request, neither none nor an endless walk. Two times
    // on one day give one as well. The last case covers 30 and 31 March and 1 and 2 April.
    const Case cases[] = {
        {"0|20240105080000_20240101170000|0|0|0|0|0", 1},
        {"0|20240101080000_20240101170000|0|0|0|0|0", 1},
        {"0|20240330120000_20240402120000|0|0|0|0|0", 4}, // over the change to summer time
    };
    for (const Case& c : cases)
    {
        CRemoteDownloadDataConfiguration configuration(c.type);
        CRemoteDownloadDataWriter writer(&configuration, 3, "V", "P", "N", "u1");
        std::vector<std::string> days;
        Run(writer, [&](const std::string& request) {
            // What follows the seven header bytes is the day, as built by Day.
            days.push_back(request.substr(7));
            return std::string(5, 'x');
        });
        EXPECT_EQ(static_cast<int>(days.size()), c.days) << c.type;
        // The walk goes from day to day, so a day asked for twice would stand next to itself;
        // comparing neighbours finds it.
        for (std::size_t i = 1; i < days.size(); ++i)
            EXPECT_NE(days[i], days[i - 1]);
    }
}

TEST_F(DownloadDataWriterTest, FileNamesFollowTheFirstStepAndLoseForbiddenCharacters)
{
    struct Case
    {
        const char* type;
        int id;
        const char* vin;
        const char* plate;
        const char* name;
        const char* kind;
        const char* prefix;
    };
    const Case cases[] = {
        {"0|0|0|0|0|0|1", 9, "V1", "P1", "N1", "Drivers", "STC_V1_P1_N1_"},
        {"0|0|0|0|0|1|0", 9, "", "N S", "", "Drivers", "STD__N S__"},
        {"1|0|0|0|0|1|0", 5, "V", "P", "N", "Drivers", "STV_V_P_N_"},
        {"1|0|0|0|0|0|0", 6, "V:*?", "12/AB:34", "a\\b\"<>|\x01", "Vehicles", "STV_V_12AB34_ab_"},
    };
    for (const Case& c : cases)
    {
        CRemoteDownloadDataConfiguration configuration(c.type);
        CRemoteDownloadDataWriter writer(&configuration, c.id, c.vin, c.plate, c.name, "u1");
        Run(writer, [](const std::string&) { return std::string(3, 'd'); });
        std::vector<std::string> files = ListFolder(Folder("u1", c.kind, c.id), "*.ddd");
        ASSERT_EQ(files.size(), 1u) << c.prefix;
        const std::string& file = files[0];
        std::string prefix = c.prefix;
        ASSERT_EQ(file.compare(0, prefix.size(), prefix), 0) << file;
        // The part between the prefix and the four characters of ".ddd". With no period, STD names
        // carry one stamp of 14 digits, the others two joined by "_", which makes 29.
        std::string times = file.substr(prefix.size(), file.size() - prefix.size() - 4);
        if (prefix.rfind("STD_", 0) == 0)
            EXPECT_EQ(times.size(), 14u) << file; // one current time
        else
        {
            ASSERT_EQ(times.size(), 29u) << file; // the current time twice
            EXPECT_EQ(times.substr(0, 14), times.substr(15));
        }
        // The next case starts from an empty tree. The error code keeps a failed removal from
        // throwing.
        std::error_code ignored;
        std::filesystem::remove_all(mTemp.Path() + "/ZolvexTacho", ignored);
    }
}

// True when the text is whole UTF-8 characters only.
bool IsWholeUtf8(const std::string& text)
{
    // i moves by whole characters, so it always stands on what must be a lead byte.
    for (std::size_t i = 0; i < text.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 0 is 1 byte, 110 is 2, 1110 is 3, 11110
        // is 4. Anything else, such as a continuation byte in this place, gives 0. "Ж" is D0 96,
        // and D0 >> 5 is 6, so 2.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // A text cut after the first byte of "Ж" fails here, because its second byte would lie
        // beyond the end.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

TEST_F(DownloadDataWriterTest, LongFleetNamesAreCutSoEveryNameMadeFromTheFileFits)
{
    std::string cyrillic;
    while (cyrillic.size() < 300)
        cyrillic += "Ж"; // two bytes each
    // The single "x" puts the three-byte characters off by one, so a cut at a multiple of three
    // falls inside a character. 1 + 1365 * 3 is 4096.
    std::string euros = "x";
    while (euros.size() < 4096)
        euros += "€"; // three bytes each
    // These lengths hold only when the two characters are compiled as UTF-8; otherwise the cases
    // below would test something else.
    ASSERT_EQ(cyrillic.size(), 300u);
    ASSERT_EQ(euros.size(), 4096u);
    struct Case
    {
        const char* type;
        const char* kind;
        std::string vin, plate, name;
        const char* head; // what stays whole at the front
        const char* from; // the start stamp, or "" for the current time
    };
    // One long text, three long texts, and a card name made from a single long one. In the first
    // case the two short texts must stay whole and only the long one is cut.
    const Case cases[] = {
        {"1|20240101120000_20240102120000|0|0|0|0|0", "Vehicles", "WDB9634031L123456", "AB-123", cyrillic,
         "STV_WDB9634031L123456_AB-123_Ж", "_20240101120000"},
        {"1|20240101120000_20240102120000|0|0|0|0|0", "Vehicles", euros, euros, euros, "STV_x€", "_20240101120000"},
        {"0|0|0|0|0|1|0", "Drivers", "", cyrillic + " " + euros, "", "STD__ЖЖ", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.head);
        // Twice: the second file of the same name gets its number and still fits.
        for (int download = 0; download < 2; ++download)
        {
            CRemoteDownloadDataConfiguration configuration(c.type);
            CRemoteDownloadDataWriter writer(&configuration, 7, c.vin, c.plate, c.name, "u1");
            Run(writer, [](const std::string&) { return std::string(3, 'd'); });
            ASSERT_FALSE(writer.HasFailed());
        }
        std::vector<std::string> files = ListFolder(Folder("u1", c.kind, 7), "*.ddd");
        ASSERT_EQ(files.size(), 2u);
        for (const std::string& file : files)
        {
            // ".partial_ddd" is 8 bytes longer; the export adds at most 29
            // bytes (kind, stamp, id) and its temporary 25.
            EXPECT_LE(file.size() + 8, 255u) << file;
            // 255 bytes is the usual limit for one file name on Linux. The export needs 29 + 25 =
            // 54 of them, so names may have 201 bytes at most, a tighter bound than the partial
            // ending's 247.
            EXPECT_LE(file.size() + 29 + 25, 255u) << file;
            EXPECT_TRUE(IsWholeUtf8(file)) << file;
            EXPECT_EQ(file.rfind(c.head, 0), 0u) << file;
            if (*c.from)
            {
                EXPECT_NE(file.find(c.from), std::string::npos) << file;
                // 19 characters are "_", 14 digits and ".ddd". Both stamps must survive whole,
                // whatever the texts before them lose.
                EXPECT_EQ(file.substr(file.size() - 19), "_20240102120000.ddd") << file;
            }
            // Nothing may stand between the last stamp and ".ddd", so the number of a second file
            // has to go further forward in the name.
            const std::size_t last = file.rfind('_');
            ASSERT_NE(last, std::string::npos);
            EXPECT_EQ(file.size() - last, 1 + 14 + 4u) << file;
        }
        EXPECT_NE(files[0], files[1]);
        std::error_code ignored;
        std::filesystem::remove_all(mTemp.Path() + "/ZolvexTacho", ignored);
    }
}

TEST_F(DownloadDataWriterTest, NothingArrivedMeansNoFile)
{
    CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
    CRemoteDownloadDataWriter writer(&configuration, 4, "V", "P", "N", "u1");
    delete writer.NextRequest();
    // Ends the step without a block. Since WriteData was never called, not even the folders may
    // exist.
    writer.SetStepDone();
    EXPECT_EQ(writer.NextRequest(), nullptr);
    EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho"));

    // Without a configuration there is no step, and the first call already returns null.
    CRemoteDownloadDataWriter nothingAsked(nullptr, 4, "V", "P", "N", "u1");
    EXPECT_EQ(nothingAsked.NextRequest(), nullptr);
    EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho"));
}

TEST_F(DownloadDataWriterTest, AnUnusableUserNameFailsWithoutTouchingTheFileSystem)
{
    // The length 3 keeps the zero byte in the name; from the bare literal the string would end at
    // "a".
    const std::string names[] = {"", "..", ".", "a/b", "../x", std::string("a\0b", 3), "a\nb"};
    for (const std::string& user : names)
    {
        CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
        CRemoteDownloadDataWriter writer(&configuration, 4, "V", "P", "N", user);
        delete writer.NextRequest();
        std::unique_ptr<CTransferDataResponse> block(Block(1, 1, "data"));
        writer.WriteData(block.get());
        EXPECT_TRUE(writer.HasFailed());
        EXPECT_EQ(writer.NextRequest(), nullptr);
        // The name is refused before any folder is made, so not even the parent of the user
        // folders exists.
        EXPECT_FALSE(PathExists(mTemp.Path() + "/ZolvexTacho/Downloads")) << user;
        EXPECT_FALSE(PathExists(mTemp.Path() + "/x"));
    }
}

TEST_F(DownloadDataWriterTest, TheFinishedFileIsSyncedBeforeTheMoveAndItsFolderAfter)
{
    CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
    CRemoteDownloadDataWriter writer(&configuration, 8, "V", "P", "N", "u1");
    std::string partial = WriteFirstBlock(writer);
    // Starts after the first block, so only the syncs made while finishing are recorded.
    ScopedSyncLog log;
    EXPECT_EQ(writer.NextRequest(), nullptr);
    EXPECT_FALSE(writer.HasFailed());
    // The file is synced under its partial name, so before the move; the folder is synced while it
    // holds one finished file, so after it. The first sync puts the content on disk before the
    // final name can show it, the second does the same for the name.
    EXPECT_EQ(log.Syncs(), (std::vector<std::string>{"file " + partial, "folder " + Folder("u1", "Vehicles", 8) +
                                                                            " holding 1"}));
}

TEST_F(DownloadDataWriterTest, AFailedMoveKeepsThePartialFileAndFails)
{
    CRemoteDownloadDataConfiguration configuration("1|0|0|0|0|0|0");
    CRemoteDownloadDataWriter writer(&configuration, 8, "V", "P", "N", "u1");
    std::string partial = WriteFirstBlock(writer);
    ASSERT_TRUE(PathExists(partial));
    // A folder in the way of the finished name makes the move fail.
    std::string finished = partial.substr(0, partial.size() - 12) + ".ddd";
    // Made once the partial file is open and its name is settled, so the move runs into it.
    ASSERT_TRUE(CreateOneFolder(finished));
    CreateOneFolder(finished + "/inside");

    EXPECT_EQ(writer.NextRequest(), nullptr);
    EXPECT_TRUE(writer.HasFailed());
    std::string content;
    // The marker and data are still there, so the failed move costs no downloaded bytes.
    ASSERT_TRUE(ReadWholeFile(partial, content));
    EXPECT_EQ(content, Bytes({0x76, 0x01}) + "abc");
    EXPECT_TRUE(PathIsFolder(finished));
}

TEST_F(DownloadDataWriterTest, AnUnfinishedWriterLeavesThePartialFile)
{
    CRemoteDownloadDataConfiguration configuration("1|0|1|0|0|0|0");
    std::string partial;
    {
        CRemoteDownloadDataWriter writer(&configuration, 8, "V", "P", "N", "u1");
        partial = WriteFirstBlock(writer);
        // ".partial_ddd" has 12 characters. The length is tested first because substr would throw
        // on a shorter path.
        EXPECT_EQ(partial.size() > 12 ? partial.substr(partial.size() - 12) : "", ".partial_ddd");
    }
    // The writer ended with its second step still open; its destructor must neither finish the
    // file nor remove it.
    EXPECT_TRUE(PathExists(partial));
    EXPECT_EQ(ListFolder(Folder("u1", "Vehicles", 8), "*.ddd").size(), 0u);
}

// As on a full disk: the first bytes cannot be written. The download fails
// and no empty partial file stays, neither then nor when a writer that
// opened its file ends without a byte; one with data keeps it.
TEST_F(DownloadDataWriterTest, AFileThatGotNoByteIsNotLeftBehind)
{
    const std::string folder = Folder("u1", "Vehicles", 8);
    {
        CRemoteDownloadDataConfiguration configuration("1|0|1|0|0|0|0");
        CRemoteDownloadDataWriter writer(&configuration, 8, "V", "P", "N", "u1");
        delete writer.NextRequest();
        std::unique_ptr<CTransferDataResponse> block(Block(1, 1, "abc"));
        {
            // The limit covers only this one WriteData call. Its own scope ends it before the
            // checks, so nothing else the program writes is held to it.
            FileSizeLimit full(0);
            ASSERT_TRUE(full.Set());
            writer.WriteData(block.get());
        }
        EXPECT_TRUE(writer.HasFailed());
        EXPECT_EQ(writer.NextRequest(), nullptr);
        EXPECT_TRUE(ListFolder(folder, "*").empty());
    }
    {
        CRemoteDownloadDataConfiguration configuration("1|0|1|0|0|0|0");
        CRemoteDownloadDataWriter writer(&configuration, 8, "V", "P", "N", "u1");
        delete writer.NextRequest();
        writer.WriteData(nullptr); // opens only
        // Still there while the writer lives; the check after the scope shows that its end removed
        // the empty file.
        EXPECT_EQ(ListFolder(folder, "*.partial_ddd").size(), 1u);
    }
    EXPECT_TRUE(ListFolder(folder, "*").empty());
}

TEST_F(DownloadDataWriterTest, ASecondDownloadOfOneNameKeepsTheFirstFile)
{
    struct Case
    {
        const char* type;
        const char* kind;
    };
    // A period, no period (the current time twice) and a card (one stamp).
    const Case cases[] = {
        {"1|20240101120000_20240107120000|1|0|0|0|0", "Vehicles"},
        {"1|0|0|0|0|0|0", "Vehicles"},
        {"0|0|0|0|0|1|0", "Drivers"},
    };
    for (const Case& c : cases)
    {
        const std::string folder = Folder("u1", c.kind, 5);
        // The names carry the time to the second: all three run within one.
        std::vector<std::string> files;
        // "-2" and "-3" arise only when all three names carry the same stamp. When the second
        // changes during a round, the folder is emptied and the round repeated, up to five times.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            std::error_code ignored;
            std::filesystem::remove_all(mTemp.Path() + "/ZolvexTacho", ignored);
            std::string stamp = CTime::GetCurrentTime().Format("%Y%m%d%H%M%S");
            for (char fill : {'1', '2', '3'})
            {
                CRemoteDownloadDataConfiguration configuration(c.type);
                CRemoteDownloadDataWriter writer(&configuration, 5, "V", "P", "N", "u1");
                Run(writer, [&](const std::string&) { return std::string(3, fill); });
                EXPECT_FALSE(writer.HasFailed()) << c.type;
            }
            files = ListFolder(folder, "*.ddd");
            if (CTime::GetCurrentTime().Format("%Y%m%d%H%M%S") == stamp)
                break;
        }
        ASSERT_EQ(files.size(), 3u) << c.type;
        EXPECT_TRUE(ListFolder(folder, "*.partial_ddd").empty());
        // Sorted: "-2" and "-3" come before the plain name's "_".
        const std::string& first = files[2];
        std::size_t last = first.rfind('_');
        // The number goes before the last "_": "..._S_E.ddd" becomes "..._S-2_E.ddd", so the last
        // stamp stays in its place.
        EXPECT_EQ(files[0], first.substr(0, last) + "-2" + first.substr(last)) << c.type;
        EXPECT_EQ(files[1], first.substr(0, last) + "-3" + first.substr(last)) << c.type;
        // Each keeps its own content.
        std::string content;
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            ASSERT_TRUE(ReadWholeFile(folder + "/" + files[i], content));
            // The files are sorted as second, third, first download, and those were filled with
            // '2', '3' and '1'. The last three bytes are data, behind any marker.
            EXPECT_EQ(content.substr(content.size() - 3), std::string(3, "231"[i])) << files[i];
        }
        // The program reads the same stamps from every name: the 14 digits
        // after the last "_" and, when there are, after the one before.
        auto stamps = [](const std::string& file) {
            std::size_t end = file.rfind('_');
            std::size_t start = file.rfind('_', end - 1);
            // In "..._S-2_E.ddd" this takes the 14 digits of S and stops before "-2". In a card
            // name with one stamp it takes "N_" and twelve digits; the letter shows that there is
            // no second stamp.
            std::string second = file.substr(start + 1, 14);
            bool digits = std::all_of(second.begin(), second.end(), [](char d) { return d >= '0' && d <= '9'; });
            return file.substr(end + 1, 14) + "/" + (digits ? second : "");
        };
        for (const std::string& file : files)
            EXPECT_EQ(stamps(file), stamps(first)) << file;
    }
}

TEST_F(DownloadDataWriterTest, ARunningDownloadsPartialFileIsNeverTruncatedByAnother)
{
    const char* type = "1|20240101120000_20240101120000|0|0|0|0|0";
    const std::string folder = Folder("u1", "Vehicles", 5);
    const std::string plain = "STV_V_P_N_20240101120000_20240101120000";
    auto day = [](const std::string&) { return std::string("day"); };
    CRemoteDownloadDataConfiguration configuration(type);
    CRemoteDownloadDataWriter running(&configuration, 5, "V", "P", "N", "u1");
    std::string runningPath = WriteFirstBlock(running);

    CRemoteDownloadDataConfiguration same(type);
    CRemoteDownloadDataWriter other(&same, 5, "V", "P", "N", "u1");
    delete other.NextRequest();
    std::unique_ptr<CTransferDataResponse> block(Block(1, 1, "other"));
    other.WriteData(block.get());
    // No finished file has the name yet; the partial file of the living writer alone is enough to
    // send the second one to "-2".
    EXPECT_EQ(other.GetFilePath(), folder + "/STV_V_P_N_20240101120000-2_20240101120000.partial_ddd");
    std::string content;
    ASSERT_TRUE(ReadWholeFile(runningPath, content));
    EXPECT_EQ(content, Bytes({0x76, 0x01}) + "abc");

    // The later one ends first; the running one still gets its name.
    Run(other, day);
    // Both writers have had their first block, so each goes on with the single day of the period.
    Run(running, day);
    EXPECT_FALSE(running.HasFailed());
    EXPECT_EQ(ListFolder(folder, "*"),
              (std::vector<std::string>{"STV_V_P_N_20240101120000-2_20240101120000.ddd", plain + ".ddd"}));
    ASSERT_TRUE(ReadWholeFile(folder + "/" + plain + ".ddd", content));
    // Both steps are whole, and nothing of "other" got into this file.
    EXPECT_EQ(content, Bytes({0x76, 0x01}) + "abc" + Bytes({0x76, 0x02}) + "day");

    // A partial file that a failed download left is taken over as before.
    DeleteFilePath(folder + "/" + plain + ".ddd");
    DeleteFilePath(folder + "/STV_V_P_N_20240101120000-2_20240101120000.ddd");
    CRemoteDownloadDataConfiguration failed(type);
    {
        // This writer ends after one block and leaves a partial file that no living writer holds.
        CRemoteDownloadDataWriter left(&failed, 5, "V", "P", "N", "u1");
        WriteFirstBlock(left);
    }
    ASSERT_EQ(ListFolder(folder, "*"), (std::vector<std::string>{plain + ".partial_ddd"}));
    CRemoteDownloadDataConfiguration retry(type);
    CRemoteDownloadDataWriter again(&retry, 5, "V", "P", "N", "u1");
    Run(again, [](const std::string&) { return std::string("retry"); });
    EXPECT_EQ(ListFolder(folder, "*"), (std::vector<std::string>{plain + ".ddd"}));
    ASSERT_TRUE(ReadWholeFile(folder + "/" + plain + ".ddd", content));
    // Only the new data is there, so the old "abc" was dropped and not added to. The plain name is
    // used again, without a number.
    EXPECT_EQ(content, Bytes({0x76, 0x01}) + "retry" + Bytes({0x76, 0x02}) + "retry");
}
