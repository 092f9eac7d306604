// Binary streams: every record, message payload and file of the firmware is
// read and written through tBufferedStream.
//
// Values are little-endian at any byte position: no alignment, no padding, no
// type tags, so a record's format is exactly the sequence of calls that
// writes it. Subclasses decide where bytes come from (Underflow) and go to
// (Overflow): tMemoryStream grows a block in memory; a file stream refills
// its block from a file.
//
// Each value operation returns the stream, so calls chain.
//
// Reading past the data leaves the destination unchanged (or yields zeros on
// an always-read stream) and raises EndOfData(); LastReadOk() tells whether
// the most recent read got its bytes. Writing past the room a stream can make
// moves the writing to a 256-byte scratch block and raises Overflowed(): what
// was written is then incomplete, and a writer must refuse to store it.
// A reader that finds a malformed field (a string count out of range, say)
// calls MarkFailed() so that the record's loader falls back to defaults.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/shared_ref.h"

static_assert(std::endian::native == std::endian::little, "stream values are stored in host order");

class tString;

// Root of the stream classes.
class tStreamBase {
public:
    virtual ~tStreamBase() = default;
};

class tBufferedStream : public tStreamBase {
public:
    // Size of the block writing falls back to when no room can be made.
    static constexpr int32_t kScratchSize = 256;

    tBufferedStream(const tBufferedStream&) = delete;
    tBufferedStream& operator=(const tBufferedStream&) = delete;

    // Makes more bytes readable; true on success. The bytes not yet read
    // must stay readable at the read position (a value may straddle two
    // refills). On failure an always-read stream may install a zero-filled
    // block so that reads past the end yield zeros.
    virtual bool Underflow() = 0;
    // Makes room for writing; true on success.
    virtual bool Overflow() = 0;

    // Reads from or writes into the caller's block of n bytes (which must
    // outlive that use): capacity n, both positions 0.
    void SetBuffer(uint8_t* block, int32_t n);

    // Switches to a new data block of capacity n. The positions are kept,
    // unless the capacity was 0 before; then both become 0.
    void Rebuffer(uint8_t* block, int32_t n);

    // Copies n bytes to buffer, calling Underflow whenever no byte is left.
    // Stops when Underflow fails (an always-read stream fills the rest with
    // zeros). True when all n bytes came from the data.
    bool ReadBytes(void* buffer, int32_t n);

    tBufferedStream& WriteI8(int8_t v) { return Put(v); }
    tBufferedStream& WriteU8(uint8_t v) { return Put(v); }
    tBufferedStream& WriteBool(bool v) { return Put(static_cast<uint8_t>(v ? 1 : 0)); }
    tBufferedStream& WriteI16(int16_t v) { return Put(v); }
    tBufferedStream& WriteU16(uint16_t v) { return Put(v); }
    tBufferedStream& WriteI32(int32_t v) { return Put(v); }
    tBufferedStream& WriteLong(int32_t v) { return Put(v); }
    tBufferedStream& WriteU32(uint32_t v) { return Put(v); }
    tBufferedStream& WriteDouble(double v) { return Put(v); }
    // Written as an 8-byte IEEE double.
    tBufferedStream& WriteLongDouble(long double v) { return Put(static_cast<double>(v)); }

    tBufferedStream& ReadI8(int8_t& v) { return Take(v); }
    tBufferedStream& ReadU8(uint8_t& v) { return Take(v); }
    // Any non-zero byte reads as true.
    tBufferedStream& ReadBool(bool& v);
    tBufferedStream& ReadI16(int16_t& v) { return Take(v); }
    tBufferedStream& ReadU16(uint16_t& v) { return Take(v); }
    tBufferedStream& ReadI32(int32_t& v) { return Take(v); }
    tBufferedStream& ReadLong(int32_t& v) { return Take(v); }
    tBufferedStream& ReadU32(uint32_t& v) { return Take(v); }
    tBufferedStream& ReadDouble(double& v) { return Take(v); }
    tBufferedStream& ReadLongDouble(long double& v);

    // Packed reads (never written by the firmware; they decode map data).
    // Each reads its first byte, which tells the value's length, and then
    // needs only the bytes the value has (both values for the pair), so a
    // short value ends a buffer; when they cannot be had nothing is read.
    //
    // One byte, sign-extended; the byte 0x80 is followed by an i16.
    tBufferedStream& ReadPackedI16(int16_t& v);
    // One byte; the byte 0xFF is followed by a u16.
    tBufferedStream& ReadPackedU16(uint16_t& v);
    tBufferedStream& ReadPackedI16Pair(int16_t& a, int16_t& b);
    // Length in the low bits of the first byte: bit 0 set: 1 byte, 7 bits;
    // else bit 1: 2 bytes, 14 bits; else bit 2: 3 bytes, 21 bits; else 4
    // bytes, 29 bits. The 29-bit all-ones value reads as -1.
    tBufferedStream& ReadPackedU32(int32_t& v);
    // As ReadPackedU32, sign-extended from the top bit of the field.
    tBufferedStream& ReadPackedI32(int32_t& v);

    // Stream forms of small records.
    // A point of two 16-bit fields x, y (such as tScreenPoint), or of two
    // 32-bit fields written as their low 16 bits and read back sign-extended.
    template <class P>
    tBufferedStream& WriteScreenPoint(const P& p)
    {
        return WriteI16(static_cast<int16_t>(p.x)).WriteI16(static_cast<int16_t>(p.y));
    }
    template <class P>
    tBufferedStream& ReadScreenPoint(P& p)
    {
        int16_t x = static_cast<int16_t>(p.x);
        int16_t y = static_cast<int16_t>(p.y);
        ReadI16(x).ReadI16(y);
        p.x = x;
        p.y = y;
        return *this;
    }
    // n 16-bit or 32-bit fields in order (records of three or four 16-bit
    // fields, two or four 32-bit fields).
    tBufferedStream& WriteI16s(const int16_t* v, int32_t n);
    tBufferedStream& ReadI16s(int16_t* v, int32_t n);
    tBufferedStream& WriteI32s(const int32_t* v, int32_t n);
    tBufferedStream& ReadI32s(int32_t* v, int32_t n);
    // A 48-bit value as three 16-bit words, the lowest first (bits above 47
    // are not written, and read back as 0).
    tBufferedStream& WriteU48(uint64_t v);
    tBufferedStream& ReadU48(uint64_t& v);

    // u32 byte count (at most 1024), then the narrow text (strings module).
    tBufferedStream& WriteString(const tString& s);
    tBufferedStream& ReadString(tString& s);

    // State.
    // True once writing had to move to the scratch block: the data written
    // is incomplete and must not be stored or sent. Stays set.
    [[nodiscard]] bool Overflowed() const { return mOverflowed; }
    // True once a reader marked the data as malformed, or writing overflowed.
    [[nodiscard]] bool Failed() const { return mFailed || mOverflowed; }
    void MarkFailed() { mFailed = true; }
    // True once a read ran past the data. Stays set.
    [[nodiscard]] bool EndOfData() const { return mEndOfData; }
    // Whether the most recent read got all its bytes from the data.
    [[nodiscard]] bool LastReadOk() const { return mLastReadOk; }

    [[nodiscard]] uint8_t* Data() const { return mData; }
    [[nodiscard]] int32_t Capacity() const { return mCapacity; }
    [[nodiscard]] int32_t ReadPosition() const { return mReadPos; }
    [[nodiscard]] int32_t WritePosition() const { return mWritePos; }

protected:
    explicit tBufferedStream(bool alwaysRead) : mAlwaysRead(alwaysRead) {}

    // For subclasses' Underflow: the data has ended.
    void SetEndOfData() { mEndOfData = true; }
    // For subclasses: set both positions (0 <= positions <= capacity).
    void SetPositions(int32_t readPos, int32_t writePos)
    {
        mReadPos = readPos;
        mWritePos = writePos;
    }

private:
    // Makes n bytes readable at the read position, calling Underflow while
    // they are not. False when they cannot be had (an always-read stream
    // still succeeds when its subclass left zeros to read).
    bool Available(int32_t n);
    // Available for a packed value skip bytes on: its first byte, then the
    // length that byte gives.
    bool AvailablePacked(int32_t skip, int32_t (*length)(uint8_t));
    // Makes room for n bytes at the write position; false when not even the
    // scratch block could be had.
    bool MakeRoom(int32_t n);

    template <class T>
    tBufferedStream& Put(T v)
    {
        if (mCapacity - mWritePos < static_cast<int32_t>(sizeof v) && !MakeRoom(sizeof v)) return *this;
        std::memcpy(mData + mWritePos, &v, sizeof v);
        mWritePos += static_cast<int32_t>(sizeof v);
        return *this;
    }

    // Reads v; false (v unchanged) when there was nothing to read. An
    // always-read stream reads zeros past its end.
    template <class T>
    bool TakeValue(T& v)
    {
        if (!Available(sizeof v)) {
            if (!mAlwaysRead) return false;
            v = T{};
            return true;
        }
        std::memcpy(&v, mData + mReadPos, sizeof v);
        mReadPos += static_cast<int32_t>(sizeof v);
        return true;
    }

    template <class T>
    tBufferedStream& Take(T& v)
    {
        TakeValue(v);
        return *this;
    }

    bool mAlwaysRead;
    bool mOverflowed = false;
    bool mFailed = false;
    bool mEndOfData = false;
    bool mLastReadOk = true;
    int32_t mReadPos = 0;
    int32_t mWritePos = 0;
    int32_t mCapacity = 0;
    uint8_t* mData = nullptr;
    tSharedRef<uint8_t> mScratch;
};

// A stream over a block in memory that it grows while writing: capacity 0,
// then 256, then 4096 bytes; writing never takes it further (only SetSize
// does). Reading is bounded by the capacity, not by what was written.
class tMemoryStream : public tBufferedStream {
public:
    static constexpr int32_t kFirstSize = 256;
    static constexpr int32_t kGrownSize = 4096;

    tMemoryStream() : tBufferedStream(false) {}

    // Sets end of data and fails: a memory stream has nothing more.
    bool Underflow() override;
    // Grows the capacity from 0 to 256 and from below 4096 to 4096 bytes,
    // keeping the bytes; fails at 4096 or more, or when memory runs out.
    bool Overflow() override;

    // n at or below the capacity only sets the capacity to n; a larger n
    // makes a new block of n bytes (zero beyond the old capacity) holding the
    // old bytes. n is at most 32767. False when n is negative or memory ran
    // out (the stream is then unchanged).
    bool SetSize(int16_t n);

    // The block the stream owns (null while it uses a caller's block only).
    [[nodiscard]] const tSharedRef<uint8_t>& Block() const { return mBlock; }

private:
    bool Grow(int32_t n);

    tSharedRef<uint8_t> mBlock;
};

// Reads one value of type T (the types of the Read operations) and tells
// whether it was read in full.
template <class T>
[[nodiscard]] bool ReadChecked(tBufferedStream& s, T& v)
{
    if constexpr (std::is_same_v<T, int8_t>) s.ReadI8(v);
    else if constexpr (std::is_same_v<T, uint8_t>) s.ReadU8(v);
    else if constexpr (std::is_same_v<T, bool>) s.ReadBool(v);
    else if constexpr (std::is_same_v<T, int16_t>) s.ReadI16(v);
    else if constexpr (std::is_same_v<T, uint16_t>) s.ReadU16(v);
    else if constexpr (std::is_same_v<T, int32_t>) s.ReadI32(v);
    else if constexpr (std::is_same_v<T, uint32_t>) s.ReadU32(v);
    else if constexpr (std::is_same_v<T, double>) s.ReadDouble(v);
    else static_assert(sizeof(T) == 0, "no stream form for this type");
    return s.LastReadOk();
}

// True when writing to s overflowed (see tBufferedStream::Overflowed).
[[nodiscard]] inline bool StreamOverflowed(const tBufferedStream& s)
{
    return s.Overflowed();
}
