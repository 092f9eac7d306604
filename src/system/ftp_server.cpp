/*
 * Serves the files of mounted drives of certain kinds over FTP, read-only and with passive data
 * connections only. FtpServerStep is meant to be called repeatedly: the first call opens the
 * listener, and each call accepts clients, runs their command lines and moves transfers on. A
 * command only sets up a transfer in its session; StepTransfer then accepts the data connection
 * and sends the data in parts. Sessions live in one static tFtpServer. The event generator's mutex
 * is held while commands and transfers run, but not while the control sockets are read or flushed.
 */
#include "system/ftp_server.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "events/event_generator.h"
#include "foundation/date_time.h"
#include "host/tcp_kit.h"
#include "kernel/debug_log.h"
#include "platform/host_clock.h"
#include "storage/drive_manager.h"

namespace {

constexpr int32_t kRetrChunk = 256 * 1024;
// A chunk is added while less than this is queued, so a slow client can hold nearly 1.25 MB in
// memory.
constexpr int64_t kRetrQueueLimit = 1024 * 1024;

bool FtpIsControl(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // for control characters, refusing names in UTF-8.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

char FtpUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string gFtpUsersFile;

}  // namespace

// Splits a line, already without its line end, at the first space: "RETR a b.txt" gives the verb
// RETR and the argument "a b.txt". The verb is put in upper case, so FtpCommandRun compares upper
// case only. On false, out may hold part of a verb.
bool FtpParseCommand(const char* line, size_t length, tFtpCommand& out)
{
    out = tFtpCommand{};
    size_t verbEnd = 0;
    while (verbEnd < length && line[verbEnd] != ' ') ++verbEnd;
    if (verbEnd == 0 || verbEnd > 4) return false;
    for (size_t i = 0; i < length; ++i) {
        if (FtpIsControl(line[i])) return false;
    }
    for (size_t i = 0; i < verbEnd; ++i) {
        const char c = FtpUpper(line[i]);
        if (c < 'A' || c > 'Z') return false;
        out.verb += c;
    }
    if (verbEnd < length) out.argument.assign(line + verbEnd + 1, length - verbEnd - 1);
    return true;
}

// Folders are one level deep: a drive letter, then a file name. From /A, "x.txt" gives drive 0 and
// name x.txt; from /, "b" gives "//b", whose empty parts are dropped, and so drive 1 without a
// name. The root leaves out at its defaults, which callers read as a negative drive.
bool FtpResolvePath(const std::string& cwd, const std::string& path, tFtpPath& out)
{
    out = tFtpPath{};
    const std::string full = (!path.empty() && path[0] == '/') ? path : cwd + "/" + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // Refuses two dots anywhere in a part, so "a..b" fails too, and CWD with ".." is answered
        // 550 while CDUP works.
        if (part.find("..") != std::string::npos) return false;
        for (char c : part) {
            if (FtpIsControl(c)) return false;
        }
        parts.push_back(part);
    }
    if (parts.size() > 2) return false;
    if (parts.empty()) return true;
    if (parts[0].size() != 1) return false;
    const char letter = FtpUpper(parts[0][0]);
    if (letter < 'A' || letter > 'Z') return false;
    out.drive = letter - 'A';
    if (parts.size() == 2) out.name = parts[1];
    return true;
}

std::string FtpModifiedTime(int64_t seconds)
{
    tDateTime date;
    date.FromSeconds(seconds);
    char text[48];
    // MDTM wants 14 digits without separators: 5 March 2024, 07:08:09 gives 20240305070809.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", static_cast<int>(date.year),
                  static_cast<int>(date.month), static_cast<int>(date.day), static_cast<int>(date.hour),
                  static_cast<int>(date.minute), static_cast<int>(date.second));
    return text;
}

bool FtpCheckUsersFile(const std::string& path, std::string& reason)
{
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is refused below as not a regular file.
    if (::lstat(path.c_str(), &st) != 0) {
        reason = "cannot read " + path;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = path + " is not a regular file";
        return false;
    }
    // Masks the group and other bits: mode 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        reason = path + " may be read or written by others than its owner (chmod 600)";
        return false;
    }
    return true;
}

// Looks for a line name:password. The file is checked and read again at each login, so an edit
// counts from the next PASS without a restart.
bool FtpUserMatches(const std::string& path, const std::string& name, const std::string& password)
{
    std::string reason;
    if (name.empty() || !FtpCheckUsersFile(path, reason)) return false;
    std::ifstream in(path);
    std::string line;
    const std::string wanted = name + ":" + password;
    bool found = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Every line is compared whole, so the time taken does not tell
        // which name exists.
        uint8_t differs = line.size() == wanted.size() ? 0 : 1;
        // Equal bytes XOR to 0, and the OR keeps a difference once seen. The loop stops at the
        // shorter text; unequal lengths have already set differs to 1.
        for (size_t i = 0; i < line.size() && i < wanted.size(); ++i) differs |= static_cast<uint8_t>(line[i] ^ wanted[i]);
        found = found || differs == 0;
    }
    return found;
}

bool FtpServesDriveKind(int32_t kind)
{
    return kind == kDeviceRawDrive || kind == kDeviceDiskImage || kind == kDeviceMemoryCard ||
           kind == kDeviceMapDirectory;
}

// FtpStart decides once, at the first step, whether logins need this file, so the path has to be
// set before then.
void FtpSetUsersFile(const std::string& path)
{
    gFtpUsersFile = path;
}

// ---- sessions -------------------------------------------------------------------

namespace {

// kWaiting starts with the 150 reply and ends when the client's data connection is accepted or the
// time runs out; kSending lasts until all is sent or the transfer fails.
enum class eTransfer { kNone, kWaiting, kSending };

struct tFtpSession {
    // peer is read from control, so control must stay declared before it.
    explicit tFtpSession(int fd) : control(fd), peer(control.PeerAddress()) { control.LimitOutput(kFtpReplyLimit); }

    tKitSocket control;
    uint32_t peer = 0;  // the client's address, which alone may connect for data
    // Bytes read and not yet taken into lines.
    char input[512] = {};
    // The bytes from inputAt up to inputLength are still to be taken. They survive a pass that
    // stops at the line limit or at a waiting login answer.
    int32_t inputAt = 0;
    int32_t inputLength = 0;
    std::string line;
    bool discarding = false;  // the rest of an overlong line
    bool loggedIn = false;
    bool userGiven = false;
    std::string user;
    // Wrong passwords so far; while answerAtMs is set, the answer to the last
    // one waits and no command is read.
    int32_t wrongPasswords = 0;
    int64_t answerAtMs = 0;
    std::string cwd = "/";
    int64_t openedMs = 0;
    int64_t lastMs = 0;

    tKitListener passive;
    std::unique_ptr<tKitSocket> data;
    eTransfer transfer = eTransfer::kNone;
    int64_t transferMs = 0;
    // What goes out on the data connection: a listing, or a file.
    std::string listing;
    // Negative while a listing is sent; otherwise the file that StepTransfer reads from the drive
    // manager.
    int32_t fileId = -1;
    int32_t fileLength = 0;
    int32_t fileOffset = 0;
};

struct tFtpServer {
    bool started = false;
    bool anonymous = false;
    tKitListener listener;
    std::vector<std::unique_ptr<tFtpSession>> sessions;
};

tFtpServer& FtpState()
{
    static tFtpServer server;
    return server;
}

void FtpReply(tFtpSession& session, const std::string& text)
{
    const std::string line = text + "\r\n";
    session.control.WriteCopy(line.data(), static_cast<int32_t>(line.size()));
}

// The mounted drive's catalogued files, in catalogue order.
std::vector<tCatalogFile> DriveFiles(int32_t drive)
{
    std::vector<tCatalogFile> files;
    tDriveManager& manager = TheDriveManager();
    int16_t count = 0;
    (void)manager.GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        // A file still being written is left out, so listings do not show it and RETR answers 550.
        if (manager.GetCatalogFile(n, file) == kDriveOk && file.drive == drive && file.beingWritten == 0) {
            files.push_back(file);
        }
    }
    return files;
}

bool DriveShown(int32_t drive)
{
    tDriveInfo info;
    return TheDriveManager().GetDriveInfo(static_cast<int16_t>(drive), info) == kDriveOk && info.mounted != 0 &&
           FtpServesDriveKind(info.kind);
}

// The name a client sees: a host folder card catalogues its files by their
// host path, of which only the last part is shown (the rest is the host's).
std::string FileName(const tCatalogFile& file)
{
    tSharedRef<char> text = file.name.ToText();
    const std::string name = text ? std::string(text.Get()) : std::string();
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool FindFile(const tFtpPath& path, tCatalogFile& out)
{
    if (path.drive < 0 || path.name.empty() || !DriveShown(path.drive)) return false;
    // The first match in catalogue order wins when two shown names are equal apart from case.
    for (const tCatalogFile& file : DriveFiles(path.drive)) {
        // Card file names do not tell case apart.
        const std::string name = FileName(file);
        bool same = name.size() == path.name.size();
        for (size_t i = 0; same && i < name.size(); ++i) same = FtpUpper(name[i]) == FtpUpper(path.name[i]);
        if (same) {
            out = file;
            return true;
        }
    }
    return false;
}

std::string ListLine(bool folder, int64_t size, const std::string& name)
{
    char line[96];
    // The date is a fixed text; MDTM gives the file's time. The name is added outside the buffer,
    // so a long one is not cut off.
    std::snprintf(line, sizeof line, "%s 1 unit unit %12lld Jan 01  2000 ", folder ? "dr-xr-xr-x" : "-r--r--r--",
                  static_cast<long long>(size));
    return line + name + "\r\n";
}

// The listing of a folder, long (LIST) or names only (NLST); false when the
// path names no folder.
bool Listing(const tFtpPath& path, bool names, std::string& out)
{
    out.clear();
    if (path.drive < 0) {
        int16_t count = 0;
        (void)TheDriveManager().GetDriveCount(count);
        // The letter comes from the drive number and not from a running count: with drives 0 and 2
        // shown, the list holds A and C. The limit of 26 is the number of letters.
        for (int32_t drive = 0; drive < count && drive < 26; ++drive) {
            if (!DriveShown(drive)) continue;
            const std::string name(1, static_cast<char>('A' + drive));
            out += names ? name + "\r\n" : ListLine(true, 0, name);
        }
        return true;
    }
    if (!path.name.empty() || !DriveShown(path.drive)) return false;
    for (const tCatalogFile& file : DriveFiles(path.drive)) {
        const std::string name = FileName(file);
        out += names ? name + "\r\n" : ListLine(false, file.length, name);
    }
    return true;
}

void StartPassive(tFtpSession& session, const tFtpServer& server, bool extended)
{
    session.data.reset();
    session.transfer = eTransfer::kNone;
    std::string error;
    char address[16] = {};
    // The data port listens where the client reached the unit: a server
    // bound to every address (0.0.0.0) names the control connection's own
    // address, which the client can connect to.
    uint32_t own = server.listener.Address();
    if (own == 0) own = session.control.LocalAddress();
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", own >> 24, (own >> 16) & 0xFF, (own >> 8) & 0xFF,
                  own & 0xFF);
    if (!session.passive.Open(address, 0, error)) {
        FtpReply(session, "425 Cannot open a data connection");
        return;
    }
    const uint16_t port = session.passive.Port();
    char text[96];
    if (extended) {
        std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%u|)", static_cast<unsigned>(port));
    } else {
        // The port goes out as two bytes: 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
        // The address 0xC0A80105 reads 192,168,1,5.
        std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", own >> 24,
                      (own >> 16) & 0xFF, (own >> 8) & 0xFF, own & 0xFF, static_cast<unsigned>(port >> 8),
                      static_cast<unsigned>(port & 0xFF));
    }
    FtpReply(session, text);
}

// The caller has already filled listing or the file fields. The 150 reply goes out before the data
// connection is accepted; StepTransfer measures its wait from now.
void BeginTransfer(tFtpSession& session, int64_t now)
{
    if (!session.passive.IsOpen() && !session.data) {
        FtpReply(session, "425 Use PASV or EPSV first");
        return;
    }
    FtpReply(session, "150 Opening data connection");
    session.transfer = eTransfer::kWaiting;
    session.transferMs = now;
}

// This is the way out for a failed transfer; a complete one is ended in StepTransfer with Close
// instead of Abort. The session keeps its login, but the client must send PASV or EPSV again.
void EndTransfer(tFtpSession& session, const char* reply)
{
    if (session.data) session.data->Abort();
    session.data.reset();
    session.passive.Close();
    session.transfer = eTransfer::kNone;
    session.listing.clear();
    session.fileId = -1;
    FtpReply(session, reply);
}

// Runs with the event generator's mutex held. The order of the tests matters: verbs above the
// login test work for anyone, those below it need a login, and from the transfer test on nothing
// runs while a transfer is under way.
void FtpCommandRun(tFtpSession& session, const tFtpServer& server, const tFtpCommand& command, int64_t now)
{
    const std::string& verb = command.verb;
    const std::string& arg = command.argument;
    if (verb == "QUIT") {
        FtpReply(session, "221 Goodbye");
        session.control.Close();
        return;
    }
    if (verb == "NOOP") return FtpReply(session, "200 OK");
    if (verb == "USER") {
        session.user = arg;
        session.userGiven = true;
        session.loggedIn = false;
        return FtpReply(session, "331 Password required");
    }
    if (verb == "PASS") {
        if (!session.userGiven) return FtpReply(session, "503 Send USER first");
        session.loggedIn = server.anonymous || (!gFtpUsersFile.empty() && FtpUserMatches(gFtpUsersFile, session.user, arg));
        if (session.loggedIn) return FtpReply(session, "230 Logged in");
        // The answer comes late (StepLogin), so that passwords cannot be
        // tried quickly.
        ++session.wrongPasswords;
        session.answerAtMs = HostMonotonicMs() + kFtpLoginDelayMs;
        return;
    }
    if (verb == "SYST") return FtpReply(session, "215 UNIX Type: L8");
    if (verb == "FEAT") return FtpReply(session, "211-Features:\r\n SIZE\r\n MDTM\r\n EPSV\r\n PASV\r\n211 End");
    if (!session.loggedIn) return FtpReply(session, "530 Please log in");
    // Keeps a second PASV, RETR or LIST from replacing the listing, file fields or data connection
    // in use.
    if (session.transfer != eTransfer::kNone) return FtpReply(session, "425 A transfer is under way");
    if (verb == "PWD") return FtpReply(session, "257 \"" + session.cwd + "\"");
    // The type is not kept: files go out as stored with either type.
    if (verb == "TYPE") {
        const std::string type = arg.substr(0, 1);
        if (type == "I" || type == "i" || type == "A" || type == "a") return FtpReply(session, "200 Type set");
        return FtpReply(session, "504 Only types A and I");
    }
    if (verb == "CWD" || verb == "CDUP") {
        tFtpPath path;
        const bool resolved = verb == "CDUP" ? FtpResolvePath("/", "/", path) : FtpResolvePath(session.cwd, arg, path);
        if (!resolved || !path.name.empty() || (path.drive >= 0 && !DriveShown(path.drive))) {
            return FtpReply(session, "550 No such folder");
        }
        // Rebuilt from the drive number, so "/a/" and "/A" both store /A.
        session.cwd = path.drive < 0 ? "/" : std::string("/") + static_cast<char>('A' + path.drive);
        return FtpReply(session, "250 OK");
    }
    if (verb == "PASV" || verb == "EPSV") return StartPassive(session, server, verb == "EPSV");
    if (verb == "SIZE" || verb == "MDTM" || verb == "RETR") {
        tFtpPath path;
        tCatalogFile file;
        if (!FtpResolvePath(session.cwd, arg, path) || !FindFile(path, file)) return FtpReply(session, "550 No such file");
        if (verb == "SIZE") return FtpReply(session, "213 " + std::to_string(file.length));
        if (verb == "MDTM") return FtpReply(session, "213 " + FtpModifiedTime(file.time));
        // The length is fixed here, so a file that grows during the transfer is sent only up to
        // its length at RETR.
        session.fileId = file.fileId;
        session.fileLength = file.length;
        session.fileOffset = 0;
        return BeginTransfer(session, now);
    }
    // An argument that starts with - is dropped whole, so "-la /B" lists the current folder. The
    // listing is built here in full and later sent as it stood.
    if (verb == "LIST" || verb == "NLST") {
        // Options such as "-a" that clients send are not paths.
        const std::string target = (!arg.empty() && arg[0] == '-') ? std::string() : arg;
        tFtpPath path;
        if (!FtpResolvePath(session.cwd, target, path) || !Listing(path, verb == "NLST", session.listing)) {
            return FtpReply(session, "550 No such folder");
        }
        session.fileId = -1;
        return BeginTransfer(session, now);
    }
    if (verb == "PORT" || verb == "EPRT") return FtpReply(session, "502 Only passive data connections (PASV, EPSV)");
    if (verb == "STOR" || verb == "STOU" || verb == "APPE" || verb == "DELE" || verb == "RNFR" || verb == "RNTO" ||
        verb == "MKD" || verb == "RMD" || verb == "XMKD" || verb == "XRMD" || verb == "SITE") {
        return FtpReply(session, "550 The cards are read-only here");
    }
    FtpReply(session, "502 Command not implemented");
}

// Moves a transfer on: accepts the data connection, queues the next part.
void StepTransfer(tFtpSession& session, int64_t now)
{
    // A refused connection leaves passive open and the state at kWaiting. The time limit is looked
    // at only in a pass that accepted nothing.
    if (session.transfer == eTransfer::kWaiting) {
        const int fd = session.passive.Accept();
        auto data = fd >= 0 ? std::make_unique<tKitSocket>(fd) : nullptr;
        // With a peer of 0 the client could not be told from others, so every data connection is
        // refused.
        if (data && (session.peer == 0 || data->PeerAddress() != session.peer)) {
            // Only the client itself may take its data; the client's own
            // connection may still come.
            data->Abort();
            LogMessage("file server: a data connection from another address was refused");
        } else if (data) {
            session.data = std::move(data);
            session.passive.Close();
            session.transfer = eTransfer::kSending;
            if (session.fileId < 0) {
                session.data->WriteCopy(session.listing.data(), static_cast<int32_t>(session.listing.size()));
            }
        } else if (now - session.transferMs >= kFtpDataWaitMs) {
            EndTransfer(session, "425 No data connection");
            return;
        }
    }
    // Not an else: a connection accepted just now starts sending in the same pass.
    if (session.transfer != eTransfer::kSending) return;
    tKitSocket& data = *session.data;
    data.Flush();
    if (!data.IsOpen()) {
        EndTransfer(session, "426 Data connection lost");
        return;
    }
    session.lastMs = now;
    // Queues until 1 MB waits, then leaves the rest to later passes. With full reads, a file of
    // 600 KB goes as chunks of 256, 256 and 88 KB; an empty file skips the loop.
    while (session.fileId >= 0 && session.fileOffset < session.fileLength && data.Queued() < kRetrQueueLimit) {
        tSizedByteBuffer chunk;
        const int32_t want = std::min(kRetrChunk, session.fileLength - session.fileOffset);
        // An empty read counts as a failure; otherwise fileOffset would stand still and the loop
        // would not end.
        if (TheDriveManager().ReadFileBytes(session.fileId, session.fileOffset, want, chunk) != kDriveOk ||
            chunk.length <= 0) {
            EndTransfer(session, "451 The file could not be read");
            return;
        }
        data.Write(chunk.bytes, chunk.length);
        session.fileOffset += chunk.length;
    }
    const bool allQueued = session.fileId < 0 || session.fileOffset >= session.fileLength;
    // Waits for the queue to drain, so 226 is not sent while bytes of the file still wait here.
    if (allQueued && data.Queued() == 0) {
        session.data->Close();
        session.data.reset();
        session.transfer = eTransfer::kNone;
        session.listing.clear();
        session.fileId = -1;
        FtpReply(session, "226 Transfer complete");
    }
}

void FtpStart(tFtpServer& server)
{
    // Set before anything can fail, so a failed start is reported once and not tried again at each
    // step.
    server.started = true;
    const tKitServerAddress& setting = KitServerAddress(eKitServer::kFtp);
    if (!setting.enabled) return;
    // A users file, when given, is asked on every address; without one
    // only the loopback lets anyone in.
    server.anonymous = gFtpUsersFile.empty() && KitIsLoopback(setting.address);
    if (!server.anonymous) {
        std::string reason;
        if (gFtpUsersFile.empty()) {
            LogMessage("file server: not started: %s is not a loopback address and no users file is set",
                       setting.address.c_str());
            std::fprintf(stderr,
                         "unitsim: file server: not started: %s is not a loopback address and no users file is set "
                         "(--ftp-users FILE)\n",
                         setting.address.c_str());
            return;
        }
        if (!FtpCheckUsersFile(gFtpUsersFile, reason)) {
            LogMessage("file server: not started: %s", reason.c_str());
            std::fprintf(stderr, "unitsim: file server: not started: %s\n", reason.c_str());
            return;
        }
    }
    std::string error;
    if (!server.listener.Open(setting.address, setting.port, error)) {
        LogMessage("file server: cannot listen on %s:%u: %s", setting.address.c_str(),
                   static_cast<unsigned>(setting.port), error.c_str());
        std::fprintf(stderr,
                     "unitsim: file server: cannot listen on %s:%u: %s; --ftp ADDR:PORT picks another address "
                     "and port (port 0: a free one)\n",
                     setting.address.c_str(), static_cast<unsigned>(setting.port), error.c_str());
        return;
    }
    LogMessage("file server: ftp://%s:%u/", setting.address.c_str(), static_cast<unsigned>(server.listener.Port()));
}

// Answers a wrong password once its delay has passed; the last of the
// tries allowed closes the connection.
void StepLogin(tFtpSession& session, int64_t now)
{
    if (session.answerAtMs == 0 || now < session.answerAtMs) return;
    session.answerAtMs = 0;
    // A good login does not set wrongPasswords back, so the tries count over the whole connection.
    if (session.wrongPasswords < kFtpLoginTries) return FtpReply(session, "530 Login incorrect");
    FtpReply(session, "421 Too many wrong passwords, closing");
    session.control.Close();
}

// Takes the client's command lines and runs them: at most kFtpLinesPerStep
// lines a pass, and no more than a few reads, so that a client that sends
// without a pause gets its share of the task and no more; what it sent
// beyond waits in the host's buffers. The socket is read without the event
// generator's mutex; each command runs with it held.
void ServeCommands(tFtpSession& session, const tFtpServer& server, int64_t now)
{
    constexpr int32_t kReadsPerStep = 4;
    int32_t lines = 0;
    int32_t reads = 0;
    // A wrong PASS sets answerAtMs and so ends the loop; commands already read behind it stay in
    // input until StepLogin has answered. QUIT ends it through Closing.
    while (lines < kFtpLinesPerStep && session.answerAtMs == 0 && !session.control.Closing()) {
        if (session.inputAt >= session.inputLength) {
            if (reads == kReadsPerStep) return;
            ++reads;
            const int32_t got = session.control.Read(session.input, sizeof session.input);
            if (got <= 0) return;
            session.inputAt = 0;
            session.inputLength = got;
            session.lastMs = now;
        }
        const char c = session.input[session.inputAt++];
        if (c != '\n') {
            if (!session.discarding) session.line += c;
            // Bounds the memory that a client sending no line ends can take. The rest is dropped
            // up to the next newline, and only then answered with 500.
            if (session.line.size() > kFtpLineLimit) {
                session.line.clear();
                session.discarding = true;
            }
            continue;
        }
        ++lines;
        tMutexGuard guard(tEventGenerator::The().Mutex());
        if (session.discarding) {
            session.discarding = false;
            FtpReply(session, "500 Line too long");
            continue;
        }
        // A bare newline is accepted as a line end too. An empty line has no verb and is answered
        // 500.
        if (!session.line.empty() && session.line.back() == '\r') session.line.pop_back();
        tFtpCommand command;
        if (FtpParseCommand(session.line.data(), session.line.size(), command)) {
            FtpCommandRun(session, server, command, now);
        } else {
            FtpReply(session, "500 Syntax error");
        }
        session.line.clear();
    }
}

}  // namespace

constexpr int kFtpAcceptsPerStep = 8;

// Answers true while a session is sending data, and false when none is or the listener is not
// open. The limits in a pass are checked against one reading of the clock.
bool FtpServerStep()
{
    tFtpServer& server = FtpState();
    if (!server.started) FtpStart(server);
    if (!server.listener.IsOpen()) return false;
    const int64_t now = HostMonotonicMs();
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        // A bounded number of connections a step: a connection flood waits
        // in the listen queue instead of holding the core's mutex.
        for (int taken = 0, fd = -1; taken < kFtpAcceptsPerStep && (fd = server.listener.Accept()) >= 0; ++taken) {
            auto session = std::make_unique<tFtpSession>(fd);
            session->openedMs = now;
            session->lastMs = now;
            // The answer is on its way when the socket closes with it.
            if (static_cast<int32_t>(server.sessions.size()) >= kFtpMaxClients) {
                FtpReply(*session, "421 Too many clients, try again later");
                continue;
            }
            // Logged-in connections do not count, so only those still to log in use up an
            // address's share.
            const auto waiting = std::count_if(server.sessions.begin(), server.sessions.end(), [&](const auto& other) {
                return other->peer == session->peer && !other->loggedIn;
            });
            if (waiting >= kFtpPeerLogins) {
                FtpReply(*session, "421 Too many connections from your address, try again later");
                continue;
            }
            FtpReply(*session, "220 unitsim file server (read-only)");
            server.sessions.push_back(std::move(session));
        }
    }
    bool busy = false;
    // No increment here: a removed session's slot takes the last one, which is then served next.
    for (size_t i = 0; i < server.sessions.size();) {
        tFtpSession& session = *server.sessions[i];
        ServeCommands(session, server, now);
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            StepLogin(session, now);
            StepTransfer(session, now);
            if (session.transfer == eTransfer::kSending) busy = true;
            // While a wrong password's answer is waiting the limit holds off, so the client gets
            // that answer first.
            if (!session.loggedIn && session.answerAtMs == 0 && now - session.openedMs >= kFtpLoginWaitMs &&
                !session.control.Closing()) {
                FtpReply(session, "421 No login in time, closing");
                session.control.Close();
                session.lastMs = now;  // the peer's time to end its side
            }
            // A session that is sending is not idle, and StepTransfer renews lastMs, so the idle
            // time counts from the end of the transfer.
            if (session.transfer == eTransfer::kNone && now - session.lastMs >= kFtpIdleMs &&
                !session.control.Closing()) {
                FtpReply(session, "421 Idle too long, closing");
                session.control.Close();
            }
            if (session.control.PeerClosed() && !session.control.Closing()) session.control.Close();
        }
        // Sends, and once closing reads what the peer still sends: without
        // the mutex.
        session.control.Flush();
        if (session.control.Closing() && now - session.lastMs >= kFtpDataWaitMs) session.control.Abort();
        if (!session.control.IsOpen()) {
            // Asked before the slot is overwritten, since session refers to the object destroyed
            // there.
            if (session.control.Overflowed()) {
                LogMessage("file server: a client that did not read its replies was let go");
            }
            server.sessions[i] = std::move(server.sessions.back());
            server.sessions.pop_back();
            continue;
        }
        ++i;
    }
    return busy;
}

int FtpServerListenFd()
{
    return FtpState().listener.Fd();
}

uint16_t FtpServerPort()
{
    return FtpState().listener.IsOpen() ? FtpState().listener.Port() : 0;
}

int32_t FtpServerSessionCount()
{
    // Counts those not yet logged in and those closing; clients turned away with 421 on connecting
    // were never added.
    return static_cast<int32_t>(FtpState().sessions.size());
}

bool FtpServerListenRefused()
{
    return FtpState().listener.Refused();
}
