// A host serial line (a tty: /dev/ttyS*, /dev/ttyUSB*, a pseudo-terminal)
// opened raw and non-blocking, with a wake event for the thread that waits on
// it.
//
// Line settings: 8 data bits, no parity, 1 stop bit, no flow control of any
// kind, DTR and RTS off, no input or output processing, reads return at once
// with whatever has arrived. The line is held exclusively (TIOCEXCL and an
// advisory lock), so a second opening, here or in another program, fails
// with EBUSY.
#pragma once

#include <cstdint>

class tSerialTty {
public:
    tSerialTty();
    ~tSerialTty();
    tSerialTty(const tSerialTty&) = delete;
    tSerialTty& operator=(const tSerialTty&) = delete;

    // Opens path; 0 or an errno value (EBUSY when another opening holds it).
    int Open(const char* path);
    void Close();
    bool IsOpen() const { return mFd >= 0; }

    // Applies the line settings above at baud bits per second (any positive
    // rate: those without a standard constant go through termios2). False
    // when the settings were refused.
    bool SetLine(int32_t baud);

    // Reads up to size bytes without waiting: the count (0 when nothing is
    // waiting), or -1 when the line is gone (hang-up or error).
    int32_t Read(uint8_t* buffer, int32_t size);

    // Writes up to count bytes without waiting: the count the host took (0
    // when its output buffer is full), or -1 when the line is gone.
    int32_t Write(const uint8_t* bytes, int32_t count);

    // Bytes written but not yet sent on the line; 0 when the host cannot tell
    // (pseudo-terminals).
    int32_t OutputPending() const;

    // Waits until one of the asked conditions holds, Wake is called, or
    // timeoutMs passes (-1: no limit). Returns kReadable, kWritable, kWoken
    // and kHangUp bits (0 after a time-out). With watchLine false the line
    // itself is not watched (after a hang-up it would report at once, for
    // ever). Clears the wake event.
    static constexpr int kReadable = 1;
    static constexpr int kWritable = 2;
    static constexpr int kWoken = 4;
    static constexpr int kHangUp = 8;
    int Wait(bool watchLine, bool wantWrite, int timeoutMs);

    // Ends the current or the next Wait. Safe from any thread.
    void Wake();

private:
    int mFd = -1;
    int mWakeFd = -1;
};

// True when the host offers baud as a line rate (any positive rate).
bool SerialTtyRateSupported(int32_t baud);

// The output rate a line is set to, in bit/s, read through termios2 (-1 when
// fd is no terminal).
int32_t SerialTtyCustomRate(int fd);
