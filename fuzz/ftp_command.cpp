// The file server's command reading: any bytes as a command line and as a
// path after any folder must split and resolve without reading past them,
// and a resolved path never holds "..".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "system/ftp_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    tFtpCommand command;
    if (FtpParseCommand(text, size, command)) {
        if (command.verb.empty() || command.verb.size() > 4) std::abort();
        for (const char* cwd : {"/", "/A", "/Z"}) {
            tFtpPath path;
            if (!FtpResolvePath(cwd, command.argument, path)) continue;
            if (path.drive < -1 || path.drive > 25) std::abort();
            if (path.name.find("..") != std::string::npos || path.name.find('/') != std::string::npos) std::abort();
            if (path.drive < 0 && !path.name.empty()) std::abort();
        }
    }
    return 0;
}
