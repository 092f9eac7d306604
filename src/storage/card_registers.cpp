/*
 * Turns the raw 16-byte CSD and CID registers of a memory card into plain numbers. Both parsers
 * take their fields through CardRegisterBits, which picks them out by bit number, and neither
 * keeps any state.
 */
#include "storage/card_registers.h"

#include <algorithm>

uint32_t CardRegisterBits(const uint8_t reg[16], int hi, int lo)
{
    uint32_t value = 0;
    // Bit 83 is in byte 15 - 10 = 5 at position 3, so bits 83..80 are the low half of byte 5.
    for (int bit = hi; bit >= lo; --bit) {
        const int byte = 15 - bit / 8;
        value = value << 1 | ((reg[byte] >> (bit % 8)) & 1u);
    }
    return value;
}

tCardCsd ParseCardCsd(const uint8_t csd[16])
{
    tCardCsd out;
    // The 4-bit field can reach 15; the limit keeps the length at 16384 bytes or less.
    out.readBlockLength = 1 << std::min<uint32_t>(CardRegisterBits(csd, 83, 80), 14);
    out.writeBlockLength = 1 << std::min<uint32_t>(CardRegisterBits(csd, 25, 22), 14);
    out.capacity = (CardRegisterBits(csd, 73, 62) + 1) << (CardRegisterBits(csd, 49, 47) + 2);
    out.writeSpeedFactor = static_cast<int32_t>(CardRegisterBits(csd, 28, 26));
    out.taac = static_cast<int32_t>(CardRegisterBits(csd, 119, 112));
    out.nsac = static_cast<int32_t>(CardRegisterBits(csd, 111, 104));
    out.tranSpeed = static_cast<int32_t>(CardRegisterBits(csd, 103, 96));
    // The time values of TAAC bits 6..3; value 0 is reserved and read as 1.0.
    static const double kTimeValues[16] = {1.0, 1.0, 1.2, 1.3, 1.5, 2.0, 2.5, 3.0,
                                           3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 7.0, 8.0};
    double seconds = kTimeValues[CardRegisterBits(csd, 118, 115)];
    // TAAC 0x26 has time value 4 and unit 6: 1.5 is divided by ten three times and gives 0.0015.
    for (int unit = static_cast<int>(CardRegisterBits(csd, 114, 112)) - 9; unit < 0; ++unit) seconds /= 10.0;
    out.taacSeconds = seconds;
    return out;
}

void MmcCardInfo(const uint8_t cid[16], tCardIdentification& card)
{
    card.manufacturerId = CardRegisterBits(cid, 127, 104);
    // One byte longer than the name, left at 0 to end the text.
    char name[8] = {};
    for (int i = 0; i < 7; ++i) name[i] = static_cast<char>(CardRegisterBits(cid, 103 - 8 * i, 96 - 8 * i));
    card.productName = tString(name);
    card.hardwareRevision = static_cast<int16_t>(CardRegisterBits(cid, 47, 44));
    card.firmwareRevision = static_cast<int16_t>(CardRegisterBits(cid, 43, 40));
    card.serialNumber = CardRegisterBits(cid, 39, 16);
    card.manufactureMonth = static_cast<int16_t>(CardRegisterBits(cid, 15, 12));
    card.manufactureYear = static_cast<int16_t>(CardRegisterBits(cid, 11, 8) + 1997);
    card.cardInfoValid = 1;
}
