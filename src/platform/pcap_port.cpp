/*
 * Wraps a libpcap handle in a small heap object that owns it from PcapOpen to PcapClose. Opening
 * creates the handle, sets its options, activates it and then checks the link type; the failure
 * paths after creation close the handle before returning null. PcapNext and PcapSend reduce
 * libpcap's results to a few codes and need a handle that PcapOpen returned.
 */
#include "platform/pcap_port.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <new>

struct tPcapCapture {
    pcap_t* handle;
};

namespace {

void SetError(char* error, size_t errorSize, const char* what, const char* detail)
{
    // With no room for even a terminator, error is not touched and may be null.
    if (errorSize == 0) return;
    std::snprintf(error, errorSize, "%s: %s", what, detail != nullptr ? detail : "");
}

}  // namespace

int PcapListDevices(void (*visit)(const char* name, void* context), void* context)
{
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, error) != 0) return -1;
    int count = 0;
    for (pcap_if_t* d = devices; d != nullptr; d = d->next) {
        // Nameless entries are neither visited nor counted.
        if (d->name == nullptr) continue;
        if (visit != nullptr) visit(d->name, context);
        ++count;
    }
    pcap_freealldevs(devices);
    return count;
}

tPcapCapture* PcapOpen(const char* device, int snapLength, char* error, size_t errorSize)
{
    char reason[PCAP_ERRBUF_SIZE] = "";
    if (device == nullptr || device[0] == '\0') {
        SetError(error, errorSize, "no device", "");
        return nullptr;
    }
    pcap_t* handle = pcap_create(device, reason);
    if (handle == nullptr) {
        SetError(error, errorSize, device, reason);
        return nullptr;
    }
    // Snapshot length, promiscuous mode and immediate mode can only be set between pcap_create and
    // pcap_activate.
    pcap_set_snaplen(handle, snapLength);
    pcap_set_promisc(handle, 1);
    pcap_set_immediate_mode(handle, 1);
    const int activated = pcap_activate(handle);
    // Positive results are warnings, and the handle works despite them.
    if (activated < 0) {
        // The message lives inside the handle, so it must be copied before pcap_close.
        SetError(error, errorSize, device, pcap_geterr(handle));
        pcap_close(handle);
        return nullptr;
    }
    // Callers get raw bytes without a link type, so a device with other framing is turned away
    // here.
    if (pcap_datalink(handle) != DLT_EN10MB) {
        SetError(error, errorSize, device, "not an Ethernet device");
        pcap_close(handle);
        return nullptr;
    }
    if (pcap_setnonblock(handle, 1, reason) != 0) {
        SetError(error, errorSize, device, reason);
        pcap_close(handle);
        return nullptr;
    }
    // Without this, every frame sent would be received again.
    pcap_setdirection(handle, PCAP_D_IN);
    auto* capture = new (std::nothrow) tPcapCapture{handle};
    if (capture == nullptr) {
        pcap_close(handle);
        SetError(error, errorSize, device, "out of memory");
    }
    return capture;
}

void PcapClose(tPcapCapture* capture)
{
    if (capture == nullptr) return;
    pcap_close(capture->handle);
    delete capture;
}

int PcapNext(tPcapCapture* capture, const uint8_t** data, uint32_t* capturedLength, uint32_t* wireLength)
{
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int result = pcap_next_ex(capture->handle, &header, &bytes);
    if (result == 1) {
        *data = bytes;
        *capturedLength = header->caplen;
        *wireLength = header->len;
        return 1;
    }
    // 0 means no frame was ready; negative results all become -1.
    return result == 0 ? 0 : -1;
}

int PcapSend(tPcapCapture* capture, const uint8_t* frame, uint32_t length)
{
    return pcap_sendpacket(capture->handle, frame, static_cast<int>(length)) == 0 ? 0 : -1;
}
