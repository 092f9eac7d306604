// Fuzz target: a sonar chart log file on arbitrary bytes. The header is read
// and every whole record after it is read as the playback reads it; each
// record is copied into a block of exactly its length so that any read past
// the record shows. A damaged file must give a status, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sonar/sonar_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 400000) return 0;
    tSonarLogHeader header;
    if (ReadSonarLogHeader(data, static_cast<int32_t>(size), static_cast<int64_t>(size), header) !=
        tSonarLogStatus::Ok) {
        return 0;
    }
    auto record = std::make_unique<tSonarLogRecord>();
    std::vector<uint8_t> block(header.recordLength);
    for (int64_t i = 0; i < header.recordCount; ++i) {
        std::memcpy(block.data(), data + header.headerBytes + i * header.recordLength, block.size());
        (void)ReadSonarLogRecord(block.data(), header.recordLength, header.packedCount, *record);
    }
    return 0;
}
