/*
 * Collects the chart objects around a cursor position and turns them and their attributes into
 * text lines. ListObjectsAtCursor searches points, then lines, then areas, and AddFeatureDetails
 * appends one object entry per hit followed by its attribute entries. An entry stores only a code,
 * a kind and a raw value; its text is composed when the line is asked for, by FormatDetailLine
 * through the DetailLineSource callback. While entries are added, the widest line is measured,
 * because the layout needs the width before any line is composed. The measuring code and the
 * composing code must therefore agree on names, texts, indents and fallbacks.
 */
#include "charts/engine/chart_details.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/engine/catalogue.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/chart_texts.h"

namespace {

constexpr wkResult kLayout = 0xA0000000u;
// The record types of a sounding and of a collection of them.
constexpr uint16_t kSoundingRecord = 44, kSoundingCollectionRecord = 45;

const char* NotNull(const char* s) { return s != nullptr ? s : ""; }

const char* AttributeName(int32_t code)
{
    const wkAttributeEntry* entry = AttributeCatalogueEntry(code);
    return entry != nullptr ? entry->acronym : "";
}

const char* ObjectAcronym(int32_t code)
{
    const wkObjectEntry* entry = ObjectCatalogueEntry(code);
    return entry != nullptr ? entry->acronym : "";
}

// A number as printf writes it with the space flag ("% 4.2f": a blank where
// a minus would stand) or a pad ("%02.0f"), through the engine's formatter.
int32_t WriteNumber(char* out, size_t capacity, const char* format, double value)
{
    // Two bytes are the least that hold the blank and a terminator. Below that the buffer is left
    // untouched.
    if (capacity < 2) return 0;
    // A negative number needs no blank, since its minus takes that place, and a format such as
    // "%02.0f" has no space flag at index 1. For the rest the format must have the exact shape "%
    // W.Pf", because width and precision are picked out by position: "% 4.2f" becomes "% 3.2f"
    // after the separate blank. A width of 1 becomes 0 and goes no lower.
    if (format[1] != ' ' || value < 0) return FormatNumber(out, capacity, format, value);
    // The blank counts towards the width.
    const char narrowed[] = {'%', ' ', char(std::max('0', char(format[2] - 1))), '.', format[4], 'f', 0};
    out[0] = ' ';
    const int32_t n = FormatNumber(out + 1, capacity - 1, narrowed, value);
    // Takes the blank back when nothing was written, so that a return of 0 goes with an empty
    // string.
    if (n == 0) {
        out[0] = 0;
        return 0;
    }
    return n + 1;
}

// The stored text of a text reference (at most 1023 characters).
wkResult ReadReferencedText(const swkDetailList* list, uint32_t reference, char* out, size_t capacity)
{
    // The buffer is emptied first because FormatDetailLine ignores the result code and shows
    // whatever the buffer holds.
    out[0] = 0;
    if (list->texts == nullptr) return kWkTextNotFound;
    return GetChartTextNarrow(reference, list->texts, out, int32_t(std::min<size_t>(capacity, kDetailLineBytes)));
}

bool ListFull(const swkDetailList* list) { return list->count >= kDetailCapacity; }

// Does not check for room, so the caller must have tested the capacity before. The slot is reset
// because a new query only sets the count back to 0 and leaves the old entries in place.
swkDetailEntry& NewEntry(swkDetailList* list, int32_t code, uint8_t kind)
{
    swkDetailEntry& e = list->entries[list->count++];
    e = swkDetailEntry{};
    e.code = uint16_t(code);
    e.kind = kind;
    return e;
}

void Widen(swkDetailList* list, int32_t width) { list->widest = std::max(list->widest, width); }

// Bridges the layout's callback to FormatDetailLine. The returned text lies in the list's single
// line buffer and lasts only until the next line is composed.
const char* DetailLineSource(void* user, int32_t index, void* chartContext)
{
    return FormatDetailLine(static_cast<swkDetailList*>(user), index, static_cast<wkViewContext*>(chartContext));
}

wkResult AddObject(swkDetailList* list, int32_t objectClass)
{
    if (ListFull(list)) return kWkDetailFull;
    NewEntry(list, objectClass, kDetailObject);
    // The name and text chosen here must match the object branch of FormatDetailLine, otherwise
    // the measured width belongs to another line than the one shown.
    const char* name = list->acronymSwitch != 0 ? ObjectAcronym(objectClass) : nullptr;
    const char* text = NotNull(list->acronymSwitch != 0 ? ObjectClassDefinition(objectClass) : ObjectClassName(objectClass));
    Widen(list, DetailLineWidth(name, text, 0));
    return kWkSuccess;
}

// Appends the object entry first, so the attribute entries that follow belong to it by position
// alone. A return of kWkDetailFull tells the caller to stop searching; entries added up to then
// stay in the list.
wkResult AddFeatureDetails(wkViewContext* view, swkCursorResult* result, FCwkFeatureContext* feature)
{
    swkDetailList* list = &result->details;
    wkResult r = AddObject(list, feature->subType);
    if (r != kWkSuccess) return r;
    // A sounding's depth comes with its geometry, not in its attributes: it
    // is listed as the sounding's value, a measured depth in the chart's
    // unit.
    if (feature->recordType == kSoundingRecord || feature->recordType == kSoundingCollectionRecord) {
        swkAttributeInfo depth;
        depth.code = uint16_t(kWkAttVALSOU);
        depth.kind = kAttrReal;
        depth.value.real = feature->value;
        // Without a unit for the depth no depth line is added, and the attributes follow directly.
        if (FeatureAttributeUnit(feature, kWkAttVALSOU, &depth.unit)) {
            r = FormatObjectDetail(view, list, &depth, kWkSuccess, result->level);
            if (r == kWkDetailFull || WkIsError(r)) return r;
        }
    }
    for (int32_t first = 1;; first = 0) {
        const wkResult a = NextAttribute(&view->map, feature, &result->attribute, first);
        // Running out of attributes and failing to read one both end this feature with success, so
        // the search goes on to the next feature.
        if (a == kWkNoMoreAttributes || WkIsError(a)) return kWkSuccess;
        // Attributes with a reserved value take up entries only in list mode 1.
        if (list->listMode != 1 && (a == kWkValueNotAvailable || a == kWkValueUnknown)) continue;
        r = FormatObjectDetail(view, list, &result->attribute, a, result->level);
        if (r == kWkDetailFull) return r;
        if (WkIsError(r)) return r;
    }
}

}  // namespace

double ConvertDetailUnit(double value, uint8_t from, uint8_t to, uint8_t* shown)
{
    // Only metres, feet and fathoms convert into each other. With 10 metres and feet wanted the
    // result is about 32.81; a value in minutes comes back unchanged, and shown then names
    // minutes.
    const auto depth = [](uint8_t u) { return u == kUnitMetres || u == kUnitFeet || u == kUnitFathoms; };
    if (from == to || !depth(from) || !depth(to)) {
        if (shown) *shown = from;
        return value;
    }
    if (shown) *shown = to;
    double factor = 1.0;
    if (from == kUnitMetres) factor = to == kUnitFeet ? 3.2808399200439453 : 0.5468066334724426;
    else if (to == kUnitMetres) factor = from == kUnitFathoms ? 1.8287999629974365 : 0.30480000376701355;
    else factor = from == kUnitFathoms ? 6.0 : 0.1666666716337204;
    return value * factor;
}

const char* DetailUnitName(uint8_t unit)
{
    switch (unit) {
    case kUnitMinutes: return "Minutes";
    case kUnitMetres: return "Meters";
    case kUnitFeet: return "Feet";
    case kUnitFathoms: return "Fathoms";
    case kUnitMiles: return "NM";
    // An unknown unit gives an empty string, not null, as callers pass the result straight to
    // strlen and snprintf.
    default: return "";
    }
}

// Counts characters in the layout of ComposeDetailLine; the 4 stands for the two brackets, the
// colon and the blank. A name of 6 and a text of 10 characters at indent 1 give 1 + 4 + 6 + 10 =
// 21. A null name drops the bracket part altogether.
int32_t DetailLineWidth(const char* name, const char* text, int32_t indent)
{
    int32_t width = indent;
    if (name != nullptr) width += 4 + int32_t(std::strlen(name));
    if (text != nullptr) width += int32_t(std::strlen(text));
    return width;
}

void ComposeDetailLine(const char* name, const char* text, int32_t indent, char* buffer, int32_t size)
{
    if (buffer == nullptr || size < 1) return;
    buffer[0] = 0;
    const size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    const size_t textLength = text != nullptr ? std::strlen(text) : 0;
    // The prefix must fit whole, or the line stays empty. This also keeps the unsigned subtraction
    // for the room below from wrapping, as at most size - 1 bytes are used before the text.
    if (indent < 0 || size_t(indent) + nameLength + 4 >= size_t(size)) return;
    size_t n = 0;
    for (int32_t i = 0; i < indent; ++i) buffer[n++] = ' ';
    if (name != nullptr) {
        buffer[n++] = '[';
        std::memcpy(buffer + n, name, nameLength);
        n += nameLength;
        std::memcpy(buffer + n, "]: ", 3);
        n += 3;
    }
    const size_t room = size_t(size) - 1 - n;
    // A text that is too long is cut, not refused. With 1024 bytes, indent 1 and a name of 6 the
    // prefix takes 11 bytes and leaves 1012 for the text, plus one for the terminator.
    const size_t take = std::min(room, textLength);
    if (take > 0) std::memcpy(buffer + n, text, take);
    buffer[n + take] = 0;
}

wkResult AddEnumDetail(swkDetailList* list, int32_t code, int32_t value)
{
    if (list == nullptr) return kWkMapNull;
    if (ListFull(list)) return kWkDetailFull;
    NewEntry(list, code, kDetailValue).value.integer = value;
    // Only the number is stored; FormatDetailLine looks the name up again and uses the same
    // fallback word when there is none.
    const char* text = AttributeValueName(code, value);
    Widen(list, DetailLineWidth(AttributeName(code), text != nullptr ? text : "UNAVAILABLE", 1));
    return kWkSuccess;
}

// Turns one attribute into entries according to its form: one for a simple value, several for a
// list or for bands, none for a form that is not shown. Each case also measures the line it will
// produce.
wkResult FormatObjectDetail(wkViewContext* /*view*/, swkDetailList* list, const swkAttributeInfo* a,
                            wkResult attributeResult, int32_t level)
{
    if (list == nullptr || a == nullptr) return kWkMapNull;
    if (ListFull(list)) return kWkDetailFull;
    const char* name = AttributeName(a->code);
    if (attributeResult == kWkValueNotAvailable || attributeResult == kWkValueUnknown) {
        const bool notAvailable = attributeResult == kWkValueNotAvailable;
        // The stored 1 or 2 is the number of the engine text, which FormatDetailLine passes to
        // EngineText.
        NewEntry(list, a->code, notAvailable ? kDetailNotAvailable : kDetailUnknown).value.integer = notAvailable ? 1 : 2;
        Widen(list, DetailLineWidth(name, NotNull(EngineText(notAvailable ? 1 : 2)), 1));
        return kWkSuccess;
    }
    if (attributeResult != kWkSuccess) return kWkSuccess;
    char number[64];
    switch (a->kind) {
    case kAttrByte: return AddEnumDetail(list, a->code, a->value.byte);
    case kAttrList: {
        // For a list the integer is the number of values, limited here to what the text array
        // holds.
        const int32_t n = std::clamp(a->value.integer, 0, kAttributeTextRoom);
        // Checked for the whole list beforehand, so that it is never entered in part; the loop
        // below ignores the result of AddEnumDetail.
        if (list->count + n >= kDetailCapacity) return kWkDetailFull;
        for (int32_t i = 0; i < n; ++i) AddEnumDetail(list, a->code, a->data.text[i]);
        return kWkSuccess;
    }
    case kAttrReal: {
        // The unit travels in the high four bits of the kind byte: feet (3) with kDetailValue (1)
        // gives 0x31. The value keeps its own unit, and conversion waits until the line is
        // composed.
        swkDetailEntry& e = NewEntry(list, a->code, uint8_t(kDetailValue | (a->unit << 4)));
        e.value.real = a->value.real;
        const int32_t n = WriteNumber(number, sizeof number, "% 4.2f", a->value.real);
        // The 5 is the indent of 1 plus the four characters around the name; the last 1 is the
        // blank before the unit.
        Widen(list, n + int32_t(std::strlen(name)) + 5 + int32_t(std::strlen(DetailUnitName(a->unit))) + 1);
        return kWkSuccess;
    }
    case kAttrInteger:
    case kAttrUnsigned: {
        swkDetailEntry& e = NewEntry(list, a->code, kDetailValue);
        e.value.integer = a->value.integer;
        const double v = a->kind == kAttrInteger ? double(a->value.integer) : double(a->value.unsignedValue);
        Widen(list, WriteNumber(number, sizeof number, "% 1.0f", v) + int32_t(std::strlen(name)) + 5);
        return kWkSuccess;
    }
    case kAttrWord: {
        // The entry keeps the text reference, not the text. The text is read here only to measure
        // it and again when the line is composed.
        NewEntry(list, a->code, kDetailValue).value.unsignedValue = uint32_t(a->value.integer);
        char text[kDetailLineBytes];
        const wkResult r = ReadReferencedText(list, uint32_t(a->value.integer), text, sizeof text);
        if (WkIsError(r)) return r;
        Widen(list, DetailLineWidth(name, text, 1));
        return kWkSuccess;
    }
    case kAttrBands: {
        const int32_t n = std::clamp(a->value.integer, 0, kAttributeBandRoom);
        if (list->count + n >= kDetailCapacity) return kWkDetailFull;
        for (int32_t i = 0; i < n; ++i) {
            int32_t lv = 0, low = 0, bit4 = 0, d = 0, s = 0, rr = 0, x = 0, y = 0;
            UnpackLevelPlacement(&a->data.bands[i], &lv, &low, &bit4, &d, &s, &rr, &x, &y);
            char levelText[8];
            FormatNumber(levelText, sizeof levelText, "%02.0f", double(level - i));
            // Each band's line is written out in full now, because the entry has no fields for the
            // unpacked parts. The label counts down from the given level: at level 12 the first
            // three bands are labelled 12, 11 and 10.
            swkDetailEntry& e = NewEntry(list, a->code, kDetailValue);
            std::snprintf(e.value.text, sizeof e.value.text, "[zlvl%s]: R:%d,S:%s,D:%s,X:%d,Y:%d", levelText, rr,
                          s == 1 ? "1" : "0", d == 1 ? "1" : "0", x, y);
            Widen(list, int32_t(std::strlen(e.value.text)) + 1);
        }
        return kWkSuccess;
    }
    default: return kWkSuccess;  // forms not shown
    }
}

const char* FormatDetailLine(swkDetailList* list, int32_t index, wkViewContext* /*view*/)
{
    if (list == nullptr) return "";
    list->line[0] = 0;
    if (index < 0 || index >= list->count) return list->line;
    const swkDetailEntry& e = list->entries[index];
    // Strips the unit bits, which would otherwise make a measured value miss the comparison with
    // kDetailValue.
    const uint8_t kind = e.kind & 0x0F;
    const char* name = nullptr;
    const char* text = "";
    int32_t indent = 1;
    char value[kDetailLineBytes];
    value[0] = 0;
    if (kind == kDetailObject) {
        indent = 0;
        if (list->acronymSwitch != 0) {
            name = ObjectAcronym(e.code);
            text = NotNull(ObjectClassDefinition(e.code));
        } else {
            text = NotNull(ObjectClassName(e.code));
        }
    } else if (kind == kDetailInteger) {
        name = AttributeName(e.code);
        WriteNumber(value, sizeof value, "% 1.0f", double(e.value.integer));
        text = value;
    } else if (kind == kDetailSubObject) {
        name = ObjectAcronym(e.code);
        text = NotNull(ObjectClassName(e.code));
    } else if (kind != kDetailValue) {
        name = AttributeName(e.code);
        // Of the kinds FormatObjectDetail creates, the two reserved ones end up here, with their
        // engine text number in the integer.
        text = NotNull(EngineText(e.value.integer));
    } else {
        name = AttributeName(e.code);
        // The catalogue's type letter decides which member of the value union is read, while
        // FormatObjectDetail chose the member from the attribute's form. Both must agree for a
        // code, or the bits are read as the wrong type.
        switch (AttributeType(e.code)) {
        case 'A': case 'G': case 'S': text = "NOT IMPLEMENTED"; break;
        case 'B': case 'T':
            ReadReferencedText(list, e.value.unsignedValue, value, sizeof value);
            text = value;
            break;
        case 'D':
            // The stored text already carries its own label, so no bracketed name is put before
            // it.
            name = nullptr;
            std::memcpy(value, e.value.text, sizeof e.value.text);
            value[sizeof e.value.text - 1] = 0;
            text = value;
            break;
        case 'E': case 'L': {
            const char* t = AttributeValueName(e.code, e.value.integer);
            text = t != nullptr ? t : "UNAVAILABLE";
            break;
        }
        case 'H': case 'J': case 'K': case 'M': {
            uint8_t shown = 0;
            // Converts to the unit wanted at this moment, so the same entry can be shown in
            // another depth unit without a new search. The name appended below is that of the unit
            // really shown.
            const double v = ConvertDetailUnit(e.value.real, uint8_t(e.kind >> 4), list->displayUnit, &shown);
            const int32_t n = WriteNumber(value, sizeof value, "% 4.2f", v);
            std::snprintf(value + n, sizeof value - size_t(n), " %s", DetailUnitName(shown));
            text = value;
            break;
        }
        case 'I': case 'N': WriteNumber(value, sizeof value, "% 1.0f", double(e.value.integer)); text = value; break;
        case 'O': case 'P': WriteNumber(value, sizeof value, "% 1.0f", double(e.value.unsignedValue)); text = value; break;
        default: text = "INVALID ATTRIBUTE TYPE"; break;
        }
    }
    ComposeDetailLine(name, text, indent, list->line, kDetailLineBytes);
    return list->line;
}

wkResult ListObjectsAtCursor(wkViewContext* view, swkCursorResult* result, PwkMeter cursor, int32_t flags)
{
    if (result == nullptr) return kWkDetailNull;
    // State 1 marks the lines as busy: the call leaves without touching the record.
    if (result->lines.state == 1) return kWkDetailEmpty;
    if (view == nullptr) return kWkMapNull;
    swkDetailList* list = &result->details;
    list->count = 0;
    list->widest = 0;
    result->lines.state = 0;
    result->lines.count = 0;
    CwkMapContext* map = &view->map;
    PwkAbsPix abs;
    wkResult r = MercatorToAbs(map, cursor, &abs);
    if (WkIsError(r)) return r;
    PwkRelPix pixel;
    AbsToRel(map, abs, &pixel);
    swkPickQuery& query = result->query;
    FCwkFeatureContext& feature = result->feature;
    bool full = false;

    const int32_t pointBits = flags & 3;
    if (pointBits != 0) {
        query = swkPickQuery{};
        query.referenceX = cursor.x;
        query.referenceY = cursor.y;
        // Bit 0 alone leaves soundings out, bit 1 alone leaves the other points out, and both
        // together take either kind.
        query.kindFilter = pointBits == 1 ? kPickNoSoundings : (pointBits == 2 ? kPickNoPoints : kPickAnyKind);
        for (int32_t restart = 1; !full && PickPoint(map, 0, &feature, &query, restart, 1, 0) == kWkSuccess;
             restart = 0) {
            ProjectPoint(map, &feature);
            // The first hit too far away on either axis ends the loop, which relies on nearer hits
            // coming first. The difference is taken in 64 bits, as that of two distant 32-bit
            // pixels could overflow.
            if (std::abs(int64_t(feature.pixelX) - pixel.x) > kPointPickPixels ||
                std::abs(int64_t(feature.pixelY) - pixel.y) > kPointPickPixels)
                break;
            // Only a full list stops the search; another failure in one feature's details does not
            // keep later features out.
            full = AddFeatureDetails(view, result, &feature) == kWkDetailFull;
        }
    }
    if ((flags & 4) != 0 && !full) {
        query = swkPickQuery{};
        query.referenceX = cursor.x;
        query.referenceY = cursor.y;
        for (int32_t restart = 1; !full && PickLine(map, 0, &feature, &query, restart, 1, 0, 0) == kWkSuccess;
             restart = 0) {
            if (std::abs(int64_t(feature.pixelX) - pixel.x) > kLinePickPixels ||
                std::abs(int64_t(feature.pixelY) - pixel.y) > kLinePickPixels)
                break;
            full = AddFeatureDetails(view, result, &feature) == kWkDetailFull;
        }
    }
    if ((flags & 8) != 0 && !full) {
        query = swkPickQuery{};
        query.referenceX = cursor.x;
        query.referenceY = cursor.y;
        // An area needs no pixel distance test, so each hit is listed until the search ends or the
        // list is full.
        for (int32_t restart = 1; !full && PickArea(map, 0, &feature, &query, restart, 1, 0, 0) == kWkSuccess;
             restart = 0)
            full = AddFeatureDetails(view, result, &feature) == kWkDetailFull;
    }
    // FormatObjectList
    if (list->count == 0) return kWkDetailEmpty;
    // A list that filled up is still laid out with the entries it has, and the caller gets the
    // layout's result, not kWkDetailFull.
    return ChartCollectObjectNames(view, &result->lines, int32_t(kLayout), list->widest, list->count,
                                   &DetailLineSource, list);
}
