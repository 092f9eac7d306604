// The registers of MMC and SD memory cards as both card drivers read them:
// bit fields of the 128-bit CSD and CID (stored most significant byte
// first, bit 127 the top bit of byte 0), the block lengths and capacity of
// the CSD, and the card identification of an MMC-layout CID.
#pragma once

#include <cstdint>

#include "storage/storage_device.h"

// Bits hi..lo of a 128-bit register.
[[nodiscard]] uint32_t CardRegisterBits(const uint8_t reg[16], int hi, int lo);

// What the drivers take from a CSD.
struct tCardCsd {
    int32_t readBlockLength = 0;   // 2^READ_BL_LEN (bits 83..80)
    int32_t writeBlockLength = 0;  // 2^WRITE_BL_LEN (bits 25..22)
    uint32_t capacity = 0;         // (C_SIZE + 1) x 2^(C_SIZE_MULT + 2) blocks of the read length
    int32_t writeSpeedFactor = 0;  // R2W_FACTOR (bits 28..26)
    int32_t taac = 0;              // bits 119..112
    int32_t nsac = 0;              // bits 111..104
    int32_t tranSpeed = 0;         // bits 103..96
    double taacSeconds = 0;        // TAAC as a time: time value x 10^(unit - 9)
};
[[nodiscard]] tCardCsd ParseCardCsd(const uint8_t csd[16]);

// The card identification of an MMC CID: manufacturer bits 127..104, the 7
// name characters of bits 103..48, hardware and firmware revision bits 47..44
// and 43..40, serial bits 39..16, month bits 15..12, year bits 11..8 + 1997.
void MmcCardInfo(const uint8_t cid[16], tCardIdentification& card);
