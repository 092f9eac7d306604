#include "faces/tests_state.h"

#include <cstring>

#include "host/product_model.h"
#include "nmea2000/n2k_version.h"

std::atomic<uint8_t> TestsKeyEchoEnabled{0};
std::atomic<uint8_t> TestsBatteryLow{0};
std::atomic<uint8_t> TestsNoBattery{0};
std::atomic<int32_t> TestsSupplyReading{1380};

void TestsGetSupplyReading(int32_t& hundredthsOfVolt, uint8_t& second)
{
    hundredthsOfVolt = TestsSupplyReading.load();
    second = 0;
}

bool AppendSentenceChecksum(char* buffer, size_t capacity)
{
    if (buffer == nullptr || capacity == 0 || buffer[0] != '$') return false;
    const void* end = std::memchr(buffer, '\0', capacity);
    if (end == nullptr) return false;
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - buffer);
    if (length + 4 > capacity) return false;
    uint8_t sum = 0;
    for (size_t i = 1; i < length; ++i) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(buffer[i]));
    static constexpr char kHex[] = "0123456789ABCDEF";
    buffer[length] = '*';
    buffer[length + 1] = kHex[sum >> 4];
    buffer[length + 2] = kHex[sum & 0x0F];
    buffer[length + 3] = '\0';
    return true;
}

void TestsGetVersionInfo(tString& product, int32_t& first, int32_t& second, int16_t version[3], tString& text)
{
    product = tString(GetProgramBaseName());
    text = tString("Nov 22 2005  10:02:08");
    first = kUnitImageId;
    second = 0;
    for (int32_t i = 0; i < 3; ++i) version[i] = kUnitSoftwareVersion[i];
}
