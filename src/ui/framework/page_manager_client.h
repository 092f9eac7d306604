// The page manager client (service 24): what pages and services ask of the
// page manager. Its operations mail nothing; they work on the page manager
// directly in the caller's task.
#pragma once

#include <cstdint>

#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "userdata/feature_modes.h"

class tPageManager;

class tPageManagerClient : public tServiceClient {
public:
    // manager null: the system's page manager.
    explicit tPageManagerClient(tPageManager* manager = nullptr);

    // All zero, then record (26, 0) over it; a missing or short record is
    // written back as it then stands.
    void LoadFeatureModes(tFeatureModeRecord& out);
    // Stores record (26, 0) and applies it to the page manager.
    void SaveFeatureModes(const tFeatureModeRecord& record);
    // Writes the default layouts again (full: after deleting every layout).
    void RebuildLayouts(bool full);

private:
    tPageManager* mManager;
};

// The stored form of the feature modes (8 bytes).
class tMemoryStream;
void WriteFeatureModes(tMemoryStream& out, const tFeatureModeRecord& record);
