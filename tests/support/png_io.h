// 8-bit indexed PNG files for test pictures: written with the palette the
// graphics code keeps when no LCD is attached, read back as palette indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WritePng(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels);

// Reads an 8-bit indexed PNG; false for any other kind of file.
bool ReadPng(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& pixels);

// Compares pixels with the golden picture at goldenPath; with the environment
// variable UNITSIM_UPDATE_GOLDEN=1 writes it instead. Empty when they are
// equal, else what differs (the drawn picture is then written to actualPath).
std::string CompareGoldenImage(const std::string& goldenPath, const std::string& actualPath, int32_t width,
                               int32_t height, const uint8_t* pixels);

// Path in the build tree (test-output/<folder>) for a picture a test writes
// for review.
std::string PictureOutputPath(const std::string& folder, const std::string& name);

// CompareGoldenImage for the reviewed golden tests/<folder>/golden/<name>.png,
// the drawn picture going to PictureOutputPath(folder, <name>.actual.png).
std::string CompareGoldenPicture(const std::string& folder, const std::string& name, int32_t width, int32_t height,
                                 const uint8_t* pixels);

// A rectangle of a picture: [left, right) x [top, bottom).
struct tPictureRect {
    int32_t left, top, right, bottom;
};

// The boat mark and its "?" on the screen when the map is centred on
// the boat. Without a fix a "?" blinks over it once a second, so a picture
// over the map taken after a fixed wait can catch either phase.
inline constexpr tPictureRect kScreenBoatMark{313, 230, 331, 253};

// CompareGoldenPicture of a picture cut from the screen at (left, top), the
// pixels inside the screen rectangle skip (where it overlaps the cut) taken
// as equal: a part of the screen that changes on its own, such as the boat
// mark, is left out.
std::string CompareGoldenPictureOutside(const std::string& folder, const std::string& name, int32_t left, int32_t top,
                                        int32_t width, int32_t height, const uint8_t* pixels,
                                        const tPictureRect& skip);
