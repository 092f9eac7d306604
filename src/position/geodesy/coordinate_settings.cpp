/*
 * Moves the coordinate settings between memory and their stored record, and turns them into the
 * context that position formatting and parsing use. Loading and saving share one field order: the
 * reader in LoadCoordinateSettings takes the fields exactly as WriteSettings puts them. The
 * defaults written when a record can't be used go through the same writer, so a stored default
 * record has the normal layout. Pages then pass the loaded settings to MakePositionFormatContext
 * with their own unit and language. The direction letters come from a constant table with one row
 * per language, guarded against a bad index.
 */
#include "position/geodesy/coordinate_settings.h"

#include "foundation/streams.h"
#include "position/geodesy/grids.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

// Keeps the letter table readable: a plain character goes through NarrowChar to become the wide
// character the table holds.
constexpr tWideChar L(char c)
{
    return NarrowChar(c);
}
// Builds a character whose first member is 1, where the Latin Ø in the table below has 0. The
// argument is a byte code on that page, not the Latin letter it looks like: Cyrillic('S') gives
// {1, 0x53}.
constexpr tWideChar Cyrillic(uint8_t code)
{
    return tWideChar{1, code};
}

// Writes 22 bytes whose order and widths are the stored format. Adding, moving or widening a field
// here needs the same change in the reader of LoadCoordinateSettings, and records already stored
// would no longer match.
void WriteSettings(tBufferedStream& out, const tCoordinateSettings& s)
{
    // The three codes are 32 bits wide in memory but 16 in the record, so a value outside
    // -32768..32767 would not survive a save and load.
    out.WriteI16(static_cast<int16_t>(s.format))
        .WriteI16(static_cast<int16_t>(s.secondFormat))
        .WriteI16(static_cast<int16_t>(s.datum))
        .WriteI32(s.mapFixReferenceY)
        .WriteI32(s.mapFixReferenceX)
        .WriteI32(s.mapFixScale)
        .WriteU16(s.loranGri)
        .WriteU8(s.loranSecondary1)
        .WriteU8(s.loranSecondary2);
}

// Reads a 16-bit stored value into a 32-bit field, keeping its sign: the bytes FF FF become -1,
// not 65535.
void ReadWidened(tBufferedStream& in, int32_t& field)
{
    // Starting from the current field means that a read which leaves v untouched also leaves the
    // field as it was, provided its value fits 16 bits.
    int16_t v = static_cast<int16_t>(field);
    in.ReadI16(v);
    field = v;
}

}  // namespace

// One row per UI language: English, French, German, Spanish, Italian,
// Danish, Swedish, Russian, Czech, Dutch, Finnish.
const tDirectionLetters kDirectionLetters[kLanguageCount] = {
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('L'), L('R')},
    {L('N'), L('S'), L('E'), L('O'), L('U'), L('D'), L('G'), L('D')},
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('L'), L('R')},
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('I'), L('D')},
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('L'), L('R')},
    {L('N'), L('S'), tWideChar{0, 0xD8}, L('V'), L('U'), L('D'), L('V'), L('H')},
    {L('N'), L('S'), L('O'), L('V'), L('U'), L('N'), L('V'), L('H')},
    // С Ю В З, В(ерх) Н(из), Л(ево) П(раво) on their Cyrillic-page codes.
    {Cyrillic('S'), Cyrillic('^'), Cyrillic('C'), Cyrillic('I'), Cyrillic('C'), Cyrillic('O'), Cyrillic('M'),
     Cyrillic('Q')},
    {L('S'), L('J'), L('V'), L('Z'), L('U'), L('D'), L('L'), L('P')},
    {L('N'), L('Z'), L('O'), L('W'), L('V'), L('N'), L('L'), L('R')},
    {L('P'), L('E'), L('I'), L('L'), L('U'), L('D'), L('V'), L('O')},
};

// Returns a reference into the constant table, so the result stays valid for as long as the
// program runs. Both ends of the range are checked: -1 and 11 give row 0, the English letters,
// while 10 gives the Finnish row.
const tDirectionLetters& DirectionLetters(int32_t language)
{
    return kDirectionLetters[language >= 0 && language < kLanguageCount ? language : 0];
}

// Copies the settings into a fresh context, so later changes to the settings don't reach a context
// already built. The second format is not carried over: a caller that wants it must set the format
// and the matching grid row together.
tPositionFormatContext MakePositionFormatContext(const tCoordinateSettings& settings, int32_t mapFixUnit,
                                                 int32_t language)
{
    tPositionFormatContext context;
    context.format = settings.format;
    (void)GridIndexFromFormat(settings.format, context.gridRow);
    // The datum index is copied unchecked. DatumRow and the shift functions treat an index outside
    // the table as WGS 84, so a bad value does not read past the table.
    context.datum = settings.datum;
    // These replace the context's own markers for an unset map fix. With default settings the
    // reference becomes 0, 0 instead of 0x40000000, 39940651, so the scale of 0 is what still
    // tells that no map fix is set.
    context.mapFixReferenceY = settings.mapFixReferenceY;
    context.mapFixReferenceX = settings.mapFixReferenceX;
    context.mapFixScale = settings.mapFixScale;
    context.mapFixUnit = mapFixUnit;
    // The context holds the GRI as a signed 16-bit number. The default 9610 passes unchanged, but
    // a stored value above 32767 would turn negative, for example 40000 into -25536.
    context.loranGri = static_cast<int16_t>(settings.loranGri);
    context.loranSecondary1 = settings.loranSecondary1;
    context.loranSecondary2 = settings.loranSecondary2;
    context.language = language;
    return context;
}

// Hands LoadStreamedRecord two callbacks that both work on the local settings by reference: one
// fills them from the stored record, the other resets them and writes the replacement. Whichever
// ran last decides what is returned.
tCoordinateSettings LoadCoordinateSettings()
{
    tCoordinateSettings settings;
    LoadStreamedRecord(
        kCoordinateSettingsGroup, 0,
        [&](tMemoryStream& in) {
            // The first three fields are 16 bits wide in the record and must go through
            // ReadWidened; the rest are read at their own width, in the order WriteSettings uses.
            ReadWidened(in, settings.format);
            ReadWidened(in, settings.secondFormat);
            ReadWidened(in, settings.datum);
            in.ReadI32(settings.mapFixReferenceY)
                .ReadI32(settings.mapFixReferenceX)
                .ReadI32(settings.mapFixScale)
                .ReadU16(settings.loranGri)
                .ReadU8(settings.loranSecondary1)
                .ReadU8(settings.loranSecondary2);
        },
        [&](tMemoryStream& out) {
            // The reset is needed because a record that ends early may already have changed some
            // fields. Without it, the stored replacement would mix old values with defaults.
            settings = tCoordinateSettings{};
            WriteSettings(out, settings);
        });
    return settings;
}

// Builds the whole record in memory before handing it to the store in one write. The values are
// not checked here, so the caller must pass settings that fit the record's field widths.
int32_t SaveCoordinateSettings(const tCoordinateSettings& settings)
{
    tMemoryStream stream;
    WriteSettings(stream, settings);
    return tDataStorageClient().WriteRecord(kCoordinateSettingsGroup, 0, stream);
}
