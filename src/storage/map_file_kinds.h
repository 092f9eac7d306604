// File kinds: the code every listed file carries so that the catalogue, the
// map database, the chart code and the user-data loader can tell map
// libraries, charts, sonar logs, archives and other files apart without
// opening them. The code comes from the file name's extension.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"

// File kind codes that other parts of the system act on.
enum : int32_t {
    kFileKindOther = 0,
    kFileKindBackgroundMap = 1,
    kFileKindSonarLog = 2,
    kFileKindUserArchive = 3,
    kFileKindMainProgram = 5,
    kFileKindUserStore = 6,
    kFileKindBoot2 = 7,
    kFileKindBoot1 = 8,
    kFileKindMapLibrary = 10,
    kFileKindChart = 12,
    kFileKindDemoSonarChart = 15,
    kFileKindWaypointExchange = 29,
};

// The kind of a three-character extension (compared without case, character
// by character in font page and code); 0 when it is in no row of the table.
int32_t DetectMapFileKind(const tString& extension);

// The kind of a file name: DetectMapFileKind of its last three characters,
// 0 for a name of three characters or fewer.
int32_t MapFileKindOfName(const tString& name);
int32_t MapFileKindOfName(const char* name);

// A byte buffer with its length, as the file-data requests carry it. A new
// buffer has length 0 and no bytes.
struct tSizedByteBuffer {
    int32_t length = 0;
    tSharedRef<uint8_t> bytes;
};
