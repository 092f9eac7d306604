// Entry fields: texts, numbers, positions, times and names typed without a
// keyboard. LEFT and RIGHT move a cursor along the field, UP and DOWN turn
// the character under it through its character set (character_sets.h).
//
// A field is a list of character ranges: consecutive runs of positions, each
// bound to one set of the field's language, or fixed text that the cursor
// skips and never changes. The five kinds differ only in the ranges they
// install:
//
//   tTextField      ranges set by the page
//   tNumberField    sign, integer digits, decimal point, decimals
//   tPositionField  one component of a position in one of 18 formats
//   tTimeField      clock times and durations
//   tNameField      one alphabet range, re-capitalised as a name
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "foundation/ui_texts.h"
#include "ui/controls/character_sets.h"
#include "ui/controls/control.h"

struct tCharacterRange {
    int32_t set = kSetFixedText;  // 0..15, or kSetFixedText
    int16_t count = 0;            // positions (an alphabet range: its maximum length)
    int32_t minimum = 0;          // digit ranges: value range of the run
    int32_t maximum = 0;          // an alphabet range: its maximum length
    tWideChar fill{0, ' '};       // digit ranges: shown for a leading zero
};

inline constexpr int32_t kMaxCharacterRanges = 10;
inline constexpr int32_t kEntryFieldDefaultFont = 29;

// True when c equals the two stored bytes, low byte first.
bool MatchU16Bytes(uint16_t c, const uint8_t bytes[2]);
// Releases the counted byte buffer the reference holds (it becomes empty).
void CountedBufferRelease(tSharedRef<uint8_t>& buffer);
// Makes target hold source's counted 16-bit buffer: a reference to the new
// one is added and the old one released; nothing when they are the same.
void CountedBufferAssign(tSharedRef<uint16_t>& target, const tSharedRef<uint16_t>& source);

class tEntryField : public tValueControl {
public:
    tEntryField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);

    // Copies count records (at most kMaxCharacterRanges; a negative count
    // installs none). The text is not re-read.
    void SetCharacterRanges(const tCharacterRange* ranges, int32_t count);
    // The text and shown text become t; then the set positions and the
    // shown text (leading zeros replaced) are rebuilt and the cursor
    // measured.
    void SetText(const tString& t);
    // Replaces text and shown text and measures the cursor only.
    void SetTextPlain(const tString& t);
    // The reading form: trailing blanks of a name dropped, blanks of
    // blank-or-digit ranges moved to the range ends.
    [[nodiscard]] tString GetText() const;
    // The characters of the range under the cursor.
    [[nodiscard]] tString GetCurrentRangeText() const;
    [[nodiscard]] int16_t GetCursor() const { return cursor; }
    [[nodiscard]] const tString& GetShownText() const { return shownText; }
    void SetShownText(const tString& t) { shownText = t; }
    [[nodiscard]] const tString& GetSuggestion() const { return suggestion; }
    void SetSuggestion(const tString& t) { suggestion = t; }
    // Index of the character in its set, -1 when not in it (or no such
    // character).
    [[nodiscard]] int16_t SetPosition(int32_t index) const;

    // ---- virtual operations ------------------------------------------------
    void Draw(uint8_t active) override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;
    bool HandlesEnter() override { return false; }

    // ---- fields ----------------------------------------------------------------
    tCharacterRange ranges[kMaxCharacterRanges];
    int16_t rangeCount = 0;
    int32_t language = 0;
    uint8_t forceIntoSet = 1;
    uint8_t labelFlag = 0;
    tString text;
    tString suggestion;
    tString savedText;
    tString shownText;
    int32_t fieldFont = kEntryFieldDefaultFont;
    tSharedRef<int16_t> setPositions;
    int32_t setPositionCount = 0;
    int16_t cursorX = 0;
    int16_t cursorWidth = 0;   // width - 1
    int16_t cursorHeight = 0;  // height - 1
    int16_t scroll = 0;
    int16_t currentRange = 0;
    int16_t rangePosition = 0;
    int16_t cursor = 0;
    uint8_t leftEndHeld = 0;

protected:
    // Turns the character under the cursor by step (+1 or -1).
    bool TurnCharacter(int32_t step);
    // The set members of range r in the field's language (empty for fixed
    // text).
    [[nodiscard]] const tString& RangeSet(int32_t r) const;
    [[nodiscard]] bool IsFixed(int32_t r) const;
    // Replaces a character under the cursor that is not in its set by the
    // set's first character.
    void ForceCursorIntoSet();
    void Clear();
    void Recapitalise();
    void UpdateCursorMetrics();
    // Index of the character's range and its position in it; false past the
    // last range.
    bool RangeOf(int32_t index, int32_t& range, int32_t& position) const;
};

class tTextField : public tEntryField {
public:
    tTextField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag)
        : tEntryField(placement, view, labelFlag)
    {
    }
    static constexpr int32_t kKind = kControlTextField;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }
};

class tNumberField : public tEntryField {
public:
    tNumberField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);
    static constexpr int32_t kKind = kControlNumberField;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    // Installs sign (when isSigned), integer digits and, with decimals > 0
    // (at most 9), a decimal point and the decimals. The text is kept.
    void SetNumberFormat(int32_t minimum, int32_t maximum, int16_t decimals, bool isSigned);
    void SetInt(int32_t value);
    void SetFloat(float value);
    [[nodiscard]] int32_t GetInt() const { return GetText().ToInt(); }
    [[nodiscard]] float GetFloat() const { return GetText().ToFloat(); }

    uint8_t blankLeadingDigits = 0;  // set by pages before SetNumberFormat
    uint8_t isSigned = 0;
    tCharacterRange numberRanges[4];
    int32_t minimum = 0;
    int32_t maximum = 0;
    int16_t decimals = 0;
    int16_t integerCount = 0;
};

// The label of part 0..2 of a position in position format 0..17 (the
// position fields and the Position page show it); null where the format has
// no such part.
[[nodiscard]] const tLanguageText* PositionPartLabel(int32_t format, int32_t part);

class tPositionField : public tEntryField {
public:
    tPositionField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);
    static constexpr int32_t kKind = kControlPositionField;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    void SetLanguage(int32_t slot);
    // 0..17; others are ignored.
    void SetFormat(int32_t format);
    // 0..2; others are ignored.
    void SetComponent(int16_t component);

    int32_t positionFormat = 1;
    int16_t component = 0;

private:
    void InstallTemplate();
};

class tTimeField : public tEntryField {
public:
    tTimeField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);
    static constexpr int32_t kKind = kControlTimeField;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    // 0: hh:mm:ss, 1: hh:mm:ss AM/PM, 2: a duration up to 99 hours; others
    // are ignored.
    void SelectFormat(int32_t format);

    int32_t timeFormat = 0;
};

class tNameField : public tEntryField {
public:
    tNameField(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag);
    static constexpr int32_t kKind = kControlNameField;
    [[nodiscard]] int32_t ClassKind() const override { return kKind; }

    // The alphabet range's count and minimum from minimum, its maximum
    // length from maximum (1..kMaxStringLength).
    void SetLength(int16_t minimum, int32_t maximum);

    tCharacterRange nameRange;
};
