// The unit's four serial ports (slots 0 to 3) on host serial lines.
//
// Which host line backs a slot is configuration (SerialPortSetDevice): a
// slot without a device opens nothing. Each open port has a host thread of
// its own that
//  - hands received bytes to the port's receive callback inside an emulated
//    interrupt, in blocks of at most kSerialBufferSize bytes, and
//  - sends the port's queued writes in order, each at the baud rate in force
//    when it was queued, a delayed write no earlier than its delay (counted
//    by SerialPortsPoll in 10 ms steps) after it became first in the queue.
// A write the host takes only in part is continued from where it stopped.
// When the host line goes away (a closed pseudo-terminal, an unplugged
// adapter) received bytes stop and queued writes are discarded as sent.
//
// A port sends nothing but what is written to it: opening it or changing its
// rate (SerialSetBaud, or SerialPortStart on an open slot) sends no byte of
// its own; writes queued before a change still go out at the old rate.
// Reading is paced at twice what a 115200 bit/s line carries (or the port's
// own rate when faster), so a pseudo-terminal written at full speed is read
// at that pace, its writer waiting, and nothing is lost.
//
// Indexes outside 0 to 3 and empty slots make every call do nothing (with
// the result given). Firmware code calls these functions without holding the
// kernel lock (SerialPortStart and SerialPortClose wait for the port's
// thread).
#pragma once

#include <string>

#include <cstdint>

#include "foundation/shared_ref.h"

inline constexpr int kSerialPortCount = 4;
inline constexpr int kSerialMaxPendingWrites = 40;
inline constexpr int32_t kSerialBufferSize = 1274;

// Called on the port's thread inside an emulated interrupt with a block of
// kSerialBufferSize bytes of which count (1 or more) are valid. The
// reference is the callee's: it is released when the callback returns unless
// the callee moved it elsewhere. The callback may change firmware state and
// post mail but must not wait.
using tSerialReceiveCallback = void (*)(tSharedRef<unsigned char> buffer, int32_t count, void* context);

// Host line of slot index (a tty path such as "/dev/ttyUSB0"); null or empty
// leaves the slot without a device. Takes effect at the next SerialPortStart.
// False for a bad index or a path of 256 characters or more.
bool SerialPortSetDevice(int index, const char* path);

// Whether path names a line the host could open: an existing character
// device (a tty or pseudo-terminal) that may be read and written. False with
// the reason in error. Checked without opening, which would raise the line's
// modem signals.
bool SerialPortCheckDevice(const char* path, std::string& error);

// Empty slot: makes the port and its thread, waits until the thread has
// tried to open the host line, and returns true (when the line could not be
// opened the slot is empty again and later writes are refused). Open slot:
// changes the baud rate only (the old callback stays) and returns false.
// callback may be null: received bytes are then dropped. The first start
// plugs SerialPortsPoll into the tick's serial slot.
bool SerialPortStart(int index, int32_t baud, tSerialReceiveCallback callback, void* context);

// Queues a copy of length bytes at the port's current rate. False when the
// slot is empty, the port is not running, or 40 writes are pending.
bool SerialPortWrite(int index, const void* bytes, int32_t length);

// The baud change described above; nothing when the rate is unchanged.
void SerialSetBaud(int index, int32_t baud);

// Stops the port: its thread ends (within about 50 ms of being woken) and
// empties the slot.
void SerialPortClose(int index);

// Every 10 ms from the tick, inside its emulated interrupt: counts down the
// delay of a delayed write and wakes the port's thread when it has passed.
void SerialPortsPoll();

// Stops every open port and waits until all port threads have ended.
void SerialPortsCloseAll();
