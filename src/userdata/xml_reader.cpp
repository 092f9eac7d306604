#include "userdata/xml_reader.h"

#include <cstring>

#include "storage/fat.h"

namespace {

bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool NamesEqual(const char* a, const char* b)
{
    while (*a != 0 && LowerAscii(*a) == LowerAscii(*b)) {
        ++a;
        ++b;
    }
    return LowerAscii(*a) == LowerAscii(*b);
}

// Severity of a walk's outcome: the worst one met is kept.
int Severity(eXmlStatus s)
{
    switch (s) {
    case eXmlStatus::ok: return 0;
    case eXmlStatus::malformed: return 1;
    case eXmlStatus::noHeader: return 2;
    case eXmlStatus::cutOff: return 3;
    case eXmlStatus::readFailed: return 4;
    }
    return 0;
}

// Walks deeper than this are taken as malformed and skipped: the element
// tables are a few levels deep, so only a hostile file nests this far, and
// each level takes a few hundred bytes of the task's stack.
constexpr int32_t kWalkDepthLimit = 16;

}  // namespace

// ----- source --------------------------------------------------------------------

void tXmlReader::Note(eXmlStatus status)
{
    if (Severity(status) > Severity(mStatus)) mStatus = status;
}

void tXmlReader::Reset(const uint8_t* memory, int16_t file)
{
    mMemory = memory;
    mFile = file;
    mConsumed = 0;
    mSourceOffset = 0;
    mBlockLength = mBlockPosition = 0;
    mPushedCount = 0;
    mEnd = false;
    mStatus = eXmlStatus::ok;
}

bool tXmlReader::OpenFile(int16_t file)
{
    Reset(nullptr, file);
    const int32_t end = pc_seek(file, 0, 2, nullptr);
    mSize = end > 0 ? end : 0;
    if (pc_seek(file, 0, 0, nullptr) != 0) {
        mStatus = eXmlStatus::readFailed;
        mEnd = true;
        return false;
    }
    return CheckHeader();
}

bool tXmlReader::OpenMemory(const uint8_t* bytes, int32_t size)
{
    Reset(bytes, -1);
    mSize = bytes != nullptr && size > 0 ? size : 0;
    return CheckHeader();
}

bool tXmlReader::Refill()
{
    if (mEnd) return false;
    mBlockPosition = 0;
    mBlockLength = 0;
    if (mMemory != nullptr) {
        const int64_t left = mSize - mSourceOffset;
        const int32_t n = static_cast<int32_t>(left < kXmlReadBlock ? left : kXmlReadBlock);
        if (n > 0) std::memcpy(mBlock, mMemory + mSourceOffset, static_cast<size_t>(n));
        mBlockLength = n;
    } else {
        const int32_t n = pc_read(mFile, mBlock, kXmlReadBlock);
        if (n < 0) {
            mStatus = eXmlStatus::readFailed;
        } else {
            mBlockLength = n;
        }
    }
    mSourceOffset += mBlockLength;
    if (mBlockLength <= 0) {
        mEnd = true;
        return false;
    }
    return true;
}

int tXmlReader::Next()
{
    if (mPushedCount > 0) return mPushed[--mPushedCount];
    if (mBlockPosition >= mBlockLength && !Refill()) return -1;
    ++mConsumed;
    return mBlock[mBlockPosition++];
}

int tXmlReader::NextNonSpace()
{
    int c = Next();
    while (IsSpace(c)) c = Next();
    return c;
}

bool tXmlReader::ReadChar(uint8_t& byte)
{
    const int c = Next();
    if (c < 0) return false;
    byte = static_cast<uint8_t>(c);
    return true;
}

bool tXmlReader::CheckHeader()
{
    int c = Next();
    if (c == 0xEF) {
        if (Next() != 0xBB || Next() != 0xBF) return false;
        c = Next();
    }
    while (IsSpace(c)) c = Next();
    if (c != '<') return false;
    c = Next();
    if (c != '?') {
        // No declaration: the document begins with its first element.
        if (c < 0) return false;
        PushBack(c);
        PushBack('<');
        return true;
    }
    // The instruction's target: "xml" is the declaration; any other
    // instruction (a style sheet's, say) may come first in a document
    // without one, and the walk skips those after it as it does this one.
    // A target spelled "xml" in other case is reserved: none may use it.
    char target[4] = {};
    int32_t length = 0;
    for (c = Next(); c >= 0 && !IsSpace(c) && c != '?'; c = Next()) {
        if (length < 3) target[length] = static_cast<char>(c);
        ++length;
    }
    if (length == 0) return false;
    if (length == 3 && NamesEqual(target, "xml") && std::strcmp(target, "xml") != 0) return false;
    PushBack(c);
    SkipInstruction();
    return !mEnd || mStatus == eXmlStatus::ok;
}

// ----- text ------------------------------------------------------------------------

void tXmlReader::AppendText(int c)
{
    if (mTextFull) return;
    if (mTextLength < kXmlTextLimit) {
        mText[mTextLength++] = static_cast<char>(c);
        mText[mTextLength] = 0;
        return;
    }
    // The text is full. When the byte that does not fit continues a UTF-8
    // character, the bytes of that character already taken are dropped too:
    // the text never ends inside a character.
    mTextFull = true;
    if ((c & 0xC0) != 0x80) return;
    int32_t lead = mTextLength;
    while (lead > 0 && mTextLength - lead < 3 && (static_cast<uint8_t>(mText[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return;
    const auto first = static_cast<uint8_t>(mText[lead - 1]);
    if (first >= 0xC0) {
        mTextLength = lead - 1;
        mText[mTextLength] = 0;
    }
}

void tXmlReader::AppendCodePoint(uint32_t code)
{
    // A reference to nothing a text may hold gives '?'.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = '?';
    if (code < 0x80) {
        AppendText(static_cast<int>(code));
    } else if (code < 0x800) {
        AppendText(0xC0 | static_cast<int>(code >> 6));
        AppendText(0x80 | static_cast<int>(code & 0x3F));
    } else if (code < 0x10000) {
        AppendText(0xE0 | static_cast<int>(code >> 12));
        AppendText(0x80 | static_cast<int>((code >> 6) & 0x3F));
        AppendText(0x80 | static_cast<int>(code & 0x3F));
    } else {
        AppendText(0xF0 | static_cast<int>(code >> 18));
        AppendText(0x80 | static_cast<int>((code >> 12) & 0x3F));
        AppendText(0x80 | static_cast<int>((code >> 6) & 0x3F));
        AppendText(0x80 | static_cast<int>(code & 0x3F));
    }
}

void tXmlReader::ReadReference()
{
    // At most "#x10FFFF" or a short entity name before the ';'.
    char name[12];
    int32_t n = 0;
    int c = Next();
    while (c >= 0 && c != ';' && n < 10 &&
           ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#')) {
        name[n++] = static_cast<char>(c);
        c = Next();
    }
    name[n] = 0;
    if (c != ';') {
        // Not a reference: the bytes stand as written.
        PushBack(c);
        AppendText('&');
        for (int32_t i = 0; i < n; ++i) AppendText(name[i]);
        return;
    }
    static constexpr struct {
        const char* name;
        char value;
    } kPredefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : kPredefined) {
        if (std::strcmp(name, entity.name) == 0) {
            AppendText(entity.value);
            return;
        }
    }
    if (name[0] == '#' && n > 1) {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        uint32_t code = 0;
        bool digits = false;
        for (int32_t i = hex ? 2 : 1; i < n; ++i) {
            const char d = name[i];
            uint32_t v = 0;
            if (d >= '0' && d <= '9') {
                v = static_cast<uint32_t>(d - '0');
            } else if (hex && LowerAscii(d) >= 'a' && LowerAscii(d) <= 'f') {
                v = static_cast<uint32_t>(LowerAscii(d) - 'a' + 10);
            } else {
                digits = false;
                break;
            }
            code = code * (hex ? 16 : 10) + v;
            digits = true;
        }
        if (digits) {
            AppendCodePoint(code);
            return;
        }
    }
    // An entity only a DTD could define: never expanded, kept as written.
    AppendText('&');
    for (int32_t i = 0; i < n; ++i) AppendText(name[i]);
    AppendText(';');
}

// ----- markup ----------------------------------------------------------------------

void tXmlReader::ReadName(int first, char* out)
{
    int32_t n = 0;
    int c = first;
    while (c >= 0 && !IsSpace(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '"' && c != '\'') {
        if (n < kXmlNameLimit) out[n++] = static_cast<char>(c);
        c = Next();
    }
    out[n] = 0;
    PushBack(c);
}

void tXmlReader::SkipInstruction()
{
    int previous = 0;
    for (int c = Next(); c >= 0; c = Next()) {
        if (previous == '?' && c == '>') return;
        previous = c;
    }
}

void tXmlReader::SkipToTagEnd()
{
    int c = NextNonSpace();
    if (c == '>') return;
    Note(eXmlStatus::malformed);
    while (c >= 0 && c != '>') {
        if (c == '<') {
            PushBack(c);
            return;
        }
        c = Next();
    }
}

void tXmlReader::ReadBang(bool collect)
{
    int c = Next();
    if (c == '-') {
        if (Next() != '-') {
            SkipToTagEnd();
            return;
        }
        // A comment ends at "-->".
        int a = 0;
        int b = 0;
        for (c = Next(); c >= 0; c = Next()) {
            if (a == '-' && b == '-' && c == '>') return;
            a = b;
            b = c;
        }
        return;
    }
    if (c == '[') {
        for (const char* p = "CDATA["; *p != 0; ++p) {
            c = Next();
            if (c != *p) {
                PushBack(c);
                SkipToTagEnd();
                return;
            }
        }
        // The section's bytes stand as they are, up to "]]>".
        int32_t held = 0;  // ']' bytes not yet known to be text
        for (c = Next(); c >= 0; c = Next()) {
            if (c == ']') {
                ++held;
                continue;
            }
            const bool end = c == '>' && held >= 2;
            for (held -= end ? 2 : 0; held > 0; --held) {
                if (collect) AppendText(']');
            }
            if (end) return;
            if (collect) AppendText(c);
        }
        return;
    }
    // A declaration (DOCTYPE and the like): skipped to its '>', passing over
    // quoted parts and an internal subset in brackets. Nothing in it is used.
    int32_t brackets = 0;
    int quote = 0;
    for (; c >= 0; c = Next()) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            return;
        }
    }
}

void tXmlReader::ReadQuoted(int quote)
{
    ClearText();
    for (int c = Next(); c >= 0; c = Next()) {
        if (c == quote) return;
        if (c == '&') {
            ReadReference();
        } else if (c == '<') {
            // Not allowed in a value: the tag is broken; the '<' starts the
            // next tag.
            Note(eXmlStatus::malformed);
            PushBack(c);
            return;
        } else {
            AppendText(c);
        }
    }
}

namespace {

// Names of the attributes one start tag has given so far, kept as hashes of
// their lower-case form (the tables match names without regard to case).
// A tag with more attributes than kept is checked against the first ones.
class tAttributeNames {
public:
    // False when the name was given before.
    bool Add(const char* name)
    {
        uint64_t hash = 14695981039346656037ull;
        for (const char* p = name; *p != 0; ++p) hash = (hash ^ static_cast<uint8_t>(LowerAscii(*p))) * 1099511628211ull;
        for (int32_t i = 0; i < mCount; ++i) {
            if (mHashes[i] == hash) return false;
        }
        if (mCount < kKept) mHashes[mCount++] = hash;
        return true;
    }

private:
    static constexpr int32_t kKept = 64;
    uint64_t mHashes[kKept] = {};
    int32_t mCount = 0;
};

}  // namespace

bool tXmlReader::ReadAttributes(const tXmlElement* table, void*& user, bool& wellFormed)
{
    char name[kXmlNameLimit + 1];
    tAttributeNames given;
    const auto malformed = [&] {
        Note(eXmlStatus::malformed);
        wellFormed = false;
    };
    for (;;) {
        int c = NextNonSpace();
        if (c < 0) return false;
        if (c == '>') return false;
        if (c == '/') {
            c = NextNonSpace();
            if (c == '>') return true;
            malformed();
            PushBack(c);
            continue;
        }
        if (c == '<') {
            // A tag that never closed: the '<' starts the next one.
            malformed();
            PushBack(c);
            return false;
        }
        ReadName(c, name);
        if (name[0] == 0) {
            // A stray quote or '=': skipped.
            Next();
            malformed();
            continue;
        }
        c = NextNonSpace();
        if (c != '=') {
            malformed();
            PushBack(c);
            continue;
        }
        c = NextNonSpace();
        if (c != '"' && c != '\'') {
            // An unquoted value is not XML: it is skipped, not guessed at.
            malformed();
            while (c >= 0 && !IsSpace(c) && c != '>' && c != '/' && c != '<') c = Next();
            PushBack(c);
            continue;
        }
        ReadQuoted(c);
        if (!given.Add(name)) {
            // An attribute given twice: the tag is malformed and the first
            // value stands.
            malformed();
            continue;
        }
        const tXmlElement* row = FindElement(table, name);
        if (row != nullptr && row->subTable == nullptr && row->callback != nullptr) {
            user = row->callback(mText, mTextLength, user);
        }
    }
}

void tXmlReader::ReadContent(const char* name, bool collect)
{
    if (collect) ClearText();
    char tag[kXmlNameLimit + 1];
    int32_t depth = 0;
    for (int c = Next(); c >= 0; c = Next()) {
        if (c == '&') {
            if (collect) {
                ReadReference();
            }
            continue;
        }
        if (c != '<') {
            if (collect) AppendText(c);
            continue;
        }
        c = Next();
        if (c == '!') {
            ReadBang(collect);
        } else if (c == '?') {
            SkipInstruction();
        } else if (c == '/') {
            ReadName(Next(), tag);
            SkipToTagEnd();
            if (depth == 0) {
                if (!NamesEqual(tag, name)) {
                    Note(eXmlStatus::malformed);
                }
                return;
            }
            --depth;
        } else {
            ReadName(c, tag);
            void* none = nullptr;
            bool ignored = true;
            if (!ReadAttributes(nullptr, none, ignored)) ++depth;
            CountElement();
        }
    }
    // The source ended before the closing tag.
    Note(eXmlStatus::cutOff);
}

void tXmlReader::CountElement()
{
    if (++mElements % 100 != 0 || mProgress == nullptr || mSize <= 0) return;
    const int32_t percent = static_cast<int32_t>(mConsumed * 100 / mSize);
    if (percent != mLastPercent) {
        mLastPercent = percent;
        mProgress(percent, mProgressArgument);
    }
}

bool tXmlReader::Walk(const tXmlElement* table, void* user, const char* owner)
{
    char name[kXmlNameLimit + 1];
    bool levelWellFormed = true;
    for (int c = Next(); c >= 0; c = Next()) {
        if (c != '<') continue;  // text outside a leaf is not used
        c = Next();
        if (c == '?') {
            SkipInstruction();
            continue;
        }
        if (c == '!') {
            ReadBang(false);
            continue;
        }
        if (c == '/') {
            ReadName(Next(), name);
            SkipToTagEnd();
            if (owner == nullptr || !NamesEqual(name, owner)) {
                Note(eXmlStatus::malformed);
            }
            // Any closing tag ends the level, so one mismatch cannot swallow
            // the rest of the file; at the top there is no level to end.
            if (owner != nullptr) return levelWellFormed;
            continue;
        }
        ReadName(c, name);
        CountElement();
        const tXmlElement* row = FindElement(table, name);
        if (row != nullptr && row->subTable != nullptr && mDepth < kWalkDepthLimit) {
            void* inner = row->callback != nullptr ? row->callback(name, static_cast<int32_t>(std::strlen(name)), user)
                                                   : user;
            bool wellFormed = true;
            const bool selfClosing = ReadAttributes(row->subTable, inner, wellFormed);
            if (!selfClosing) {
                ++mDepth;
                if (!Walk(row->subTable, inner, name)) wellFormed = false;
                --mDepth;
            }
            // An element the source ended in is not finished: the caller
            // learns of it from the status and drops what it began.
            if (Severity(mStatus) >= Severity(eXmlStatus::cutOff)) return levelWellFormed;
            if (row->endCallback != nullptr) {
                row->endCallback(inner, wellFormed);
            } else if (!wellFormed) {
                levelWellFormed = false;
            }
        } else if (row != nullptr && row->subTable == nullptr) {
            void* none = nullptr;
            bool wellFormed = true;
            const bool selfClosing = ReadAttributes(nullptr, none, wellFormed);
            if (!wellFormed) levelWellFormed = false;
            if (selfClosing) {
                ClearText();
            } else {
                ReadContent(name, true);
            }
            if (Severity(mStatus) >= Severity(eXmlStatus::cutOff)) return levelWellFormed;
            if (row->callback != nullptr) user = row->callback(mText, mTextLength, user);
        } else {
            if (row != nullptr) {
                Note(eXmlStatus::malformed);
            }
            void* none = nullptr;
            bool ignored = true;
            if (!ReadAttributes(nullptr, none, ignored)) ReadContent(name, false);
            if (Severity(mStatus) >= Severity(eXmlStatus::cutOff)) return levelWellFormed;
        }
    }
    if (owner != nullptr) Note(eXmlStatus::cutOff);
    return levelWellFormed;
}

eXmlStatus tXmlReader::Parse(const tXmlElement* table, void* user, tXmlProgress progress, void* argument)
{
    mDepth = 0;
    mElements = 0;
    mLastPercent = -1;
    mProgress = progress;
    mProgressArgument = argument;
    (void)Walk(table, user, nullptr);
    if (progress != nullptr && mSize > 0 && mLastPercent != 100 && Severity(mStatus) < Severity(eXmlStatus::cutOff)) {
        progress(100, argument);
    }
    return mStatus;
}

const tXmlElement* tXmlReader::FindElement(const tXmlElement* table, const char* name)
{
    if (table == nullptr || name == nullptr || name[0] == 0) return nullptr;
    for (const tXmlElement* row = table; row->name != nullptr; ++row) {
        if (NamesEqual(row->name, name)) return row;
    }
    return nullptr;
}

// ----- the unit's text -------------------------------------------------------------

namespace {

tWideChar UnitChar(uint32_t code)
{
    if (code < 0x20 || code == 0x7F) return NarrowChar(' ');
    tWideChar own;
    if (UnitCharOfCodePoint(code, &own)) return own;
    if (code == 0x2018 || code == 0x2019 || code == 0x201A) return NarrowChar('\'');
    if (code == 0x201C || code == 0x201D || code == 0x201E) return NarrowChar('"');
    if (code >= 0x2010 && code <= 0x2015) return NarrowChar('-');
    return NarrowChar('?');
}

// Decodes one UTF-8 sequence at text[i]; advances i. A byte that does not
// start a valid sequence is taken alone as ISO 8859-1.
uint32_t DecodeUtf8(const uint8_t* text, int32_t length, int32_t& i)
{
    const uint8_t lead = text[i];
    int32_t extra = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07u;
        minimum = 0x10000;
    }
    if (extra == 0 || i + extra >= length) {
        ++i;
        return lead;
    }
    for (int32_t k = 1; k <= extra; ++k) {
        const uint8_t b = text[i + k];
        if ((b & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        code = (code << 6) | (b & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return lead;
    }
    i += extra + 1;
    return code;
}

}  // namespace

tString XmlTextToString(const char* text, int32_t length)
{
    tString out;
    if (text == nullptr || length <= 0) return out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int32_t first = 0;
    int32_t end = length;
    while (first < end && IsSpace(bytes[first])) ++first;
    while (end > first && IsSpace(bytes[end - 1])) --end;
    out.SetCapacity(end - first);
    for (int32_t i = first; i < end;) {
        out.AppendWideChar(UnitChar(DecodeUtf8(bytes, end, i)));
    }
    return out;
}
