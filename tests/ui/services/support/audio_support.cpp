/*
 * Stands in for the wave output in audio tests, and measures rendered samples or turns sounds into
 * text and back. Write keeps a copy of 16-bit samples in written and queues the caller's buffer;
 * FinishOne, Reset or Close later marks it done and sets the signal given to Open. The test thus
 * decides when playback moves on. The queue holds bare pointers, so a buffer has to outlive its
 * place in it.
 */
#include "audio_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

bool tFakeWaveOutput::Open(const tWaveFormat& f, tWaveSignal* finished)
{
    if (!openable) return false;
    // Finishes the buffers of the earlier run and sets the old signal before mFinished is
    // replaced; closes goes up too.
    if (mOpen) Close();
    mOpen = true;
    format = f;
    mFinished = finished;
    ++opens;
    return true;
}

bool tFakeWaveOutput::Write(tWaveBuffer* buffer)
{
    if (!mOpen) return false;
    tWritten w;
    w.bytes = buffer->length;
    w.format = format;
    if (format.bitsPerSample == 16 && buffer->data != nullptr && buffer->length >= 2) {
        // An odd length loses its last byte: 5 bytes give 2 samples, and 4 bytes are copied.
        w.samples.resize(buffer->length / 2);
        std::memcpy(w.samples.data(), buffer->data, w.samples.size() * 2);
    }
    written.push_back(std::move(w));
    // An empty buffer is recorded but finishes at once and never enters mQueue, so FinishOne does
    // not meet it.
    if (buffer->length == 0) {
        buffer->done.store(true);
        if (mFinished != nullptr) mFinished->Set();
        return true;
    }
    buffer->done.store(false);
    mQueue.push_back(buffer);
    return true;
}

void tFakeWaveOutput::Reset()
{
    ++resets;
    for (tWaveBuffer* b : mQueue) b->done.store(true);
    mQueue.clear();
    if (mFinished != nullptr) mFinished->Set();
}

void tFakeWaveOutput::Close()
{
    if (!mOpen) return;
    Reset();
    // Takes back the count Reset just added, so resets holds only direct calls.
    --resets;
    ++closes;
    mOpen = false;
}

bool tFakeWaveOutput::FinishOne()
{
    if (mQueue.empty()) return false;
    // done is stored before the signal is set, so a thread woken by it finds the flag already
    // true.
    mQueue.front()->done.store(true);
    mQueue.pop_front();
    if (mFinished != nullptr) mFinished->Set();
    return true;
}

double ZeroCrossingHz(const std::vector<int16_t>& stereo, int32_t first, int32_t count)
{
    const int32_t frames = Frames(stereo);
    if (count < 0) count = frames - first;
    count = std::min(count, frames - first);
    if (count < 2) return 0;
    int32_t rising = 0;
    int32_t firstRise = -1;
    int32_t lastRise = -1;
    for (int32_t i = first + 1; i < first + count; ++i) {
        if (stereo[2 * (i - 1)] <= 0 && stereo[2 * i] > 0) {
            if (firstRise < 0) firstRise = i;
            lastRise = i;
            ++rising;
        }
    }
    // A single crossing gives no period and would make the divisor zero. Rises at frames 1, 9 and
    // 17 give 2 * 8000 / 16 = 1000 Hz.
    if (rising < 2) return 0;
    // Whole cycles between the first and the last rising crossing.
    return (rising - 1) * 8000.0 / (lastRise - firstRise);
}

int32_t PeakOf(const std::vector<int16_t>& stereo, int32_t first, int32_t count)
{
    int32_t peak = 0;
    for (int32_t i = first; i < first + count && i < Frames(stereo); ++i) {
        // Widened before abs, as -32768 gives 32768, which int16_t cannot hold.
        peak = std::max(peak, std::abs(int32_t{stereo[2 * i]}));
    }
    return peak;
}

tSharedRef<tSound> ParseSound(const char* text)
{
    tSharedRef<tSound> sound = NewSound();
    std::istringstream in(text);
    std::string word;
    // Words split at white space, so an envelope is written without blanks. The sscanf result
    // counts the numbers read and so tells the forms apart; a word that fits none is skipped
    // silently.
    while (in >> word) {
        int a = 0, b = 0, c = 0, d = 0, e = 0;
        if (word == "L") {
            sound->AppendLoopStart();
        } else if (std::sscanf(word.c_str(), "B%d", &a) == 1) {
            sound->AppendLoopBack(static_cast<int16_t>(a));
        } else if (std::sscanf(word.c_str(), "E(%d,%d,%d,%d,%d)", &a, &b, &c, &d, &e) == 5) {
            sound->AppendEnvelope(static_cast<uint16_t>(a), static_cast<int16_t>(b), static_cast<uint16_t>(c),
                                  static_cast<int16_t>(d), static_cast<uint16_t>(e));
        } else if (std::sscanf(word.c_str(), "%d>%d/%d", &a, &b, &c) == 3) {
            sound->AppendSweep(static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c));
        } else if (std::sscanf(word.c_str(), "%d/%d", &a, &b) == 2) {
            sound->AppendTone(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
        }
    }
    return sound;
}

std::string DescribeSound(const tSound& sound)
{
    std::ostringstream out;
    const char* separator = "";
    for (const tSoundElement* e = sound.NextElement(nullptr); e != nullptr; e = sound.NextElement(e)) {
        out << separator;
        separator = " ";
        // kind tells which element type the cast may name; a kind not listed prints as '?', which
        // ParseSound skips.
        switch (e->kind) {
        case kSoundTone: {
            const auto& t = static_cast<const tToneElement&>(*e);
            out << t.frequency << '/' << t.duration;
            break;
        }
        case kSoundSweep: {
            const auto& w = static_cast<const tSweepElement&>(*e);
            out << w.start << '>' << w.end << '/' << w.duration;
            break;
        }
        case kSoundLoopStart: out << 'L'; break;
        case kSoundLoopBack: out << 'B' << static_cast<const tLoopBackElement&>(*e).count; break;
        case kSoundEnvelope: {
            const auto& v = static_cast<const tEnvelopeElement&>(*e);
            out << "E(" << v.attack << ',' << v.peak << ',' << v.decay << ',' << v.sustain << ',' << v.release << ')';
            break;
        }
        default: out << '?'; break;
        }
    }
    return out.str();
}
