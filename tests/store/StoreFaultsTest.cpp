// A store file that cannot be read, and one that cannot be written (a
// read-only mount, a full disk), on real SQLite files.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "OrdinaryUserChild.h"
#include "OwnMounts.h"
#include "StoreTestSupport.h"
#include "platform/DebugOutput.h"
#include "store/CTachoDatabase.h"

namespace
{
// The caller owns the vehicle and has to delete it. Apart from the ID and the name, all vehicles
// made here are alike.
CVehicle* Vehicle(int id, const std::string& name)
{
    return new CVehicle(id, name, "VIN", "PLATE", CTime(2024, 1, 1, 0, 0, 0), true, true, TACHO_VDO, false,
        CTime(2024, 1, 1, 0, 0, 0));
}

// A store of many pages, so that half of it is a real loss.
void FillStore(const std::string& path)
{
    CTachoDatabase store(path);
    // Declared after the store, so it is destroyed first. One transaction for all 300 saves spares
    // a commit to disk for each.
    CTachoDatabase::CTransaction transaction(&store);
    for (int id = 1; id <= 300; ++id)
    {
        // Every name is over 200 characters long, so the names alone come to more than 60,000
        // bytes and spread over many pages.
        std::unique_ptr<CVehicle> vehicle(Vehicle(id, "vehicle " + std::string(200, 'x') + std::to_string(id)));
        ASSERT_TRUE(store.SaveVehicle(vehicle.get()));
    }
    // An ASSERT returns only from this helper; the calling test records the failure but goes on.
    ASSERT_TRUE(transaction.Commit());
}

// Returns SaveVehicle's own result, so a test can expect either a stored vehicle or a refused
// write.
bool SaveName(CTachoDatabase& store, int id, const std::string& name)
{
    std::unique_ptr<CVehicle> vehicle(Vehicle(id, name));
    return store.SaveVehicle(vehicle.get());
}

class StoreFaultsTest : public StoreFolderTest
{
protected:
    // Collects the debug output for the whole length of each test, as these tests cause failures
    // on purpose.
    CDebugCapture mQuiet;
};
} // namespace

TEST_F(StoreFaultsTest, AnUnreadableFileIsToldKeptAsideAndReplaced)
{
    struct Case
    {
        const char* name;
        void (*damage)(const std::string& path);
        // Text that has to appear somewhere in the message shown to the user.
        const char* cause;
        // Vehicles on the pages that still read come back.
        bool someBack = false;
    } cases[] = {
        {"cut to half",
            [](const std::string& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); },
            "", true},
        {"overwritten",
            [](const std::string& path) {
                // The pattern is fixed, so a failure can be repeated: byte 0 becomes 0, and byte 1
                // becomes 7919 >> 3 = 989, of which the low eight bits, 0xDD, are kept. It covers
                // the file's header too, so SQLite no longer takes the file for a database.
                std::string bytes = Bytes(path);
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = static_cast<char>((i * 7919u) >> 3);
                ASSERT_TRUE(WriteWholeFile(path, bytes));
            },
            "file is not a database"},
        {"no database at all",
            [](const std::string& path) { ASSERT_TRUE(WriteWholeFile(path, "last user: fleetuser\n")); },
            "file is not a database"},
        {"pages after the first overwritten",
            [](const std::string& path) {
                // The first 4096 bytes, with the header, stay as they were. The file still looks
                // like a database at its start, and the damage shows only when later content is
                // read.
                std::string bytes = Bytes(path);
                for (std::size_t i = 4096; i < bytes.size(); ++i)
                    bytes[i] = static_cast<char>(0xA5 ^ i);
                ASSERT_TRUE(WriteWholeFile(path, bytes));
            },
            ""},
    };
    for (const Case& c : cases)
    {
        // The first two letters of the case names differ ("cu", "ov", "no", "pa"), so each case
        // works on a file of its own and KeptAside finds only that case's copy.
        const std::string path = mTemp.Path() + "/TachoDB_" + std::string(c.name).substr(0, 2);
        FillStore(path);
        c.damage(path);
        // Has to be read before the store is opened, because opening moves the damaged file and
        // puts a new one at this path.
        const std::string damaged = Bytes(path);

        CTachoDatabase store(path);
        RecordingStoreListener listener;
        // The trouble arose in the constructor, when no listener was set. The box must therefore
        // have been held back and handed over by this call, as the next check shows.
        store.SetListener(&listener);
        ASSERT_EQ(listener.boxes.size(), 1u) << c.name;
        const std::vector<std::string> kept = KeptAside(path);
        ASSERT_EQ(kept.size(), 1u) << c.name;
        const std::string& box = listener.boxes.front();
        EXPECT_NE(box.find("The database " + path + " cannot be read: "), std::string::npos) << box;
        EXPECT_NE(box.find(c.cause), std::string::npos) << box;
        EXPECT_NE(box.find("kept as " + kept.front()), std::string::npos) << box;
        // The damaged bytes are kept whole; a new store stands in the old place.
        EXPECT_EQ(Bytes(kept.front()), damaged) << c.name;
        EXPECT_EQ(store.GetState(), CSQLiteDatabase::STATE_OPEN) << c.name;
        // The unique_ptr owns only the list; the vehicles in it are plain pointers and are deleted
        // one by one below.
        std::unique_ptr<std::list<CVehicle*>> back(store.LoadAllVehicles());
        // Only the file cut to half gives vehicles back; the other three cases must come up empty.
        // Fewer than 300 in each case shows that the damage really cost something.
        EXPECT_EQ(!back->empty(), c.someBack) << c.name;
        EXPECT_LT(back->size(), 300u) << c.name;
        for (CVehicle* vehicle : *back)
            delete vehicle;
        // The store that took the damaged file's place has to accept writes at once.
        EXPECT_TRUE(SaveName(store, 1, "fresh")) << c.name;
        // An unreadable file is told once as a box and not also as a message about failed writes.
        EXPECT_TRUE(listener.messages.empty()) << c.name;
    }
}

TEST_F(StoreFaultsTest, ADamagedFileNeverTakesTheNameOfOneKeptBefore)
{
    const std::string path = DatabaseFile();
    for (int round = 0; round < 2; ++round)
    {
        // In the second round this overwrites the new store that the first round left at the same
        // path, so one path is damaged twice.
        ASSERT_TRUE(WriteWholeFile(path, "damaged " + std::to_string(round)));
        CTachoDatabase store(path);
        store.SetListener(nullptr);
    }
    std::vector<std::string> kept = KeptAside(path);
    ASSERT_EQ(kept.size(), 2u);
    std::vector<std::string> contents = {Bytes(kept[0]), Bytes(kept[1])};
    // The order of the kept names need not follow the rounds, so the contents are sorted before
    // they are compared.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"damaged 0", "damaged 1"}));
}

TEST_F(StoreFaultsTest, ASoundStoreIsNotToldAndAFileThatCannotBeOpenedStays)
{
    {
        // The first block creates the file; the store after it opens the same file again. Neither
        // a new nor an existing sound store may tell anything.
        CTachoDatabase fresh(DatabaseFile());
        RecordingStoreListener listener;
        fresh.SetListener(&listener);
        EXPECT_TRUE(listener.boxes.empty());
        EXPECT_TRUE(listener.messages.empty());
    }
    CTachoDatabase again(DatabaseFile());
    RecordingStoreListener listener;
    again.SetListener(&listener);
    EXPECT_TRUE(listener.boxes.empty());
    EXPECT_TRUE(listener.messages.empty());

    // A folder in the file's place: nothing the store may move. It stays,
    // told as a trouble of the writes, and is opened again once it can be.
    const std::string folder = mTemp.Path() + "/TachoDB_folder";
    ASSERT_TRUE(CreateOneFolder(folder));
    CTachoDatabase unusable(folder);
    RecordingStoreListener told;
    unusable.SetListener(&told);
    EXPECT_TRUE(told.boxes.empty());
    ASSERT_EQ(told.messages.size(), 1u);
    // A find result of 0 means that the message begins with this text; the reason behind it is
    // left open.
    EXPECT_EQ(told.messages.front().find("The database " + folder + " cannot be opened: "), 0u)
        << told.messages.front();
    std::string why;
    EXPECT_TRUE(unusable.MayOpenLater(&why));
    EXPECT_FALSE(why.empty());
    // Asking while the folder is still there fails again, and the count below stays at 1: the same
    // trouble is not told a second time.
    EXPECT_FALSE(unusable.ReadyToWrite());
    EXPECT_EQ(told.messages.size(), 1u);
    EXPECT_TRUE(PathIsFolder(folder));
    EXPECT_TRUE(KeptAside(folder).empty());
    // This remove takes away only an empty folder, so its success also shows that the store left
    // nothing inside.
    ASSERT_TRUE(std::filesystem::remove(folder));
    // ReadyToWrite itself makes the new attempt to open: the same object, unusable until now,
    // works from here on. Once it is open there is nothing left to open later, so MayOpenLater
    // turns false.
    EXPECT_TRUE(unusable.ReadyToWrite());
    EXPECT_FALSE(unusable.MayOpenLater());
    EXPECT_TRUE(SaveName(unusable, 1, "opened"));
}

TEST_F(StoreFaultsTest, AMissingRulesTableIsMadeAnewAndSaid)
{
    {
        CTachoDatabase store(DatabaseFile());
        std::unique_ptr<CVehicle> vehicle(Vehicle(1, "truck"));
        vehicle->AddPlanning(new CPlanningDay(-1, 6, 0, 0));
        ASSERT_TRUE(store.SaveVehicle(vehicle.get()));
        // Drops the table with plain SQL and then closes the store at the end of the block, so the
        // next store meets a sound file that merely lacks one table.
        ASSERT_TRUE(store.Query("DROP TABLE Planning", nullptr, nullptr));
    }
    CTachoDatabase store(DatabaseFile());
    RecordingStoreListener listener;
    store.SetListener(&listener);
    EXPECT_TRUE(listener.boxes.empty());
    // The loss comes as a message and not as a box, since the file itself can be read and is not
    // moved aside.
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_NE(listener.messages.front().find("The table Planning was missing from the database " + DatabaseFile()),
        std::string::npos)
        << listener.messages.front();
    EXPECT_NE(listener.messages.front().find("download rules"), std::string::npos);
    // The vehicle stays, without its rules.
    std::unique_ptr<CVehicle> truck(store.LoadVehicle(1));
    ASSERT_TRUE(truck);
    EXPECT_TRUE(truck->GetPlannings().empty());
    EXPECT_TRUE(KeptAside(DatabaseFile()).empty());
}

namespace
{
// A mount of this test's own: the process moves to a mount namespace of its
// own first (once), so nothing outside sees it. False where the test may not mount.
bool PrivateMounts(const std::string& folder)
{
    // The attempt is made on the first call only, and its result holds for the rest of the
    // process. An empty text from OwnMountsBelow counts as success.
    static const bool ready = OwnMountsBelow(folder).empty();
    return ready;
}

// Does not mount anything itself: the caller mounts first and passes on whether that worked. The
// unmount then happens on every way out of the test, including a skip or a failed ASSERT.
class ScopedMount
{
public:
    ScopedMount(const std::string& target, bool mounted) : mTarget(target), mMounted(mounted) {}
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
    ~ScopedMount()
    {
        if (mMounted)
            ::umount2(mTarget.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mMounted; }

private:
    std::string mTarget;
    bool mMounted;
};
} // namespace

TEST_F(StoreFaultsTest, AReadOnlyStoreIsReadAndItsFailedWritesAreToldOnce)
{
    const std::string folder = mTemp.Path() + "/readonly";
    ASSERT_TRUE(CreateOneFolder(folder));
    const std::string path = folder + "/TachoDB_test";
    {
        // The store and the damaged file beside it must be written now, as the folder takes no
        // more writes after the remount.
        CTachoDatabase store(path);
        ASSERT_TRUE(SaveName(store, 1, "truck"));
    }
    const std::string damaged = folder + "/TachoDB_damaged";
    ASSERT_TRUE(WriteWholeFile(damaged, "no database"));
    // Binding the folder onto itself turns it into a mount of its own, which can be made read-only
    // without touching the file system around it. The && keeps the mount from being tried when
    // there is no private namespace.
    const bool bound = PrivateMounts(folder) && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Stands before the second mount call, so that a skip after a successful bind still undoes the
    // bind.
    ScopedMount mount(folder, bound);
    // A second call is needed because Linux does not apply MS_RDONLY while it makes a new bind
    // mount, only when that is remounted.
    if (!bound || ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "no read-only mount can be made here";

    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    EXPECT_TRUE(listener.boxes.empty());
    // Reading must go on working; only the writes are refused.
    std::unique_ptr<CVehicle> truck(store.LoadVehicle(1));
    ASSERT_TRUE(truck);
    EXPECT_EQ(truck->GetName(), "truck");

    // Two different writes fail, a vehicle and the settings, yet the count below allows one
    // message for both.
    EXPECT_FALSE(SaveName(store, 2, "van"));
    CAppSettings settings;
    settings.SetZolvexUsername("test");
    EXPECT_FALSE(store.SaveSettings(&settings));
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages.front(),
        "The database " + path +
            " cannot be written: its folder is on a read-only file system (attempt to write a readonly database); "
            "what changes meanwhile is kept and written once it can be");
    // A file that cannot be written is still readable, so it must not be treated like a damaged
    // one and moved.
    EXPECT_TRUE(KeptAside(path).empty());

    // A damaged file that cannot be moved aside stays as it is, and no new store replaces it.
    CTachoDatabase stuck(damaged);
    RecordingStoreListener stuckListener;
    stuck.SetListener(&stuckListener);
    // The box still comes, but now with the reason why the file could not be moved aside.
    ASSERT_EQ(stuckListener.boxes.size(), 1u);
    EXPECT_NE(stuckListener.boxes.front().find("could not be moved aside (Read-only file system)"), std::string::npos)
        << stuckListener.boxes.front();
    // The store stays closed, since opening a new one here would have to replace the only copy of
    // the damaged bytes.
    EXPECT_FALSE(stuck.IsOpen());
    EXPECT_EQ(Bytes(damaged), "no database");
}

TEST_F(StoreFaultsTest, AFullDiskIsToldOnceItsEndOnceAndAgainAfterAWriteSucceeded)
{
    const std::string folder = mTemp.Path() + "/disk";
    ASSERT_TRUE(CreateOneFolder(folder));
    // A small disk of its own where one can be mounted; a file-size limit otherwise.
    const bool small = PrivateMounts(folder) && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
    // Declared before the store, so that the store is destroyed, and its file closed, before the
    // disk is unmounted.
    ScopedMount mount(folder, small);
    const std::string path = folder + "/TachoDB_test";
    const std::string filler = folder + "/filler";
    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    ASSERT_TRUE(SaveName(store, 1, "one"));

    std::unique_ptr<FileSizeLimit> limit;
    // Makes writes fail, in one of two ways. An ASSERT inside ends only this lambda and not the
    // test.
    auto fill = [&] {
        if (!small)
        {
            limit = std::make_unique<FileSizeLimit>(1024);
            ASSERT_TRUE(limit->Set());
            return;
        }
        // Flushing after every block makes a full disk show in the same round instead of leaving
        // data in the buffer; the loop ends at the first write or flush that fails.
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush())
        {
        }
    };
    // Undoes either way of filling: it drops the size limit and deletes the filler file.
    auto free = [&] {
        limit.reset();
        DeleteFilePath(filler);
    };
    // At 64 KiB a name needs many new pages, so saving it cannot succeed in space that happens to
    // be left in pages already there.
    const std::string big(64 * 1024, 'b');

    fill();
    // Two failures in a row give one message. The cause named in it depends on the way writes were
    // made to fail, a full disk or the file-size limit.
    EXPECT_FALSE(SaveName(store, 2, big));
    EXPECT_FALSE(SaveName(store, 3, big));
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages.front().find("The database " + path + " cannot be written: " +
                                             (small ? "the disk is full" : "an input/output error")),
        0u)
        << listener.messages.front();
    free();
    // The first write that succeeds ends the trouble and brings the second message; after that a
    // new failure counts as new and brings the third.
    EXPECT_TRUE(SaveName(store, 4, "four"));
    ASSERT_EQ(listener.messages.size(), 2u);
    EXPECT_EQ(listener.messages.back(), "The database " + path + " is written again; what was kept meanwhile is stored");
    fill();
    EXPECT_FALSE(SaveName(store, 5, big));
    EXPECT_EQ(listener.messages.size(), 3u);
    free();
    std::unique_ptr<std::list<CVehicle*>> all(store.LoadAllVehicles());
    // Vehicles 1 and 4 are left. The refused saves of 2, 3 and 5 must leave no trace in the file.
    EXPECT_EQ(all->size(), 2u);
    for (CVehicle* vehicle : *all)
        delete vehicle;
}

TEST_F(StoreFaultsTest, AWriteTroubleSeenAgainAfterItsCauseWentIsNotToldAgainUnderAnotherCause)
{
    // The test works through file modes, which do not bind root, so it needs a child process with
    // an ordinary user's rights.
    if (!OrdinaryUserChildMissing().empty())
        GTEST_SKIP() << OrdinaryUserChildMissing();
    const std::string folder = mTemp.Path() + "/modes";
    ASSERT_TRUE(CreateOneFolder(folder));
    const std::string path = folder + "/TachoDB_test";
    {
        CTachoDatabase store(path);
        ASSERT_TRUE(SaveName(store, 1, "truck"));
    }
    // The body runs in the child, and its failed checks come back as this number, which is why the
    // test has to compare it with 0 at the end.
    const int failures = RunAsOrdinaryUser("", 0, {mTemp.Path()}, [&] {
        // A connection made while the file was read-only still refuses
        // writes after its folder, the trouble told, is mended.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        // Opened while the file's mode is 0444, so this connection can only read and goes on
        // refusing writes when the mode is changed back.
        CTachoDatabase store(path);
        RecordingStoreListener listener;
        store.SetListener(&listener);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        // With the file writable again, the folder is now the visible cause, and it is the one the
        // first failed save has to name.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        EXPECT_FALSE(SaveName(store, 2, "van"));
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        // The folder is mended, but the old connection still refuses. This failure belongs to the
        // trouble already told, so it must add no message.
        EXPECT_FALSE(SaveName(store, 3, "car"));
        // Gets the store out of its read-only connection: the save before this call fails and the
        // one after it succeeds.
        EXPECT_TRUE(store.ReadyToWrite());
        EXPECT_TRUE(SaveName(store, 4, "bus"));
        // Four saves give two messages: the first refusal, nothing for the second, and the end of
        // the trouble once the bus is stored.
        ASSERT_EQ(listener.messages.size(), 2u) << ::testing::PrintToString(listener.messages);
        EXPECT_EQ(listener.messages[0].find("The database " + path + " cannot be written: its folder is read-only"),
            0u)
            << listener.messages[0];
        EXPECT_EQ(listener.messages[1],
            "The database " + path + " is written again; what was kept meanwhile is stored");
    });
    EXPECT_EQ(failures, 0);
}
