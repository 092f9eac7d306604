// Files and directories on volumes made by mkfs.fat: what the file system
// writes must read back through mtools and pass fsck.fat, and what mtools
// writes must read back through the file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "storage/fat.h"
#include "support/fat_test_support.h"
#include "support/oracle.h"

namespace {

struct tVolumeKind {
    const char* legend;
    uint32_t sectors;
    std::vector<std::string> mkfs;
    uint32_t bigFile;  // bytes: long enough to cross FAT sector boundaries
};

// The sizes keep the cluster counts inside each FAT type's range: FAT32 needs at least 65525
// clusters, hence 68000 sectors at one sector each. With 512-byte sectors the big FAT12 file takes
// 2344 clusters; a FAT sector holds about 341 entries of 12 bits, so its chain spans several FAT
// sectors and some entries straddle two of them.
const tVolumeKind kVolumes[] = {
    {"FAT12", 4096, {"-F", "12", "-s", "1"}, 1200000},
    {"FAT16", 20000, {"-F", "16", "-s", "2"}, 3000000},
    {"FAT32", 68000, {"-F", "32", "-s", "1"}, 3000000},
};

// Runs each test once per volume kind on a fresh image. The file system and the host tools take
// turns on that image: mtools and fsck.fat are run only while it is not mounted, so a test has to
// call Unmount or Drop before it turns to them. Keep that order in new tests, or the two sides may
// work on different states of the volume.
class FatVolume : public ::testing::TestWithParam<tVolumeKind>, protected tFatImageHolder {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy") || !ToolAvailable("fsck.fat"))
            ORACLE_MISSING() << "dosfstools and mtools are needed (scripts/install-deps)";
        image = MakeFatImage(dir, GetParam().sectors, GetParam().mkfs);
        ASSERT_FALSE(image.empty());
    }
    void TearDown() override { Drop(); }
    // Goes through a host file, as mcopy copies from disk; -o lets it overwrite an existing target
    // without asking. The ASSERT leaves only this helper, so the calling test carries on after a
    // failure.
    void PutFile(const std::string& target, const std::vector<uint8_t>& data)
    {
        WriteFileBytes(dir.File("put.bin"), data);
        ASSERT_EQ(Mtools({"mcopy", "-o", dir.File("put.bin"), "::" + target}), 0) << target;
    }
    std::vector<uint8_t> GetFile(const std::string& source)
    {
        // Removes the result of an earlier call, so a failed copy cannot hand back the previous
        // file's bytes.
        std::remove(dir.File("get.bin").c_str());
        std::string out;
        EXPECT_EQ(Mtools({"mcopy", "-n", "::" + source, dir.File("get.bin")}, &out), 0) << source << out;
        return ReadFileBytes(dir.File("get.bin"));
    }
    void ExpectClean()
    {
        std::string report;
        EXPECT_TRUE(FsckClean(dir, image, &report)) << report;
    }
    // Reads with a fixed request size until pc_read returns 0 at the end of the file. An error
    // also ends the loop, and the short data then fails the caller's comparison as well.
    std::vector<uint8_t> ReadAll(const char* path, int32_t chunk)
    {
        std::vector<uint8_t> data;
        const int h = pc_open(path, kFatOpenRead, 0);
        EXPECT_GE(h, 0) << path << " error " << pc_get_error();
        if (h < 0) return data;
        std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
        for (;;) {
            const int32_t n = pc_read(h, buffer.data(), chunk);
            EXPECT_GE(n, 0);
            if (n <= 0) break;
            data.insert(data.end(), buffer.begin(), buffer.begin() + n);
        }
        EXPECT_EQ(pc_close(h), 0);
        return data;
    }
    // Replaces any existing file of that name. Empty data skips the loop, so the file is just
    // created and closed with length 0.
    void WriteNew(const char* path, const std::vector<uint8_t>& data, int32_t chunk = 0)
    {
        const int h = pc_open(path, kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
        ASSERT_GE(h, 0) << path << " error " << pc_get_error();
        size_t at = 0;
        while (at < data.size()) {
            // With chunk 0 one write takes everything. Otherwise the last piece is shortened:
            // 1200000 bytes in chunks of 7000 make 171 full writes and one of 3000.
            const int32_t n = int32_t(chunk > 0 ? std::min<size_t>(size_t(chunk), data.size() - at) : data.size());
            ASSERT_EQ(pc_write(h, data.data() + at, n), n) << path << " error " << pc_get_error();
            at += size_t(n);
        }
        ASSERT_EQ(pc_close(h), 0);
    }
    // Falls back to the short name where an entry has no long one. Being a set, the result hides
    // the order and any name found twice.
    std::set<std::string> List(const char* pattern)
    {
        std::set<std::string> names;
        ForEachFound(pattern, [&](const tFatFindRecord& r) {
            names.insert(r.longName[0] != 0 ? std::string(r.longName) : FoundShortName(r));
        });
        return names;
    }
};

TEST_P(FatVolume, WritesThatMtoolsAndFsckAccept)
{
    Mount();
    ASSERT_EQ(pc_mkdir("A:\\Sonar"), 1) << pc_get_error();
    // Forward slashes are used here and backslashes above, as both must work as separators.
    ASSERT_EQ(pc_mkdir("A:/Sonar/Deep Folder Name"), 1) << pc_get_error();
    const std::vector<uint8_t> big = Pattern(GetParam().bigFile, 1);
    const std::vector<uint8_t> small = Pattern(1000, 2);
    WriteNew("A:\\Sonar\\Deep Folder Name\\Track log 2024.slg", big, 7000);
    WriteNew("A:/readme.txt", small);
    WriteNew("A:\\EMPTY.DAT", {});
    Unmount();
    ExpectClean();
    EXPECT_EQ(GetFile("Sonar/Deep Folder Name/Track log 2024.slg"), big);
    EXPECT_EQ(GetFile("readme.txt"), small);
    EXPECT_TRUE(GetFile("EMPTY.DAT").empty());
    std::string listing;
    ASSERT_EQ(Mtools({"mdir", "-b", "::/Sonar/Deep Folder Name"}, &listing), 0);
    EXPECT_NE(listing.find("Track log 2024.slg"), std::string::npos) << listing;
}

TEST_P(FatVolume, ReadsWhatMtoolsWrote)
{
    // The cluster size is known only from a mounted volume, so it is mounted briefly and dropped
    // again before mtools writes to the image.
    const uint32_t cluster = [&] {
        Mount();
        const uint32_t size = pc_cluster_size(0);
        Drop();
        return size;
    }();
    ASSERT_GT(cluster, 0u);
    // Sizes on and around the sector and cluster limits, where an off-by-one would show. With
    // 512-byte clusters some sizes occur twice, which does no harm because the files are named by
    // index.
    const uint32_t sizes[] = {0, 1, 511, 512, 513, cluster - 1, cluster, cluster + 1, 3 * cluster + 7, 70000};
    ASSERT_EQ(Mtools({"mmd", "::/Maps"}), 0);
    ASSERT_EQ(Mtools({"mmd", "::/Maps/A rather long folder name"}), 0);
    for (uint32_t i = 0; i < std::size(sizes); ++i)
        PutFile("Maps/A rather long folder name/chart number " + std::to_string(i) + ".bin", Pattern(sizes[i], i));
    Mount();
    for (uint32_t i = 0; i < std::size(sizes); ++i) {
        const std::string path = "A:\\Maps\\A rather long folder name\\chart number " + std::to_string(i) + ".bin";
        SCOPED_TRACE(path);
        for (int32_t chunk : {1, 100, 512, 4096, 100000}) {
            // Single-byte reads of the 70000-byte file would only cost time; the smaller files
            // already cover them.
            if (chunk == 1 && sizes[i] > 5000) continue;
            EXPECT_EQ(ReadAll(path.c_str(), chunk), Pattern(sizes[i], i)) << "chunk " << chunk;
        }
    }
    // A subdirectory search also finds its own two dot entries.
    std::set<std::string> expected = {".", ".."};
    for (uint32_t i = 0; i < std::size(sizes); ++i) expected.insert("chart number " + std::to_string(i) + ".bin");
    EXPECT_EQ(List("A:\\Maps\\A rather long folder name\\*.*"), expected);
    // The indices end at 9, so only one name starts with "chart number 1".
    EXPECT_EQ(List("A:\\Maps\\A rather long folder name\\chart number 1*"),
              (std::set<std::string>{"chart number 1.bin"}));
}

TEST_P(FatVolume, AppendSeekAndTruncate)
{
    Mount();
    const std::vector<uint8_t> first = Pattern(5000, 3);
    const std::vector<uint8_t> second = Pattern(9000, 4);
    WriteNew("A:\\log.bin", first);
    int h = pc_open("A:\\log.bin", kFatOpenWrite | kFatOpenAppend, 0);
    ASSERT_GE(h, 0);
    // Starts non-zero so that the later check for 0 shows that pc_seek stored a value.
    int16_t failure = 9;
    EXPECT_EQ(pc_seek(h, 0, 0, &failure), 0);  // append writes at the end whatever the position
    EXPECT_EQ(pc_write(h, second.data(), int32_t(second.size())), int32_t(second.size()));
    EXPECT_EQ(pc_close(h), 0);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ReadAll("A:\\log.bin", 777), expected);

    // Overwrite in the middle, then seek relative to each origin.
    h = pc_open("A:\\log.bin", kFatOpenReadWrite, 0);
    ASSERT_GE(h, 0);
    // The file now has 5000 + 9000 = 14000 bytes. Writing 3000 at 4000 replaces bytes 4000 to
    // 6999, across the point where the append began, and must not change the length.
    EXPECT_EQ(pc_seek(h, 4000, 0, &failure), 4000);
    EXPECT_EQ(failure, 0);
    const std::vector<uint8_t> patch = Pattern(3000, 5);
    EXPECT_EQ(pc_write(h, patch.data(), 3000), 3000);
    std::copy(patch.begin(), patch.end(), expected.begin() + 4000);
    // Origin 2 counts from the end, giving 13900. The read of 200 then gets the 100 bytes left and
    // stops at 14000.
    EXPECT_EQ(pc_seek(h, -100, 2, &failure), int32_t(expected.size()) - 100);
    uint8_t tail[200];
    EXPECT_EQ(pc_read(h, tail, 200), 100);
    EXPECT_TRUE(std::equal(tail, tail + 100, expected.end() - 100));
    // Origin 1 counts from the current position: 14000 - 50 = 13950.
    EXPECT_EQ(pc_seek(h, -50, 1, &failure), int32_t(expected.size()) - 50);
    // A seek beyond the end stops at the end, 14000, and does not extend the file.
    EXPECT_EQ(pc_seek(h, 1 << 30, 0, &failure), int32_t(expected.size()));
    // The cut falls inside the patch, so the last 2000 bytes kept are patched ones.
    EXPECT_EQ(pc_truncate(h, 6000), 1) << pc_get_error();
    expected.resize(6000);
    EXPECT_EQ(pc_close(h), 0);
    EXPECT_EQ(ReadAll("A:\\log.bin", 4096), expected);

    h = pc_open("A:\\log.bin", kFatOpenWrite, 0);
    // Emptying the file and writing through the same handle must leave exactly the ten new bytes,
    // with nothing of the old 6000.
    EXPECT_EQ(pc_truncate(h, 0), 1);
    EXPECT_EQ(pc_write(h, first.data(), 10), 10);
    EXPECT_EQ(pc_close(h), 0);
    Unmount();
    ExpectClean();
    EXPECT_EQ(GetFile("log.bin"), std::vector<uint8_t>(first.begin(), first.begin() + 10));
}

TEST_P(FatVolume, RenameMoveAndDelete)
{
    PutFile("keep.txt", Pattern(100, 6));
    ASSERT_EQ(Mtools({"mmd", "::/Old"}), 0);
    ASSERT_EQ(Mtools({"mmd", "::/Old/Inner directory"}), 0);
    PutFile("Old/Inner directory/deep file.txt", Pattern(3000, 7));
    Mount();
    WriteNew("A:\\first name.txt", Pattern(2000, 8));
    ASSERT_EQ(pc_mkdir("A:\\New"), 1);
    EXPECT_EQ(pc_rename("A:\\first name.txt", "A:\\second name.txt"), 1) << pc_get_error();
    EXPECT_EQ(pc_rename("A:\\keep.txt", "A:\\New\\KEPT.TXT"), 1) << pc_get_error();
    // A folder moved to another parent gets its ".." pointed at the new parent.
    EXPECT_EQ(pc_rename("A:\\Old\\Inner directory", "A:\\New\\Moved"), 1) << pc_get_error();
    // Moving a folder below itself would cut the whole branch off from the root and close it into
    // a loop, so it must be refused.
    EXPECT_EQ(pc_rename("A:\\New", "A:\\New\\Moved\\Loop"), 0);
    EXPECT_EQ(pc_get_error(), kFatAccess);
    // A rename never replaces an existing target; KEPT.TXT is compared with its first contents at
    // the end.
    EXPECT_EQ(pc_rename("A:\\second name.txt", "A:\\New\\KEPT.TXT"), 0);
    EXPECT_EQ(pc_get_error(), kFatExists);
    EXPECT_EQ(pc_delete("A:\\New\\Moved\\deep file.txt"), 1);
    // The only child of Old was moved out above, so the folder is empty by now.
    EXPECT_EQ(pc_remove_dir("A:\\Old"), 1) << pc_get_error();
    Unmount();
    ExpectClean();
    EXPECT_EQ(GetFile("second name.txt"), Pattern(2000, 8));
    EXPECT_EQ(GetFile("New/KEPT.TXT"), Pattern(100, 6));
    std::string listing;
    Mtools({"mdir", "-b", "-/", "::/"}, &listing);
    EXPECT_EQ(listing.find("first name"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("deep file"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Old"), std::string::npos) << listing;
    // A rename keeps the spelling given, here through a long-name set.
    EXPECT_NE(listing.find("::/New/Moved/"), std::string::npos) << listing;
}

// Lookups in any order find their own files: a folder of short and long
// names over several sectors (and clusters), with holes that mtools left,
// looked up forwards, backwards, twice, past names that are not there, and
// again after files were created and deleted between the lookups.
TEST_P(FatVolume, LookupsInAnyOrderFindTheirOwnFiles)
{
    constexpr int kFiles = 40;
    // Even numbers give names that fit 8.3, such as SET100.NV2, and odd ones need a long-name set,
    // so entries of different lengths alternate in the folder.
    const auto name = [](int k) {
        return k % 2 == 0 ? "SET" + std::to_string(100 + k) + ".NV2" : "Chart set number " + std::to_string(k) + ".nv2";
    };
    // Each file has its own length, from 40 to 547 bytes, so opening the wrong file shows in the
    // byte count as well as in the data.
    const auto size = [](int k) { return uint32_t(40 + 13 * k); };
    // One mcopy and one mdel per folder (each call of mtools reads the FAT).
    std::vector<std::string> copy = {"mcopy", "-o"};
    for (int k = 0; k < kFiles; ++k) {
        WriteFileBytes(dir.File(name(k)), Pattern(size(k), uint32_t(k)));
        copy.push_back(dir.File(name(k)));
    }
    ASSERT_EQ(Mtools({"mmd", "::/Sets"}), 0);
    for (const char* folder : {"::/", "::/Sets/"}) {
        // The target folder goes last on the mcopy command line and is taken off again, so the
        // list of sources serves both folders.
        copy.emplace_back(folder);
        ASSERT_EQ(Mtools(copy), 0) << folder;
        copy.pop_back();
        std::vector<std::string> remove = {"mdel"};
        // Files 3 and 4 are neighbours and leave one wider hole, of a long and a short name; 20
        // leaves a single short one.
        for (int k : {3, 4, 20}) remove.push_back(folder + name(k));
        ASSERT_EQ(Mtools(remove), 0) << folder;
    }
    const auto gone = [](int k) { return k == 3 || k == 4 || k == 20; };
    struct tOrder {
        const char* legend;
        std::vector<int> files;  // -1 a name that is not there
    };
    // The first two lists are filled by the loop below, which relies on their being at index 0 and
    // 1.
    std::vector<tOrder> orders = {{"forwards", {}}, {"backwards", {}},
                                  {"twice and back", {30, 30, 31, 2, 39, 0, 0, 17, 16}},
                                  {"missing names between", {10, -1, 11, -1, 5, -1, 38, -1}}};
    for (int k = 0; k < kFiles; ++k) {
        orders[0].files.push_back(k);
        orders[1].files.push_back(kFiles - 1 - k);
    }
    Mount();
    // Opens file k, or a name that does not exist when k is -1. A name that is absent or deleted
    // by mdel must fail to open; any other must give its own bytes.
    const auto check = [&](const std::string& folder, int k, const char* legend) {
        const std::string path = "A:\\" + folder + (k < 0 ? std::string("Not a set.nv2") : name(k));
        SCOPED_TRACE(std::string(legend) + ": " + path);
        const int h = pc_open(path.c_str(), kFatOpenRead, 0);
        if (k < 0 || gone(k)) {
            EXPECT_LT(h, 0);
            if (h >= 0) pc_close(h);
            return;
        }
        ASSERT_GE(h, 0) << pc_get_error();
        // Ten bytes more than the file holds, so that the count returned also proves the read
        // stops at the end of the file.
        std::vector<uint8_t> data(size(k) + 10);
        EXPECT_EQ(pc_read(h, data.data(), int32_t(data.size())), int32_t(size(k)));
        data.resize(size(k));
        EXPECT_EQ(data, Pattern(size(k), uint32_t(k)));
        EXPECT_EQ(pc_close(h), 0);
    };
    // Runs in the root and in a subfolder, since the FAT12 and FAT16 root is a fixed area while a
    // subfolder is a cluster chain.
    for (const std::string folder : {"", "Sets\\"}) {
        for (const tOrder& o : orders) {
            for (int k : o.files) check(folder, k, o.legend);
        }
        // Created after a lookup near the end, deleted after one in the middle.
        check(folder, 38, "before the new file");
        WriteNew(("A:\\" + folder + "Added after lookups.bin").c_str(), Pattern(700, 77));
        check(folder, 1, "after the new file");
        check(folder, 25, "before the delete");
        ASSERT_EQ(pc_delete(("A:\\" + folder + name(25)).c_str()), 1) << pc_get_error();
        // Opened directly because `gone` knows only the files mdel removed; check(folder, 25)
        // would expect this one to be there.
        const int h = pc_open(("A:\\" + folder + name(25)).c_str(), kFatOpenRead, 0);
        EXPECT_LT(h, 0) << "deleted";
        if (h >= 0) pc_close(h);
        // Both neighbours of the deleted file, then the two ends of the folder.
        for (int k : {26, 24, 0, 39}) check(folder, k, "after the delete");
    }
    Unmount();
    ExpectClean();
    EXPECT_EQ(GetFile("Added after lookups.bin"), Pattern(700, 77));
    EXPECT_EQ(GetFile("Sets/Added after lookups.bin"), Pattern(700, 77));
    EXPECT_EQ(GetFile("Sets/" + name(39)), Pattern(size(39), 39));
}

TEST_P(FatVolume, LabelAttributesAndFreeSpace)
{
    Mount();
    const uint64_t before = pc_free_bytes(0);
    const uint32_t cluster = pc_cluster_size(0);
    WriteNew("A:\\ro.txt", Pattern(cluster * 3, 9));
    // Exactly three clusters: the new directory entry must fit in the root without taking one.
    EXPECT_EQ(pc_free_bytes(0), before - 3 * cluster);
    EXPECT_EQ(pc_set_attributes("A:\\ro.txt", kFatAttrReadOnly | kFatAttrArchive), 1);
    uint16_t attribute = 0;
    EXPECT_EQ(pc_get_attributes("A:\\ro.txt", &attribute), 1);
    EXPECT_EQ(attribute, kFatAttrReadOnly | kFatAttrArchive);
    EXPECT_EQ(pc_open("A:\\ro.txt", kFatOpenWrite, 0), -1);
    EXPECT_EQ(pc_get_error(), kFatAccess);
    // The directory bit cannot be set on a file this way; the call fails, and the mode read below
    // is still that of a file.
    EXPECT_EQ(pc_set_attributes("A:\\ro.txt", kFatAttrDirectory), 0);
    EXPECT_EQ(pc_set_volume_label(0, "CHARTS 2"), 1) << pc_get_error();
    // An asterisk is not allowed in a label. The refused call must leave CHARTS 2 in place, which
    // the next line and mlabel confirm.
    EXPECT_EQ(pc_set_volume_label(0, "BAD*LABEL"), 0);
    EXPECT_EQ(pc_is_volume("A:\\CHARTS 2"), 1);
    tFatStat st;
    EXPECT_EQ(pc_stat("A:\\ro.txt", &st), 0);
    EXPECT_EQ(st.size, cluster * 3);
    EXPECT_EQ(st.mode, 0x80u | 0x8000u);
    EXPECT_EQ(pc_stat("A:\\", &st), 0);
    EXPECT_EQ(st.mode, 0x80u | 0x100u | 0x4000u);
    Unmount();
    ExpectClean();
    std::string out;
    ASSERT_EQ(Mtools({"mlabel", "-s", "::"}, &out), 0);
    EXPECT_NE(out.find("CHARTS 2"), std::string::npos) << out;
    Mtools({"mattrib", "::/ro.txt"}, &out);
    EXPECT_NE(out.find("R"), std::string::npos) << out;
}

TEST_P(FatVolume, FillingTheVolumeFailsCleanly)
{
    Mount();
    const std::vector<uint8_t> chunk = Pattern(65536, 10);
    const int h = pc_open("A:\\fill.bin", kFatOpenWrite | kFatOpenCreate, 0);
    ASSERT_GE(h, 0);
    int32_t written = 0;
    // The bound only guards against a write that never fails: 10000 chunks are about 655 MB, and
    // the largest volume is about 35 MB.
    for (int i = 0; i < 10000; ++i) {
        const int32_t n = pc_write(h, chunk.data(), int32_t(chunk.size()));
        // The failing write adds nothing to the count, while a short one adds what it wrote. The
        // file size read back at the end must equal this sum, so a failed write may not leave
        // extra bytes in the file.
        if (n < 0) break;
        written += n;
    }
    EXPECT_EQ(pc_get_error(), kFatNoSpace);
    // Less than one chunk may be left over, or the last write should have fitted.
    EXPECT_EQ(pc_free_bytes(0) < chunk.size(), true);
    EXPECT_EQ(pc_close(h), 0);
    // A directory entry still fits where no cluster does (FAT12/16 root).
    Unmount();
    ExpectClean();
    EXPECT_EQ(GetFile("fill.bin").size(), size_t(written));
}

TEST_P(FatVolume, GrowingSubdirectoryKeepsDotDot)
{
    Mount();
    ASSERT_EQ(pc_mkdir("A:\\Many"), 1);
    // Enough long names to spill into further clusters.
    for (int i = 0; i < 60; ++i) {
        // Names of 26 or 27 characters take two or three long-name entries plus the short one.
        // Sixty files and the dot entries need 10 * 96 + 50 * 128 + 64 = 7424 bytes, which is 15
        // clusters of 512 bytes or 8 of 1024.
        const std::string path = "A:\\Many\\waypoint file number " + std::to_string(i) + ".gpx";
        WriteNew(path.c_str(), Pattern(10, uint32_t(i)));
    }
    // Created once Many spans several clusters: the new folder's ".." must point to the first
    // cluster of Many, not to the one holding its entry. fsck.fat checks this below.
    ASSERT_EQ(pc_mkdir("A:\\Many\\Sub folder"), 1);
    WriteNew("A:\\Many\\Sub folder\\inner.txt", Pattern(20, 99));
    for (int i = 0; i < 60; i += 7) {
        const std::string path = "A:\\Many\\waypoint file number " + std::to_string(i) + ".gpx";
        EXPECT_EQ(ReadAll(path.c_str(), 64), Pattern(10, uint32_t(i))) << path;
    }
    Unmount();
    ExpectClean();
    EXPECT_EQ(GetFile("Many/Sub folder/inner.txt"), Pattern(20, 99));
}

// The legend becomes the last part of the test name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, FatVolume, ::testing::ValuesIn(kVolumes),
                         [](const auto& info) { return std::string(info.param.legend); });

}  // namespace
