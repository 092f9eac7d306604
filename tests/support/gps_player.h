// Real receivers for tests: a socat pseudo-terminal pair (the unit opens one
// end, a player the other) and the python3 GPS player of gps_player/, which
// plays an NMEA capture at a steady rate, or a binary receiver that switches
// to binary frames when asked, and records what the unit sends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts a program (searched in PATH); -1 when it cannot be started.
pid_t SpawnProgram(const std::vector<std::string>& argv);
// Waits for it; its exit status, or -1.
int WaitProgram(pid_t pid);
// Asks it to end (SIGTERM) and reaps it; one still running after graceMs is
// killed (SIGKILL). True when it ended by itself.
bool StopProgram(pid_t pid, int graceMs = 3000);
bool PathExists(const std::string& path);

// Two pseudo-terminals joined by socat: what is written to one is read from
// the other. Both links live in a fresh temporary folder, removed again.
class tPtyPair {
public:
    tPtyPair() = default;
    ~tPtyPair();
    tPtyPair(const tPtyPair&) = delete;
    tPtyPair& operator=(const tPtyPair&) = delete;

    // Creates links a and b (full paths); false when socat is missing or the
    // links did not appear within 5 s.
    bool Start(const std::string& a, const std::string& b);

private:
    pid_t mPid = -1;
};

// The player script, the track capture it plays by default and the
// generated track.
std::string GpsPlayerScript();
std::string GpsPlayerCapture();
std::string GpsPlayerTrack();

// The RMC epochs of a capture: position (degrees), speed (knots) and course
// (degrees true).
struct tCaptureEpoch {
    double lat, lon, knots, course;
};
std::vector<tCaptureEpoch> GpsPlayerCaptureEpochs(const std::string& capture = GpsPlayerCapture());

struct tGpsPlayerOptions {
    double rate = 1.0;      // bursts per second
    int count = 0;          // epochs in all, replaying the capture as needed (0: as loop says)
    // Times the capture is played, times moving on (0: until stopped). A
    // test's receiver keeps its fix until the test stops the player, however
    // long a busy machine takes over the walk: replays go on in time, their
    // positions start over.
    int loop = 0;
    bool binary = false;    // switch to binary frames when asked
    std::string record;     // file for the bytes the unit sent (empty: none)
    double waitSwitch = 0;  // seconds to wait for the switch after the last burst
    std::string start;      // universal time of the first fix, "YYYY-MM-DDTHH:MM:SS" (empty: the capture's)
    bool zda = false;       // end each burst with a ZDA sentence
    bool asCaptured = false;  // each epoch's sentences in the capture's order, nothing added
    // The first epoch goes out once the unit has written to the line (it
    // asks for its receiver once a second until one answers), so the unit
    // takes the capture from its first epoch however late it starts.
    bool afterHello = false;
};

// Starts the player on device (returns at once); WaitProgram ends it.
pid_t StartGpsPlayer(const std::string& device, const tGpsPlayerOptions& options,
                     const std::string& capture = GpsPlayerCapture());
