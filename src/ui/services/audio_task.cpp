/*
 * Plays one sound or one PCM clip at a time through a ring of output buffers. A task's Play or
 * PlayClip fills the first slots; from then on each finished buffer wakes the audio thread, whose
 * Refill renders the next element, or closes the output once everything has been played. Requests
 * from tasks take mMutex first and the kernel lock second, in that order, while the audio thread
 * takes the kernel lock alone, so that lock guards the state both sides share. The Audio task
 * serves the mailed requests and starts the thread.
 */
#include "ui/services/audio_task.h"

#include <array>
#include <cstring>

#include "foundation/heap.h"
#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "platform/host_thread.h"

namespace {

// The output is opened in this format for synthesized sounds; a clip brings a format of its own.
constexpr tWaveFormat kSynthFormat{kSynthFramesPerSecond, kSynthChannels, 16};
// The audio thread only renders and posts; its stack needs little.
constexpr std::size_t kAudioThreadStack = 64 * 1024;

}  // namespace

tAudioPlayer::tAudioPlayer(tWaveOutput& output, tWaveSignal& finished) : mOutput(output), mFinished(finished) {}

// The output is reset before the slots let go of their clips, so it holds no buffer whose samples
// are being released.
tAudioPlayer::~tAudioPlayer()
{
    KernelLock();
    ResetOutput();
    DropSound();
    for (tSlot& slot : mSlots) slot.clipData = nullptr;
    KernelUnlock();
}

tAudioPlayer& tAudioPlayer::The()
{
    // Never destroyed: the audio thread waits on the signal for the whole run.
    static auto* player = new tAudioPlayer(HostWaveOutput(), *new tWaveSignal);
    return *player;
}

// ----- requests from tasks ---------------------------------------------------

void tAudioPlayer::Play(tSharedRef<tSound> sound, uint32_t mode, int32_t& token)
{
    // The mutex keeps other tasks' requests out for the whole call; the kernel lock keeps the
    // audio thread's Refill away from the half-changed state.
    MutexLock(mMutex);
    KernelLock();
    token = -1;
    // A playing clip refuses a new sound in either mode, while a playing sound refuses it only in
    // mode 1. The token then stays -1.
    if (!((mode == kSoundDoNotInterrupt && mPlaying) || mClipPlaying)) {
        mSound = sound;
        mElement.Assign(sound ? sound->Head().Get() : nullptr);
        // A new sound starts its loops afresh.
        mLoopStart = nullptr;
        mRepeat = 0;
        mRenderedInPass = false;
        // Clears mPlaying as well, so the flag can be set only after this call.
        ResetOutput();
        if (mElement) {
            mPlaying = true;
            // Fills up to kAudioSlots buffers ahead so that playback does not wait for the thread.
            // With two tones, the loop renders the first and stops because the second has no
            // successor; the call after the loop renders the second.
            for (int32_t i = 0; i < kAudioSlots - 1 && mElement && mElement->next; ++i) AdvanceElement();
            AdvanceElement();
        } else {
            // Nothing to render: the player does not count as playing.
            mSynth.Silence();
            mSound = nullptr;
        }
        // A null or empty sound gets a token too, although nothing plays; a later Stop with it
        // does nothing because mPlaying is false.
        token = mToken = static_cast<int32_t>(mNextToken);
        ++mNextToken;
        if (mNextToken == 0xFFFFFFFFu) mNextToken = 0;  // -1 names no sound
    }
    KernelUnlock();
    MutexUnlock(mMutex);
}

void tAudioPlayer::Stop(int32_t token)
{
    MutexLock(mMutex);
    KernelLock();
    // The token check keeps a caller from stopping a sound that has since replaced its own. A
    // sound that ended by itself still has its token here, but mPlaying is false.
    if (token != -1 && token == mToken && mPlaying) {
        if (!mClipPlaying) ResetOutput();
        mPlaying = false;
        mSynth.Silence();
        DropSound();
        mToken = -1;
    }
    KernelUnlock();
    MutexUnlock(mMutex);
}

void tAudioPlayer::ApplySettings(const tAudioSettings& settings)
{
    MutexLock(mMutex);
    KernelLock();
    mSynth.SetVolume(settings.volume);
    KernelUnlock();
    MutexUnlock(mMutex);
}

void tAudioPlayer::PlayClip(const tAudioClip& clip, uint32_t mode)
{
    MutexLock(mMutex);
    KernelLock();
    const tWaveFormat format{clip.samplesPerSecond, clip.channels, clip.bitsPerSample};
    // The length may not run past the clip's block.
    const uint32_t length = clip.data ? std::min(clip.length, MemUsableSize(clip.data.Get())) : 0;
    // In mode 1 an open output is enough to refuse the clip, even if it is just playing out its
    // last buffers.
    if (length > 1 && !(mode == kSoundDoNotInterrupt && mOutputOpen)) {
        ResetOutput();
        // The clip replaces the sound: it must not carry on in the clip's format.
        mSynth.Silence();
        DropSound();
        mToken = -1;
        if (mOutput.Open(format, &mFinished)) {
            mOutputOpen = true;
            mOutputRate = format.samplesPerSecond;
            // The slot shares ownership of the samples, so they outlive the caller's clip until
            // Refill finds the buffer done.
            tSlot& slot = mSlots[mRing];
            slot.clipData = clip.data;
            slot.header.data = clip.data.Get();
            slot.header.length = length;
            slot.clipRate = format.samplesPerSecond;
            if (mOutput.Write(&slot.header)) mClipPlaying = true;
            else slot.header.done.store(true);
            mRing = (mRing + 1) % kAudioSlots;
        }
    }
    KernelUnlock();
    MutexUnlock(mMutex);
}

void tAudioPlayer::Synchronize()
{
    // Taking the mutex waits for any request that holds it; there is nothing to do once it is
    // held.
    MutexLock(mMutex);
    MutexUnlock(mMutex);
}

void tAudioPlayer::SetTaskMailbox(tMailboxHandle handle)
{
    tKernelLockGuard lock;
    mTaskMailbox = handle;
}

void tAudioPlayer::StartThread()
{
    {
        tKernelLockGuard lock;
        // The flag is tested and set under the lock, so two callers can't start two threads.
        if (mThreadStarted) return;
        mThreadStarted = true;
        for (tSlot& slot : mSlots) slot.header.done.store(true);
    }
    (void)HostThreadStart("AudioThread", kAudioThreadStack, &ThreadMain, this);
}

void tAudioPlayer::ThreadMain(void* self)
{
    auto& player = *static_cast<tAudioPlayer*>(self);
    CreateThreadNameWindow("AudioThread");
    for (;;) {
        player.mFinished.Wait();
        // Reset comes before the refill: a buffer that finishes during the refill sets the signal
        // again and causes another pass. Reset afterwards would lose that wake-up.
        player.mFinished.Reset();
        InterruptEnter();
        player.Refill();
        player.PostRefillNotice();
        InterruptExit();
    }
}

// ----- rendering (kernel lock held) ------------------------------------------

void tAudioPlayer::Refill()
{
    tKernelLockGuard lock;
    // Finished slots let go of their clip here, which may free the samples.
    for (tSlot& slot : mSlots) {
        if (!slot.header.done.load()) continue;
        slot.clipData = nullptr;
        slot.header.data = nullptr;
        slot.header.length = 0;
    }
    // mRing is the next slot to write; while the output still holds it, there is no room for
    // another buffer.
    if (!mSlots[mRing].header.done.load()) return;
    // Nothing is left to render, but earlier buffers may still be playing, so the output closes
    // only when the last of them is done.
    if (mSynth.State() == kEnvIdle && !mElement) {
        if (AllSlotsDone()) {
            if (mOutputOpen) {
                mOutput.Close();
                mOutputOpen = false;
            }
            mPlaying = false;
            mClipPlaying = false;
        }
        return;
    }
    AdvanceElement();
}

void tAudioPlayer::PostRefillNotice()
{
    tMailboxHandle target;
    {
        tKernelLockGuard lock;
        // The handle is copied under the lock and the mail sent after it is released, as the send
        // may wait up to its time-out.
        target = mTaskMailbox;
    }
    if (target.slot < 0) return;
    tSharedRef<tMail> mail(tSharedRef<tAudioRefilledMail>::New());
    if (mail) (void)MailboxSend(target, mail, kMailCallTimeoutMs);
}

void tAudioPlayer::AdvanceElement()
{
    // The elements are used up. The first call after that finds kEnvFinished and renders the tail
    // of the last tone before the synthesizer is silenced.
    if (!mElement) {
        if (mSynth.State() == kEnvFinished) RenderTail();
        mSynth.Silence();
        return;
    }
    // Envelopes and loop marks render nothing, so the walk goes on until a tone or sweep has been
    // started or the list ends.
    for (;;) {
        tSoundElement& element = *mElement;
        bool started = false;
        bool jump = false;
        switch (element.kind) {
        case kSoundTone:
            StartTone(static_cast<const tToneElement&>(element));
            started = true;
            break;
        case kSoundSweep:
            StartSweep(static_cast<const tSweepElement&>(element));
            started = true;
            break;
        case kSoundLoopStart:
            mLoopStart = mElement;
            mRepeat = 0;
            mRenderedInPass = false;
            break;
        case kSoundLoopBack: {
            const int16_t count = static_cast<const tLoopBackElement&>(element).count;
            if (!mRenderedInPass) {
                // The section plays nothing: repeating it would spin for
                // ever. A section repeated for ever ends the sound; a
                // counted one is passed.
                mRepeat = 0;
                if (count == kLoopForever) {
                    mElement = nullptr;
                    mSynth.SetState(kEnvFinished);
                    return;
                }
            } else if (count == 0 || count == 1) {
                mRepeat = 0;  // played once
            } else if (mRepeat == 0) {
                // mRepeat counts the arrivals at this mark that are still to come. With a count of
                // 3, the first arrival sets 2 and jumps, the second leaves 1 and jumps, and the
                // third leaves 0 and goes on: three passes in all.
                mRepeat = count == kLoopForever ? kLoopForever : static_cast<int16_t>(count - 1);
                jump = true;
            } else if (mRepeat == kLoopForever) {
                jump = true;
            } else {
                --mRepeat;
                jump = mRepeat > 0;
            }
            break;
        }
        case kSoundEnvelope: {
            const auto& e = static_cast<const tEnvelopeElement&>(element);
            mSynth.SetEnvelope(e.attack, e.peak, e.decay, e.sustain, e.release);
            break;
        }
        default: break;
        }
        if (jump) {
            mRenderedInPass = false;
            // Continues after the loop start, not at it: passing the mark again would set mRepeat
            // back to 0 and a counted loop would never end.
            mElement.Assign(mSound ? mSound->NextElement(mLoopStart.Get()) : nullptr);
        } else {
            mElement.Assign(element.next.Get());
        }
        if (!mElement) {
            // The last element may only just have been queued; this state makes the next call
            // render its tail.
            mSynth.SetState(kEnvFinished);
            return;
        }
        if (started) return;
    }
}

void tAudioPlayer::StartTone(const tToneElement& tone)
{
    mSynth.StartTone(tone.frequency, tone.duration);
    const int32_t count = mSynth.SynthesizeTone(SynthBuffer(), kSynthBufferValues);
    if (count > 0) mRenderedInPass = true;
    SubmitSynthBuffer(SynthBuffer(), count);
}

void tAudioPlayer::StartSweep(const tSweepElement& sweep)
{
    mSynth.StartSweep(sweep.start, sweep.end, sweep.duration);
    const int32_t count = mSynth.SynthesizeSweep(SynthBuffer(), kSynthBufferValues);
    if (count > 0) mRenderedInPass = true;
    SubmitSynthBuffer(SynthBuffer(), count);
}

void tAudioPlayer::RenderTail()
{
    mSynth.StartTail();
    const int32_t count = mSynth.SynthesizeTone(SynthBuffer(), kSynthBufferValues);
    if (count > 0) {
        SubmitSynthBuffer(SynthBuffer(), count);
        return;
    }
    // Idle must be set before Refill is called: Refill then takes its closing branch instead of
    // coming back here through AdvanceElement.
    mSynth.SetState(kEnvIdle);
    Refill();
}

void tAudioPlayer::SubmitSynthBuffer(const int16_t* buffer, int32_t count)
{
    // Callers hold the kernel lock already, so this relies on the lock being able to nest.
    tKernelLockGuard lock;
    // The output opens with the first buffer. If that fails, the buffer is dropped and the ring
    // does not move on.
    if (!mOutputOpen) {
        if (!mOutput.Open(kSynthFormat, &mFinished)) return;
        mOutputOpen = true;
        mOutputRate = kSynthFormat.samplesPerSecond;
    }
    tSlot& slot = mSlots[mRing];
    slot.clipData = nullptr;
    slot.header.data = reinterpret_cast<const uint8_t*>(buffer);
    // The count is in 16-bit values and the length in bytes, so 1000 values give 2000.
    slot.header.length = static_cast<uint32_t>(count) * 2;
    slot.clipRate = 0;
    // A buffer the output did not take will never be reported finished; marking it done keeps the
    // ring from waiting for it.
    if (!mOutput.Write(&slot.header)) slot.header.done.store(true);
    mRing = (mRing + 1) % kAudioSlots;
}

void tAudioPlayer::ResetOutput()
{
    if (mOutputOpen) {
        mOutput.Reset();
        mOutput.Close();
        mOutputOpen = false;
        // A closed output holds no buffer any more.
        for (tSlot& slot : mSlots) slot.header.done.store(true);
    }
    mPlaying = false;
    mClipPlaying = false;
}

// Forgets the sound and its place in it, but leaves the output and the synthesizer alone; callers
// deal with those themselves.
void tAudioPlayer::DropSound()
{
    mElement = nullptr;
    mLoopStart = nullptr;
    mSound = nullptr;
    mRepeat = 0;
}

bool tAudioPlayer::AllSlotsDone() const
{
    for (const tSlot& slot : mSlots) {
        if (!slot.header.done.load()) return false;
    }
    return true;
}

// ----- state -----------------------------------------------------------------

bool tAudioPlayer::Playing()
{
    tKernelLockGuard lock;
    return mPlaying;
}

bool tAudioPlayer::ClipPlaying()
{
    tKernelLockGuard lock;
    return mClipPlaying;
}

bool tAudioPlayer::OutputOpen()
{
    tKernelLockGuard lock;
    return mOutputOpen;
}

int32_t tAudioPlayer::CurrentToken()
{
    tKernelLockGuard lock;
    return mToken;
}

tSharedRef<tSound> tAudioPlayer::CurrentSound()
{
    tKernelLockGuard lock;
    return mPlaying ? mSound : tSharedRef<tSound>();
}

int32_t tAudioPlayer::RingIndex()
{
    tKernelLockGuard lock;
    return mRing;
}

bool tAudioPlayer::SlotDone(int32_t slot)
{
    tKernelLockGuard lock;
    // The range is tested first, so a number outside the ring gives false and does not index the
    // array.
    return slot >= 0 && slot < kAudioSlots && mSlots[slot].header.done.load();
}

uint8_t tAudioPlayer::EnvelopeState()
{
    tKernelLockGuard lock;
    return mSynth.State();
}

uint16_t tAudioPlayer::Volume()
{
    tKernelLockGuard lock;
    return mSynth.Volume();
}

uint32_t tAudioPlayer::OutputRate()
{
    tKernelLockGuard lock;
    return mOutputRate;
}

// ----- wave files --------------------------------------------------------------

void WriteWaveHeader(uint8_t* buffer, uint32_t samplesPerSecond, uint16_t channels, uint16_t bitsPerSample,
                     uint32_t frames)
{
    // Writes 44 bytes, which the buffer must have room for. 100 frames of 16-bit stereo at 8000
    // per second give a block of 4 bytes, a byte rate of 32000, a data size of 400 and a RIFF size
    // of 436.
    const uint16_t blockSize = static_cast<uint16_t>(bitsPerSample / 8 * channels);
    const uint32_t byteRate = static_cast<uint32_t>(bitsPerSample / 8) * samplesPerSecond * channels;
    const uint32_t dataSize = static_cast<uint32_t>(blockSize) * frames;
    uint8_t* p = buffer;
    auto text = [&p](const char* four) {
        std::memcpy(p, four, 4);
        p += 4;
    };
    // The bytes are put out one by one, lowest first, as the format demands, whatever the
    // processor's own byte order.
    auto u32 = [&p](uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
    };
    auto u16 = [&p](uint16_t v) {
        *p++ = static_cast<uint8_t>(v);
        *p++ = static_cast<uint8_t>(v >> 8);
    };
    text("RIFF");
    // The RIFF size leaves out the tag and the size field themselves: 44 - 8 = 36 header bytes
    // plus the samples.
    u32(36 + dataSize);
    text("WAVE");
    text("fmt ");
    u32(16);
    // Format tag 1 is uncompressed PCM.
    u16(1);
    u16(channels);
    u32(samplesPerSecond);
    u32(byteRate);
    u16(blockSize);
    u16(bitsPerSample);
    text("data");
    u32(dataSize);
}

// ----- the Audio task --------------------------------------------------------

namespace {

// The cast relies on the mail's id: whoever posts kAudioApplySettings must send a
// tAudioSettingsMail. OnPlayClip depends on its id in the same way.
void OnApplySettings(tSharedRef<tMail>& mail)
{
    tAudioPlayer::The().ApplySettings(static_cast<const tAudioSettingsMail*>(mail.Get())->settings);
}

void OnPlayClip(tSharedRef<tMail>& mail)
{
    const auto* request = static_cast<const tAudioClipMail*>(mail.Get());
    tAudioPlayer::The().PlayClip(request->clip, request->mode);
}

void OnSynchronize(tSharedRef<tMail>& /*mail*/)
{
    tAudioPlayer::The().Synchronize();
}

constexpr std::array<tMailHandler, kAudioRequestSlots> kRequests = [] {
    // Value-initialized, so an id without an entry below has a null handler.
    std::array<tMailHandler, kAudioRequestSlots> table{};
    table[kAudioApplySettings] = &OnApplySettings;
    table[kAudioPlayClip] = &OnPlayClip;
    table[kAudioSyncFirst] = &OnSynchronize;
    table[kAudioSyncSecond] = &OnSynchronize;
    return table;
}();
constexpr std::array<tMailHandler, 4> kNotifications{};

constexpr tServerTables kTables{kServiceAudio, kRequests, kNotifications};

}  // namespace

const tServerTables& AudioTables()
{
    return kTables;
}

void AudioTask(int32_t /*arg*/)
{
    // Lives on the task's stack, which is enough because the loop below never ends.
    tMailbox mailbox;
    tAudioPlayer& player = tAudioPlayer::The();
    // The mailbox is set before the thread starts, so the first refill notice has a target, and
    // the service is registered last, when the player can already take requests.
    player.SetTaskMailbox(mailbox.Handle());
    player.StartThread();
    (void)RegisterService(kServiceAudio, kServicePriority, mailbox.Handle());
    for (;;) {
        if (MailboxWait(mailbox, -1) != eMailStatus::kOk) continue;
        // Declared inside the loop so that each mail, with any clip it carries, is let go before
        // the next wait.
        tSharedRef<tMail> mail;
        if (MailboxGet(mailbox, mail) != eMailStatus::kOk) continue;
        (void)ServerDispatch(kTables, mail);
    }
}
