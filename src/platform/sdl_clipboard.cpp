/*
 * Serves one PNG picture to other X clients from a detached host thread. The first
 * HostClipboardSetPng opens a separate display connection, makes the window and atoms and starts
 * Serve; a call that passes the size check stores its picture under the mutex and signals the
 * eventfd. Serve then claims the CLIPBOARD selection and hands requests to Answer. Once the thread
 * runs, only it uses that connection, so the display, window and atoms are read without the lock.
 */
#include "platform/sdl_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

struct tClipboardOwner {
    std::mutex mutex;
    std::vector<std::uint8_t> png;  // guarded by mutex
    bool started = false;
    int wakeFd = -1;
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard = 0, targets = 0, pngType = 0;
    std::size_t maxBytes = 0;
};

tClipboardOwner& Owner()
{
    static tClipboardOwner* owner = new tClipboardOwner;  // lives until the process ends
    return *owner;
}

void Answer(tClipboardOwner& o, const XSelectionRequestEvent& req)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // None tells the requestor that the conversion was refused; it stays so unless a branch below
    // really stores data.
    reply.property = None;
    Atom property = req.property != None ? req.property : req.target;  // old clients send None
    if (req.selection == o.clipboard) {
        if (req.target == o.targets) {
            // For format 32 Xlib reads an array of longs, which is what Atom is, so the array goes
            // in unconverted.
            Atom offered[2] = {o.targets, o.pngType};
            XChangeProperty(o.display, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offered), 2);
            reply.property = property;
        } else if (req.target == o.pngType) {
            // Held until XChangeProperty has taken the bytes, since HostClipboardSetPng may swap
            // the vector from another thread.
            std::lock_guard<std::mutex> lock(o.mutex);
            if (!o.png.empty()) {
                XChangeProperty(o.display, req.requestor, property, o.pngType, 8, PropModeReplace,
                                o.png.data(), static_cast<int>(o.png.size()));
                reply.property = property;
            }
        }
    }
    XSendEvent(o.display, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(o.display);
}

void Serve(tClipboardOwner& o)
{
    for (;;) {
        // Drained before poll, because events Xlib has already read into its own queue no longer
        // make the socket readable.
        while (XPending(o.display) > 0) {
            XEvent event;
            XNextEvent(o.display, &event);
            if (event.type == SelectionRequest)
                Answer(o, event.xselectionrequest);
        }
        pollfd fds[2] = {{ConnectionNumber(o.display), POLLIN, 0}, {o.wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            if (::read(o.wakeFd, &count, sizeof count) == sizeof count) {
                XSetSelectionOwner(o.display, o.clipboard, o.window, CurrentTime);
                XFlush(o.display);
            }
        }
        if (fds[0].revents & (POLLERR | POLLHUP))
            return;
    }
}

} // namespace

void HostClipboardPrepare()
{
    XInitThreads();
}

bool HostClipboardSetPng(std::vector<std::uint8_t> png)
{
    tClipboardOwner& o = Owner();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (!o.started) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        int wake = ::eventfd(0, EFD_CLOEXEC);
        if (wake < 0) {
            XCloseDisplay(display);
            return false;
        }
        o.display = display;
        o.wakeFd = wake;
        o.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        o.clipboard = XInternAtom(display, "CLIPBOARD", False);
        o.targets = XInternAtom(display, "TARGETS", False);
        o.pngType = XInternAtom(display, "image/png", False);
        long units = XExtendedMaxRequestSize(display);
        if (units == 0)
            units = XMaxRequestSize(display);
        // Xlib counts in 4-byte units, and 1024 bytes are kept back for the request's own fields:
        // 65535 units give 262140 - 1024 = 261116 bytes.
        o.maxBytes = static_cast<std::size_t>(units) * 4 - 1024;
        XFlush(display);
        o.started = true;
        std::thread(Serve, std::ref(o)).detach();
    }
    if (png.empty() || png.size() > o.maxBytes)
        return false;
    o.png.swap(png);
    // The eventfd adds up its writes, so several pictures set in quick succession may cause one
    // claim, and requests then get the newest.
    std::uint64_t one = 1;
    return ::write(o.wakeFd, &one, sizeof one) == sizeof one;
}
