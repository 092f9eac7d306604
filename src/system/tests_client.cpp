#include "faces/tests_client.h"

#include "faces/tests_state.h"
#include "foundation/streams.h"
#include "host/emulator_control.h"
#include "host/product_model.h"
#include "nmea2000/n2k_version.h"
#include "ui/services/audio_client.h"
#include "userdata/data_storage_client.h"

int32_t tTestsClient::TestsGetVersionInfo(tString& product, int32_t& first, int32_t& second, int16_t version[3],
                                          tString& build)
{
    tMutexGuard guard(tTestsService::The().Mutex());
    product = tString(GetProgramBaseName());
    build = tString(kTestsBuildText);
    first = kUnitImageId;
    second = 0;
    for (int32_t i = 0; i < 3; ++i) version[i] = kUnitSoftwareVersion[i];
    return 0;
}

int32_t tTestsClient::TestsGetSupplyVoltage(int32_t& hundredths, bool& external)
{
    const tTestsService& service = tTestsService::The();
    hundredths = service.supplyVoltage.load(std::memory_order_relaxed);
    external = service.externalSupply.load(std::memory_order_relaxed) != 0;
    return 0;
}

void tTestsClient::TestsGetSupplyVolts(float& volts, bool& external)
{
    int32_t hundredths = 0;
    (void)TestsGetSupplyVoltage(hundredths, external);
    volts = static_cast<float>(hundredths) * 0.01f;
}

void tTestsClient::TestsSetGpsBurnIn(uint8_t value)
{
    tMemoryStream out;
    out.WriteBool(value != 0);
    // A store that refuses the record leaves the switch in memory only.
    (void)tDataStorageClient().WriteRecord(kReceiverTestModeGroup, 0, out);
    tTestsService::The().gpsBurnIn = value != 0 ? 1 : 0;
}

bool tTestsClient::TestsGetGpsBurnIn()
{
    tMemoryStream in;
    bool on = false;
    if (tDataStorageClient().ReadRecord(kReceiverTestModeGroup, 0, in) == kStoreOk) {
        in.ReadBool(on);
        if (!in.Failed()) return on;
    }
    TestsSetGpsBurnIn(0);
    return false;
}

void tTestsClient::TestsPowerOff()
{
    ::TestsPowerOff();
}
