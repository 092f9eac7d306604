// Sounds: the element list, the built-in sound table, the stream form, and
// the audio settings with their stored records.
#include "ui/services/sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "foundation/group_manager_requests.h"
#include "foundation/heap.h"
#include "kernel/service_registry.h"
#include "support/audio_support.h"
#include "support/task_harness.h"
#include "ui/services/audio_client.h"
#include "userdata/data_storage_client.h"

namespace {

// Gives a built-in sound as text, so that a whole sequence is compared in one string. "440/100" is
// a tone of 440 Hz for 100 ms, "200>300/50" a sweep, "L" a loop start and "B-1" a loop back with
// count -1. If no sound was built the result is "null", which fails the comparison instead of
// ending the test program.
std::string Built(int32_t row, int32_t style)
{
    tSharedRef<tSound> sound;
    BuildAlarmSound(row, style, sound);
    return sound ? DescribeSound(*sound) : "null";
}

TEST(Sounds, AppendLinksBothWaysAndCounts)
{
    tSharedRef<tSound> sound = NewSound();
    ASSERT_TRUE(sound->AppendTone(440, 100));
    ASSERT_TRUE(sound->AppendSweep(200, 300, 50));
    ASSERT_TRUE(sound->AppendLoopBack(-1));
    // The loop back is accepted without a loop start before it and counts as an element like the
    // others. The checks then follow the links from both ends, where the outer links must be null.
    EXPECT_EQ(sound->Count(), 3);
    EXPECT_EQ(sound->Head()->kind, kSoundTone);
    EXPECT_EQ(sound->Tail()->kind, kSoundLoopBack);
    EXPECT_EQ(sound->Tail()->previous->kind, kSoundSweep);
    EXPECT_EQ(sound->Head()->previous.Get(), nullptr);
    EXPECT_EQ(sound->Tail()->next.Get(), nullptr);
    EXPECT_EQ(DescribeSound(*sound), "440/100 200>300/50 B-1");
}

TEST(Sounds, LastHolderReleasesEveryElementOfALoopingSound)
{
    // Taken before any sound exists. The later comparisons are exact, so nothing else that stays
    // allocated may be created between here and the end of the test.
    const int32_t before = MemBytesInUse();
    {
        tSharedRef<tSound> sound;
        BuildAlarmSound(15, kStyleSongs, sound);  // 390 elements in a loop
        ASSERT_TRUE(sound);
        tSharedRef<tSound> second = sound;
        EXPECT_GT(MemBytesInUse(), before);
        // Drops this holder's share and empties the reference. The elements must stay in use until
        // "second" goes out of scope at the end of the block.
        SoundRefRelease(sound);
        EXPECT_FALSE(sound);
        EXPECT_GT(MemBytesInUse(), before);  // the second holder keeps it
    }
    // Neighbouring elements refer to each other, and if both directions kept their target alive
    // the chain would never be freed. Equal byte counts show that all 390 elements went.
    EXPECT_EQ(MemBytesInUse(), before);

    // An element held on its own outlives the sound, and goes with its holder.
    {
        tSharedRef<tSoundElement> kept;
        {
            tSharedRef<tSound> sound;
            BuildAlarmSound(0, kStyleBeeps, sound);
            // Row 0 in beeps is "L 683/256 256/256 B-1", so the element after the head is the
            // first tone. Its neighbours go with the sound when the inner block ends.
            kept = sound->Head()->next;
        }
        EXPECT_EQ(kept->kind, kSoundTone);
    }
    // The byte count is back only after "kept" has left its block as well; a link from it that
    // still held a neighbour would show here.
    EXPECT_EQ(MemBytesInUse(), before);
}

TEST(Sounds, BuiltInSequencesOfTheTable)
{
    struct tCase {
        int32_t row;
        int32_t style;
        const char* sound;
    };
    // A row or style out of range is replaced on its own, without touching the other. Row 39 with
    // sound effects still gives a sweep, 683>256/1024, and not the beeps of row 0, while row 1
    // with style 3 gives the beeps of row 1.
    const tCase cases[] = {
        {0, kStyleBeeps, "L 683/256 256/256 B-1"},
        {35, kStyleSoundEffects, "L 683>256/1024 B-1"},
        {1, kStyleBeeps, "L 256/128 323/128 384/128 512/128 645/128 767/128 1024/128 1290/128 1534/128 B-1"},
        {36, kStyleSoundEffects, "L 256>1534/512 B-1"},
        {2, kStyleBeeps,
         "L 256/64 192/64 323/64 256/64 384/64 323/64 256/64 323/64 645/64 767/64 645/64 574/64 512/64 384/64 "
         "323/64 287/64 B-1"},
        {2, kStyleSoundEffects, "L 512>645/256 512>767/256 B-1"},
        {3, kStyleSongs, "2048/100 1933/100 2048/100 1825/100 2048/100 1722/100 1534/100"},
        {4, kStyleSoundEffects, "1024>967/100 967>1024/100 1024>912/100 912>1024/100 1024>861/100 861>767/100"},
        {6, kStyleBeeps, "256/100 242/100 256/100 228/100 256/100 215/100 192/100"},
        {8, kStyleSoundEffects, "L 1024>967/300 B-1"},
        {12, kStyleSoundEffects, "2048>1024/100"},
        {30, kStyleBeeps, "1024/100 2048/100"},
        {16, kStyleSoundEffects, "L 256>1024/100 512>2048/100 B-1"},
        {15, kStyleBeeps, "L 512/50 574/50 645/50 683/50 0/200 B-1"},
        {17, kStyleSoundEffects, "L 574>683/300 0/100 683/100 0/200 B-1"},
        {33, kStyleSoundEffects, "1024/128 1024/128"},
        {24, kStyleSoundEffects, "L 767>1534/128 767>1534/128 767>1534/128 0/512 B-1"},
        {37, kStyleSongs, "512>1534/128 0/128 2048/128"},
        {28, kStyleBeeps, "2048>1534/128 0/128 512/128"},
        {31, kStyleSongs, "0/0"},
        // Out of range: row 0, style 0.
        {39, kStyleSoundEffects, "L 683>256/1024 B-1"},
        {-1, kStyleBeeps, "L 683/256 256/256 B-1"},
        {1, 3, "L 256/128 323/128 384/128 512/128 645/128 767/128 1024/128 1290/128 1534/128 B-1"},
        {30, -1, "1024/100 2048/100"},
    };
    for (const tCase& c : cases) EXPECT_EQ(Built(c.row, c.style), c.sound) << "row " << c.row << " style " << c.style;
}

TEST(Sounds, BuildingSkipsEnvelopeSteps)
{
    // No built-in sound has an envelope element; kind 3 would be skipped.
    for (int32_t row = 0; row < kAlarmRows; ++row) {
        for (int32_t style = 0; style < kAlarmStyles; ++style) {
            // DescribeSound writes an envelope as "E(...)", and none of its other element forms
            // contains that letter, so searching the text is enough.
            EXPECT_EQ(Built(row, style).find('E'), std::string::npos) << row << " " << style;
        }
    }
}

// The seven tunes of the "Songs" style: their note and rest counts, total
// lengths and ranges, on the equal-tempered scale with C at 256 Hz, in note
// lengths of 128 ms multiples (170 ms too for the deep tune).
TEST(Sounds, SongTunesKeepTheirCountsLengthsAndRanges)
{
    struct tCase {
        int32_t row;
        int32_t notes;
        int32_t rests;
        int32_t totalMs;
        int32_t lowHz;
        int32_t highHz;
    };
    const tCase cases[] = {
        {0, 54, 5, 26358, 287, 767},      // deep
        {1, 177, 1, 26624, 215, 861},     // shallow
        {2, 62, 3, 16512, 192, 384},      // zone
        {14, 93, 19, 46080, 256, 1024},   // arrival
        {15, 320, 68, 59520, 287, 767},   // off course
        {17, 51, 7, 33792, 256, 645},     // anchor
        {23, 79, 0, 16384, 287, 645},     // timer
    };
    // Semitones from C at 256 Hz, as whole Hz (rounded, or cut as the beeps have them).
    std::set<int32_t> scale;
    // From -12 to 24 the scale runs from 128 Hz to 1024 Hz. Each note goes in rounded and cut: 4
    // semitones up is 322.54 Hz, so both 323 and 322 are accepted. For 2 semitones, 287.35 Hz,
    // both give 287 and the set keeps one entry.
    for (int32_t n = -12; n <= 24; ++n) {
        const double hz = 256.0 * std::pow(2.0, n / 12.0);
        scale.insert(static_cast<int32_t>(std::lround(hz)));
        scale.insert(static_cast<int32_t>(hz));
    }
    for (const tCase& c : cases) {
        // Reads the step table directly and not a built sound, so the fields are those of the
        // table: for a tone, a is the frequency and c the length.
        const tSoundStep* step = AlarmSoundSteps(c.row, kStyleSongs);
        ASSERT_EQ(step->kind, kSoundLoopStart) << c.row;
        int32_t notes = 0;
        int32_t rests = 0;
        int32_t total = 0;
        // Starts above any frequency on the scale, so the first note replaces it; high starts at 0
        // for the same reason.
        int32_t low = 100000;
        int32_t high = 0;
        // The increment steps over the loop start, and the walk ends at the first step that is not
        // a tone. A sweep in the middle of a tune would therefore end it early and fail the
        // loop-back check below.
        for (++step; step->kind == kSoundTone; ++step) {
            // 170 ms is allowed in row 0 alone; elsewhere a length must divide by 128, as 256 or
            // 384 do. Zero would also divide, which is why the length is checked to be above 0 as
            // well.
            const bool lengthOk = step->c % 128 == 0 || (c.row == 0 && step->c == 170);
            EXPECT_TRUE(lengthOk) << c.row << ": " << step->c << " ms";
            EXPECT_GT(step->c, 0);
            EXPECT_LE(step->c, 1250) << "longer than one buffer";
            total += step->c;
            // Frequency 0 is a rest. Its length is already in the total, but it must not reach the
            // scale check or the range, where it would make the lowest note 0.
            if (step->a == 0) {
                ++rests;
                continue;
            }
            ++notes;
            EXPECT_TRUE(scale.count(step->a)) << c.row << ": " << step->a << " Hz";
            low = std::min<int32_t>(low, step->a);
            high = std::max<int32_t>(high, step->a);
        }
        // After the last tone a tune needs a loop back that repeats forever, then the end marker.
        // The marker is what bounds the table, since the steps carry no count.
        EXPECT_EQ(step->kind, kSoundLoopBack) << c.row;
        EXPECT_EQ(step->d, kLoopForever);
        EXPECT_EQ((step + 1)->kind, kSoundEnd);
        EXPECT_EQ(notes, c.notes) << c.row;
        EXPECT_EQ(rests, c.rests) << c.row;
        EXPECT_EQ(total, c.totalMs) << c.row;
        EXPECT_EQ(low, c.lowHz) << c.row;
        EXPECT_EQ(high, c.highHz) << c.row;
    }
}

// ----- stream form ------------------------------------------------------------

std::vector<uint8_t> Bytes(const tMemoryStream& s)
{
    // Copies only what has been written, up to the write position, so unused room in the buffer
    // does not enter the comparison.
    return {s.Data(), s.Data() + s.WritePosition()};
}

TEST(SoundStream, WrittenFormIsKindsAndFieldsEndedByFive)
{
    tSharedRef<tSound> sound = NewSound();
    sound->AppendLoopStart();
    sound->AppendEnvelope(10, 2000, 20, -3, 40);
    sound->AppendTone(0x1234, 100);
    sound->AppendSweep(512, 683, 200);
    sound->AppendLoopBack(-1);
    tMemoryStream out;
    WriteSound(out, *sound);
    // Each kind and field is a 16-bit number with the low byte first: 2000 is 0x07D0 and is stored
    // as D0 07, 683 is 0x02AB and is stored as AB 02. Negative values are in two's complement, so
    // -3 becomes FD FF.
    const std::vector<uint8_t> expected = {
        1, 0,                                                      // loop start
        3, 0, 10, 0, 0xD0, 0x07, 20, 0, 0xFD, 0xFF, 40, 0,         // envelope
        0, 0, 0x34, 0x12, 100, 0,                                  // tone
        4, 0, 0x00, 0x02, 0xAB, 0x02, 200, 0,                      // sweep
        2, 0, 0xFF, 0xFF,                                          // loop back -1
        5, 0,                                                      // end
    };
    EXPECT_EQ(Bytes(out), expected);

    tMemoryStream in;
    // The length passed is the number of bytes written, so the reader meets the end code as the
    // very last thing in its buffer.
    in.SetBuffer(out.Data(), out.WritePosition());
    tSharedRef<tSound> back;
    ReadSound(in, back);
    ASSERT_TRUE(back);
    EXPECT_EQ(DescribeSound(*back), DescribeSound(*sound));
    // Comparing two descriptions would miss a mistake that both share, so the text is also checked
    // as a literal. The tone 0x1234 shows as 4660.
    EXPECT_EQ(DescribeSound(*back), "L E(10,2000,20,-3,40) 4660/100 512>683/200 B-1");
}

TEST(SoundStream, EveryBuiltInSoundSurvivesARoundTrip)
{
    for (int32_t row = 0; row < kAlarmRows; ++row) {
        for (int32_t style = 0; style < kAlarmStyles; ++style) {
            tSharedRef<tSound> sound;
            BuildAlarmSound(row, style, sound);
            tMemoryStream out;
            WriteSound(out, *sound);
            // Checked before reading back: a stream that ran out of room would hold a shortened
            // sound, and the comparison below would then fail without showing the cause.
            ASSERT_FALSE(out.Overflowed()) << row << " " << style;
            tMemoryStream in;
            in.SetBuffer(out.Data(), out.WritePosition());
            tSharedRef<tSound> back;
            ReadSound(in, back);
            EXPECT_EQ(DescribeSound(*back), DescribeSound(*sound)) << row << " " << style;
        }
    }
}

TEST(SoundStream, DamagedDataYieldsTheElementsReadBeforeIt)
{
    struct tCase {
        std::vector<uint8_t> bytes;
        const char* sound;
    };
    // An element counts only when all its fields are there, so a tone lacking one byte is dropped
    // whole. An unknown kind ends the reading, because the length of its fields is not known and
    // the next kind could not be found.
    const std::vector<tCase> cases = {
        {{}, ""},
        {{0, 0, 100, 0, 50, 0}, "100/50"},                     // no end code
        {{0, 0, 100, 0, 50, 0, 0, 0, 200}, "100/50"},          // a tone cut short
        {{0, 0, 100, 0, 50, 0, 9, 0, 0, 0, 1, 0}, "100/50"},   // unknown kind 9
        {{1, 0, 5, 0, 0, 0, 1, 0, 2, 0}, "L"},                 // stops at the end code
        {{3, 0, 1, 0, 2, 0}, ""},                              // an envelope cut short
        {{2, 0}, ""},                                          // a loop back without its count
    };
    for (const tCase& c : cases) {
        std::vector<uint8_t> data = c.bytes;
        tMemoryStream in;
        in.SetBuffer(data.data(), static_cast<int32_t>(data.size()));
        tSharedRef<tSound> sound;
        ReadSound(in, sound);
        // Even with no bytes at all the reader must give an empty sound and not a null reference,
        // so this is asserted before the sound is used.
        ASSERT_TRUE(sound);
        EXPECT_EQ(DescribeSound(*sound), c.sound);
    }
}

// ----- settings -----------------------------------------------------------------

TEST(AudioSettings, WordsCarryTheFlagsStyleAndVolume)
{
    tAudioSettings s;
    s.keyPressSounds = false;
    s.alarmSounds = true;
    s.alarmStyle = kStyleSongs;
    s.volume = 700;
    int32_t words[3];
    AudioSettingsToWords(s, words);
    // The first word carries both flags: 0x100 is the alarm flag, and with key sounds off no other
    // bit may be set. The style and the volume have a word each.
    EXPECT_EQ(words[0], 0x100);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 700);
    const tAudioSettings back = AudioSettingsFromWords(words);
    EXPECT_FALSE(back.keyPressSounds);
    EXPECT_TRUE(back.alarmSounds);
    EXPECT_EQ(back.alarmStyle, kStyleSongs);
    EXPECT_EQ(back.volume, 700);
}

// The settings records through the store, in a task.
class AudioSettingsRecords : public ::testing::Test {
protected:
    static std::vector<uint8_t> Record(int32_t group)
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(InTask([&] {
            tDataStorageClient store;
            tMemoryStream s;
            // Takes the whole capacity and not the write position. Callers compare the result with
            // the exact bytes, so after ReadRecord the capacity has to match the record's size. A
            // failed read leaves the vector empty.
            if (store.ReadRecord(group, 0, s) == kStoreOk) bytes.assign(s.Data(), s.Data() + s.Capacity());
        }));
        return bytes;
    }
    // Makes the stored record exactly these bytes. The group is deleted first so that nothing of
    // an earlier, longer record remains, and an empty vector means that no record exists at all.
    // The early return leaves only the lambda, so InTask still completes.
    static void Store(int32_t group, std::vector<uint8_t> bytes)
    {
        EXPECT_TRUE(InTask([&] {
            tDataStorageClient store;
            (void)store.DeleteRecordGroup(group);
            if (bytes.empty()) return;
            tMemoryStream s;
            for (uint8_t b : bytes) s.WriteU8(b);
            EXPECT_EQ(store.WriteRecord(group, 0, s), kStoreOk);
        }));
    }
    static tAudioSettings Get()
    {
        tAudioSettings s;
        s.volume = 1;  // overwritten by the defaults
        EXPECT_TRUE(InTask([&] {
            tAudioClient audio;
            audio.GetAudioSettings(s);
        }));
        return s;
    }
};

TEST_F(AudioSettingsRecords, MissingOrShortRecordsAreRepairedAndWrittenBack)
{
    struct tCase {
        std::vector<uint8_t> stored;
        bool key;
        bool alarm;
        uint16_t volume;
        int32_t style;
        std::vector<uint8_t> after;
    };
    // The record is one byte for key sounds, one for alarm sounds, then volume and style as 16-bit
    // numbers with the low byte first. {0, 1, 0, 2, 1, 0} reads as off, on, 0x0200 = 512 and style
    // 1. The default volume 1024 is stored as 0, 4.
    const std::vector<tCase> cases = {
        {{}, true, true, 1024, 0, {1, 1, 0, 4, 0, 0}},                 // missing: the defaults
        {{0, 1, 0, 2, 1, 0}, false, true, 512, 1, {0, 1, 0, 2, 1, 0}},  // complete: kept
        {{0, 0, 0, 1, 0xFF, 0xFF}, false, false, 256, -1, {0, 0, 0, 1, 0xFF, 0xFF}},  // style sign-extended
        {{1}, true, false, 1024, 0, {1, 0, 0, 4, 0, 0}},              // an unread flag becomes false
        {{0, 1, 0x10}, false, true, 1024, 0, {0, 1, 0, 4, 0, 0}},      // a half volume is not read
        {{1, 0, 0, 3}, true, false, 768, 0, {1, 0, 0, 3, 0, 0}},       // no style
    };
    for (const tCase& c : cases) {
        Store(kAudioSettingsGroup, c.stored);
        // Must come before Record is called: reading the settings is what writes the repaired
        // record back, and the last check of the loop looks for that.
        const tAudioSettings s = Get();
        EXPECT_EQ(s.keyPressSounds, c.key);
        EXPECT_EQ(s.alarmSounds, c.alarm);
        EXPECT_EQ(s.volume, c.volume);
        EXPECT_EQ(s.alarmStyle, c.style);
        EXPECT_EQ(Record(kAudioSettingsGroup), c.after);
    }
}

TEST_F(AudioSettingsRecords, ExtraSettingsDefaultAndStore)
{
    Store(kAudioExtraSettingsGroup, {});
    tAudioExtraSettings extra;
    // Neither the default nor zero, so finding -3 afterwards shows that the call filled the value
    // in.
    extra.values[0] = 9;
    ASSERT_TRUE(InTask([&] { tAudioClient().GetAudioExtraSettings(extra); }));
    EXPECT_EQ(extra.values[0], -3);
    // Seven 16-bit values make 14 bytes. The first is -3, stored as FD FF, and the others are 0.
    // The record exists although nothing was set, because getting the defaults also stores them.
    EXPECT_EQ(Record(kAudioExtraSettingsGroup), (std::vector<uint8_t>{0xFD, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Index 6 is the last of the seven values, so a record cut short would lose it. The first
    // value is checked again below to show that the rest was kept.
    extra.values[6] = 300;
    ASSERT_TRUE(InTask([&] { tAudioClient().SetAudioExtraSettings(extra); }));
    tAudioExtraSettings back;
    ASSERT_TRUE(InTask([&] { tAudioClient().GetAudioExtraSettings(back); }));
    EXPECT_EQ(back.values[6], 300);
    EXPECT_EQ(back.values[0], -3);
}

TEST_F(AudioSettingsRecords, SettingThemStoresAndHandsThemOn)
{
    // A stand-in GroupManager mailbox that receives request 12.
    static tMailbox* groupManager = nullptr;
    ASSERT_TRUE(InTask([] {
        groupManager = new tMailbox;  // registered for the rest of the program
        (void)RegisterService(kServiceGroupManager, kServicePriority, groupManager->Handle());
    }));
    // The alarm flag is left at its default, which is on: the record's second byte is 1 and the
    // first word is 0x100. Style 1 is the sound effects.
    tAudioSettings s;
    s.keyPressSounds = false;
    s.alarmStyle = kStyleSoundEffects;
    s.volume = 300;
    ASSERT_TRUE(InTask([&] { tAudioClient().SetAudioSettings(s); }));

    // Setting the values must reach three places: the stored record, the copy held by the event
    // generator and a mail to the GroupManager. In the record the volume 300 is 0x012C, stored as
    // 2C 01; the other two carry the same three words.
    EXPECT_EQ(Record(kAudioSettingsGroup), (std::vector<uint8_t>{0, 1, 0x2C, 0x01, 1, 0}));
    const tAudioSettingsCopy copy = tEventGenerator::The().AudioSettings();
    EXPECT_EQ(copy.words[0], 0x100);
    EXPECT_EQ(copy.words[1], 1);
    EXPECT_EQ(copy.words[2], 300);
    const std::vector<tSharedRef<tMail>> mails = Drain(*groupManager);
    ASSERT_EQ(mails.size(), 1u);
    // The cast below is not checked at run time, so the number of mails and the id are asserted
    // first; going on with another kind of mail would read it as the wrong type.
    ASSERT_EQ(mails[0]->id, kGmSetDisplayValues);
    const auto* values = static_cast<const tGmDisplayValuesMail*>(mails[0].Get());
    EXPECT_EQ(values->values[0], 0x100);
    EXPECT_EQ(values->values[1], 1);
    EXPECT_EQ(values->values[2], 300);
}

}  // namespace
