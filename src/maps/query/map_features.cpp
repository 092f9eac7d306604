/*
 * Puts map features into counted handles and takes them out again, giving null for other objects.
 */
#include "maps/query/map_features.h"

bool BindMapFeature(tCountedHandle& handle, tSharedRef<tMapFeature> feature)
{
    if (feature == nullptr) return false;
    return handle.Bind(std::move(feature)) == 0;
}

const tMapFeature* HeldMapFeature(const tCountedHandle& handle)
{
    return dynamic_cast<const tMapFeature*>(handle.Object().Get());
}
