// The shipped demo maps: the world background map is found by the
// background-map device beside the program, a new card image carries the
// regional map (read back with mtools), and the towns the library reader
// decodes from the regional map's blocks lie where PROJ puts the
// coordinates of Locations.xml.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/shared_ref.h"
#include "maps/database/map_sets.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/mv7/mv7_library.h"
#include "maps/mv7/mv7_records.h"
#include "storage/card_image.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "storage/map_file_kinds.h"
#include "storage/storage_paths.h"

namespace {

namespace fs = std::filesystem;

const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/maps/demo/";

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

std::map<std::string, std::string> DemoCounts(const std::string& file)
{
    std::ifstream in(kDemo + "demo.txt");
    std::string line;
    std::map<std::string, std::string> e;
    while (std::getline(in, line)) {
        if (line.rfind(file + "\t", 0) != 0) continue;
        size_t at = file.size() + 1;
        while (at < line.size()) {
            size_t end = line.find('\t', at);
            if (end == std::string::npos) end = line.size();
            const std::string field = line.substr(at, end - at);
            const size_t eq = field.find('=');
            e[field.substr(0, eq)] = field.substr(eq + 1);
            at = end + 1;
        }
    }
    return e;
}

class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/demo_maps_XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

void OpenLibrary(tMV7Library& lib, const std::vector<uint8_t>& bytes)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    tFileStream s;
    s.OpenMemory(block, static_cast<int32_t>(bytes.size()));
    // The one-entry definition cache is keyed by library number: a library
    // an earlier test loaded as number 0 must not answer for this one.
    MV7ClearDefinitionCache();
    lib.OpenStream(s, tString("demo.mv7"), 0, 0);
}

// Runs a command and answers its standard output.
std::string Output(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}


struct tTown {
    double x = 0;
    double y = 0;
};

// Reads a block grid with the library's readers and collects the towns of
// the "Cities" definition, its sub-block grids included.
void CollectTowns(const tMV7Library& lib, tFileStream& s, int32_t grid, std::map<std::string, tTown>& towns)
{
    s.Seek(grid);
    tMercatorPoint origin, cell;
    int16_t columns = 0, rows = 0;
    int32_t cells = 0;
    ReadMV7Position(s, origin);
    ReadMV7Position(s, cell);
    s.ReadI16(columns).ReadI16(rows).ReadPackedU32(cells);
    ASSERT_EQ(cells, columns * rows);
    std::vector<std::pair<int32_t, int32_t>> entries(static_cast<size_t>(cells));
    for (auto& [offset, size] : entries) s.ReadPackedU32(offset).ReadPackedU32(size);
    const int32_t data = s.Position();
    for (const auto& [offset, size] : entries) {
        if (size == 0) continue;
        const int32_t indexEnd = data + offset + size;
        s.Seek(data + offset);
        int32_t count = 0;
        s.ReadPackedU32(count);
        std::vector<std::array<int32_t, 3>> index(static_cast<size_t>(count));
        for (auto& e : index) s.ReadPackedU32(e[0]).ReadPackedU32(e[1]).ReadPackedU32(e[2]);
        ASSERT_EQ(s.Position(), indexEnd);
        for (const auto& [number, recordOffset, recordSize] : index) {
            const tSharedRef<tFeatureDefinition> definition = lib.GetFeatureDefinition(static_cast<int16_t>(number));
            ASSERT_NE(definition, nullptr);
            if (definition->kind == 4) {
                CollectTowns(lib, s, indexEnd + recordOffset, towns);
                continue;
            }
            if (Narrow(definition->name) != "Cities") continue;
            s.Seek(indexEnd + recordOffset);
            while (s.Position() < indexEnd + recordOffset + recordSize && !s.EndOfData()) {
                tPointStyle feature = static_cast<const tPointStyle&>(*definition->style);
                ReadFramedRecord(s, feature);
                ASSERT_EQ(feature.geometry.count, 1);
                towns[Narrow(feature.label)] = {double(feature.geometry.points[0].x), double(feature.geometry.points[0].y)};
            }
            ASSERT_EQ(s.Position(), indexEnd + recordOffset + recordSize);
        }
    }
}

// Latin-1 names as the UTF-8 of Locations.xml.
std::string Utf8(const std::string& latin1)
{
    std::string out;
    for (const unsigned char c : latin1) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Latitude and longitude of the cities of Locations.xml, by name, inside a box.
std::map<std::string, std::pair<double, double>> LocationCities(double lon0, double lat0, double lon1, double lat1)
{
    const std::vector<uint8_t> raw = FileBytes("/usr/share/libgweather-4/Locations.xml");
    const std::string xml(raw.begin(), raw.end());
    std::map<std::string, std::pair<double, double>> found;
    for (size_t at = xml.find("<city>"); at != std::string::npos; at = xml.find("<city>", at + 1)) {
        const size_t end = xml.find("</city>", at);
        const size_t name = xml.find("<_name>", at);
        const size_t coords = xml.find("<coordinates>", at);
        if (end == std::string::npos || name > end || coords > end) continue;
        const size_t nameEnd = xml.find("</_name>", name);
        double lat = 0, lon = 0;
        if (std::sscanf(xml.c_str() + coords + 13, "%lf %lf", &lat, &lon) != 2) continue;
        if (lon >= lon0 && lon <= lon1 && lat >= lat0 && lat <= lat1)
            found[xml.substr(name + 7, nameEnd - name - 7)] = {lat, lon};
    }
    return found;
}

}  // namespace

TEST(DemoMaps, BackgroundDeviceFindsTheWorldMapBesideTheProgram)
{
    // A data folder of its own holds no map: the device takes the copy the
    // build put beside the program.
    TempFolder data;
    ASSERT_FALSE(data.path.empty());
    SetFlashImageName((data.path + "/unitsim.fl0").c_str());
    tBackgroundMapDevice rom(0, 3);
    rom.Mount();
    SetFlashImageName(nullptr);
    ASSERT_EQ(rom.mounted, 1);
    // The world map, then the sonar's built-in chart (code 2000) after it.
    ASSERT_EQ(rom.fileCount, 2);
    EXPECT_EQ(rom.GetFileKind(0), kFileKindBackgroundMap);
    EXPECT_EQ(rom.GetFileKind(1), kFileKindDemoSonarChart);
    const std::vector<uint8_t> shipped = FileBytes(kDemo + "BackGroundMap16.sp0");
    const std::vector<uint8_t> chart = FileBytes(UNITSIM_SOURCE_DIR "/tools/sonarlog/charts/Demo Sonar Chart.blg");
    ASSERT_FALSE(chart.empty());
    EXPECT_EQ(rom.GetFileLength(1), static_cast<int32_t>(chart.size()));
    const int32_t length = rom.GetFileLength(0);
    ASSERT_GT(shipped.size(), 512u);
    ASSERT_LE(length, static_cast<int32_t>(shipped.size() - chart.size()) - 512);

    std::vector<uint8_t> bytes;
    for (int32_t at = 0; at < length; at += 512) {
        const uint8_t* block = rom.ReadBlock(0, at);
        ASSERT_NE(block, nullptr);
        bytes.insert(bytes.end(), block, block + std::min(512, length - at));
    }
    tMV7Library lib;
    OpenLibrary(lib, bytes);
    ASSERT_TRUE(lib.Usable());
    EXPECT_EQ(Narrow(lib.mName), "BakRom1");
    EXPECT_EQ(Narrow(lib.mThirdText), "1001~12~14~2026");
    EXPECT_EQ(lib.mBackgroundMap, 1);
    // The overview, the world, its detail and the detail's cut-out part
    // under the regional map's box.
    EXPECT_EQ(lib.mBlockArrayCount, 4u);
    ASSERT_EQ(lib.mSearchIndexCount, 1u);
    EXPECT_EQ(Narrow(lib.mSearchIndexes[0].name), "Cities");
    EXPECT_EQ(lib.mSearchIndexes[0].itemCount, std::stoi(DemoCounts("BackGroundMap16.sp0").at("cities")));
}

// A world map in the data folder that is empty or fails its checks is passed
// over: the device takes the next place, the copy beside the program.
TEST(DemoMaps, DamagedWorldMapInTheDataFolderFallsBackToTheProgramsCopy)
{
    const std::vector<uint8_t> shipped = FileBytes(kDemo + "BackGroundMap16.sp0");
    ASSERT_GT(shipped.size(), 4096u);
    // The library stands at 512, after the device's directory.
    std::vector<uint8_t> flipped = shipped;
    flipped[512 + 24] ^= 0x10;  // a bit of the header sum
    std::vector<uint8_t> blockFlipped = shipped;
    blockFlipped[512 + 60] ^= 0x01;  // a bit of the header block (CRC)
    std::vector<uint8_t> truncated(shipped.begin(), shipped.begin() + static_cast<std::ptrdiff_t>(shipped.size() / 3));
    std::vector<uint8_t> single(shipped.begin() + 512, shipped.end());  // the library alone, no directory
    single.resize(single.size() / 2);
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const tCase cases[] = {{"empty", {}},
                           {"zeros", std::vector<uint8_t>(8192, 0)},
                           {"header sum bit flipped", flipped},
                           {"header block bit flipped", blockFlipped},
                           {"truncated", truncated},
                           {"library alone, truncated", single}};
    SetBackgroundMapCheck(BackgroundMapUsable);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder data;
        ASSERT_FALSE(data.path.empty());
        std::ofstream(data.path + "/BackGroundMap16.sp0", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        SetFlashImageName((data.path + "/unitsim.fl0").c_str());
        tBackgroundMapDevice rom(0, 3);
        rom.Mount();
        SetFlashImageName(nullptr);
        ASSERT_EQ(rom.mounted, 1);
        ASSERT_EQ(rom.GetFileKind(0), kFileKindBackgroundMap);
        const uint8_t* block = rom.ReadBlock(0, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::equal(block, block + 512, shipped.begin() + 512));
    }
    SetBackgroundMapCheck(nullptr);
}

TEST(DemoMaps, NewCardImageCarriesTheRegionalMap)
{
    const std::vector<uint8_t> shipped = FileBytes(kDemo + "DEMO.MV7");
    ASSERT_FALSE(shipped.empty());
    // Map volumes of FAT12 or FAT16 and of FAT32 (a 2 GB sparse card).
    for (const uint32_t sectors : {kCardImageMinimumSectors, 262144u, 4194304u}) {
        SCOPED_TRACE(sectors);
        TempFolder folder;
        const std::string card = folder.path + "/card.img";
        ASSERT_TRUE(CreateCardImage(card.c_str(), sectors));
        const std::string image = "'" + card + "@@1048576'";  // the map volume starts at 1 MB
        const std::string copy = folder.path + "/DEMO.MV7";
        const std::string listing = Output("MTOOLS_SKIP_CHECK=1 mdir -b -i " + image + " :: 2>&1");
        EXPECT_NE(listing.find("DEMO.MV7"), std::string::npos) << listing;
        ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + image + " ::DEMO.MV7 '" + copy + "'").c_str()), 0);
        EXPECT_EQ(FileBytes(copy), shipped);
        if (sectors == kCardImageMinimumSectors) {
            // fsck.fat over the map volume alone finds nothing to mend.
            const std::string volume = folder.path + "/volume.img";
            const std::string cut = "dd if='" + card + "' of='" + volume + "' bs=512 skip=2048 count=" +
                                    std::to_string(sectors / 2 - 2048) + " status=none";
            ASSERT_EQ(std::system(cut.c_str()), 0);
            const std::string report = Output("fsck.fat -n '" + volume + "' 2>&1; echo rc=$?");
            EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
        }
        // The rest of the volume is still free and usable: a file goes on
        // and comes back.
        const std::string extra = folder.path + "/extra.bin";
        std::ofstream(extra, std::ios::binary) << std::string(70000, 'x');
        ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " '" + extra + "' ::EXTRA.BIN").c_str()), 0);
        ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + image + " ::DEMO.MV7 '" + copy + "'").c_str()), 0);
        EXPECT_EQ(FileBytes(copy), shipped);
    }
}

TEST(DemoMaps, TownsTheReaderDecodesLieWherePROJPutsLocationsCoordinates)
{
    const std::vector<uint8_t> bytes = FileBytes(kDemo + "DEMO.MV7");
    tMV7Library lib;
    OpenLibrary(lib, bytes);
    ASSERT_TRUE(lib.Usable());
    ASSERT_GE(lib.mBlockArrayCount, 2u);
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    tFileStream s;
    s.OpenMemory(block, static_cast<int32_t>(bytes.size()));
    // The finest block array holds every town, in sub-blocks; the road
    // array (source 2) after it holds the highways, and the arrays of the
    // full-resolution shore lines (drawn at the same scales as the finest,
    // over smaller boxes) come last.
    uint32_t finest = lib.mBlockArrayCount - 1;
    const tBlockArray& whole = lib.mBlockArrays[0];
    auto smaller = [&](const tBlockArray& a) {
        return a.southWest.x > whole.southWest.x || a.northEast.x < whole.northEast.x;
    };
    while (finest > 0 && (lib.mBlockArrays[finest].source == 2 || smaller(lib.mBlockArrays[finest]))) --finest;
    std::map<std::string, tTown> towns;
    CollectTowns(lib, s, static_cast<int32_t>(lib.mBlockArrays[finest].blockGrid), towns);
    const auto counts = DemoCounts("DEMO.MV7");
    ASSERT_EQ(towns.size(), static_cast<size_t>(std::stoi(counts.at("cities"))));
    ASSERT_EQ(lib.mSearchIndexes[0].itemCount, static_cast<int32_t>(towns.size()));

    const auto cities = LocationCities(8.0, 54.5, 15.5, 57.8);
    ASSERT_EQ(cities.size(), towns.size());
    TempFolder folder;
    const std::string input = folder.path + "/lonlat.txt";
    std::vector<std::string> names;
    {
        std::ofstream out(input);
        out.precision(10);
        for (const auto& [name, town] : towns) {
            const auto city = cities.find(Utf8(name));
            ASSERT_NE(city, cities.end()) << name;
            out << city->second.second << " " << city->second.first << "\n";
            names.push_back(name);
        }
    }
    const std::string projected =
        Output("proj +proj=merc +R=6356752.3142 +units=m +no_defs -f %.3f < '" + input + "'");
    std::istringstream lines(projected);
    for (const std::string& name : names) {
        double x = 0, y = 0;
        ASSERT_TRUE(lines >> x >> y) << projected;
        EXPECT_NEAR(towns[name].x, x, 1.0) << name;
        EXPECT_NEAR(towns[name].y, y, 1.0) << name;
    }
}
