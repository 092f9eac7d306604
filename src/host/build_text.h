// The program's build text, shown on the software information and card test
// pages and sent in the serial version reply: it says what the program runs
// on. A text beginning with "Build: ~!~" would mark a debug build.
#pragma once

inline constexpr const char* kBuildText = "Build: PC-Linux";
