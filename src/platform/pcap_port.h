// Raw Ethernet frames through libpcap: the capture devices of this host, and
// one capture handle that receives and sends frames without waiting.
//
// Opening a device needs CAP_NET_RAW (or root). Only local devices are used;
// remote capture sources are never opened.
#pragma once

#include <cstddef>
#include <cstdint>

struct tPcapCapture;

// Calls visit(name, context) for each local capture device. Returns the
// number of devices, or -1 when the list cannot be read.
int PcapListDevices(void (*visit)(const char* name, void* context), void* context);

// Opens device for capture: frames up to snapLength bytes, promiscuous, no
// buffering delay, non-blocking, incoming frames only (frames this handle
// sends are not read back). Returns the handle, or null with a reason in
// error (always terminated when errorSize > 0).
tPcapCapture* PcapOpen(const char* device, int snapLength, char* error, size_t errorSize);

void PcapClose(tPcapCapture* capture);

// Takes the next waiting frame without waiting: 1 with *data (valid until the
// next call on this handle), the captured length and the length on the wire;
// 0 when none is waiting; -1 on an error.
int PcapNext(tPcapCapture* capture, const uint8_t** data, uint32_t* capturedLength, uint32_t* wireLength);

// Sends one frame; 0 when sent, -1 when not.
int PcapSend(tPcapCapture* capture, const uint8_t* frame, uint32_t length);
