/*
 * Keeps one text in the user-data store, moved in and out through a memory stream, and lets a
 * failed load repair the record through the save.
 */
#include "search/pages/last_searched_name.h"

#include "foundation/streams.h"
#include "userdata/data_storage_client.h"

tString LoadLastName()
{
    tMemoryStream in;
    if (tDataStorageClient().ReadRecord(kLastSearchedNameGroup, 0, in) == kStoreOk) {
        tString name;
        in.ReadString(name);
        if (!in.Failed()) return name;
    }
    const tString blank(" ");
    SaveLastName(blank);
    return blank;
}

void SaveLastName(const tString& name)
{
    tMemoryStream out;
    out.WriteString(name);
    tDataStorageClient store;
    // The commit follows only a successful write.
    if (store.WriteRecord(kLastSearchedNameGroup, 0, out) == kStoreOk)
        (void)store.CommitRecord(kLastSearchedNameGroup, 0);
}
