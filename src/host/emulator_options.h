// The program's command-line options.
//
//   --headless             run without a window (also when there is no display)
//   --keys SCRIPT          run the key script SCRIPT (see key_script.h)
//   --keys-file FILE       run the key script in FILE
//   --screenshot FILE.png  write the screen to FILE.png when the program ends
//   --data-dir FOLDER      keep the .ini, .dat, .fl0 and debug.txt files in FOLDER
//                          (default: the folder of the executable; made when
//                          it does not exist, with its parents)
//   --serial N=DEVICE      the host line behind the unit's serial port N (1 to 4),
//                          e.g. --serial 1=/dev/ttyUSB0 (default: none)
//   --can INTERFACE        the host CAN interface of the NMEA 2000 port (default can0)
//   --capture DEVICE       the capture device of the Ethernet port (default: none)
//   --http ADDR:PORT       the web server's address (default 127.0.0.1:80; port 0:
//                          a free port, logged; off: no web server)
//   --ftp ADDR:PORT        the file server's address (default 127.0.0.1:21, as --http)
//   --ftp-users FILE       the file server's logins (mode 0600), needed off loopback
//   --own-address A.B.C.D  the unit's IPv4 address on the Ethernet port (default 10.0.0.2)
//   --test-peer A.B.C.D    the peer the Ethernet test pings (default 10.0.0.1)
//   --help                 show this text
//
// Any other word is kept for the firmware (the factory test words).
#pragma once

#include <string>
#include <vector>

#include "host/tcp_kit.h"

struct tEmulatorOptions {
    bool headless = false;
    bool help = false;
    std::string keyScript;                 // the script's text
    std::string keyScriptSource;           // where it came from, for messages
    bool haveKeyScript = false;
    std::vector<std::string> exitShots;    // screenshots written at the end
    std::string dataDir;
    std::string serialDevices[4];          // the unit's serial ports 0..3 (--serial 1..4)
    bool servicePort = false;              // port 1 is the service port (--service-port)
    std::string canInterface;              // empty: the CAN port's default
    std::string captureDevice;             // empty: no Ethernet capture device
    tKitServerAddress httpServer{true, "127.0.0.1", 80};
    tKitServerAddress ftpServer{true, "127.0.0.1", 21};
    std::string ftpUsers;
    std::string ownAddress = "10.0.0.2";   // dotted IPv4, checked
    std::string testPeer = "10.0.0.1";     // dotted IPv4, checked
    std::vector<std::string> firmwareArgs; // everything else, in order
};

// Parses argv[1..argc-1]. Returns false with a message in error for an
// unknown option, a missing value or an unreadable script file.
bool ParseEmulatorOptions(int argc, const char* const* argv, tEmulatorOptions& options,
                          std::string& error);

extern const char* const kEmulatorUsage;
