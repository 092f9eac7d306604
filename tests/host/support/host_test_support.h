// Helpers for the host tests: a private X server (Xvfb) for window tests,
// running X tools, reading pictures and the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A private Xvfb server for the tests of one program. DISPLAY is set to it
// while it runs.
class tXvfb {
public:
    ~tXvfb() { Stop(); }
    // Starts Xvfb with one screen of width x height x 24. Returns false (with
    // the reason) when Xvfb is not installed or does not start.
    bool Start(int width, int height, std::string& why);
    void Stop();
    const std::string& Display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

bool HaveProgram(const char* name);

// Runs a program with arguments (no shell) and waits for it. Returns its exit
// code, or -1 when it cannot be started. Its standard output goes to output
// when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A decoded picture: 0x00RRGGBB pixels.
struct tPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] & 0xFFFFFF;
    }
};

bool ReadPicture(const std::string& file, tPicture& picture);
bool DecodePicture(const std::vector<std::uint8_t>& png, tPicture& picture);

// The whole X screen, through ImageMagick's import.
bool CaptureScreen(const std::string& file, tPicture& picture);

// Asks the X server's CLIPBOARD owner for "image/png" and returns the bytes
// (empty when none arrives within timeoutMs).
std::vector<std::uint8_t> ReadClipboardPng(int timeoutMs);

// A fresh empty folder below the system's temporary folder.
std::string MakeTempFolder();
