#include "events/event_settings.h"

#include <cstring>

#include "userdata/settings_records.h"

uint16_t LoadActiveTrail()
{
    const uint8_t none[2] = {0xFF, 0xFF};
    uint8_t bytes[2] = {};
    LoadRecordBytes(kActiveTrailGroup, 0, bytes, 2, none);
    uint16_t slot = 0;
    std::memcpy(&slot, bytes, sizeof slot);
    return slot;
}

void StoreActiveTrail(uint16_t slot)
{
    uint8_t bytes[2];
    std::memcpy(bytes, &slot, sizeof slot);
    StoreRecordBytes(kActiveTrailGroup, 0, bytes, 2);
}

bool LoadSettingsItem65()
{
    return LoadBoolRecord(kRequireWaasGroup, false);
}

void StoreSettingsItem65(bool on)
{
    StoreBoolRecord(kRequireWaasGroup, on);
}

bool LoadSettingsItem83()
{
    return LoadBoolRecord(kShowWaasAlarmGroup, false);
}

void StoreSettingsItem83(bool on)
{
    StoreBoolRecord(kShowWaasAlarmGroup, on);
}
