// A serial server on recorded ports for the serial tests: every port call
// is recorded, writes are kept per port, the tick count and run mode are the
// rig's, and a registered mailbox plays the GPS service (and, on request,
// the EventGenerator).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/mail.h"
#include "position/gps/gps_client.h"
#include "position/serial/serial_server.h"

struct tPortCall {
    char what;  // 'o' open, 'c' close, 'b' rate change
    int port;
    int32_t baud;
    tSerialReceiveCallback callback;
    void* context;
};

class tSerialTestRig {
public:
    tSerialTestRig();
    ~tSerialTestRig();

    tSerialServer& server() { return *mServer; }

    // Registers mailboxes as the GPS service (and the EventGenerator) and
    // tells the server.
    void ConnectGps();
    void ConnectEventGenerator();

    // Bytes arriving on a port: handed to the callback the port was opened
    // with, inside an emulated interrupt.
    void Receive(int port, const std::vector<uint8_t>& bytes);
    void Receive(int port, const std::string& text);

    // What was written to port since the last take, and the calls made.
    std::vector<uint8_t> TakeWritten(int port);
    std::string TakeText(int port);
    std::vector<tPortCall> TakeCalls();

    std::vector<tSharedRef<tMail>> GpsMails();
    std::vector<tSharedRef<tMail>> EventMails();

    // The sentences posted to the GPS service, with their framer index.
    struct tPosted {
        std::string text;
        int32_t framer;
    };
    std::vector<tPosted> TakeSentences();

    static uint32_t tickNow;
    static int32_t runMode;
    // Port 2's writes arrive on port 1 (ports wired for the loop-back test).
    static bool wired;

private:
    std::unique_ptr<tSerialServer> mServer;
    std::unique_ptr<tMailbox> mGps;
    std::unique_ptr<tMailbox> mEvents;
};

std::string ToStd(const tString& text);
// The text with "*hh\r\n" appended, the checksum computed here.
std::string WithChecksum(const std::string& sentence);
