#include "platform/wave_out.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/host_clock.h"
#include "platform/host_thread.h"

// ----- tWaveSignal -----------------------------------------------------------

void tWaveSignal::Set()
{
    {
        std::lock_guard<std::mutex> hold(mLock);
        mSet = true;
    }
    mChanged.notify_all();
}

void tWaveSignal::Reset()
{
    std::lock_guard<std::mutex> hold(mLock);
    mSet = false;
}

bool tWaveSignal::IsSet()
{
    std::lock_guard<std::mutex> hold(mLock);
    return mSet;
}

void tWaveSignal::Wait()
{
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return mSet; });
}

bool tWaveSignal::WaitFor(int64_t timeoutMs)
{
    std::unique_lock<std::mutex> hold(mLock);
    return mChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return mSet; });
}

// ----- tHostWaveOutput -------------------------------------------------------

namespace {

// The pacing sink hands bytes on in steps of this many milliseconds.
constexpr int64_t kPacingStepMs = 10;
// SDL device buffer in frames (32 ms at 8000 frames per second).
constexpr Uint16 kSdlFrames = 256;

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA, which SDL loads when no sound server answers, prints every failure
// of its configuration and devices to standard error. Its messages go to a
// handler that drops them: a missing device is reported once by the caller.
void QuietenAlsa()
{
    using tHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using tSetHandler = int (*)(tHandler);
    // Kept loaded: SDL loads the same library and the handler must stay.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    auto set = reinterpret_cast<tSetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) (void)set(&IgnoreAlsaMessage);
}

}  // namespace

struct tHostWaveOutput::tState {
    tHostWaveOutput* self = nullptr;
    eSink sink = eSink::kAuto;
    tHostClock* clock = nullptr;

    std::mutex lock;  // the queue and the fields below it
    tWaveBuffer* first = nullptr;
    tWaveBuffer* last = nullptr;
    bool open = false;
    bool pacing = false;  // open without an SDL device
    bool lastOpenUsedSdl = false;
    tWaveFormat format;
    tWaveSignal* finished = nullptr;
    std::atomic<uint64_t> bytesPlayed{0};

    // SDL: tried once; the device stays open from then on, for its format.
    bool sdlTried = false;
    bool sdlInitialised = false;
    SDL_AudioDeviceID device = 0;
    tWaveFormat deviceFormat;

    // Pacing: one thread, started on the first open that does not use SDL.
    std::thread pacer;
    std::condition_variable pacerWake;
    bool stop = false;

    static void SdlCallback(void* user, Uint8* stream, int len)
    {
        auto* state = static_cast<tState*>(user);
        state->self->Pull(stream, static_cast<uint32_t>(len), true);
    }

    // Opens the SDL device for format (reopening it for another format).
    // Called without the queue lock: closing the device waits for its
    // callback, which takes that lock.
    bool OpenSdl(const tWaveFormat& f)
    {
        if (sink != eSink::kAuto) return false;
        if (!sdlTried) {
            sdlTried = true;
            QuietenAlsa();
            sdlInitialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }
        if (!sdlInitialised) return false;
        if (device != 0 && deviceFormat == f) return true;
        if (device != 0) {
            SDL_CloseAudioDevice(device);
            device = 0;
        }
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(f.samplesPerSecond);
        want.format = f.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(f.channels);
        want.samples = kSdlFrames;
        want.callback = &SdlCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            // No device now means none for the rest of the run: pace instead.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdlInitialised = false;
            return false;
        }
        deviceFormat = f;
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void StartPacer()
    {
        if (pacer.joinable()) return;
        pacer = std::thread([this] { PacerMain(); });
    }

    void PacerMain()
    {
        HostThreadSetName("WaveOutPacer");
        tHostClock& c = clock != nullptr ? *clock : HostMonotonicClock();
        for (;;) {
            uint32_t bytesPerSecond = 0;
            uint32_t frame = 1;
            {
                std::unique_lock<std::mutex> hold(lock);
                pacerWake.wait(hold, [this] { return stop || (open && pacing && first != nullptr); });
                if (stop) return;
                bytesPerSecond = format.BytesPerSecond();
                frame = std::max<uint32_t>(1, format.BytesPerFrame());
            }
            // Play the queue out in real time, from now on, until it is empty.
            const int64_t start = c.NowMs();
            uint64_t handed = 0;
            for (int64_t step = 1;; ++step) {
                c.SleepUntilMs(start + step * kPacingStepMs);
                const uint64_t elapsedMs = static_cast<uint64_t>(step * kPacingStepMs);
                const uint64_t due = elapsedMs * bytesPerSecond / 1000 / frame * frame;
                const uint32_t n = static_cast<uint32_t>(due - handed);
                handed = due;
                self->Pull(nullptr, n, false);
                std::lock_guard<std::mutex> hold(lock);
                if (stop || first == nullptr || !open || !pacing || format.BytesPerSecond() != bytesPerSecond) break;
            }
        }
    }

    // Marks every queued buffer done; true when there was one. Under the lock.
    bool FinishAllLocked()
    {
        bool any = false;
        while (first != nullptr) {
            tWaveBuffer* b = first;
            first = b->next;
            b->next = nullptr;
            b->done.store(true, std::memory_order_release);
            any = true;
        }
        last = nullptr;
        return any;
    }
};

tHostWaveOutput::tHostWaveOutput(eSink sink, tHostClock* clock) : mState(std::make_unique<tState>())
{
    mState->self = this;
    mState->sink = sink;
    mState->clock = clock;
}

tHostWaveOutput::~tHostWaveOutput()
{
    tState& s = *mState;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stop = true;
        s.FinishAllLocked();
        s.open = false;
    }
    s.pacerWake.notify_all();
    if (s.pacer.joinable()) s.pacer.join();
    if (s.device != 0) SDL_CloseAudioDevice(s.device);
    if (s.sdlInitialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool tHostWaveOutput::Prepare(const tWaveFormat& format)
{
    return format.Valid() && mState->OpenSdl(format);
}

bool tHostWaveOutput::Open(const tWaveFormat& format, tWaveSignal* finished)
{
    if (!format.Valid()) return false;
    Close();
    tState& s = *mState;
    const bool sdl = s.OpenSdl(format);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.format = format;
        s.finished = finished;
        s.open = true;
        s.pacing = !sdl;
        s.lastOpenUsedSdl = sdl;
    }
    if (!sdl) s.StartPacer();
    return true;
}

bool tHostWaveOutput::Write(tWaveBuffer* buffer)
{
    tState& s = *mState;
    tWaveSignal* signal = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.open || buffer == nullptr) return false;
        for (tWaveBuffer* b = s.first; b != nullptr; b = b->next) {
            if (b == buffer) return false;
        }
        buffer->position = 0;
        buffer->next = nullptr;
        if (buffer->length == 0 || buffer->data == nullptr) {
            buffer->done.store(true, std::memory_order_release);
            signal = s.finished;
        } else {
            buffer->done.store(false, std::memory_order_release);
            if (s.last != nullptr) s.last->next = buffer;
            else s.first = buffer;
            s.last = buffer;
        }
    }
    if (signal != nullptr) signal->Set();
    s.pacerWake.notify_all();
    return true;
}

void tHostWaveOutput::Reset()
{
    tState& s = *mState;
    tWaveSignal* signal = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.FinishAllLocked();
        signal = s.finished;
    }
    if (signal != nullptr) signal->Set();
}

void tHostWaveOutput::Close()
{
    tState& s = *mState;
    tWaveSignal* signal = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.open) return;
        s.FinishAllLocked();
        signal = s.finished;
        s.open = false;
        s.finished = nullptr;
    }
    if (signal != nullptr) signal->Set();
}

bool tHostWaveOutput::IsOpen()
{
    std::lock_guard<std::mutex> hold(mState->lock);
    return mState->open;
}

bool tHostWaveOutput::UsesSdl()
{
    std::lock_guard<std::mutex> hold(mState->lock);
    return mState->lastOpenUsedSdl;
}

uint64_t tHostWaveOutput::BytesPlayed()
{
    return mState->bytesPlayed.load(std::memory_order_relaxed);
}

uint32_t tHostWaveOutput::Pull(uint8_t* out, uint32_t n, bool fill)
{
    tState& s = *mState;
    uint32_t taken = 0;
    bool finishedOne = false;
    bool runningLow = false;
    tWaveSignal* signal = nullptr;
    uint8_t silence = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        silence = s.format.bitsPerSample == 8 ? 0x80 : 0;
        while (taken < n && s.first != nullptr && s.open) {
            tWaveBuffer* b = s.first;
            const uint32_t k = std::min(n - taken, b->length - b->position);
            if (out != nullptr) std::memcpy(out + taken, b->data + b->position, k);
            b->position += k;
            taken += k;
            if (b->position >= b->length) {
                s.first = b->next;
                if (s.first == nullptr) s.last = nullptr;
                b->next = nullptr;
                b->done.store(true, std::memory_order_release);
                finishedOne = true;
            }
        }
        if (fill && taken > 0) {
            // A device pulls whole chunks and pads them with silence: when
            // the next pull would run dry, wake the writer now, so that what
            // it queues next follows without a gap.
            uint32_t left = 0;
            for (const tWaveBuffer* b = s.first; b != nullptr && left < n; b = b->next) left += b->length - b->position;
            runningLow = left < n;
        }
        signal = s.finished;
    }
    s.bytesPlayed.fetch_add(taken, std::memory_order_relaxed);
    if (fill && out != nullptr && taken < n) std::memset(out + taken, silence, n - taken);
    if ((finishedOne || runningLow) && signal != nullptr) signal->Set();
    return taken;
}

tHostWaveOutput& HostWaveOutput()
{
    static auto* output = new tHostWaveOutput();
    return *output;
}
