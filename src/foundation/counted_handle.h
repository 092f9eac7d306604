// Counted handles: several owners share one object, and the object is told
// when the last owner lets go, apart from when its memory is freed.
//
// Two counts are at work. The use count, shared by all handles made from one
// another, decides when the object's Release operation runs. The reference
// counts of the blocks (shared_ref.h) decide when the object's and the use
// count's memory is freed, so an object stays readable after Release as long
// as any tSharedRef still holds it.
//
// The use count changes only under the kernel lock; Release and the
// reference releases run after the lock is left, so Release may post mail,
// take mutexes and release further handles.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"

// An object shared through counted handles (pages, dialogs).
class tCountedObject : public tHeapObject {
public:
    // Called once per use count, when the last handle sharing it lets go.
    virtual void Release() = 0;
};

class tCountedHandle {
public:
    // No object; a new use count of 1. When the count block cannot be
    // allocated the handle has none and never calls Release.
    tCountedHandle();

    // Shares other's object and use count, and counts one more user.
    tCountedHandle(const tCountedHandle& other);

    // When both already share a use count: nothing. Otherwise counts one
    // user less (calling the held object's Release when that was the last),
    // then shares other's object and use count and counts one more user.
    tCountedHandle& operator=(const tCountedHandle& other);

    // Counts one user less (calling Release when that was the last and an
    // object is held), then lets go of the use count and the object.
    ~tCountedHandle();

    // Gives the handle a fresh use count of 1 (the old one is let go without
    // any Release call, so handles that shared it keep their count) and makes
    // it hold object. Returns 0; -1 when no count block could be had (the
    // handle is then left as it was).
    int32_t Bind(tSharedRef<tCountedObject> object);

    // True when this handle holds an object and other holds the same one.
    [[nodiscard]] bool SameObject(const tCountedHandle& other) const;
    // True when this handle holds no object or the two objects differ.
    [[nodiscard]] bool DifferentObject(const tCountedHandle& other) const;

    [[nodiscard]] const tSharedRef<tCountedObject>& Object() const { return mObject; }

    // The shared use count (0 when the handle has no count block).
    [[nodiscard]] int16_t UseCount() const;

private:
    // Counts one user less; true when it reached 0.
    bool StepDown();
    void StepUp();

    tSharedRef<tCountedObject> mObject;
    tSharedRef<int16_t> mUseCount;
};

// Stores handle's object in out (reference assignment). Returns 0.
int32_t CountedHandleGetObject(const tCountedHandle& handle, tSharedRef<tCountedObject>& out);

// Deleter of counted-handle objects: runs the object's (or each array
// element's) destructor and frees the block.
inline void CountedObjectDeleter(void* block)
{
    ReleasePolymorphic<tCountedObject>(block);
}
