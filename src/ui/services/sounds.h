// Sounds: every noise the unit makes is a tSound, a short program of tone,
// sweep, envelope and loop elements that the audio player renders.
//
// A sound is a doubly linked list of elements in which both links are counted
// references. Sounds are heap objects shared through tSharedRef<tSound>:
// whoever builds one hands a reference to the player, which keeps it for as
// long as it plays. Destroying a sound breaks the link cycles first, so every
// element goes with the sound's last holder.
//
// This module also holds the built-in sound table (three sequences per alarm
// row, one per alarm style), the stream form in which a sound can be stored,
// and the user's audio settings with their stored records.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"

// Element kinds; kSoundEnd ends the stream form and the built-in sequences.
enum eSoundKind : int32_t {
    kSoundTone = 0,
    kSoundLoopStart = 1,
    kSoundLoopBack = 2,
    kSoundEnvelope = 3,
    kSoundSweep = 4,
    kSoundEnd = 5,
};

// Loop-back count that repeats for ever.
inline constexpr int16_t kLoopForever = -1;

// The base of the five element classes; the kind tells them apart.
class tSoundElement {
public:
    explicit tSoundElement(int32_t kind) : kind(kind) {}
    virtual ~tSoundElement() = default;
    tSoundElement(const tSoundElement&) = delete;
    tSoundElement& operator=(const tSoundElement&) = delete;

    tSharedRef<tSoundElement> next;
    tSharedRef<tSoundElement> previous;
    int32_t kind;
};

// A tone of frequency Hz lasting duration ms; frequency 0 is a rest.
class tToneElement final : public tSoundElement {
public:
    tToneElement(uint16_t frequency, uint16_t duration)
        : tSoundElement(kSoundTone), frequency(frequency), duration(duration)
    {
    }
    uint16_t frequency;
    uint16_t duration;
};

// Marks where a repeated section begins.
class tLoopStartElement final : public tSoundElement {
public:
    tLoopStartElement() : tSoundElement(kSoundLoopStart) {}
};

// Jumps back to the last loop start: kLoopForever repeats for ever, a count
// c of 2 or more plays the section c times in all, 0 and 1 play it once.
class tLoopBackElement final : public tSoundElement {
public:
    explicit tLoopBackElement(int16_t count) : tSoundElement(kSoundLoopBack), count(count) {}
    int16_t count;
};

// Sets the player's envelope from here on (times in ms, levels in amplitude
// units: 1024 is half of full scale, 2048 full scale).
class tEnvelopeElement final : public tSoundElement {
public:
    tEnvelopeElement(uint16_t attack, int16_t peak, uint16_t decay, int16_t sustain, uint16_t release)
        : tSoundElement(kSoundEnvelope), attack(attack), peak(peak), decay(decay), sustain(sustain), release(release)
    {
    }
    uint16_t attack;
    int16_t peak;
    uint16_t decay;
    int16_t sustain;
    uint16_t release;
};

// A tone gliding linearly from start to end Hz over duration ms.
class tSweepElement final : public tSoundElement {
public:
    tSweepElement(uint16_t start, uint16_t end, uint16_t duration)
        : tSoundElement(kSoundSweep), start(start), end(end), duration(duration)
    {
    }
    uint16_t start;
    uint16_t end;
    uint16_t duration;
};

class tSound {
public:
    tSound() = default;
    ~tSound() { Clear(); }
    tSound(const tSound&) = delete;
    tSound& operator=(const tSound&) = delete;

    // Links element at the tail. A null element is ignored.
    void Append(const tSharedRef<tSoundElement>& element);
    // Makes an element and appends it; false when memory ran out.
    bool AppendTone(uint16_t frequency, uint16_t duration);
    bool AppendLoopStart();
    bool AppendLoopBack(int16_t count);
    bool AppendEnvelope(uint16_t attack, int16_t peak, uint16_t decay, int16_t sustain, uint16_t release);
    bool AppendSweep(uint16_t start, uint16_t end, uint16_t duration);

    // The element after element, or the head for null; null at the end.
    [[nodiscard]] tSoundElement* NextElement(const tSoundElement* element) const;

    // Breaks the links (from the tail) and empties the sound.
    void Clear();

    [[nodiscard]] int16_t Count() const { return mCount; }
    [[nodiscard]] const tSharedRef<tSoundElement>& Head() const { return mHead; }
    [[nodiscard]] const tSharedRef<tSoundElement>& Tail() const { return mTail; }

private:
    int16_t mCount = 0;
    tSharedRef<tSoundElement> mHead;
    tSharedRef<tSoundElement> mTail;
};

// Deleter of sound blocks (one sound or an array of sounds).
void SoundDelete(void* block);

template <>
struct tRefDeleterFor<tSound> {
    static void Delete(void* block) { SoundDelete(block); }
};

// Drops one reference to a sound (the caller's tSharedRef becomes null).
void SoundRefRelease(tSharedRef<tSound>& sound);

// Makes a new empty sound; null when memory ran out.
[[nodiscard]] tSharedRef<tSound> NewSound();

// One step of the built-in sound table. Tone: a frequency, c duration. Sweep:
// a start, b end, c duration. Loop back: d count. Kind 3 steps are skipped
// when a sound is built; kind 5 ends the sequence.
struct tSoundStep {
    int32_t kind;
    int16_t a;
    int16_t b;
    int16_t c;
    int16_t d;
};

// Alarm styles (the Sounds page's choice).
enum eAlarmStyle : int32_t {
    kStyleBeeps = 0,
    kStyleSoundEffects = 1,
    kStyleSongs = 2,
};
inline constexpr int32_t kAlarmStyles = 3;
inline constexpr int32_t kAlarmRows = 39;

// The built-in sequence of an alarm row for a style (row outside 0..38:
// row 0; style outside 0..2: style 0). Never null; ends with kind 5.
[[nodiscard]] const tSoundStep* AlarmSoundSteps(int32_t row, int32_t style);

// Builds the built-in sound of an alarm row for a style into out (a new sound
// replaces what out held; null when memory ran out).
void BuildAlarmSound(int32_t row, int32_t style, tSharedRef<tSound>& out);

// Stream form: for each element a u16 kind and its fields, then u16 5.
void WriteSound(tBufferedStream& stream, const tSound& sound);
// Reads a sound into out (a new sound). It ends at the end code, at an
// unknown kind or where the data ends, with the elements read so far.
void ReadSound(tBufferedStream& stream, tSharedRef<tSound>& out);

// ----- the user's audio settings ---------------------------------------------

// In memory: twelve bytes, handed to the GroupManager and the event generator
// as three 32-bit words (flags in the low two bytes of the first, the style,
// the volume).
struct tAudioSettings {
    bool keyPressSounds = true;
    bool alarmSounds = true;
    int32_t alarmStyle = kStyleBeeps;
    uint16_t volume = 1024;
};

inline constexpr int32_t kAudioSettingsGroup = 3;
inline constexpr int32_t kAudioExtraSettingsGroup = 104;
inline constexpr uint16_t kMaxVolume = 1024;

// The three words and back.
void AudioSettingsToWords(const tAudioSettings& settings, int32_t words[3]);
[[nodiscard]] tAudioSettings AudioSettingsFromWords(const int32_t words[3]);

// Stored form (record group 3, entry 0): u8 key press sounds, u8 alarm
// sounds, u16 volume, u16 alarm style.
void WriteAudioSettings(tBufferedStream& stream, const tAudioSettings& settings);
// Reads the stored form over settings; a field missing from a short record
// keeps its value, except a flag, which becomes false. True when all four
// fields were read.
bool ReadAudioSettings(tBufferedStream& stream, tAudioSettings& settings);

// Seven values the unit keeps but does not act on (record group 104).
struct tAudioExtraSettings {
    int16_t values[7] = {-3, 0, 0, 0, 0, 0, 0};
};

void WriteAudioExtraSettings(tBufferedStream& stream, const tAudioExtraSettings& settings);
bool ReadAudioExtraSettings(tBufferedStream& stream, tAudioExtraSettings& settings);
