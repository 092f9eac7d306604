/*
 * Gives the host tests what they need from outside the process: running programs, a virtual X
 * server, decoded pictures, the clipboard and temporary folders. tXvfb::Start puts the new
 * server's display into this process's environment, and RunProgram and XOpenDisplay take it from
 * there. A test that wants the virtual screen must therefore start it before it captures the
 * screen or reads the clipboard. Failures come back as false, -1 or an empty result.
 */
#include "host/support/host_test_support.h"

#include "platform/png_writer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged.
// The closing null pointer marks the end of the list for posix_spawnp.
std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

bool HaveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // For "/usr/bin:/bin", 13 characters long, start goes 0, 9, 14 and the loop ends. Setting end
    // to the size for the last entry is what carries start past it.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string file = dirs.substr(start, end - start) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Returns the exit code, or -1 if the program cannot be started or is ended by a signal. Only
// standard output is collected, appended to what output already holds; without output the child
// writes to this process's own.
int RunProgram(const std::vector<std::string>& args, std::string* output)
{
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        // With O_CLOEXEC the child keeps only the copy made as descriptor 1, so no stray write end
        // delays the end of the data.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    }
    std::vector<char*> argv = Argv(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before reading, or read would never report the end.
    // Reading comes before waitpid because a child that fills the pipe would otherwise block and
    // never exit.
    if (output) {
        ::close(pipeFds[1]);
        if (rc == 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
                output->append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated so that the child is still
    // collected.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool tXvfb::Start(int width, int height, std::string& why)
{
    if (!HaveProgram("Xvfb")) {
        why = "Xvfb is not installed";
        return false;
    }
    // Made without O_CLOEXEC because Xvfb must inherit the write end, whose number it gets as an
    // argument; only the read end is then marked.
    int fds[2];
    if (::pipe(fds) != 0) {
        why = "no pipe";
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // Xvfb picks a free display number itself and writes it to the pipe once
    // it accepts connections.
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset keeps the server from resetting when its last client disconnects, as happens
    // between one short-lived program and the next.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = Argv(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        why = "Xvfb does not start";
        return false;
    }
    // Stored before the wait so that Stop can end the server if no number arrives.
    pid_ = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The number may come in pieces and is complete only with its newline. If Xvfb exits early,
    // read returns 0 and the loop ends at once, since our write end is already closed.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 100) > 0) {
            char c[16];
            ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, static_cast<std::size_t>(n));
        }
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        Stop();
        why = "Xvfb gave no display number";
        return false;
    }
    // "99" and a newline become ":99". Stop does not restore the environment changed here.
    display_ = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return true;
}

// Waiting after the signal leaves no zombie process, and resetting pid_ makes a second call do
// nothing.
void tXvfb::Stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

bool DecodePicture(const std::vector<std::uint8_t>& png, tPicture& picture)
{
    return PngDecodeArgb(png.data(), png.size(), picture.width, picture.height, picture.pixels);
}

bool ReadPicture(const std::string& file, tPicture& picture)
{
    return PngReadFileArgb(file, picture.width, picture.height, picture.pixels);
}

bool CaptureScreen(const std::string& file, tPicture& picture)
{
    // import chooses the format by the file's extension, so the name should end in .png for
    // ReadPicture. The file stays on disk.
    if (RunProgram({"import", "-window", "root", file}) != 0)
        return false;
    return ReadPicture(file, picture);
}

std::vector<std::uint8_t> ReadClipboardPng(int timeoutMs)
{
    std::vector<std::uint8_t> bytes;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return bytes;
    // Never shown; it only carries the property in which the clipboard's owner leaves the data.
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom png = XInternAtom(display, "image/png", False);
    Atom property = XInternAtom(display, "UNITSIM_TEST_CLIP", False);
    XConvertSelection(display, clipboard, png, property, window, CurrentTime);
    XFlush(display);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // XNextEvent blocks when no event is queued, which would overrun the deadline, so it is
        // called only when one is there.
        if (XPending(display) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionNotify)
            continue;
        // None means that there is no owner or that it cannot supply a PNG; the result stays
        // empty.
        if (event.xselection.property != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 64 MiB are read. True deletes the property
            // once it is read completely.
            if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                data) {
                if (type == png && format == 8)
                    bytes.assign(data, data + count);
                XFree(data);
            }
        }
        break;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return bytes;
}

std::string MakeTempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/unitsim-host-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = ::mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}
