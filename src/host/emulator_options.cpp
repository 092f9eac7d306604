/*
 * Turns the command line into a tEmulatorOptions and holds the usage text. ParseEmulatorOptions
 * goes through the arguments once from left to right, splits off an inline value, and lets each
 * option fetch its value through one shared helper. It stops at the first error with a message for
 * the user. Key scripts from a file are read in during parsing, but their statements are not
 * examined here. Arguments that match no option are collected for the firmware.
 */
#include "host/emulator_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

// The defaults named here are plain text: the parser takes the real ones from a fresh
// tEmulatorOptions, so the two must be kept in step.
const char* const kEmulatorUsage =
    "usage: unitsim [options] [TEST | LCDTEST | TUNINGTEST]\n"
    "  --headless             run without a window (also when there is no display)\n"
    "  --keys SCRIPT          run a key script, e.g. \"press ENTER; wait 200; shot a.png\"\n"
    "  --keys-file FILE       run the key script in FILE\n"
    "  --screenshot FILE.png  write the screen to FILE.png when the program ends\n"
    "  --data-dir FOLDER      keep the .ini/.dat/.fl0 files and debug.txt in FOLDER\n"
    "                         (made with its parents when it does not exist)\n"
    "  --serial N=DEVICE      host line of the unit's serial port N (1-4), e.g. 1=/dev/ttyUSB0\n"
    "  --service-port         the unit's port 1 (--serial 2) is the service port for a PC tool\n"
    "  --can INTERFACE        host CAN interface of the NMEA 2000 port (default can0)\n"
    "  --capture DEVICE       capture device of the Ethernet port (default: none)\n"
    "  --http ADDR:PORT       address of the web server showing the screen (default\n"
    "                         127.0.0.1:80; port 0 takes a free port; off: none)\n"
    "  --ftp ADDR:PORT        address of the read-only file server over the cards (default\n"
    "                         127.0.0.1:21; port 0 takes a free port; off: none)\n"
    "  --ftp-users FILE       logins of the file server, name:password a line, mode 0600\n"
    "                         (needed on any address but the loopback ones)\n"
    "  --own-address A.B.C.D  the unit's IPv4 address on the Ethernet port (default 10.0.0.2)\n"
    "  --test-peer A.B.C.D    the peer the Ethernet test pings (default 10.0.0.1)\n"
    "  --help                 show this text\n"
    "Key scripts: statements separated by ';' or new lines, '#' comments:\n"
    "  press KEY [MS] | hold KEY [MS] | release [KEY] | wait MS | idle [X Y W H] [MS] |\n"
    "  fix [MS] | shot FILE | exit\n"
    "  keys: UP DOWN LEFT RIGHT MENU EXIT ENTER WAYPOINT PAGES ZOUT ZIN POWER\n"
    "Without a window the program ends when the script ends.\n";

namespace {

// Reads the whole of a key script file (or pipe). A folder opens but
// cannot be read, and is refused with the read error.
bool ReadScriptFile(const std::string& path, std::string& text, std::string& error)
{
    // Common start of both error messages, for a failed open and for a failed read.
    const std::string what = "cannot read key script '" + path + "': ";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = what + std::strerror(errno);
        return false;
    }
    text.clear();
    char chunk[4096];
    // A return of 0 means either the end of the file or an error; ferror below tells them apart.
    // Reading in chunks without asking for the size is what lets pipes work.
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        error = what + std::strerror(readError);
        return false;
    }
    return true;
}

}  // namespace

// On false, error holds the message and options may be partly filled with what came before the bad
// argument, so it should not be used.
bool ParseEmulatorOptions(int argc, const char* const* argv, tEmulatorOptions& options,
                          std::string& error)
{
    // Drops whatever the caller's object held, so only defaults and this command line count.
    options = tEmulatorOptions{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::string value;
        bool hasInlineValue = false;
        // Split at the first '=' only, so "--serial=1=/dev/ttyUSB0" becomes the option "--serial"
        // with the value "1=/dev/ttyUSB0". Arguments without the leading "--" are left whole.
        if (arg.rfind("--", 0) == 0) {
            std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.erase(eq);
                hasInlineValue = true;
            }
        }
        // Prefers the inline value, even an empty one, and otherwise consumes the next argument by
        // advancing the loop's i. That argument is taken as it is: "--keys --headless" makes
        // "--headless" the script. False means error is already set.
        auto takeValue = [&]() {
            if (hasInlineValue)
                return true;
            if (i + 1 >= argc || !argv[i + 1]) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // A switch given a value, as in "--headless=1", does not match here and ends as an unknown
        // option.
        if (arg == "--headless" && !hasInlineValue) {
            options.headless = true;
        } else if ((arg == "--help" || arg == "-h") && !hasInlineValue) {
            // Parsing goes on after this, so a later bad argument still makes the call fail.
            options.help = true;
        } else if (arg == "--keys") {
            if (!takeValue())
                return false;
            // The flag is shared with --keys-file, so a second script is refused whichever way
            // either one was given.
            if (options.haveKeyScript) {
                error = "only one key script may be given";
                return false;
            }
            options.keyScript = value;
            // Names the script's origin in later error messages; for --keys-file it is the path.
            options.keyScriptSource = "--keys";
            options.haveKeyScript = true;
        } else if (arg == "--keys-file") {
            if (!takeValue())
                return false;
            if (options.haveKeyScript) {
                error = "only one key script may be given";
                return false;
            }
            // The script counts as given only after the file has been read.
            if (!ReadScriptFile(value, options.keyScript, error))
                return false;
            options.keyScriptSource = value;
            options.haveKeyScript = true;
        } else if (arg == "--screenshot") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                error = "option --screenshot needs a file name";
                return false;
            }
            // The option may be repeated, and the files are kept in the order given.
            options.exitShots.push_back(value);
        } else if (arg == "--data-dir") {
            if (!takeValue())
                return false;
            options.dataDir = value;
        } else if (arg == "--serial") {
            if (!takeValue())
                return false;
            // The length is tested first, so the two characters looked at next exist. Three is the
            // least that leaves a device name after "N=".
            if (value.size() < 3 || value[0] < '1' || value[0] > '4' || value[1] != '=') {
                error = "option --serial needs N=DEVICE with N from 1 to 4";
                return false;
            }
            // Ports 1 to 4 are stored at 0 to 3: "2=/dev/ttyS0" goes to index 1. Giving a port
            // again replaces its device.
            options.serialDevices[value[0] - '1'] = value.substr(2);
        } else if (arg == "--service-port") {
            options.servicePort = true;
        } else if (arg == "--can" || arg == "--capture") {
            if (!takeValue())
                return false;
            // An empty value can come from "--can=" or from an empty argument, and both are
            // refused.
            if (value.empty()) {
                error = "option " + arg + " needs a name";
                return false;
            }
            (arg == "--can" ? options.canInterface : options.captureDevice) = value;
        } else if (arg == "--http" || arg == "--ftp") {
            if (!takeValue())
                return false;
            std::string reason;
            // The parser fills the chosen server's field directly; its reason is put behind the
            // option's name in the message.
            if (!KitParseServerAddress(value, arg == "--http" ? options.httpServer : options.ftpServer, reason)) {
                error = "option " + arg + ": " + reason;
                return false;
            }
        } else if (arg == "--ftp-users") {
            if (!takeValue())
                return false;
            options.ftpUsers = value;
        } else if (arg == "--own-address" || arg == "--test-peer") {
            if (!takeValue())
                return false;
            // Used only to check the form; the text itself is stored. inet_pton wants all four
            // decimal parts, so "10.0.2" or a host name is refused.
            in_addr parsed{};
            if (inet_pton(AF_INET, value.c_str(), &parsed) != 1) {
                error = "option " + arg + " needs an IPv4 address such as 10.0.0.2, not \"" + value + "\"";
                return false;
            }
            (arg == "--own-address" ? options.ownAddress : options.testPeer) = value;
        } else if (arg.rfind("--", 0) == 0) {
            // Tested after all the known options. An inline value has been cut off by now, so the
            // message shows just the option's name.
            error = "unknown option " + arg;
            return false;
        } else {
            // Takes everything without a leading "--" in the order given, including words with a
            // single dash other than "-h".
            options.firmwareArgs.push_back(argv[i]);
        }
    }
    return true;
}
