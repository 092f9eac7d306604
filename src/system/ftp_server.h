// The unit's file server: a read-only FTP server over the cards' files.
//
// "/" lists the mounted card drives as folders named by their letter ("A"
// for drive 0); a drive's folder lists its catalogued files. The unit's own
// drives that are no cards (the built-in background map, internal flash,
// host files listed by name) are neither listed nor served. Names are only
// ever looked up in the drive manager's catalogue, so no request reaches a
// host path. Commands: USER, PASS, SYST, FEAT, PWD, CWD, CDUP, TYPE, EPSV,
// PASV, LIST, NLST, SIZE, MDTM, RETR, NOOP, QUIT; every other (PORT and every
// command that writes among them) is refused. Data connections are passive
// only, and taken only from the address of the client's control connection.
//
// Logins: with a users file (--ftp-users) that only its owner can read and
// write, with one "name:password" a line, only its names log in, on every
// address; on any other address than the loopback the server starts only
// with one. On a loopback address without one anyone may log in (as
// "anonymous" or any name, any password). A wrong password is answered after
// kFtpLoginDelayMs, and the kFtpLoginTries-th on one connection closes it.
// At most five clients at once, of which at most kFtpPeerLogins from one
// address not logged in yet; a client that has not logged in within
// kFtpLoginWaitMs is let go, so is one idle for kFtpIdleMs, and one that
// leaves more than kFtpReplyLimit bytes of replies unread.
// Each pass serves a client at most kFtpLinesPerStep command lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int32_t kFtpMaxClients = 5;
inline constexpr int32_t kFtpPeerLogins = 3;       // not logged in, from one address
inline constexpr int64_t kFtpLoginWaitMs = 30000;  // from the connection to the login
inline constexpr int64_t kFtpIdleMs = 300000;
inline constexpr int64_t kFtpDataWaitMs = 20000;  // for the client's data connection
inline constexpr size_t kFtpLineLimit = 512;      // a command line, its end included
inline constexpr int32_t kFtpLinesPerStep = 32;   // command lines served a client a pass
inline constexpr int32_t kFtpReplyLimit = 32 * 1024;  // replies kept for a client
inline constexpr int64_t kFtpLoginDelayMs = 1000;  // before the answer to a wrong password
inline constexpr int32_t kFtpLoginTries = 3;       // wrong passwords that close a connection

// One command line split: the verb in upper case (empty for an empty or
// bad line) and the argument after one blank.
struct tFtpCommand {
    std::string verb;
    std::string argument;
};

// Splits a line without its line end. False for a line with a control byte,
// a verb longer than four letters or a verb of other than letters.
bool FtpParseCommand(const char* line, size_t length, tFtpCommand& out);

// Resolves path (absolute, or relative to cwd, which is "/" or "/X") into
// its parts: drive -1 for the root; name empty for a drive's folder. False
// for "..", an empty part in the middle, a drive letter beyond 'Z', more than
// two parts or a control byte.
struct tFtpPath {
    int32_t drive = -1;
    std::string name;
};
bool FtpResolvePath(const std::string& cwd, const std::string& path, tFtpPath& out);

// A catalogued file's time (seconds since 1 January 2000, UTC) as MDTM
// gives it: "YYYYMMDDHHMMSS". A negative time reads as 1 January 2000.
[[nodiscard]] std::string FtpModifiedTime(int64_t seconds);

// The users file's word on a login: true when the file holds name:password.
// The file is refused (false, with the reason) when it is not a regular file
// or others than its owner may read or write it.
bool FtpCheckUsersFile(const std::string& path, std::string& reason);
bool FtpUserMatches(const std::string& path, const std::string& name, const std::string& password);

// True for the kinds of drive the server offers: the cards (card image
// partitions and card readers, disk images, memory cards, card folders).
[[nodiscard]] bool FtpServesDriveKind(int32_t kind);

// The users file (empty: none).
void FtpSetUsersFile(const std::string& path);

// One pass of the file server. True while a transfer is under way. Opens
// the listener on the first call, as the emulator's setting says, and says
// on standard error when it cannot.
bool FtpServerStep();

// The port the listener is bound to, 0 when none.
[[nodiscard]] uint16_t FtpServerPort();
// The listener's descriptor, -1 when none.
[[nodiscard]] int FtpServerListenFd();
// True when the host refused the listener's last accept (see
// tKitListener::Refused).
[[nodiscard]] bool FtpServerListenRefused();
// Clients connected.
[[nodiscard]] int32_t FtpServerSessionCount();
