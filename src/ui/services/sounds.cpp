/*
 * Holds the built-in alarm sounds as constant step tables and turns them, or a stream, into linked
 * lists of sound elements. An alarm row and a style select a step table, and BuildAlarmSound walks
 * it up to its end step, appending one element per step. WriteSound and ReadSound carry the same
 * lists through a stream as kind codes followed by their fields, so the two must agree on field
 * order. The elements of a list hold each other in both directions, and Clear has to break those
 * links. The last part converts the audio settings to and from words and streams.
 */
#include "ui/services/sounds.h"

#include <new>

namespace {

// ----- the built-in sound table ----------------------------------------------

constexpr tSoundStep Tone(int16_t frequency, int16_t duration)
{
    // The duration goes in the fourth place, which BuildAlarmSound reads as c; the third place is
    // used only by sweeps. Durations are in milliseconds.
    return {kSoundTone, frequency, 0, duration, 0};
}
constexpr tSoundStep Rest(int16_t duration)
{
    // A pause is a tone of frequency 0, so it needs no step kind or element type of its own.
    return Tone(0, duration);
}
constexpr tSoundStep Sweep(int16_t start, int16_t end, int16_t duration)
{
    // Uses all three values: a is the start frequency, b the end frequency and c the duration.
    return {kSoundSweep, start, end, duration, 0};
}
constexpr tSoundStep Loop()
{
    // Marks where the repeated part begins. It carries no values.
    return {kSoundLoopStart, 0, 0, 0, 0};
}
constexpr tSoundStep Forever()
{
    // The repeat count travels in d, the one field that BuildAlarmSound passes on as a signed
    // number.
    return {kSoundLoopBack, 0, 0, 0, kLoopForever};
}
constexpr tSoundStep End()
{
    // Each table must finish with this step, even after Forever(), because the tables are reached
    // through bare pointers and the walk has no length to stop at.
    return {kSoundEnd, 0, 0, 0, 0};
}

// "Beeps" and "Sound Effects".

constexpr tSoundStep kBeepDeep[] = {Loop(), Tone(683, 256), Tone(256, 256), Forever(), End()};
// Glides once from 683 to 256 in 1024 ms per pass, where the beep version alternates the same two
// pitches every 512 ms.
constexpr tSoundStep kEffectDeep[] = {Loop(), Sweep(683, 256, 1024), Forever(), End()};

// Nine rising tones of 128 ms, 1152 ms per pass.
constexpr tSoundStep kBeepShallow[] = {
    Loop(),          Tone(256, 128),  Tone(323, 128),  Tone(384, 128),  Tone(512, 128), Tone(645, 128),
    Tone(767, 128),  Tone(1024, 128), Tone(1290, 128), Tone(1534, 128), Forever(),      End(),
};
// Covers the same range as the beep version, 256 up to 1534, but in 512 ms.
constexpr tSoundStep kEffectShallow[] = {Loop(), Sweep(256, 1534, 512), Forever(), End()};

// Sixteen tones of 64 ms make a pass of 1024 ms.
constexpr tSoundStep kBeepZone[] = {
    Loop(),        Tone(256, 64), Tone(192, 64), Tone(323, 64), Tone(256, 64), Tone(384, 64),
    Tone(323, 64), Tone(256, 64), Tone(323, 64), Tone(645, 64), Tone(767, 64), Tone(645, 64),
    Tone(574, 64), Tone(512, 64), Tone(384, 64), Tone(323, 64), Tone(287, 64), Forever(),
    End(),
};
// Both sweeps start at 512, so the pitch drops back after each one; a pass takes 512 ms.
constexpr tSoundStep kEffectZone[] = {Loop(), Sweep(512, 645, 256), Sweep(512, 767, 256), Forever(), End()};

// The fish sounds have no loop steps and play once, here 700 ms. Each of the next three fish
// sounds is this tune an octave lower, with the halves rounded to whole numbers: 2048, 1024, 512,
// 256 for the first tone and 1534, 767, 384, 192 for the last.
constexpr tSoundStep kBeepFish1[] = {
    Tone(2048, 100), Tone(1933, 100), Tone(2048, 100), Tone(1825, 100),
    Tone(2048, 100), Tone(1722, 100), Tone(1534, 100), End(),
};
// Each sweep starts at the pitch where the one before it ended, so the tune glides without jumps.
// Six sweeps join the seven tones of the beep version, which makes it 600 ms instead of 700.
constexpr tSoundStep kEffectFish1[] = {
    Sweep(2048, 1933, 100), Sweep(1933, 2048, 100), Sweep(2048, 1825, 100), Sweep(1825, 2048, 100),
    Sweep(2048, 1722, 100), Sweep(1722, 1534, 100), End(),
};
// One octave below kBeepFish1: 1933 becomes 967 and 1722 becomes 861.
constexpr tSoundStep kBeepFish2[] = {
    Tone(1024, 100), Tone(967, 100), Tone(1024, 100), Tone(912, 100),
    Tone(1024, 100), Tone(861, 100), Tone(767, 100),  End(),
};
// Follows the pitches of kBeepFish2 in order; a change to one tune needs the same change in the
// other to keep them alike.
constexpr tSoundStep kEffectFish2[] = {
    Sweep(1024, 967, 100), Sweep(967, 1024, 100), Sweep(1024, 912, 100), Sweep(912, 1024, 100),
    Sweep(1024, 861, 100), Sweep(861, 767, 100),  End(),
};
// Two octaves below kBeepFish1, with the same rhythm.
constexpr tSoundStep kBeepFish3[] = {
    Tone(512, 100), Tone(483, 100), Tone(512, 100), Tone(456, 100),
    Tone(512, 100), Tone(431, 100), Tone(384, 100), End(),
};
// The joined-sweep form of kBeepFish3.
constexpr tSoundStep kEffectFish3[] = {
    Sweep(512, 483, 100), Sweep(483, 512, 100), Sweep(512, 456, 100), Sweep(456, 512, 100),
    Sweep(512, 431, 100), Sweep(431, 384, 100), End(),
};
// Three octaves below kBeepFish1, the lowest of the four.
constexpr tSoundStep kBeepFish4[] = {
    Tone(256, 100), Tone(242, 100), Tone(256, 100), Tone(228, 100),
    Tone(256, 100), Tone(215, 100), Tone(192, 100), End(),
};
// The joined-sweep form of kBeepFish4.
constexpr tSoundStep kEffectFish4[] = {
    Sweep(256, 242, 100), Sweep(242, 256, 100), Sweep(256, 228, 100), Sweep(228, 256, 100),
    Sweep(256, 215, 100), Sweep(215, 192, 100), End(),
};

// Both log time versions repeat every 300 ms: two tones of 150 ms here, one sweep between the same
// pitches below.
constexpr tSoundStep kBeepLogTime[] = {Loop(), Tone(1024, 150), Tone(967, 150), Forever(), End()};
constexpr tSoundStep kEffectLogTime[] = {Loop(), Sweep(1024, 967, 300), Forever(), End()};

// Falls by an octave and plays once. The signal found sound is the same pair of tones in the
// opposite order, so the two are told apart by direction alone.
constexpr tSoundStep kBeepSignalLost[] = {Tone(2048, 100), Tone(1024, 100), End()};
// A single sweep of 100 ms, half as long as the two tones of the beep version.
constexpr tSoundStep kEffectSignalLost[] = {Sweep(2048, 1024, 100), End()};
constexpr tSoundStep kBeepSignalFound[] = {Tone(1024, 100), Tone(2048, 100), End()};
// The reverse of kEffectSignalLost.
constexpr tSoundStep kEffectSignalFound[] = {Sweep(1024, 2048, 100), End()};

// Four tones of 100 ms, repeated without a pause.
constexpr tSoundStep kBeepArrival[] = {
    Loop(), Tone(683, 100), Tone(574, 100), Tone(645, 100), Tone(512, 100), Forever(), End(),
};
// Two rising sweeps, the second an octave above the first; a pass takes 200 ms.
constexpr tSoundStep kEffectArrival[] = {Loop(), Sweep(256, 1024, 100), Sweep(512, 2048, 100), Forever(), End()};

// Four tones of 50 ms and a rest of 200 ms give a pass of 400 ms, half of it silent.
constexpr tSoundStep kBeepOffCourse[] = {
    Loop(), Tone(512, 50), Tone(574, 50), Tone(645, 50), Tone(683, 50), Rest(200), Forever(), End(),
};
// Keeps the 400 ms pass of the beep version, with the four steps merged into one sweep of 200 ms.
constexpr tSoundStep kEffectOffCourse[] = {Loop(), Sweep(512, 683, 200), Rest(200), Forever(), End()};

// Three rising tones, a short gap, the top tone again and a longer gap: 300 + 100 + 100 + 200 =
// 700 ms per pass.
constexpr tSoundStep kBeepAnchor[] = {
    Loop(), Tone(574, 100), Tone(645, 100), Tone(683, 100), Rest(100), Tone(683, 100), Rest(200), Forever(), End(),
};
// Only the three rising tones become a sweep; the repeated top tone and both rests stay, so the
// pass is still 700 ms.
constexpr tSoundStep kEffectAnchor[] = {
    Loop(), Sweep(574, 683, 300), Rest(100), Tone(683, 100), Rest(200), Forever(), End(),
};

// Plays once, 256 ms in all, and serves all three styles in kSoundTable.
constexpr tSoundStep kBeepNotice[] = {Tone(1024, 128), Tone(1024, 128), End()};

// Three tones of 128 ms and a rest of 512 ms, 896 ms per pass.
constexpr tSoundStep kBeepTimer[] = {
    Loop(), Tone(1534, 128), Tone(1534, 128), Tone(1534, 128), Rest(512), Forever(), End(),
};
// Each tone of the beep version becomes a sweep up an octave to the same 1534; the timing is
// unchanged.
constexpr tSoundStep kEffectTimer[] = {
    Loop(), Sweep(767, 1534, 128), Sweep(767, 1534, 128), Sweep(767, 1534, 128), Rest(512), Forever(), End(),
};

// Rises and ends on a high tone, while the card out sound falls and ends on a low one. Both take
// 384 ms, play once and are the same in every style.
constexpr tSoundStep kBeepCardIn[] = {Sweep(512, 1534, 128), Rest(128), Tone(2048, 128), End()};
constexpr tSoundStep kBeepCardOut[] = {Sweep(2048, 1534, 128), Rest(128), Tone(512, 128), End()};

// One rest of zero length, so the demo row still has a valid table and yields a sound with one
// element that makes no tone.
constexpr tSoundStep kBeepDemo[] = {Rest(0), End()};

// "Songs": tunes on the equal-tempered scale with C at 256, 512 and 1024 Hz,
// in notes of 128 ms and its multiples (the deep tune also has notes of
// 170 ms), each repeated until stopped.

// Deep: 54 notes, 5 rests, 26358 ms
constexpr tSoundStep kSongDeep[] = {
    Loop(),
    Tone(645, 640), Tone(574, 384), Tone(456, 640), Tone(574, 384), Tone(512, 640), Tone(767, 384), Tone(645, 170),
    Tone(574, 384), Tone(645, 170), Tone(645, 170), Tone(574, 1024), Rest(896), Tone(456, 640), Tone(456, 384),
    Tone(574, 640), Tone(512, 384), Tone(574, 640), Tone(645, 384), Tone(512, 170), Tone(574, 384), Tone(645, 170),
    Tone(512, 170), Tone(574, 1024), Rest(896), Tone(683, 512), Tone(767, 256), Tone(574, 512), Tone(574, 256),
    Tone(683, 512), Tone(767, 256), Tone(431, 170), Tone(342, 256), Tone(287, 170), Tone(342, 170), Tone(287, 1024),
    Rest(768), Tone(287, 512), Tone(287, 256), Tone(287, 512), Tone(342, 256), Tone(287, 512), Tone(323, 256),
    Tone(323, 170), Tone(431, 256), Tone(384, 170), Tone(456, 170), Tone(431, 1024), Rest(768), Tone(431, 512),
    Tone(512, 256), Tone(645, 512), Tone(767, 256), Tone(287, 512), Tone(323, 170), Tone(767, 512), Tone(767, 170),
    Tone(767, 170), Tone(574, 1024), Rest(768),
    Forever(),
    End(),
};

// Shallow: 177 notes, 1 rests, 26624 ms
constexpr tSoundStep kSongShallow[] = {
    Loop(),
    Tone(483, 256), Tone(683, 128), Tone(767, 256), Tone(683, 128), Tone(861, 256), Tone(645, 128), Tone(483, 256),
    Tone(431, 128), Tone(342, 256), Tone(287, 128), Tone(215, 256), Tone(215, 512), Rest(384), Tone(215, 128),
    Tone(256, 256), Tone(483, 128), Tone(483, 256), Tone(574, 128), Tone(483, 256), Tone(512, 128), Tone(645, 256),
    Tone(574, 128), Tone(645, 256), Tone(683, 128), Tone(645, 256), Tone(767, 128), Tone(861, 256), Tone(861, 128),
    Tone(767, 256), Tone(574, 128), Tone(483, 256), Tone(323, 128), Tone(323, 256), Tone(256, 128), Tone(287, 256),
    Tone(215, 128), Tone(215, 256), Tone(215, 128), Tone(287, 256), Tone(342, 128), Tone(323, 256), Tone(384, 128),
    Tone(342, 256), Tone(287, 128), Tone(256, 256), Tone(287, 128), Tone(342, 256), Tone(256, 128), Tone(215, 128),
    Tone(215, 128), Tone(215, 128), Tone(215, 128), Tone(256, 128), Tone(287, 128), Tone(287, 128), Tone(287, 128),
    Tone(256, 128), Tone(323, 128), Tone(384, 128), Tone(384, 128), Tone(431, 128), Tone(342, 128), Tone(384, 128),
    Tone(287, 128), Tone(242, 128), Tone(287, 128), Tone(323, 128), Tone(342, 128), Tone(384, 128), Tone(287, 128),
    Tone(342, 128), Tone(287, 128), Tone(323, 128), Tone(342, 128), Tone(323, 128), Tone(242, 128), Tone(242, 128),
    Tone(323, 128), Tone(384, 128), Tone(287, 128), Tone(256, 128), Tone(215, 128), Tone(215, 128), Tone(215, 128),
    Tone(215, 128), Tone(215, 128), Tone(242, 128), Tone(323, 128), Tone(767, 128), Tone(861, 128), Tone(431, 128),
    Tone(645, 128), Tone(512, 128), Tone(431, 128), Tone(323, 128), Tone(242, 128), Tone(215, 128), Tone(242, 128),
    Tone(256, 128), Tone(256, 128), Tone(256, 128), Tone(242, 128), Tone(215, 128), Tone(242, 128), Tone(256, 128),
    Tone(483, 128), Tone(256, 128), Tone(242, 128), Tone(215, 128), Tone(215, 128), Tone(215, 128), Tone(215, 128),
    Tone(287, 128), Tone(323, 128), Tone(342, 128), Tone(384, 128), Tone(512, 128), Tone(431, 128), Tone(242, 128),
    Tone(323, 128), Tone(323, 128), Tone(323, 128), Tone(431, 128), Tone(384, 128), Tone(323, 128), Tone(384, 128),
    Tone(431, 128), Tone(483, 128), Tone(861, 128), Tone(861, 128), Tone(861, 128), Tone(861, 128), Tone(861, 128),
    Tone(861, 128), Tone(861, 128), Tone(683, 128), Tone(645, 128), Tone(483, 128), Tone(384, 128), Tone(512, 128),
    Tone(342, 128), Tone(384, 128), Tone(431, 128), Tone(323, 128), Tone(323, 128), Tone(384, 128), Tone(384, 128),
    Tone(483, 128), Tone(384, 128), Tone(342, 128), Tone(384, 128), Tone(431, 128), Tone(431, 128), Tone(431, 128),
    Tone(431, 128), Tone(483, 128), Tone(431, 128), Tone(483, 128), Tone(431, 128), Tone(323, 128), Tone(342, 128),
    Tone(384, 128), Tone(431, 128), Tone(483, 128), Tone(645, 128), Tone(574, 128), Tone(512, 128), Tone(512, 128),
    Tone(431, 128), Tone(574, 128), Tone(512, 128), Tone(215, 128), Tone(242, 128), Tone(323, 128), Tone(242, 128),
    Tone(342, 128), Tone(342, 128), Tone(431, 384),
    Forever(),
    End(),
};

// Zone: 62 notes, 3 rests, 16512 ms
constexpr tSoundStep kSongZone[] = {
    Loop(),
    Tone(384, 384), Tone(287, 256), Tone(215, 384), Tone(242, 256), Tone(215, 384), Tone(287, 256), Tone(323, 384),
    Tone(384, 640), Rest(512), Tone(362, 256), Tone(384, 384), Tone(287, 256), Tone(323, 384), Tone(287, 256),
    Tone(242, 384), Tone(192, 256), Tone(192, 384), Tone(192, 128), Tone(242, 256), Tone(287, 128), Tone(215, 256),
    Tone(192, 128), Tone(192, 256), Tone(192, 128), Tone(192, 512), Rest(384), Tone(256, 256), Tone(192, 128),
    Tone(242, 256), Tone(384, 128), Tone(287, 256), Tone(192, 128), Tone(362, 256), Tone(384, 128), Tone(215, 256),
    Tone(192, 128), Tone(192, 256), Tone(192, 128), Tone(215, 256), Tone(287, 128), Tone(215, 256), Tone(192, 128),
    Tone(192, 256), Tone(192, 128), Tone(256, 256), Tone(287, 128), Tone(192, 256), Tone(215, 128), Tone(192, 256),
    Tone(192, 512), Rest(384), Tone(215, 128), Tone(384, 256), Tone(323, 128), Tone(256, 256), Tone(215, 128),
    Tone(192, 256), Tone(215, 128), Tone(192, 256), Tone(256, 128), Tone(192, 256), Tone(215, 128), Tone(362, 256),
    Tone(287, 128), Tone(287, 512),
    Forever(),
    End(),
};

// Arrival: 93 notes, 19 rests, 46080 ms
constexpr tSoundStep kSongArrival[] = {
    Loop(),
    Tone(512, 384), Tone(287, 256), Tone(323, 384), Tone(256, 256), Tone(256, 768), Rest(512), Tone(287, 384),
    Tone(323, 256), Tone(483, 384), Tone(384, 256), Tone(384, 768), Rest(512), Tone(483, 384), Tone(431, 256),
    Tone(384, 384), Tone(384, 256), Tone(512, 768), Rest(512), Tone(483, 384), Tone(512, 256), Tone(431, 384),
    Tone(512, 256), Tone(512, 768), Rest(512), Tone(483, 384), Tone(861, 256), Tone(683, 384), Tone(645, 256),
    Tone(512, 640), Rest(512), Tone(574, 384), Tone(384, 256), Tone(287, 384), Tone(287, 256), Tone(256, 640),
    Rest(512), Tone(256, 384), Tone(287, 256), Tone(342, 384), Tone(384, 256), Tone(512, 640), Rest(512),
    Tone(483, 384), Tone(574, 256), Tone(512, 384), Tone(483, 256), Tone(512, 640), Rest(512), Tone(431, 384),
    Tone(483, 256), Tone(512, 384), Tone(431, 256), Tone(512, 640), Rest(512), Tone(967, 384), Tone(1024, 256),
    Tone(512, 384), Tone(431, 256), Tone(384, 640), Rest(512), Tone(384, 384), Tone(342, 256), Tone(384, 384),
    Tone(342, 256), Tone(256, 640), Rest(512), Tone(323, 384), Tone(384, 256), Tone(431, 384), Tone(431, 256),
    Tone(384, 640), Rest(512), Tone(483, 384), Tone(483, 256), Tone(483, 384), Tone(431, 256), Tone(512, 640),
    Rest(512), Tone(512, 384), Tone(512, 256), Tone(384, 384), Tone(323, 256), Tone(256, 640), Rest(512),
    Tone(342, 384), Tone(323, 256), Tone(323, 384), Tone(431, 256), Tone(512, 640), Rest(512), Tone(512, 384),
    Tone(431, 256), Tone(431, 384), Tone(323, 256), Tone(256, 640), Rest(512), Tone(256, 384), Tone(287, 256),
    Tone(256, 384), Tone(256, 256), Tone(256, 640), Rest(512), Tone(483, 384), Tone(384, 256), Tone(342, 384),
    Tone(323, 256), Tone(256, 640), Rest(512), Tone(256, 384), Tone(287, 256), Tone(256, 640), Rest(512),
    Forever(),
    End(),
};

// OffCourse: 320 notes, 68 rests, 59520 ms
constexpr tSoundStep kSongOffCourse[] = {
    Loop(),
    Tone(683, 128), Tone(645, 128), Tone(767, 128), Tone(767, 384), Rest(256), Tone(574, 384), Rest(256),
    Tone(645, 128), Tone(645, 128), Tone(683, 128), Tone(574, 128), Tone(574, 384), Rest(256), Tone(683, 384),
    Rest(256), Tone(767, 128), Tone(574, 128), Tone(574, 128), Tone(574, 384), Rest(128), Tone(431, 128),
    Tone(287, 128), Tone(323, 256), Rest(128), Tone(342, 128), Tone(287, 256), Rest(128), Tone(287, 128),
    Tone(342, 128), Tone(323, 128), Tone(323, 128), Tone(287, 256), Rest(128), Tone(323, 128), Tone(431, 128),
    Tone(342, 128), Tone(287, 128), Tone(287, 256), Rest(128), Tone(323, 128), Tone(323, 256), Rest(128),
    Tone(384, 128), Tone(431, 128), Tone(574, 256), Rest(128), Tone(512, 128), Tone(456, 128), Tone(683, 128),
    Tone(767, 128), Tone(574, 256), Rest(128), Tone(431, 128), Tone(342, 128), Tone(431, 128), Tone(384, 128),
    Tone(287, 256), Rest(128), Tone(323, 128), Tone(287, 128), Tone(287, 128), Tone(342, 128), Tone(287, 256),
    Rest(128), Tone(287, 128), Tone(342, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256), Rest(128),
    Tone(512, 128), Tone(512, 128), Tone(683, 128), Tone(512, 128), Tone(574, 256), Rest(128), Tone(456, 128),
    Tone(512, 128), Tone(431, 128), Tone(431, 128), Tone(574, 256), Rest(128), Tone(456, 128), Tone(512, 128),
    Tone(574, 128), Tone(456, 128), Tone(431, 256), Rest(128), Tone(342, 128), Tone(431, 128), Tone(342, 128),
    Tone(287, 128), Tone(287, 256), Rest(128), Tone(287, 128), Tone(342, 128), Tone(287, 128), Tone(323, 128),
    Tone(287, 256), Rest(128), Tone(287, 128), Tone(512, 128), Tone(456, 128), Tone(431, 128), Tone(574, 256),
    Rest(128), Tone(456, 128), Tone(384, 128), Tone(456, 128), Tone(431, 128), Tone(431, 256), Rest(128),
    Tone(767, 128), Tone(683, 128), Tone(767, 128), Tone(767, 128), Tone(574, 256), Rest(128), Tone(456, 128),
    Tone(574, 128), Tone(456, 128), Tone(384, 128), Tone(431, 256), Rest(128), Tone(323, 128), Tone(431, 128),
    Tone(574, 128), Tone(645, 128), Tone(574, 256), Rest(128), Tone(456, 128), Tone(384, 128), Tone(431, 128),
    Tone(456, 128), Tone(431, 256), Rest(128), Tone(512, 128), Tone(645, 128), Tone(574, 128), Tone(456, 128),
    Tone(574, 256), Rest(128), Tone(323, 128), Tone(287, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256),
    Rest(128), Tone(287, 128), Tone(287, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256), Rest(128),
    Tone(431, 128), Tone(574, 128), Tone(683, 128), Tone(456, 128), Tone(431, 256), Rest(128), Tone(323, 128),
    Tone(456, 128), Tone(512, 128), Tone(456, 128), Tone(574, 256), Rest(128), Tone(767, 128), Tone(645, 128),
    Tone(683, 128), Tone(767, 128), Tone(574, 256), Rest(128), Tone(683, 128), Tone(767, 128), Tone(431, 128),
    Tone(342, 128), Tone(287, 256), Rest(128), Tone(287, 128), Tone(512, 128), Tone(645, 128), Tone(456, 128),
    Tone(431, 256), Rest(128), Tone(431, 128), Tone(456, 128), Tone(431, 128), Tone(342, 128), Tone(287, 256),
    Rest(128), Tone(287, 128), Tone(287, 128), Tone(384, 128), Tone(512, 128), Tone(683, 256), Rest(128),
    Tone(767, 128), Tone(431, 128), Tone(384, 128), Tone(287, 128), Tone(287, 256), Rest(128), Tone(287, 128),
    Tone(323, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256), Rest(128), Tone(342, 128), Tone(323, 128),
    Tone(456, 128), Tone(431, 128), Tone(574, 256), Rest(128), Tone(645, 128), Tone(767, 128), Tone(767, 128),
    Tone(683, 128), Tone(574, 256), Rest(128), Tone(683, 128), Tone(456, 128), Tone(645, 128), Tone(767, 128),
    Tone(574, 256), Rest(128), Tone(645, 128), Tone(683, 128), Tone(767, 128), Tone(767, 128), Tone(574, 256),
    Rest(128), Tone(683, 128), Tone(645, 128), Tone(574, 128), Tone(456, 128), Tone(574, 256), Rest(128),
    Tone(645, 128), Tone(574, 128), Tone(767, 128), Tone(767, 128), Tone(574, 256), Rest(128), Tone(512, 128),
    Tone(384, 128), Tone(323, 128), Tone(384, 128), Tone(287, 256), Rest(128), Tone(287, 128), Tone(287, 128),
    Tone(287, 128), Tone(287, 128), Tone(287, 256), Rest(128), Tone(323, 128), Tone(287, 128), Tone(287, 128),
    Tone(512, 128), Tone(574, 256), Rest(128), Tone(645, 128), Tone(431, 128), Tone(456, 128), Tone(512, 128),
    Tone(574, 256), Rest(128), Tone(683, 128), Tone(512, 128), Tone(574, 128), Tone(431, 128), Tone(574, 256),
    Rest(128), Tone(512, 128), Tone(342, 128), Tone(645, 128), Tone(512, 128), Tone(574, 256), Rest(128),
    Tone(512, 128), Tone(645, 128), Tone(512, 128), Tone(456, 128), Tone(574, 256), Rest(128), Tone(456, 128),
    Tone(512, 128), Tone(767, 128), Tone(767, 128), Tone(574, 256), Rest(128), Tone(683, 128), Tone(767, 128),
    Tone(767, 128), Tone(645, 128), Tone(574, 256), Rest(128), Tone(512, 128), Tone(342, 128), Tone(323, 128),
    Tone(287, 128), Tone(287, 256), Rest(128), Tone(323, 128), Tone(287, 128), Tone(287, 128), Tone(287, 128),
    Tone(287, 256), Rest(128), Tone(384, 128), Tone(323, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256),
    Rest(128), Tone(342, 128), Tone(287, 128), Tone(342, 128), Tone(323, 128), Tone(287, 256), Rest(128),
    Tone(287, 128), Tone(323, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256), Rest(128), Tone(287, 128),
    Tone(287, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256), Rest(128), Tone(287, 128), Tone(287, 128),
    Tone(287, 128), Tone(323, 128), Tone(287, 256), Rest(128), Tone(431, 128), Tone(645, 128), Tone(767, 128),
    Tone(512, 128), Tone(574, 256), Rest(128), Tone(431, 128), Tone(512, 128), Tone(456, 128), Tone(287, 128),
    Tone(287, 256), Rest(128), Tone(384, 128), Tone(287, 128), Tone(287, 128), Tone(287, 128), Tone(287, 256),
    Rest(128), Tone(323, 128), Tone(323, 128), Tone(323, 128), Tone(287, 128), Tone(287, 256), Rest(128),
    Tone(323, 128), Tone(342, 128), Tone(323, 128), Tone(287, 128), Tone(287, 256), Rest(128), Tone(287, 128),
    Tone(287, 128), Tone(384, 128), Tone(342, 128), Tone(287, 256), Rest(128), Tone(287, 128), Tone(323, 128),
    Tone(384, 128), Tone(342, 128), Tone(287, 256), Rest(128), Tone(323, 128), Tone(342, 128), Tone(287, 128),
    Tone(323, 128), Tone(287, 256), Rest(128),
    Forever(),
    End(),
};

// Anchor: 51 notes, 7 rests, 33792 ms
constexpr tSoundStep kSongAnchor[] = {
    Loop(),
    Tone(574, 640), Tone(645, 384), Tone(574, 640), Tone(645, 384), Tone(645, 640), Tone(645, 384), Tone(512, 1024),
    Rest(896), Tone(384, 640), Tone(342, 384), Tone(256, 640), Tone(287, 384), Tone(323, 640), Tone(287, 384),
    Tone(256, 1024), Rest(896), Tone(342, 640), Tone(323, 384), Tone(384, 640), Tone(287, 384), Tone(256, 640),
    Tone(256, 384), Tone(256, 1024), Rest(896), Tone(256, 640), Tone(287, 384), Tone(256, 640), Tone(574, 384),
    Tone(645, 640), Tone(323, 384), Tone(256, 1024), Rest(896), Tone(287, 512), Tone(256, 256), Tone(256, 512),
    Tone(256, 256), Tone(323, 512), Tone(342, 256), Tone(256, 1024), Rest(768), Tone(323, 512), Tone(384, 256),
    Tone(431, 512), Tone(574, 256), Tone(512, 512), Tone(645, 256), Tone(512, 1024), Rest(768), Tone(574, 512),
    Tone(483, 256), Tone(431, 512), Tone(512, 256), Tone(574, 512), Tone(256, 256), Tone(287, 1024), Rest(768),
    Tone(574, 512), Tone(512, 1024),
    Forever(),
    End(),
};

// Timer: 79 notes, 0 rests, 16384 ms
constexpr tSoundStep kSongTimer[] = {
    Loop(),
    Tone(645, 384), Tone(645, 256), Tone(574, 384), Tone(512, 256), Tone(645, 384), Tone(645, 256), Tone(645, 384),
    Tone(574, 128), Tone(512, 256), Tone(645, 128), Tone(645, 256), Tone(456, 128), Tone(431, 256), Tone(342, 128),
    Tone(342, 256), Tone(287, 128), Tone(342, 256), Tone(287, 128), Tone(287, 256), Tone(342, 128), Tone(323, 256),
    Tone(342, 128), Tone(287, 256), Tone(287, 128), Tone(287, 256), Tone(287, 128), Tone(384, 256), Tone(574, 128),
    Tone(574, 256), Tone(456, 128), Tone(384, 256), Tone(431, 128), Tone(456, 256), Tone(574, 128), Tone(431, 256),
    Tone(384, 128), Tone(323, 256), Tone(287, 128), Tone(574, 256), Tone(645, 128), Tone(342, 256), Tone(287, 128),
    Tone(512, 256), Tone(645, 128), Tone(645, 256), Tone(645, 128), Tone(574, 256), Tone(574, 128), Tone(431, 256),
    Tone(431, 128), Tone(342, 256), Tone(456, 128), Tone(384, 256), Tone(342, 128), Tone(431, 256), Tone(574, 128),
    Tone(645, 256), Tone(645, 128), Tone(645, 256), Tone(512, 128), Tone(645, 256), Tone(645, 128), Tone(645, 256),
    Tone(574, 128), Tone(431, 256), Tone(384, 128), Tone(323, 256), Tone(287, 128), Tone(287, 256), Tone(323, 128),
    Tone(323, 256), Tone(287, 128), Tone(384, 256), Tone(456, 128), Tone(287, 256), Tone(323, 128), Tone(287, 256),
    Tone(323, 128), Tone(287, 512),
    Forever(),
    End(),
};


// The built-in sounds, one row per sound: Beeps, Sound Effects, Songs.
enum eBuiltInSound : uint8_t {
    // The order must match the rows of kSoundTable, because the enumerator is used as the row
    // index. This one is 0, so an alarm row left out of kRowSound would get the deep sound.
    kDeep,
    kShallow,
    kZone,
    // The four fish sounds run from the highest octave to the lowest.
    kFish1,
    kFish2,
    kFish3,
    kFish4,
    kLogTime,
    // Shared by rows 9, 10, 12 and 29, so a change to its tables is heard for all four.
    kSignalLost,
    kSignalFound,
    kArrival,
    kOffCourse,
    kAnchor,
    // The most widely shared sound: rows 18 to 22, 26 and 32 to 34 all use it.
    kNotice,
    kTimer,
    kCardIn,
    kCardOut,
    kDemo,
    // The number of sounds, which sizes kSoundTable. It must stay last, and a new sound needs its
    // table row in the same place as its enumerator.
    kBuiltInSounds,
};

// The columns are the styles in the order Beeps, Sound Effects, Songs. Where a sound has no song,
// the beep table is used again, and the notice, card and demo sounds use one table for all three.
// Each cell must be filled: a missing row would hold null pointers, and BuildAlarmSound reads
// through the pointer without a test.
constexpr const tSoundStep* kSoundTable[kBuiltInSounds][kAlarmStyles] = {
    {kBeepDeep, kEffectDeep, kSongDeep},
    {kBeepShallow, kEffectShallow, kSongShallow},
    {kBeepZone, kEffectZone, kSongZone},
    {kBeepFish1, kEffectFish1, kBeepFish1},
    {kBeepFish2, kEffectFish2, kBeepFish2},
    {kBeepFish3, kEffectFish3, kBeepFish3},
    {kBeepFish4, kEffectFish4, kBeepFish4},
    {kBeepLogTime, kEffectLogTime, kBeepLogTime},
    {kBeepSignalLost, kEffectSignalLost, kBeepSignalLost},
    {kBeepSignalFound, kEffectSignalFound, kBeepSignalFound},
    {kBeepArrival, kEffectArrival, kSongArrival},
    {kBeepOffCourse, kEffectOffCourse, kSongOffCourse},
    {kBeepAnchor, kEffectAnchor, kSongAnchor},
    {kBeepNotice, kBeepNotice, kBeepNotice},
    {kBeepTimer, kEffectTimer, kSongTimer},
    {kBeepCardIn, kBeepCardIn, kBeepCardIn},
    {kBeepCardOut, kBeepCardOut, kBeepCardOut},
    {kBeepDemo, kBeepDemo, kBeepDemo},
};

// The sound of each alarm row (rows 0 to 38).
constexpr eBuiltInSound kRowSound[kAlarmRows] = {
    kDeep, kShallow, kZone, kFish1, kFish2, kFish3, kFish4,                           // 0-6
    kLogTime, kLogTime,                                                               // 7-8
    kSignalLost, kSignalLost, kSignalFound, kSignalLost, kSignalFound,                // 9-13
    kArrival, kOffCourse, kArrival, kAnchor,                                          // 14-17
    kNotice, kNotice, kNotice, kNotice, kNotice,                                      // 18-22
    kTimer, kTimer, kTimer, kNotice,                                                  // 23-26
    kCardIn, kCardOut, kSignalLost, kSignalFound, kDemo,                              // 27-31
    kNotice, kNotice, kNotice, kDeep, kShallow, kCardIn, kCardOut,                    // 32-38
};

}  // namespace

// ----- tSound ----------------------------------------------------------------

void tSound::Append(const tSharedRef<tSoundElement>& element)
{
    // An empty reference is ignored, so the count covers only real elements.
    if (!element) return;
    // Overwrites whatever links the element had, so it must not already be part of a list.
    // Together with next this makes neighbours hold each other, which is why Clear has to take the
    // list apart by hand.
    element->previous = mTail;
    element->next = nullptr;
    // Adding B after A sets B's previous to A and A's next to B. In an empty list there is no tail
    // to link from, so the element becomes the head as well.
    if (mTail) mTail->next = element;
    else mHead = element;
    // Moves last, since both links above are made from the old tail.
    mTail = element;
    ++mCount;
}

namespace {

// Makes an element of type T from the arguments and appends it. If no element could be made it
// returns false and the list is unchanged; the Append methods below hand that result on, and
// ReadSound stops on it.
template <class T, class... A>
bool AppendNew(tSound& sound, A... args)
{
    tSharedRef<T> element = tSharedRef<T>::New(args...);
    if (!element) return false;
    sound.Append(tSharedRef<tSoundElement>(std::move(element)));
    return true;
}

}  // namespace

// A frequency of 0 stands for a rest, as in the built-in tables.
bool tSound::AppendTone(uint16_t frequency, uint16_t duration)
{
    return AppendNew<tToneElement>(*this, frequency, duration);
}

// Should precede the elements to be repeated; nothing here checks that a loop start and a loop
// back are paired.
bool tSound::AppendLoopStart()
{
    return AppendNew<tLoopStartElement>(*this);
}

// The count is signed and is stored as given, kLoopForever included.
bool tSound::AppendLoopBack(int16_t count)
{
    return AppendNew<tLoopBackElement>(*this, count);
}

// The built-in tables never lead here; in this code envelopes come only from ReadSound. The two
// levels, peak and sustain, are signed and the other three values unsigned, and the stream form
// keeps that difference.
bool tSound::AppendEnvelope(uint16_t attack, int16_t peak, uint16_t decay, int16_t sustain, uint16_t release)
{
    return AppendNew<tEnvelopeElement>(*this, attack, peak, decay, sustain, release);
}

// The end may be below the start, which gives a falling sweep.
bool tSound::AppendSweep(uint16_t start, uint16_t end, uint16_t duration)
{
    return AppendNew<tSweepElement>(*this, start, end, duration);
}

// Null asks for the first element and null comes back after the last, so one call serves to start,
// continue and end a walk, as in WriteSound. The pointer does not hold the element; it must not be
// used after Clear unless something else holds it.
tSoundElement* tSound::NextElement(const tSoundElement* element) const
{
    return element == nullptr ? mHead.Get() : element->next.Get();
}

void tSound::Clear()
{
    // Each element holds its neighbours, so drop the forward links from the
    // tail; the backward links then unwind as the last holders let go.
    tSharedRef<tSoundElement> walk = mTail;
    // For A, B, C this clears the next links of C, B and A in turn. C stays alive through mTail, B
    // through C and A through B, so nothing in the list goes away while the walk is still on it.
    while (walk) {
        walk->next = nullptr;
        // Copied out before walk changes, because walk may not be assigned from a field of the
        // very element it is about to let go.
        tSharedRef<tSoundElement> previous = walk->previous;
        walk = std::move(previous);
    }
    // After the loop the head is held by its successor as well, so it is dropping the tail that
    // sets off the release from back to front.
    mHead = nullptr;
    mTail = nullptr;
    mCount = 0;
}

// The block arrives without a type, so it must be one that holds tSound objects; the template
// argument alone decides how it is destroyed.
void SoundDelete(void* block)
{
    RefDeleteObjects<tSound>(block);
}

// Gives up this one reference and leaves it empty. Other holders of the same sound keep it.
void SoundRefRelease(tSharedRef<tSound>& sound)
{
    sound.Reset();
}

// The result can be empty, and both callers here test it before use.
tSharedRef<tSound> NewSound()
{
    return tSharedRef<tSound>::New();
}

// ----- built-in sounds -------------------------------------------------------

const tSoundStep* AlarmSoundSteps(int32_t row, int32_t style)
{
    // A style out of range falls back to beeps and a row out of range to row 0, the deep alarm, so
    // the lookup stays inside both tables and the caller always gets a list of steps.
    if (style < 0 || style >= kAlarmStyles) style = kStyleBeeps;
    if (row < 0 || row >= kAlarmRows) row = 0;
    // Two lookups: the row gives the sound, then sound and style give the steps. Row 15 is
    // kOffCourse, and in the third column that is kSongOffCourse.
    return kSoundTable[kRowSound[row]][style];
}

// Replaces whatever out held. If no sound can be made, out is left empty and the caller has to
// test it.
void BuildAlarmSound(int32_t row, int32_t style, tSharedRef<tSound>& out)
{
    out = NewSound();
    if (!out) return;
    tSound& sound = *out;
    // The end step stops the walk and is not turned into an element. kEffectLogTime has four steps
    // and gives three elements: loop start, a sweep from 1024 to 967 in 300 ms, and loop back.
    for (const tSoundStep* step = AlarmSoundSteps(row, style); step->kind != kSoundEnd; ++step) {
        // The steps are signed and the elements take unsigned values. The frequencies and
        // durations in the tables are zero or positive, so the casts do not change them.
        const auto a = static_cast<uint16_t>(step->a);
        const auto b = static_cast<uint16_t>(step->b);
        const auto c = static_cast<uint16_t>(step->c);
        switch (step->kind) {
        case kSoundTone: sound.AppendTone(a, c); break;
        // The start step has no values; only the position of its element in the list matters.
        case kSoundLoopStart: sound.AppendLoopStart(); break;
        // Uses d without a cast, since the count is signed on both sides.
        case kSoundLoopBack: sound.AppendLoopBack(step->d); break;
        case kSoundSweep: sound.AppendSweep(a, b, c); break;
        default: break;  // envelopes and anything else are not built from the table
        }
    }
}

// ----- stream form -----------------------------------------------------------

void WriteSound(tBufferedStream& stream, const tSound& sound)
{
    // No element count is written; the reader relies on the end code after the last element. An
    // empty sound is therefore just that one code.
    for (const tSoundElement* e = sound.NextElement(nullptr); e != nullptr; e = sound.NextElement(e)) {
        // The kind tells the reader how many fields follow. kBeepSignalLost takes three words for
        // each of its two tones and one for the end, seven words or 14 bytes.
        stream.WriteU16(static_cast<uint16_t>(e->kind));
        switch (e->kind) {
        case kSoundTone: {
            // The downcasts here rely on kind matching the real type of the element.
            const auto& t = static_cast<const tToneElement&>(*e);
            stream.WriteU16(t.frequency).WriteU16(t.duration);
            break;
        }
        case kSoundLoopBack:
            // The cast keeps the bits of a negative count, and ReadSound casts them back.
            stream.WriteU16(static_cast<uint16_t>(static_cast<const tLoopBackElement&>(*e).count));
            break;
        case kSoundEnvelope: {
            const auto& v = static_cast<const tEnvelopeElement&>(*e);
            // The order and signs of these five fields must be the same as in ReadSound, or the
            // rest of the stream is read out of step.
            stream.WriteU16(v.attack).WriteI16(v.peak).WriteU16(v.decay).WriteI16(v.sustain).WriteU16(v.release);
            break;
        }
        case kSoundSweep: {
            const auto& s = static_cast<const tSweepElement&>(*e);
            stream.WriteU16(s.start).WriteU16(s.end).WriteU16(s.duration);
            break;
        }
        // A loop start ends up here: its kind is all there is to write.
        default: break;
        }
    }
    // ReadSound needs this to stop; without it, the data that follows would be taken for another
    // element.
    stream.WriteU16(kSoundEnd);
}

// Builds a new sound from the form WriteSound produces. There is no result value: out is empty if
// no sound could be made, and otherwise holds the elements read up to the point where reading
// stopped.
void ReadSound(tBufferedStream& stream, tSharedRef<tSound>& out)
{
    out = NewSound();
    // Nothing has been read at this point, so the stream has not moved.
    if (!out) return;
    tSound& sound = *out;
    for (;;) {
        uint16_t kind = kSoundEnd;
        // A failed read ends the sound in the same way as an end code, with the elements so far
        // kept.
        if (!ReadChecked(stream, kind)) return;
        switch (kind) {
        case kSoundTone: {
            uint16_t frequency = 0;
            uint16_t duration = 0;
            // The fields are read in full before anything is appended, so a stream that stops
            // halfway through a tone adds no partial element. The other kinds do the same.
            if (!ReadChecked(stream, frequency) || !ReadChecked(stream, duration)) return;
            // If the element could not be made, reading stops here and the remaining elements stay
            // in the stream.
            if (!sound.AppendTone(frequency, duration)) return;
            break;
        }
        case kSoundLoopStart:
            if (!sound.AppendLoopStart()) return;
            break;
        case kSoundLoopBack: {
            uint16_t count = 0;
            if (!ReadChecked(stream, count)) return;
            // Restores the sign of a count that was written as an unsigned word.
            if (!sound.AppendLoopBack(static_cast<int16_t>(count))) return;
            break;
        }
        case kSoundEnvelope: {
            uint16_t attack = 0;
            int16_t peak = 0;
            uint16_t decay = 0;
            int16_t sustain = 0;
            uint16_t release = 0;
            // The tests run from left to right and stop at the first failure, so this order is
            // also the order of the fields in the stream.
            if (!ReadChecked(stream, attack) || !ReadChecked(stream, peak) || !ReadChecked(stream, decay) ||
                !ReadChecked(stream, sustain) || !ReadChecked(stream, release))
                return;
            if (!sound.AppendEnvelope(attack, peak, decay, sustain, release)) return;
            break;
        }
        case kSoundSweep: {
            uint16_t start = 0;
            uint16_t end = 0;
            uint16_t duration = 0;
            // Start, end, duration, as WriteSound writes them.
            if (!ReadChecked(stream, start) || !ReadChecked(stream, end) || !ReadChecked(stream, duration)) return;
            if (!sound.AppendSweep(start, end, duration)) return;
            break;
        }
        // An unknown kind cannot be skipped, because the number of its fields is not known and the
        // next kind code could not be found.
        default:
            return;  // the end code, or an unknown kind
        }
    }
}

// ----- audio settings --------------------------------------------------------

void AudioSettingsToWords(const tAudioSettings& settings, int32_t words[3])
{
    // Packs both flags into one word, key sounds in the lowest byte and alarm sounds in the next.
    // Both on gives 0x101, alarm sounds alone 0x100.
    words[0] = (settings.keyPressSounds ? 1 : 0) | (settings.alarmSounds ? 0x100 : 0);
    words[1] = settings.alarmStyle;
    words[2] = settings.volume;
}

// The inverse of AudioSettingsToWords. The style is taken over without a range check;
// AlarmSoundSteps does its own.
tAudioSettings AudioSettingsFromWords(const int32_t words[3])
{
    tAudioSettings s;
    // Any nonzero value in the byte counts as on, not only 1, and the upper half of the word is
    // ignored.
    s.keyPressSounds = (words[0] & 0xFF) != 0;
    s.alarmSounds = (words[0] & 0xFF00) != 0;
    s.alarmStyle = words[1];
    // Keeps the low 16 bits, which is all that a volume written by AudioSettingsToWords uses.
    s.volume = static_cast<uint16_t>(words[2]);
    return s;
}

// Six bytes: two flags, then volume, then style. The word form has style before volume, so the two
// layouts cannot be exchanged field by field.
void WriteAudioSettings(tBufferedStream& stream, const tAudioSettings& settings)
{
    stream.WriteU8(settings.keyPressSounds ? 1 : 0)
        .WriteU8(settings.alarmSounds ? 1 : 0)
        .WriteU16(settings.volume)
        .WriteU16(static_cast<uint16_t>(settings.alarmStyle));
}

// Each read is tried only if the one before it succeeded, so after a failure nothing more is taken
// from the stream. The flags that were not read end up off, while a style that was not read keeps
// the value it had.
bool ReadAudioSettings(tBufferedStream& stream, tAudioSettings& settings)
{
    uint8_t flag = 0;
    const bool key = ReadChecked(stream, flag);
    settings.keyPressSounds = key && flag != 0;
    // Cleared so that the first flag cannot be taken for the second.
    flag = 0;
    // If the first read failed, this one is skipped and alarm sounds are switched off too.
    const bool alarm = key && ReadChecked(stream, flag);
    settings.alarmSounds = alarm && flag != 0;
    const bool volume = alarm && ReadChecked(stream, settings.volume);
    // The stream holds the style in 16 bits, fewer than the int32_t words it is exchanged with, so
    // it is read into a variable of the stream's size. Being signed, it brings a style written as
    // -1 back as -1.
    int16_t style = static_cast<int16_t>(settings.alarmStyle);
    const bool styleRead = volume && ReadChecked(stream, style);
    // Assigned only after a successful read, so a failure does not put the shortened copy back
    // into the settings.
    if (styleRead) settings.alarmStyle = style;
    // True only if all four fields were read, since each step depends on the one before.
    return styleRead;
}

// Writes the values in array order with no count in front, so a change to the length of the array
// changes the stream layout for writer and reader alike.
void WriteAudioExtraSettings(tBufferedStream& stream, const tAudioExtraSettings& settings)
{
    for (int16_t v : settings.values) stream.WriteU16(static_cast<uint16_t>(v));
}

// Stops at the first failed read. The values before that point have already been replaced and
// those after it are untouched, so on false the settings can be a mix of new and old.
bool ReadAudioExtraSettings(tBufferedStream& stream, tAudioExtraSettings& settings)
{
    for (int16_t& v : settings.values) {
        if (!ReadChecked(stream, v)) return false;
    }
    return true;
}
