/*
 * Supplies the raster tests with input bytes, sample points, rendered pictures and a card for each
 * test. The samples file gives a box and points; the small raster file takes its corners from that
 * box, and the centred drawing derives its scale from the box's width. Palette, raster table and
 * tile cache are global state, so the fixture saves the first and clears the others before a test,
 * then restores and clears again afterwards. A test puts its files on the card between those two
 * steps.
 */
#include "plotter/support/raster_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "kernel/debug_log.h"
#include "plotter/raster_layer.h"
#include "position/viewport/map_viewport.h"
#include "storage/file_stream.h"
#include "support/oracle.h"

namespace {

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    // Low byte first; going through unsigned keeps the bit pattern of negative values, so -2
    // becomes FE FF FF FF.
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
}
void PutI16(std::vector<uint8_t>& out, int16_t v)
{
    for (int k = 0; k < 2; ++k) out.push_back(uint8_t(uint16_t(v) >> (8 * k)));
}

}  // namespace

std::vector<uint8_t> ReadFixture(const std::string& name)
{
    return ReadBytes(std::string(UNITSIM_SOURCE_DIR "/tests/plotter/data/") + name);
}

std::vector<uint8_t> ReadSeed(const std::string& name)
{
    return ReadBytes(std::string(UNITSIM_SOURCE_DIR "/fuzz/corpus/raster_file/") + name);
}

tRasterStatus ReadFromMemory(const std::vector<uint8_t>& bytes, tRasterFile& file)
{
    // The stream is opened on a shared block, so the bytes are first copied into one.
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()));
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    tFileStream stream;
    stream.OpenMemory(block, int32_t(bytes.size()));
    return ReadRasterFile(stream, int32_t(bytes.size()), file);
}

std::vector<uint8_t> MakeSmallRasterFile(int32_t colours)
{
    const tSceneSamples scene = LoadSceneSamples();
    std::vector<uint8_t> out;
    PutI32(out, scene.northEast.y);
    PutI32(out, scene.northEast.x);
    PutI32(out, scene.southWest.y);
    PutI32(out, scene.southWest.x);
    PutI32(out, colours);
    for (int32_t i = 0; i < 3 * colours; ++i) out.push_back(uint8_t(i));
    // The record that follows takes 16 bytes (2+2+4+4+2+2) and the four pixels come right after
    // it. With 2 colours, 20 + 6 bytes are already written, so the offset is 26 + 16 = 42.
    const int32_t dataAt = int32_t(out.size()) + 16;
    PutI16(out, 2);
    PutI16(out, 2);
    PutI32(out, dataAt);
    PutI32(out, 4);
    PutI16(out, 0);
    PutI16(out, 0);
    out.insert(out.end(), {0, 1, 1, 0});
    return out;
}

tSceneColour SceneColour(int32_t i)
{
    // Each channel wraps at 256: for i = 2 the sums 104, 266 and 258 give (104, 10, 2).
    return {uint8_t((10 + 47 * i) % 256), uint8_t((100 + 83 * i) % 256), uint8_t((200 + 29 * i) % 256)};
}

std::vector<uint8_t> SavePaletteEntries()
{
    std::vector<uint8_t> saved(256 * 3);
    for (int i = 0; i < 256; ++i) PaletteGetEntry(uint8_t(i), saved[3 * i], saved[3 * i + 1], saved[3 * i + 2]);
    return saved;
}

// Needs the full 768 bytes from SavePaletteEntries; a shorter vector would be read past its end.
void RestorePaletteEntries(const std::vector<uint8_t>& saved)
{
    for (int i = 0; i < 256; ++i) PaletteSetEntry(uint8_t(i), saved[3 * i], saved[3 * i + 1], saved[3 * i + 2]);
}

tSceneSamples LoadSceneSamples()
{
    tSceneSamples scene;
    std::ifstream in(UNITSIM_SOURCE_DIR "/tests/plotter/data/scene_samples.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        // The box line also starts with '#', so it must be tested before comments are skipped.
        if (line.rfind("# box:", 0) == 0) {
            std::string hash, box, ne, sw;
            s >> hash >> box >> ne >> scene.northEast.y >> scene.northEast.x >> sw >> scene.southWest.y >>
                scene.southWest.x;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        double lat = 0, lon = 0, y = 0, x = 0;
        tScenePoint p;
        s >> lat >> lon >> y >> x >> p.row >> p.column >> p.colour[0] >> p.colour[1] >> p.colour[2];
        p.mercator = {int32_t(std::lround(y)), int32_t(std::lround(x))};
        p.inkPoint = p.colour[2] % 3 == 2;
        scene.points.push_back(p);
    }
    return scene;
}

void SetUpRasterViewport(tMapViewport& viewport, const tMercatorPoint& origin, double unitsPerPixel)
{
    const int32_t w = int32_t(std::lround(640 * unitsPerPixel));
    const int32_t h = int32_t(std::lround(480 * unitsPerPixel));
    viewport.Setup(origin.y, origin.x, origin.y + h, origin.x + w, 641, 481, 0, 0, 0, 1.0f, false, 0, 0);
}

uint8_t DrawCentredOn(const tRasterTable& table, const tSceneSamples& scene, const tMercatorPoint& point, double factor,
                      std::vector<uint8_t>* picture)
{
    // At factor 1 the box's width fills 640 pixels; at 0.5 half of it does.
    const double u = (double(scene.northEast.x) - scene.southWest.x) / 640.0 * factor;
    // The origin is the low corner, with y growing up the picture. The half pixels put the point
    // at the centre of column 320 and of row 240 from the bottom, which is buffer row 479 - 240 =
    // 239, the one returned.
    const tMercatorPoint origin{int32_t(std::lround(point.y - 240.5 * u)), int32_t(std::lround(point.x - 320.5 * u))};
    tMapViewport viewport;
    SetUpRasterViewport(viewport, origin, u);
    std::vector<uint8_t> pixels(640 * 480, kUntouched);
    {
        tSharedRef<tGraphicsContext> surface = tSharedRef<tGraphicsContext>::New(pixels.data(), 640, 480);
        DrawRasterSurface(*surface, viewport, &table);
    }
    if (picture != nullptr) *picture = pixels;
    return pixels[239 * 640 + 320];
}

std::vector<std::string> LogLinesSince(int from)
{
    std::vector<std::string> lines;
    // Start from an index within the ring, such as an earlier write index. Exactly one full lap
    // since then looks the same as no new lines.
    for (int i = from; i != LogRingWriteIndex(); i = (i + 1) % kLogRingLines) {
        char text[kLogLineBytes];
        LogRingCopyLine(i, text);
        lines.emplace_back(text);
    }
    return lines;
}

void RasterCardTest::SetUp()
{
    if (std::system("command -v mcopy >/dev/null 2>&1") != 0) ORACLE_MISSING() << "mtools needed";
    palette = SavePaletteEntries();
    // Process id and test name keep tests running at once out of each other's folder.
    folder = (std::filesystem::temp_directory_path() /
              ("raster_card_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                 .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ClearRasterTable();
    ClearRasterTileCache();
}

void RasterCardTest::TearDown()
{
    ClearRasterTable();
    ClearRasterTileCache();
    if (drive) UnmountRasterCard();
    drive = nullptr;
    // Palette and folder are still empty when SetUp stopped before filling them.
    if (!palette.empty()) RestorePaletteEntries(palette);
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

void RasterCardTest::PutFiles(const tCardFiles& files)
{
    std::string error;
    drive = MountRasterCard(folder, files, error);
    // A failed assertion leaves this method, not the test that called it.
    ASSERT_TRUE(drive) << error;
}

uint32_t RasterCardTest::SavedEntry(int i) const
{
    // Packed as 0xRRGGBB, like CurrentEntry, so that the two compare directly.
    return uint32_t(palette[3 * i]) << 16 | uint32_t(palette[3 * i + 1]) << 8 | palette[3 * i + 2];
}

uint32_t RasterCardTest::CurrentEntry(int i)
{
    uint8_t r = 0, g = 0, b = 0;
    PaletteGetEntry(uint8_t(i), r, g, b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}
