/*
 * Reads and writes numbers and raw bytes through a window of memory described by mData, mCapacity,
 * mReadPos and mWritePos. Packed reads first ask Available for contiguous bytes, which calls
 * Underflow until they are there or no more come; MakeRoom calls Overflow for write space and
 * falls back on a scratch block. Packed fields are little-endian and tell their length by their
 * first byte. tMemoryStream keeps the window on a heap block that Overflow and SetSize enlarge
 * through Grow.
 */
#include "foundation/streams.h"

#include <algorithm>

namespace {

uint32_t Le16(const uint8_t* p)
{
    return p[0] | uint32_t{p[1]} << 8;
}

uint32_t Le24(const uint8_t* p)
{
    return Le16(p) | uint32_t{p[2]} << 16;
}

uint32_t Le32(const uint8_t* p)
{
    return Le24(p) | uint32_t{p[3]} << 24;
}

// Decodes one packed 16-bit value at p (signed or unsigned form); gives the
// bytes it took.
int32_t DecodePackedI16(const uint8_t* p, int16_t& v)
{
    // 0x80 marks the long form, so -128 itself needs three bytes. 80 2C 01 gives 300, while a lone
    // FF gives -1.
    if (p[0] == 0x80) {
        v = static_cast<int16_t>(Le16(p + 1));
        return 3;
    }
    v = static_cast<int8_t>(p[0]);
    return 1;
}

// Lengths of the packed forms, told by their first byte.
int32_t PackedI16Length(uint8_t first)
{
    return first == 0x80 ? 3 : 1;
}

int32_t PackedU16Length(uint8_t first)
{
    return first == 0xFF ? 3 : 1;
}

int32_t Packed32Length(uint8_t first)
{
    // The lowest set bit among the first three is the length tag; with none set, the field takes
    // four bytes.
    if (first & 1) return 1;
    if (first & 2) return 2;
    return (first & 4) ? 3 : 4;
}

// Decodes one packed 32-bit field at p: its raw bits, width and length.
int32_t DecodePacked32(const uint8_t* p, uint32_t& bits, int32_t& width)
{
    const uint8_t first = p[0];
    if (first & 1) {
        bits = first >> 1;
        width = 7;
        return 1;
    }
    if (first & 2) {
        // The tag bits are shifted out: B2 04 reads as 0x04B2 = 1202, and 1202 >> 2 gives 300.
        bits = Le16(p) >> 2;
        width = 14;
        return 2;
    }
    if (first & 4) {
        bits = Le24(p) >> 3;
        width = 21;
        return 3;
    }
    bits = Le32(p) >> 3;
    width = 29;
    return 4;
}

}  // namespace

void tBufferedStream::SetBuffer(uint8_t* block, int32_t n)
{
    mData = block;
    mCapacity = std::max(n, 0);
    mReadPos = 0;
    mWritePos = 0;
}

void tBufferedStream::Rebuffer(uint8_t* block, int32_t n)
{
    // Only an empty window restarts the positions. Otherwise they carry over, so the new block
    // must hold the same bytes at the same offsets.
    if (mCapacity == 0) {
        mReadPos = 0;
        mWritePos = 0;
    }
    mData = block;
    mCapacity = std::max(n, 0);
}

bool tBufferedStream::Available(int32_t n)
{
    mLastReadOk = true;
    while (mCapacity - mReadPos < n) {
        const int32_t before = mCapacity - mReadPos;
        const bool more = Underflow();
        // An Underflow that reports success but adds nothing counts as the end of data; without
        // this test the loop would never finish.
        if (!more || mCapacity - mReadPos <= before) {
            mEndOfData = true;
            mLastReadOk = false;
            // With mAlwaysRead the read may still go ahead if Underflow supplied the bytes while
            // returning false; mLastReadOk stays false.
            return mAlwaysRead && mData != nullptr && mCapacity - mReadPos >= n;
        }
    }
    return true;
}

bool tBufferedStream::AvailablePacked(int32_t skip, int32_t (*length)(uint8_t))
{
    // The first byte must be in the window before its length can be looked up. Nothing is consumed
    // here, so the second call asks for the whole field from the same read position.
    return Available(skip + 1) && Available(skip + length(mData[mReadPos + skip]));
}

bool tBufferedStream::MakeRoom(int32_t n)
{
    // The room asked of Overflow is at least 4 bytes, as for any value.
    const int32_t wanted = std::max(n, 4);
    if (Overflow() && mData != nullptr && mCapacity - mWritePos >= wanted) return true;

    // No room: what was written can no longer form a whole record. Writing
    // goes on into a scratch block so that callers need no checks per value,
    // and the stream reports the overflow.
    mOverflowed = true;
    mScratch = tSharedRef<uint8_t>::NewArray(kScratchSize);
    mReadPos = 0;
    mWritePos = 0;
    if (!mScratch) {
        mData = nullptr;
        mCapacity = 0;
        return false;
    }
    mData = mScratch.Get();
    mCapacity = kScratchSize;
    // True here means only that writing can go on; the loss shows in mOverflowed alone.
    return true;
}

bool tBufferedStream::ReadBytes(void* buffer, int32_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    mLastReadOk = true;
    // Copies whatever the window holds, then refills, so n may exceed the buffer size. Bytes
    // copied before a failure stay consumed.
    while (done < n) {
        if (mReadPos >= mCapacity) {
            const bool more = Underflow();
            if (!more) {
                mEndOfData = true;
                mLastReadOk = false;
                if (!mAlwaysRead) return false;
            }
            if (mReadPos >= mCapacity || mData == nullptr) {
                if (more) {
                    mEndOfData = true;
                    mLastReadOk = false;
                }
                // Zeroes just the part not yet filled; without mAlwaysRead that part of the buffer
                // is left untouched.
                if (mAlwaysRead) std::memset(out + done, 0, static_cast<size_t>(n - done));
                return false;
            }
        }
        const int32_t part = std::min(n - done, mCapacity - mReadPos);
        std::memcpy(out + done, mData + mReadPos, static_cast<size_t>(part));
        mReadPos += part;
        done += part;
    }
    // False even with the buffer full if an Underflow on the way reported the end of data.
    return mLastReadOk;
}

tBufferedStream& tBufferedStream::ReadBool(bool& v)
{
    uint8_t b = v ? 1 : 0;
    if (TakeValue(b)) v = b != 0;
    return *this;
}

tBufferedStream& tBufferedStream::ReadLongDouble(long double& v)
{
    // The value is read as a double, so it carries no more than double precision.
    double d = 0;
    if (TakeValue(d)) v = d;
    return *this;
}

tBufferedStream& tBufferedStream::ReadPackedI16(int16_t& v)
{
    if (!AvailablePacked(0, PackedI16Length)) {
        if (mAlwaysRead) v = 0;
        return *this;
    }
    mReadPos += DecodePackedI16(mData + mReadPos, v);
    return *this;
}

tBufferedStream& tBufferedStream::ReadPackedU16(uint16_t& v)
{
    if (!AvailablePacked(0, PackedU16Length)) {
        if (mAlwaysRead) v = 0;
        return *this;
    }
    const uint8_t* p = mData + mReadPos;
    if (p[0] == 0xFF) {
        v = static_cast<uint16_t>(Le16(p + 1));
        mReadPos += 3;
    } else {
        v = p[0];
        mReadPos += 1;
    }
    return *this;
}

tBufferedStream& tBufferedStream::ReadPackedI16Pair(int16_t& a, int16_t& b)
{
    // Both values are checked before either is consumed, so a failure leaves the read position in
    // front of the pair. If the first byte is 0x80, the second value is looked for 3 bytes further
    // on.
    if (!AvailablePacked(0, PackedI16Length) ||
        !AvailablePacked(PackedI16Length(mData[mReadPos]), PackedI16Length)) {
        if (mAlwaysRead) a = b = 0;
        return *this;
    }
    mReadPos += DecodePackedI16(mData + mReadPos, a);
    mReadPos += DecodePackedI16(mData + mReadPos, b);
    return *this;
}

tBufferedStream& tBufferedStream::ReadPackedU32(int32_t& v)
{
    if (!AvailablePacked(0, Packed32Length)) {
        if (mAlwaysRead) v = 0;
        return *this;
    }
    uint32_t bits = 0;
    int32_t width = 0;
    mReadPos += DecodePacked32(mData + mReadPos, bits, width);
    // All 29 bits set stands for -1, so this form can't carry 0x1FFFFFFF as a value.
    v = bits == 0x1FFFFFFFu ? -1 : static_cast<int32_t>(bits);
    return *this;
}

tBufferedStream& tBufferedStream::ReadPackedI32(int32_t& v)
{
    if (!AvailablePacked(0, Packed32Length)) {
        if (mAlwaysRead) v = 0;
        return *this;
    }
    uint32_t bits = 0;
    int32_t width = 0;
    mReadPos += DecodePacked32(mData + mReadPos, bits, width);
    // Sign-extends from the field's own width. For 7 bits the sign is 0x40: 0x7F becomes 0x3F -
    // 0x40 = -1, and 5 becomes 0x45 - 0x40 = 5.
    const uint32_t sign = 1u << (width - 1);
    v = static_cast<int32_t>((bits ^ sign) - sign);
    return *this;
}

tBufferedStream& tBufferedStream::WriteI16s(const int16_t* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) WriteI16(v[i]);
    return *this;
}

tBufferedStream& tBufferedStream::ReadI16s(int16_t* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) ReadI16(v[i]);
    return *this;
}

tBufferedStream& tBufferedStream::WriteI32s(const int32_t* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) WriteI32(v[i]);
    return *this;
}

tBufferedStream& tBufferedStream::ReadI32s(int32_t* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) ReadI32(v[i]);
    return *this;
}

tBufferedStream& tBufferedStream::WriteU48(uint64_t v)
{
    // Low word first; bits 48 to 63 of v are dropped.
    return WriteU16(static_cast<uint16_t>(v)).WriteU16(static_cast<uint16_t>(v >> 16)).WriteU16(
        static_cast<uint16_t>(v >> 32));
}

tBufferedStream& tBufferedStream::ReadU48(uint64_t& v)
{
    uint16_t w[3] = {static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v >> 32)};
    bool ok = true;
    // TakeValue stands left of && so that it runs for all three words even after one fails. v
    // changes only if all three succeed.
    for (uint16_t& word : w) ok = TakeValue(word) && ok;
    if (ok) v = w[0] | uint64_t{w[1]} << 16 | uint64_t{w[2]} << 32;
    return *this;
}

bool tMemoryStream::Underflow()
{
    // Nothing lies behind the block to refill from, so reads end at the capacity.
    SetEndOfData();
    return false;
}

bool tMemoryStream::Overflow()
{
    const int32_t capacity = Capacity();
    // Grows in at most two steps, empty to kFirstSize and then to kGrownSize; after that the
    // refusal sends MakeRoom to its scratch block.
    if (capacity >= kGrownSize) return false;
    return Grow(capacity == 0 ? kFirstSize : kGrownSize);
}

bool tMemoryStream::SetSize(int16_t n)
{
    if (n < 0) return false;
    if (n <= Capacity()) {
        // Shrinking keeps the block and only lowers the capacity. A later Grow copies up to that
        // lowered capacity, so bytes beyond it are not carried over.
        Rebuffer(Data(), n);
        return true;
    }
    return Grow(n);
}

bool tMemoryStream::Grow(int32_t n)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(n);
    if (!block) return false;
    // Copy before mBlock is replaced: the assignment may free the block that Data() points into. A
    // failed allocation has returned by now with the old window intact.
    if (Data() != nullptr) std::memcpy(block.Get(), Data(), static_cast<size_t>(std::min(Capacity(), n)));
    mBlock = std::move(block);
    Rebuffer(mBlock.Get(), n);
    return true;
}
