// 8-bit indexed PNG files for test pictures: written with the palette the
// graphics code keeps when no LCD is attached, read back as palette indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WritePng(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels);

// Reads an 8-bit indexed PNG; false for any other kind of file.
bool ReadPng(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& pixels);

// Path in the build tree (test-output/<folder>) for a picture a test writes
// for review.
std::string PictureOutputPath(const std::string& folder, const std::string& name);

// Compares pixels with the reviewed golden image tests/<folder>/golden/<name>.png.
// With UNITSIM_UPDATE_GOLDEN=1 in the environment the golden is written
// instead. On a difference the actual picture goes to the build tree, and
// the returned text says how many pixels differ (empty when equal).
std::string CompareGoldenPicture(const std::string& folder, const std::string& name, int32_t width, int32_t height,
                                 const uint8_t* pixels);
