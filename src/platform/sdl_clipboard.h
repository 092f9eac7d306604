// The clipboard for pictures: the X11 stand-in for putting a bitmap on the
// clipboard. SDL handles only text, so the program owns the CLIPBOARD
// selection itself and offers the picture as "image/png" to any client that
// asks, from a host thread of its own with its own display connection.
#pragma once

#include <cstdint>
#include <vector>

// Makes Xlib safe for use from several host threads. Call once, before the
// window system is started.
void HostClipboardPrepare();

// Puts png (a complete PNG file) on the clipboard, replacing what the program
// offered before. Returns false when there is no X display or the picture is
// larger than one X request can carry; the clipboard is then left unchanged.
bool HostClipboardSetPng(std::vector<std::uint8_t> png);
