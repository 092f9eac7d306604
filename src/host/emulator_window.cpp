#include "host/emulator_window.h"

#include "host/emulator_bezel.h"
#include "host/emulator_control.h"
#include "host/host_font.h"
#include "host/lcd.h"
#include "host/product_model.h"
#include "host/program_paths.h"
#include "kernel/debug_log.h"
#include "kernel/interrupts.h"
#include "platform/profile_ini.h"
#include "platform/sdl_clipboard.h"
#include "platform/sdl_window_shape.h"
#include "faces/key_server.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kRegionKeyColour = 0xFF00FF;  // magenta
constexpr int kRegionTolerance = 16;
constexpr const char* kPositionSection = "WINDOW POSITION";
constexpr const char* kUnsetPosition = "2147483648";
constexpr std::int64_t kUnsetPositionValue = 2147483648LL;

enum : Sint32 { kEventPaint = 1, kEventWake = 2 };

std::atomic<Uint32> gUserEvent{0};
std::atomic<SDL_Window*> gWindowHandle{nullptr};
std::atomic<SDL_Window*> gKeyHelpHandle{nullptr};

struct tEmulatorWindow {
    SDL_Window* window = nullptr;
    int screenWidth = 0, screenHeight = 0;
    tEmulatorSkin skin{};
    tHostCanvas bezel;
    tHostCanvas stretchedBezel;            // what stretched mode scales (MakeStretchedBezel)
    tLcdWindowLink link;
    std::vector<tEmulatorButton> buttons;  // the table in use (always has the keys)
    bool buttonWindows = false;            // the buttons exist as clickable, painted areas
    std::map<int, tHostCanvas> pictures;   // button pictures by number
    std::int64_t x = 0, y = 0;             // window position
    int width = 0, height = 0;             // the fixed (skin mode) size
    int currentWidth = 0, currentHeight = 0;
    std::string profile;

    tHostRect dirty;                       // main window area to repaint
    std::atomic<bool> lcdDirty{false};
    std::atomic<bool> paintQueued{false};
    std::vector<int> dirtyButtons;
    SDL_Surface* shadow = nullptr;         // when the window surface is not 32-bit XRGB

    int capturedRow = -1;                  // the bezel button holding the mouse
    bool dragging = false;
    int dragOffsetX = 0, dragOffsetY = 0;

    // The key help dialog (a window of its own, modal while shown: the unit
    // keeps running, the bezel takes no keys or clicks meanwhile). It is made
    // at its first opening and then only hidden and shown again until the
    // window ends: SDL wakes a waiting loop by an X request to a shown window,
    // sent on a connection of its own, and a help window destroyed before the
    // X server took that request ended the program with an X error.
    SDL_Window* help = nullptr;
    bool helpShown = false;
    Uint32 helpId = 0;
    tHostCanvas helpPicture;
    tHostRect helpButton;                  // its OK button
};

void PushUserEvent(Sint32 code)
{
    Uint32 type = gUserEvent.load();
    if (type == 0 || type == static_cast<Uint32>(-1))
        return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.user.code = code;
    SDL_PushEvent(&e);
}

// From LcdPresent, any thread, under the LCD lock: only flags and a post.
void InvalidateLcd(void* context)
{
    auto* w = static_cast<tEmulatorWindow*>(context);
    w->lcdDirty.store(true);
    if (!w->paintQueued.exchange(true))
        PushUserEvent(kEventPaint);
}

void WakeLoop()
{
    PushUserEvent(kEventWake);
}

void InvalidateAll(tEmulatorWindow& w)
{
    w.dirty = {0, 0, w.currentWidth, w.currentHeight};
}

void InvalidateButton(tEmulatorWindow& w, int row)
{
    if (w.buttonWindows)
        w.dirtyButtons.push_back(row);
}

void ApplyRegion(tEmulatorWindow& w)
{
    if (!w.bezel.Valid())
        return;
    tHostCanvas view;  // the part of the picture the window shows
    view.Wrap(w.bezel.pixels, std::min(w.width, w.bezel.width), std::min(w.height, w.bezel.height),
              w.bezel.stride);
    std::vector<tHostShapeRect> region =
        MakeBezelRegion(view, kRegionKeyColour, kRegionTolerance, w.skin.lcdRect);
    if (!region.empty())
        HostSetWindowShape(w.window, region.data(), region.size());
}

void PaintButton(tEmulatorWindow& w, tHostCanvas& client, int row, tHostRect& changed)
{
    const tEmulatorButton& b = w.buttons[static_cast<std::size_t>(row)];
    auto it = w.pictures.find(b.shownPressed ? b.imageDown : b.imageUp);
    if (it == w.pictures.end() || !it->second.Valid())
        return;
    CanvasCopy(client, b.x, b.y, it->second, it->second.Bounds());
    changed = RectUnion(changed, {b.x, b.y, b.x + b.width, b.y + b.height});
}

void Paint(tEmulatorWindow& w)
{
    w.paintQueued.store(false);
    tHostRect update = w.dirty;
    w.dirty = {};
    if (w.lcdDirty.exchange(false))
        update = RectUnion(update, w.link.lcdRect);
    std::vector<int> buttons;
    buttons.swap(w.dirtyButtons);
    if (update.Empty() && buttons.empty())
        return;

    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface)
        return;
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    SDL_Surface* target = surface;
    if (!direct) {
        if (!w.shadow || w.shadow->w != surface->w || w.shadow->h != surface->h) {
            SDL_FreeSurface(w.shadow);
            w.shadow = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                      SDL_PIXELFORMAT_RGB888);
            if (!w.shadow)
                return;
        }
        target = w.shadow;
    }
    if (SDL_MUSTLOCK(target))
        SDL_LockSurface(target);
    tHostCanvas client;
    client.Wrap(static_cast<std::uint32_t*>(target->pixels), target->w, target->h,
                target->pitch / 4);

    tHostRect changed;
    if (!update.Empty()) {
        bool full = !(update == w.link.lcdRect) || w.link.stretched || w.link.lastPaintStretched;
        changed = LcdPaint(w.link, client, update);
        // Child buttons paint over the bezel after a full repaint.
        if (full && w.buttonWindows && !w.link.stretched)
            for (int row = static_cast<int>(w.buttons.size()) - 1; row >= 0; --row)
                PaintButton(w, client, row, changed);
    }
    if (w.buttonWindows && !w.link.stretched)
        for (int row : buttons)
            PaintButton(w, client, row, changed);

    if (SDL_MUSTLOCK(target))
        SDL_UnlockSurface(target);
    changed = RectIntersect(changed, client.Bounds());
    if (changed.Empty())
        return;
    SDL_Rect r{changed.left, changed.top, changed.Width(), changed.Height()};
    if (!direct)
        SDL_BlitSurface(w.shadow, &r, surface, &r);
    SDL_UpdateWindowSurfaceRects(w.window, &r, 1);
}

// A key event into the firmware, inside an emulated interrupt.
void SendKey(int keyCode, int secondKeyCode, bool down)
{
    if (keyCode < 0 && secondKeyCode < 0)
        return;
    InterruptEnter();
    for (int code : {keyCode, secondKeyCode}) {
        if (code < 0)
            continue;
        if (down)
            KeyServerKeyDown(static_cast<tKeyCode>(code));
        else
            KeyServerKeyUp(static_cast<tKeyCode>(code));
    }
    InterruptExit();
}

void HostKey(tEmulatorWindow& w, int virtualKey, bool down)
{
    for (int row : EmulatorRowsForHostKey(w.buttons, virtualKey)) {
        tEmulatorButton& b = w.buttons[static_cast<std::size_t>(row)];
        if (!down && !b.held)
            continue;  // its down went elsewhere (the key help took it)
        b.shownPressed = down;
        InvalidateButton(w, row);
        b.held = down;
        SendKey(b.keyCode, b.secondKeyCode, down);
    }
}

void ScreenCopy(tEmulatorWindow& w)
{
    w.link.copyPending.store(true);
    InterruptEnter();
    EmulatorRequestScreenRefresh();
    InterruptExit();
}

// The key help: the dialog's text in two columns (name, key) and an OK
// button, drawn with the built-in font so that it needs no fonts of the
// host.
void DrawKeyHelp(tEmulatorWindow& w)
{
    constexpr int kMargin = 16, kLineGap = 4, kColumnGap = 24;
    constexpr int kAdvance = kHostFontGlyphWidth + 1;
    constexpr std::uint32_t kFace = 0xE0E0E0, kInk = 0x000000;
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t nameWidth = 0;
    for (const char* p = kKeyHelpText; *p;) {
        const char* end = std::strchr(p, '\n');
        std::string line(p, end ? end : p + std::strlen(p));
        p = end ? end + 1 : p + line.size();
        const std::size_t tab = line.find('\t');
        std::string name = tab == std::string::npos ? line : line.substr(0, tab);
        std::string key = tab == std::string::npos ? "" : line.substr(line.find_first_not_of('\t', tab));
        if (!key.empty())
            nameWidth = std::max(nameWidth, name.size());
        lines.emplace_back(std::move(name), std::move(key));
    }
    const int columnX = kMargin + static_cast<int>(nameWidth) * kAdvance + kColumnGap;
    int width = kMargin;
    for (const auto& [name, key] : lines)
        width = std::max(width, key.empty() ? kMargin + static_cast<int>(name.size()) * kAdvance
                                            : columnX + static_cast<int>(key.size()) * kAdvance);
    width += kMargin;
    const int lineStep = kCanvasTextLineHeight + kLineGap;
    const int buttonWidth = 80, buttonHeight = kCanvasTextLineHeight + 10;
    const int textBottom = kMargin + static_cast<int>(lines.size()) * lineStep;
    const int height = textBottom + kMargin + buttonHeight + kMargin;
    w.helpPicture.Allocate(width, height, kFace);
    int y = kMargin;
    for (const auto& [name, key] : lines) {
        CanvasDrawText(w.helpPicture, kMargin, y, name.c_str(), kInk, kFace);
        if (!key.empty())
            CanvasDrawText(w.helpPicture, columnX, y, key.c_str(), kInk, kFace);
        y += lineStep;
    }
    w.helpButton = {(width - buttonWidth) / 2, textBottom + kMargin, (width + buttonWidth) / 2,
                    textBottom + kMargin + buttonHeight};
    const tHostRect& b = w.helpButton;
    CanvasFill(w.helpPicture, b, kInk);
    CanvasFill(w.helpPicture, {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, 0xF8F8F8);
    CanvasDrawText(w.helpPicture, b.left + (buttonWidth - 2 * kAdvance) / 2, b.top + 5, "OK", kInk, 0xF8F8F8);
}

void PaintKeyHelp(tEmulatorWindow& w)
{
    if (!w.help)
        return;
    SDL_Surface* surface = SDL_GetWindowSurface(w.help);
    if (!surface)
        return;
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
        w.helpPicture.pixels, w.helpPicture.width, w.helpPicture.height, 32, w.helpPicture.stride * 4,
        SDL_PIXELFORMAT_RGB888);
    if (!picture)
        return;
    SDL_BlitSurface(picture, nullptr, surface, nullptr);
    SDL_FreeSurface(picture);
    SDL_UpdateWindowSurface(w.help);
}

void CloseKeyHelp(tEmulatorWindow& w)
{
    if (!w.helpShown)
        return;
    gKeyHelpHandle.store(nullptr);
    SDL_HideWindow(w.help);
    w.helpShown = false;
    // The keys go back to the unit (also without a window manager, which
    // would otherwise hand the focus to nobody).
    SDL_RaiseWindow(w.window);
    SDL_SetWindowInputFocus(w.window);
}

void ShowKeyHelp(tEmulatorWindow& w)
{
    if (w.helpShown) {
        SDL_RaiseWindow(w.help);
        return;
    }
    if (!w.helpPicture.Valid())
        DrawKeyHelp(w);
    // Over the middle of the unit's window.
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w.window, &x, &y);
    SDL_GetWindowSize(w.window, &width, &height);
    x += (width - w.helpPicture.width) / 2;
    y += (height - w.helpPicture.height) / 2;
    if (w.help) {
        SDL_SetWindowPosition(w.help, x, y);
        SDL_ShowWindow(w.help);
    } else {
        w.help = SDL_CreateWindow("Key Help", x, y, w.helpPicture.width, w.helpPicture.height, SDL_WINDOW_SHOWN);
        if (!w.help) {
            LogMessage("cannot open the key help: %s", SDL_GetError());
            return;
        }
        w.helpId = SDL_GetWindowID(w.help);
    }
    w.helpShown = true;
    gKeyHelpHandle.store(w.help);
    SDL_RaiseWindow(w.help);
    PaintKeyHelp(w);
}

// An event while the key help is open. True when it was the dialog's: keys
// and clicks then go no further (Enter, Esc or a click on OK closes it).
bool KeyHelpEvent(tEmulatorWindow& w, const SDL_Event& e)
{
    if (!w.helpShown)
        return w.help && e.type == SDL_WINDOWEVENT && e.window.windowID == w.helpId;  // the hidden dialog's
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (e.window.windowID != w.helpId)
            return false;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            CloseKeyHelp(w);
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
            PaintKeyHelp(w);
        return true;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER || e.key.keysym.sym == SDLK_ESCAPE ||
            e.key.keysym.sym == SDLK_SPACE)
            CloseKeyHelp(w);
        return true;
    case SDL_KEYUP:
        return true;
    case SDL_MOUSEBUTTONDOWN:
        return true;
    case SDL_MOUSEBUTTONUP:
        if (e.button.windowID == w.helpId && e.button.button == SDL_BUTTON_LEFT &&
            w.helpButton.Contains(e.button.x, e.button.y))
            CloseKeyHelp(w);
        return true;
    case SDL_MOUSEMOTION:
        return e.motion.windowID == w.helpId;
    default:
        return false;
    }
}

void ButtonDown(tEmulatorWindow& w, int row)
{
    tEmulatorButton& b = w.buttons[static_cast<std::size_t>(row)];
    w.capturedRow = row;
    SDL_CaptureMouse(SDL_TRUE);
    b.shownPressed = true;
    SendKey(b.keyCode, b.secondKeyCode, true);
    InvalidateButton(w, row);
}

void ButtonUp(tEmulatorWindow& w)
{
    int row = w.capturedRow;
    if (row < 0)
        return;
    tEmulatorButton& b = w.buttons[static_cast<std::size_t>(row)];
    w.capturedRow = -1;
    SDL_CaptureMouse(SDL_FALSE);
    b.shownPressed = false;
    SendKey(b.keyCode, b.secondKeyCode, false);
    InvalidateButton(w, row);
}

// The picture the LCD paints the window from in the current mode (null
// without a bezel picture).
tHostCanvas* BezelFor(tEmulatorWindow& w)
{
    tHostCanvas& picture = w.link.stretched ? w.stretchedBezel : w.bezel;
    return picture.Valid() ? &picture : nullptr;
}

void ToggleStretched(tEmulatorWindow& w)
{
    w.link.stretched = !w.link.stretched;
    w.link.bezel = BezelFor(w);
    // Many window managers decide on a window's frame only when it is
    // mapped: the window is unmapped while its frame and shape change.
    SDL_HideWindow(w.window);
    if (w.link.stretched) {
        HostClearWindowShape(w.window);
        SDL_SetWindowBordered(w.window, SDL_TRUE);
        SDL_SetWindowResizable(w.window, SDL_TRUE);
    } else {
        w.link.lcdRect = w.skin.lcdRect;
        SDL_SetWindowResizable(w.window, SDL_FALSE);
        SDL_SetWindowBordered(w.window, SDL_FALSE);
        SDL_SetWindowSize(w.window, w.width, w.height);
        SDL_SetWindowPosition(w.window, static_cast<int>(w.x), static_cast<int>(w.y));
        w.currentWidth = w.width;
        w.currentHeight = w.height;
        ApplyRegion(w);
    }
    SDL_ShowWindow(w.window);
    InvalidateAll(w);
}

void OnWindowEvent(tEmulatorWindow& w, const SDL_WindowEvent& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        int width = e.data1, height = e.data2;
        if (w.link.stretched) {
            EmulatorAspectLock(w.currentWidth, w.currentHeight,
                               static_cast<double>(w.width) / w.height, width, height);
            if (width != e.data1 || height != e.data2)
                SDL_SetWindowSize(w.window, width, height);
        }
        w.currentWidth = width;
        w.currentHeight = height;
        InvalidateAll(w);
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
        w.x = e.data1;
        w.y = e.data2;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        InvalidateAll(w);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        PostShutdownRequest();
        break;
    default:
        break;
    }
}

void Dispatch(tEmulatorWindow& w, const SDL_Event& e)
{
    if (KeyHelpEvent(w, e))
        return;
    switch (e.type) {
    case SDL_QUIT:
        PostShutdownRequest();  // the host asks the program to end (a signal)
        break;
    case SDL_WINDOWEVENT:
        OnWindowEvent(w, e.window);
        break;
    case SDL_KEYDOWN: {
        if (e.key.repeat)
            break;  // auto-repeat: the key is already down
        const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
        if (ctrl && e.key.keysym.sym == SDLK_c)
            ScreenCopy(w);
        else if (ctrl && e.key.keysym.sym == SDLK_k)
            ShowKeyHelp(w);
        else if (ctrl && e.key.keysym.sym == SDLK_q)
            PostShutdownRequest();
        HostKey(w, HostVirtualKeyFromSdl(e.key.keysym.sym), true);
        break;
    }
    case SDL_KEYUP:
        HostKey(w, HostVirtualKeyFromSdl(e.key.keysym.sym), false);
        break;
    case SDL_MOUSEBUTTONDOWN: {
        if (e.button.button != SDL_BUTTON_LEFT)
            break;
        int row = w.buttonWindows ? EmulatorButtonAt(w.buttons, e.button.x, e.button.y) : -1;
        if (row >= 0) {
            if (w.capturedRow < 0)
                ButtonDown(w, row);
        } else if (e.button.clicks == 2) {
            w.dragging = false;
            ToggleStretched(w);
        } else {
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(w.window, &wx, &wy);
            w.dragOffsetX = gx - wx;
            w.dragOffsetY = gy - wy;
            w.dragging = true;
            SDL_CaptureMouse(SDL_TRUE);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        if (w.capturedRow >= 0) {
            const tEmulatorButton& b = w.buttons[static_cast<std::size_t>(w.capturedRow)];
            int lx = e.motion.x - b.x, ly = e.motion.y - b.y;
            if (lx < 0 || ly < 0 || lx > b.width || ly > b.height)
                ButtonUp(w);  // dragged off the button: the key is released
        } else if (w.dragging) {
            int gx = 0, gy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_SetWindowPosition(w.window, gx - w.dragOffsetX, gy - w.dragOffsetY);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT)
            break;
        if (w.capturedRow >= 0)
            ButtonUp(w);
        if (w.dragging) {
            w.dragging = false;
            SDL_CaptureMouse(SDL_FALSE);
        }
        break;
    default:
        if (e.type == gUserEvent.load() && e.user.code == kEventPaint)
            w.paintQueued.store(false);  // Paint below picks up the LCD's area
        break;
    }
}

std::int64_t ReadPosition(const std::string& profile, const char* key)
{
    char text[20];
    ProfileGetString(profile, kPositionSection, key, kUnsetPosition, text, sizeof text);
    std::int64_t value = 0;
    if (!ParseProfilePosition(text, value))
        return kUnsetPositionValue;  // unreadable: as if unset, so the window is centred
    return value;
}

void WritePosition(const std::string& profile, const char* key, long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%li", value);
    if (!ProfileWriteString(profile, kPositionSection, key, text))
        LogMessage("cannot write the window position to %s", profile.c_str());
}

void SetIcon(SDL_Window* window)
{
    tHostCanvas icon;
    if (!LoadEmulatorPicture(103, icon))
        return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels, icon.width, icon.height, 32,
                                                        icon.stride * 4, SDL_PIXELFORMAT_RGB888);
    if (!s)
        return;
    SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, 255, 0, 255));
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
}

} // namespace

SDL_Window* EmulatorWindowHandle()
{
    return gWindowHandle.load();
}

SDL_Window* EmulatorKeyHelpHandle()
{
    return gKeyHelpHandle.load();
}

int EmulatorRunWindow(const tEmulatorOptions&, const tEmulatorHooks& hooks, bool& noDisplay)
{
    noDisplay = false;
    HostClipboardPrepare();
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's picture is drawn in host memory and shown as it is; a
    // renderer behind the window surface would also drop the window's shape.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a display server there is nobody to show a window to; do not let
    // SDL fall back to a console or off-screen driver.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        noDisplay = true;
        return -1;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        noDisplay = true;
        return -1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        noDisplay = true;
        return -1;
    }
    if (gUserEvent.load() == 0)
        gUserEvent.store(SDL_RegisterEvents(1));

    tEmulatorWindow* wp = new tEmulatorWindow;  // lives while LcdPresent may reach it
    tEmulatorWindow& w = *wp;

    // Start: screen size, model, skin and presentation mode.
    SDL_Rect screen{0, 0, 1024, 768};
    SDL_GetDisplayBounds(0, &screen);
    w.screenWidth = screen.w;
    w.screenHeight = screen.h;
    SelectModel();
    w.skin = EmulatorSkinFor(w.screenWidth, w.screenHeight);
    w.buttons = EmulatorButtonsFor(w.skin, GetModelSkinFlag());
    w.buttons.resize(kEmulatorButtonRows);  // the logo row comes with the buttons
    const char* base = GetProgramBaseName();
    w.link.stretched = std::strstr(base, "Stretch") != nullptr || w.screenWidth <= 800;
    w.link.lcdOriginX = w.skin.lcdX;
    w.link.lcdOriginY = w.skin.lcdY;
    w.link.bezelWidth = w.skin.bezelWidth;
    w.link.bezelHeight = w.skin.bezelHeight;
    w.link.lcdRect = w.skin.lcdRect;
    w.width = w.skin.bezelWidth;
    w.height = w.skin.bezelHeight;

    // Position from the profile; a window wholly off the work area is centred.
    w.profile = HostDataFile(".ini");
    w.x = ReadPosition(w.profile, "X");
    w.y = ReadPosition(w.profile, "Y");
    SDL_Rect usable = screen;
    SDL_GetDisplayUsableBounds(0, &usable);
    tHostRect work{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    if (EmulatorWindowOutside(w.x, w.y, w.width, w.height, work)) {
        w.x = (w.screenWidth - w.width) / 2;
        w.y = (w.screenHeight - w.height) / 2;
    }

    if (!LoadEmulatorPicture(w.skin.bezelPicture, w.bezel))
        w.bezel = tHostCanvas{};
    // The buttons' pictures, painted by the buttons in skin mode and into the
    // stretched picture.
    for (const tEmulatorButton& b : EmulatorButtonsFor(w.skin, GetModelSkinFlag()))
        for (int number : {b.imageUp, b.imageDown})
            if (!w.pictures.count(number) && !LoadEmulatorPicture(number, w.pictures[number]))
                w.pictures.erase(number);
    if (w.bezel.Valid()) {
        tHostCanvas view;  // the bezel's own size, even when the picture is taller
        view.Wrap(w.bezel.pixels, std::min(w.width, w.bezel.width), std::min(w.height, w.bezel.height),
                  w.bezel.stride);
        MakeStretchedBezel(view, kRegionKeyColour, kRegionTolerance, w.skin.lcdRect,
                           EmulatorButtonsFor(w.skin, GetModelSkinFlag()), w.pictures, w.stretchedBezel);
    }
    w.link.bezel = BezelFor(w);

    std::string title = std::string(base) +
                        (w.link.stretched ? " Emulator" : " Emulator (Hold down power key to exit)");
    Uint32 flags = SDL_WINDOW_SHOWN | (w.link.stretched ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS);
    w.window = SDL_CreateWindow(title.c_str(), static_cast<int>(w.x), static_cast<int>(w.y),
                                w.width, w.height, flags);
    if (!w.window) {
        LogMessage("cannot open the emulator window: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        delete wp;
        noDisplay = true;
        return -1;
    }
    gWindowHandle.store(w.window);
    SDL_GetWindowSize(w.window, &w.currentWidth, &w.currentHeight);
    if (!w.link.stretched)
        ApplyRegion(w);
    SetIcon(w.window);

    // Window creation: the LCD, and in skin mode the bezel buttons.
    w.link.invalidateLcd = InvalidateLcd;
    w.link.context = &w;
    LcdAttachWindow(&w.link);
    LcdCreate();
    if (!w.link.stretched) {
        w.buttons = EmulatorButtonsFor(w.skin, GetModelSkinFlag());
        w.buttonWindows = true;
    }
    InvalidateAll(w);
    Paint(w);

    EmulatorSetExitWakeHook(WakeLoop);
    if (hooks.ready)
        hooks.ready(hooks.context);

    // The message loop: the exit flag is tested before each wait.
    while (!EmulatorExitRequested()) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e))
            break;
        Dispatch(w, e);
        SDL_Event more;
        while (!EmulatorExitRequested() && SDL_PollEvent(&more))
            Dispatch(w, more);
        Paint(w);
    }
    EmulatorSetExitWakeHook(nullptr);
    CloseKeyHelp(w);
    if (w.help)
        SDL_DestroyWindow(w.help);

    // End: free the LCD bitmap and keep the window position.
    if (hooks.ending)
        hooks.ending(hooks.context);
    LcdDestroy();
    WritePosition(w.profile, "X", static_cast<long>(w.x));
    WritePosition(w.profile, "Y", static_cast<long>(w.y));
    gWindowHandle.store(nullptr);
    SDL_FreeSurface(w.shadow);
    SDL_DestroyWindow(w.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete wp;  // LcdDestroy detached it: nothing reaches it any more
    return 0;
}
