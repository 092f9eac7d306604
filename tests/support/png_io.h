// 8-bit indexed PNG files for test pictures: written with the palette the
// graphics code keeps when no LCD is attached, read back as palette indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WritePng(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels);

// Reads an 8-bit indexed PNG; false for any other kind of file.
bool ReadPng(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& pixels);
