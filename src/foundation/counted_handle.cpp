/*
 * Lets several handles share one object and one use count, and calls the object's Release when
 * that count reaches 0. Copying and assignment take over the other handle's count block and then
 * call StepUp; assignment and destruction first call StepDown on the old block and run Release if
 * it returns true.
 */
#include "foundation/counted_handle.h"

#include "kernel/kernel_lock.h"

namespace {

tSharedRef<int16_t> NewUseCount()
{
    tSharedRef<int16_t> count = tSharedRef<int16_t>::New(int16_t{1});
    return count;
}

}  // namespace

tCountedHandle::tCountedHandle() : mUseCount(NewUseCount()) {}

tCountedHandle::tCountedHandle(const tCountedHandle& other) : mObject(other.mObject), mUseCount(other.mUseCount)
{
    StepUp();
}

tCountedHandle& tCountedHandle::operator=(const tCountedHandle& other)
{
    // Also covers self-assignment, which could otherwise step down to 0 and release the object
    // still in use.
    if (mUseCount == other.mUseCount) return *this;
    if (StepDown() && mObject) mObject->Release();
    mUseCount = other.mUseCount;
    mObject = other.mObject;
    StepUp();
    return *this;
}

tCountedHandle::~tCountedHandle()
{
    if (StepDown() && mObject) mObject->Release();
    // The members then release the use count block and the object.
}

int32_t tCountedHandle::Bind(tSharedRef<tCountedObject> object)
{
    tSharedRef<int16_t> count = NewUseCount();
    if (!count) return -1;
    mUseCount = count;
    mObject = object;
    return 0;
}

bool tCountedHandle::SameObject(const tCountedHandle& other) const
{
    return mObject && mObject == other.mObject;
}

bool tCountedHandle::DifferentObject(const tCountedHandle& other) const
{
    return !mObject || mObject != other.mObject;
}

int16_t tCountedHandle::UseCount() const
{
    tKernelLockGuard lock;
    return mUseCount ? *mUseCount : int16_t{0};
}

bool tCountedHandle::StepDown()
{
    if (!mUseCount) return false;
    tKernelLockGuard lock;
    // Decrement and test share one lock, so of several handles letting go at once only one sees 0:
    // 2 becomes 1 and gives false, 1 becomes 0 and gives true.
    return --*mUseCount == 0;
}

void tCountedHandle::StepUp()
{
    if (!mUseCount) return;
    tKernelLockGuard lock;
    ++*mUseCount;
}

int32_t CountedHandleGetObject(const tCountedHandle& handle, tSharedRef<tCountedObject>& out)
{
    out = handle.Object();
    return 0;
}
