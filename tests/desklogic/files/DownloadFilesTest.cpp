#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "NoFreeDescriptors.h"
#include "TempFolder.h"
#include "downloadfiles.h"

namespace
{
void Touch(const std::string& folder, const std::string& name)
{
    std::ofstream(folder + "/" + name) << "x";
}

CTime Local(int year, int month, int day, int hour, int minute, int second)
{
    return CTime(year, month, day, hour, minute, second);
}
} // namespace

TEST(DownloadFileNames, StampsAreReadFromTheLastTwoFields)
{
    struct Case
    {
        const char* name;
        const char* end;
        const char* start;
    } cases[] = {
        {"STV_WDB9634031L123456_AB12CD_Truck7_20240301120000_20240331125959.ddd", "20240331125959",
            "20240301120000"},
        {"STV_VIN_PLATE_My_Truck_7_20240301120000_20240331125959.ddd", "20240331125959", "20240301120000"},
        {"STD_WDB_AB12CD_Truck7_20240315101500.ddd", "20240315101500", ""},
        {"x_20240315101500", "20240315101500", ""},
        {"card.ddd", "", ""},
        {"STV_a_2024031510150.ddd", "", ""},          // 13 characters only
        {"STV_a_b_2024031510150X.ddd", "", ""},       // not all digits
        {"STV_a_2024-3-15_10-15-00X_2024031510150X.ddd", "", ""},
        {"STV_a_b_20240301120000_foreign.name.ddd", "", "20240301120000"},
        {"_20240315101500", "20240315101500", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TimestampFromFileName(c.name), c.end) << c.name;
        EXPECT_EQ(StartTimestampFromFileName(c.name), c.start) << c.name;
    }
}

TEST(DownloadFileNames, StampsConvertAsLocalTimeWithCarry)
{
    CTime time(7);
    ASSERT_TRUE(StampToTime("20240231120000", &time));
    EXPECT_EQ(time, Local(2024, 3, 2, 12, 0, 0));
    ASSERT_TRUE(StampToTime("20240314125959", &time));
    EXPECT_EQ(time, Local(2024, 3, 14, 12, 59, 59));

    for (const char* bad : {"19991301000000", "20240100120000", "20240101240000", "20240101006000",
             "20240101000060", "18991231000000", "19600101120000", "2024"})
    {
        CTime kept(7);
        EXPECT_FALSE(StampToTime(bad, &kept)) << bad;
        EXPECT_EQ(kept.GetTime(), 7) << bad;
    }
}

TEST(DownloadFileNames, FormatsOfTheWindow)
{
    EXPECT_EQ(FormatDate(Local(2009, 3, 14, 8, 5, 9)), QString("14/03/09"));
    EXPECT_EQ(FormatDate(Local(2009, 1, 5, 0, 0, 0)), QString("05/01/09"));
    EXPECT_EQ(FormatDate(Local(2000, 12, 31, 23, 59, 59)), QString("31/12/00"));
    EXPECT_EQ(FormatTimestamp(Local(2009, 3, 14, 8, 5, 9)), "20090314080509");
    EXPECT_EQ(FormatTimestamp(Local(2009, 1, 5, 0, 0, 0)), "20090105000000");
    CTime back(0);
    ASSERT_TRUE(StampToTime(FormatTimestamp(Local(2024, 10, 27, 2, 30, 0)), &back));
    EXPECT_EQ(FormatTimestamp(back), FormatTimestamp(Local(2024, 10, 27, 2, 30, 0)));
}

TEST(DownloadFileNames, NewestAndEarliestStampOfAFolder)
{
    TempFolder temp;
    const std::string& folder = temp.Path();
    Touch(folder, "STV_V_P_N_20240311000000_20240314125959.ddd");
    Touch(folder, "STD_V_P_N_20240320101500.ddd"); // no start stamp, between the others in order
    Touch(folder, "STV_V_P_N_20240301000000_20240310125959.ddd");
    Touch(folder, "STV_V_P_N_20240401000000_20240430125959.partial_ddd");
    Touch(folder, "foreign_2099123123595X.ddd"); // not a stamp: never the newest
    std::filesystem::create_directory(folder + "/STV_V_P_N_20240501000000_20240530125959.ddd");

    CTime time(1);
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 3, 20, 10, 15, 0));
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, true));
    EXPECT_EQ(time, Local(2024, 3, 1, 0, 0, 0));
}

TEST(DownloadFileNames, SearchesThatFindNothing)
{
    TempFolder temp;
    const std::string& folder = temp.Path();
    CTime time(5);
    EXPECT_FALSE(FindNewestTimestamp(folder + "/missing", &time, false));
    EXPECT_FALSE(FindNewestTimestamp(folder, &time, false));
    Touch(folder, "STV_a_b_20240301120000_20240331125959.partial_ddd");
    std::filesystem::create_directory(folder + "/STV_a_b_20240301120000_20240331125959.ddd");
    EXPECT_FALSE(FindNewestTimestamp(folder, &time, false));
    Touch(folder, "card.ddd");
    EXPECT_FALSE(FindNewestTimestamp(folder, &time, false));
    EXPECT_FALSE(FindNewestTimestamp(folder, &time, true));
    // The newest stamp is no valid time: nothing is found.
    Touch(folder, "STV_a_b_20240301120000_20240331125959x.ddd");
    Touch(folder, "STV_a_b_19990101000000_19991301000000.ddd");
    Touch(folder, "STV_a_b_19990101000000_19990201000000.ddd");
    EXPECT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 3, 31, 12, 59, 59));
    std::filesystem::remove(folder + "/STV_a_b_20240301120000_20240331125959x.ddd");
    EXPECT_FALSE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 3, 31, 12, 59, 59));
}

struct timespec ChangeTime(const std::string& folder)
{
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    return info.st_ctim;
}

// A listing is kept only for a folder unchanged for a while; its status
// time cannot be set back, so the test waits that while.
void WaitTillSettled()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// True when the folder is known without a listing: none could be made.
bool KnownWithoutListing(const std::string& folder)
{
    NoFreeDescriptors none;
    return ReadFolderStamps(folder).readError == 0;
}

TEST(DownloadFileNames, AFolderIsReadAgainOnlyWhenItMayHaveChanged)
{
    TempFolder temp;
    const std::string& folder = temp.Path();
    Touch(folder, "STD_x_20240320101500.ddd");
    CTime time;
    // Changed a moment ago: a second change may keep the same change time, so each look reads.
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_FALSE(KnownWithoutListing(folder));
    Touch(folder, "STD_x_20240321101500.ddd");
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 3, 21, 10, 15, 0));

    // Settled: what was read is kept while nothing changes.
    WaitTillSettled();
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_TRUE(KnownWithoutListing(folder));
    EXPECT_TRUE(FindCountedEndStamp(folder, Local(2024, 3, 21, 12, 0, 0), &time, nullptr));
    EXPECT_EQ(time, Local(2024, 3, 21, 10, 15, 0));
    // Any change shows at once: a file added, renamed or removed, also
    // when it leaves the time of the names as it was.
    const struct timespec names = [&] {
        struct stat info {};
        ::stat(folder.c_str(), &info);
        return info.st_mtim;
    }();
    Touch(folder, "STD_x_20240322101500.ddd");
    const struct timespec times[2] = {names, names};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 3, 22, 10, 15, 0));
    std::filesystem::rename(folder + "/STD_x_20240322101500.ddd", folder + "/STD_x_20240323101500.ddd");
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 3, 23, 10, 15, 0));
    std::filesystem::remove(folder + "/STD_x_20240323101500.ddd");
    EXPECT_TRUE(FindCountedEndStamp(folder, Local(2024, 3, 30, 0, 0, 0), &time, nullptr));
    EXPECT_EQ(time, Local(2024, 3, 21, 10, 15, 0));

    // A change of the folder's mode or owner, which decides whether it can
    // be read at all, makes the next look read it.
    WaitTillSettled();
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    ASSERT_TRUE(KnownWithoutListing(folder));
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
    EXPECT_FALSE(KnownWithoutListing(folder));
    if (::geteuid() == 0)
    {
        WaitTillSettled();
        ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
        ASSERT_TRUE(KnownWithoutListing(folder));
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(KnownWithoutListing(folder));
    }

    // A folder that went is no folder, and one made again under its name is read anew.
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(FindNewestTimestamp(folder, &time, false));
    std::filesystem::create_directory(folder);
    Touch(folder, "STD_x_20240101101500.ddd");
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 1, 1, 10, 15, 0));
}

TEST(DownloadFileNames, AFolderThatCannotBeListedIsNeverTakenAsEmpty)
{
    TempFolder temp;
    const std::string folder = temp.Path() + "/unread";
    std::filesystem::create_directory(folder);
    Touch(folder, "STV_x_20240301000000_20240320101500.ddd");
    // Settled: a listing would be kept for as long as the change time stays.
    WaitTillSettled();
    const struct timespec settled = ChangeTime(folder);
    CTime time(5);
    {
        // No descriptor left: stat works, the listing fails.
        NoFreeDescriptors none;
        const FolderStamps stamps = ReadFolderStamps(folder);
        int error = 0;
        const bool counted = FindCountedEndStamp(folder, Local(2024, 3, 30, 0, 0, 0), &time, nullptr, &error);
        none.Release();
        EXPECT_EQ(stamps.readError, EMFILE);
        EXPECT_FALSE(stamps.hasNewestEnd);
        EXPECT_FALSE(counted);
        EXPECT_EQ(error, EMFILE);
        EXPECT_EQ(time, CTime(5));
    }
    // The change time is the same; the next look reads the files.
    EXPECT_EQ(ChangeTime(folder).tv_sec, settled.tv_sec);
    EXPECT_EQ(ChangeTime(folder).tv_nsec, settled.tv_nsec);
    FolderStamps stamps = ReadFolderStamps(folder);
    EXPECT_EQ(stamps.readError, 0);
    ASSERT_TRUE(stamps.hasNewestEnd);
    EXPECT_EQ(stamps.newestEnd, Local(2024, 3, 20, 10, 15, 0));
    ASSERT_TRUE(stamps.hasEarliestStart);
    EXPECT_EQ(stamps.earliestStart, Local(2024, 3, 1, 0, 0, 0));
    int error = -1;
    EXPECT_TRUE(FindCountedEndStamp(folder, Local(2024, 3, 30, 0, 0, 0), &time, nullptr, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(time, Local(2024, 3, 20, 10, 15, 0));
    // Read once, a folder unchanged since is known without a listing.
    {
        NoFreeDescriptors none;
        stamps = ReadFolderStamps(folder);
    }
    EXPECT_EQ(stamps.readError, 0);
    EXPECT_TRUE(stamps.hasNewestEnd);
    // A folder that is not there holds no files: no error.
    EXPECT_EQ(ReadFolderStamps(temp.Path() + "/missing").readError, 0);
    // The log line names the folder and the cause.
    EXPECT_EQ(UnreadableFolderLine(folder, EMFILE),
              "The download folder " + folder +
                  " cannot be read (Too many open files): its row keeps what was last known, and no download is asked "
                  "for it until it can be read");
}

TEST(DownloadFileNames, LinksCountAsWhatTheyPointTo)
{
    TempFolder temp;
    const std::string folder = temp.Path() + "/files";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(temp.Path() + "/sub");
    Touch(temp.Path(), "STD_x_20240105000000.ddd");
    std::filesystem::create_symlink(temp.Path() + "/STD_x_20240105000000.ddd", folder + "/STD_x_20240102000000.ddd");
    std::filesystem::create_symlink(temp.Path() + "/sub", folder + "/STD_x_20240109000000.ddd");
    std::filesystem::create_symlink(temp.Path() + "/gone", folder + "/STD_x_20240108000000.ddd");
    CTime time;
    ASSERT_TRUE(FindNewestTimestamp(folder, &time, false));
    EXPECT_EQ(time, Local(2024, 1, 2, 0, 0, 0));
}

TEST(DownloadFileNames, SearchByWholeFileName)
{
    TempFolder temp;
    Touch(temp.Path(), "STD_x_20240320101500.ddd");
    Touch(temp.Path(), "STV_x_20240301000000_20240310125959.ddd");
    CTime time(0);
    ASSERT_TRUE(FindTimestampByFileName(temp.Path(), &time, false));
    EXPECT_EQ(time, Local(2024, 3, 10, 12, 59, 59)); // "STV" sorts after "STD"
    ASSERT_TRUE(FindTimestampByFileName(temp.Path(), &time, true));
    EXPECT_EQ(time, Local(2024, 3, 20, 10, 15, 0));
}

TEST(DownloadFileNames, FoldersStayBelowTheDataFolder)
{
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.Path().c_str());
    std::string base = temp.Path() + "/ZolvexTacho/Downloads/";
    EXPECT_EQ(VehicleDownloadFolder("anna", 17), base + "anna/Vehicles/17");
    EXPECT_EQ(DriverDownloadFolder("anna", 42), base + "anna/Drivers/42");
    EXPECT_EQ(VehicleDownloadFolder("", 17), base + "Vehicles/17");
    for (const char* user : {"..", "../x", "a/b", "a\nb"})
        EXPECT_EQ(VehicleDownloadFolder(user, 17), "") << user;
}
