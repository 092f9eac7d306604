// A small streaming XML reader for the files the unit imports (GPX, LOC).
//
// No document is built: the reader walks the source once against tables of
// the element names it knows, each row with callbacks that receive the
// element's text, and keeps nothing but a few fixed buffers. The source is a
// FAT file (read through pc_read in blocks of kXmlReadBlock bytes) or a
// block of memory.
//
// What it reads:
//   - a UTF-8 byte-order mark, then the XML declaration "<?xml ... ?>" (the
//     declaration is required; the document may follow on the same line);
//   - elements with attributes in double or single quotes, self-closing
//     elements, character data with the predefined entities (&lt; &gt;
//     &amp; &quot; &apos;) and character references (&#233; &#xE9;) decoded
//     into UTF-8, and CDATA sections taken as they stand;
//   - comments, processing instructions and document type declarations are
//     skipped whole. No DTD is read and no entity it defines is expanded:
//     an unknown entity reference stays in the text as written.
// Texts (element content, attribute values) keep at most kXmlTextLimit
// bytes, cut before a UTF-8 character that does not fit whole; element and
// attribute names at most kXmlNameLimit bytes.
//
// Element tables: an array of rows ended by a row whose name is null. Names
// are matched without regard to (ASCII) case. A row with a sub-table is an
// element with elements inside: its callback gets the element's name, its
// attributes are looked up among the sub-table's leaf rows (so an attribute
// "lat" of a "wpt" element is handled by the row "lat" of the waypoint
// table), its content is walked against the sub-table and its end callback
// runs after the closing tag, or at once for a self-closing element. A leaf
// row's callback gets the element's text: its character data and that of
// anything nested in it.
// A start tag that is not well-formed (an attribute given twice, a value
// without quotes, stray characters) is noted as malformed; of an attribute
// given twice only the first value is handed on. The end callback learns
// whether the element was well-formed: its own start tag and those of the
// elements of its table inside it that have no end callback of their own
// (a leaf's, say); an element without an end callback passes a malformed
// start tag on to the element around it. Elements not in the table are skipped with all
// they hold. A user value (one pointer) is threaded through the callbacks:
// a callback's result becomes the value its level, its nested level and its
// end callback see.
#pragma once

#include <cstdint>

#include "foundation/string.h"

inline constexpr int32_t kXmlTextLimit = 4096;
inline constexpr int32_t kXmlNameLimit = 255;
inline constexpr int32_t kXmlReadBlock = 8192;

// text is NUL-terminated; length excludes the NUL.
using tXmlCallback = void* (*)(const char* text, int32_t length, void* user);
using tXmlEndCallback = void (*)(void* user, bool wellFormed);
// Called with the share of the source read so far, 0 to 100.
using tXmlProgress = void (*)(int32_t percent, void* argument);

struct tXmlElement {
    const char* name;             // null ends the table
    const tXmlElement* subTable;  // elements and attributes inside; null for a leaf
    tXmlCallback callback;        // may be null
    tXmlEndCallback endCallback;  // rows with a sub-table only; may be null
};

// How a walk ended.
enum class eXmlStatus : int32_t {
    ok = 0,
    noHeader = 1,    // the source does not begin with markup (the XML declaration, an instruction or an element)
    cutOff = 2,      // the source ended inside an element
    malformed = 3,   // markup that is not well-formed was met (the walk went on)
    readFailed = 4,  // the file could not be read to its end
};

class tXmlReader {
public:
    tXmlReader() = default;
    tXmlReader(const tXmlReader&) = delete;
    tXmlReader& operator=(const tXmlReader&) = delete;

    // Reads from an open FAT file handle from its start (the handle stays the
    // caller's). Then CheckHeader: false when the file is no XML document.
    bool OpenFile(int16_t file);
    // The same over `size` bytes of memory, which must outlive the reader.
    bool OpenMemory(const uint8_t* bytes, int32_t size);

    // Skips a UTF-8 byte-order mark and white space, then requires markup:
    // the XML declaration ("<?xml", case matters) or, as the declaration is
    // optional, another processing instruction (a style sheet's), both
    // skipped past their "?>", or the first element (or a comment), which is
    // left for the walk.
    bool CheckHeader();

    // One byte of the source: false at its end (or when a read failed).
    bool ReadChar(uint8_t& byte);

    // Walks the rest of the source against the root table with the user
    // value. progress, when given, is called as the share read grows (at most
    // once per percent). Answers the worst thing met: cut off or read failure
    // over malformed markup over ok.
    eXmlStatus Parse(const tXmlElement* table, void* user, tXmlProgress progress, void* argument);

    // The first row whose name equals `name` without regard to case; null
    // for no table, an empty name, or no such row.
    static const tXmlElement* FindElement(const tXmlElement* table, const char* name);

    // The worst thing met so far (a failed read during the header check
    // shows here).
    [[nodiscard]] eXmlStatus Status() const { return mStatus; }

    // Bytes taken from the source so far, and its size.
    [[nodiscard]] int64_t Consumed() const { return mConsumed; }
    [[nodiscard]] int64_t Size() const { return mSize; }

private:
    // Starts reading a source from its first byte.
    void Reset(const uint8_t* memory, int16_t file);
    // Next byte (-1 at the end); a pushed-back byte comes first.
    int Next();
    // Up to two bytes go back, the last one pushed coming first; the end
    // (-1) needs none.
    void PushBack(int c)
    {
        if (c >= 0 && mPushedCount < 2) mPushed[mPushedCount++] = c;
    }
    int NextNonSpace();
    bool Refill();

    // Reads a name whose first byte is `first` into `out` (cut at
    // kXmlNameLimit); the byte that ended it is pushed back.
    void ReadName(int first, char* out);
    // After "<!": a comment, a CDATA section (its bytes go to the text when
    // collecting) or a declaration, skipped whole.
    void ReadBang(bool collect);
    // Skips past the end of a processing instruction ("?>").
    void SkipInstruction();
    // After a closing tag's name: skips to its '>'.
    void SkipToTagEnd();
    // Reads a start tag's attributes up to '>' or "/>". Each attribute whose
    // name is a leaf row of `table` (may be null) goes to its callback, the
    // first time only. Answers true for a self-closing tag; wellFormed
    // becomes false when the tag is not well-formed.
    bool ReadAttributes(const tXmlElement* table, void*& user, bool& wellFormed);
    // Reads an attribute value after its opening quote into the text.
    void ReadQuoted(int quote);
    // After '&': appends the decoded reference (or the bytes as they stand).
    void ReadReference();
    // Reads the content of element `name` up to its closing tag, with
    // anything nested in it; collects its character data into the text when
    // asked.
    void ReadContent(const char* name, bool collect);
    // The walk of one level: handles elements until a closing tag (the end
    // of `owner`) or the end of the source. False when an element of the
    // table without an end callback had a malformed start tag.
    bool Walk(const tXmlElement* table, void* user, const char* owner);
    void CountElement();
    // Keeps the worse of the status so far and `status`.
    void Note(eXmlStatus status);

    void ClearText()
    {
        mTextLength = 0;
        mText[0] = 0;
        mTextFull = false;
    }
    void AppendText(int c);
    void AppendCodePoint(uint32_t code);

    // Source.
    const uint8_t* mMemory = nullptr;
    int16_t mFile = -1;
    int64_t mSize = 0;
    int64_t mConsumed = 0;
    int64_t mSourceOffset = 0;  // bytes fetched from the source
    uint8_t mBlock[kXmlReadBlock] = {};
    int32_t mBlockLength = 0;
    int32_t mBlockPosition = 0;
    int mPushed[2] = {-1, -1};
    int32_t mPushedCount = 0;
    bool mEnd = false;

    // Walk state.
    eXmlStatus mStatus = eXmlStatus::ok;
    int32_t mDepth = 0;
    int32_t mElements = 0;
    int32_t mLastPercent = -1;
    tXmlProgress mProgress = nullptr;
    void* mProgressArgument = nullptr;

    char mText[kXmlTextLimit + 1] = {};
    int32_t mTextLength = 0;
    bool mTextFull = false;  // bytes were dropped at the limit
};

// The unit's text of an imported UTF-8 text: white space at both ends is
// dropped and control characters become blanks. Code points up to U+00FF
// are font page 0 (ISO 8859-1); the Czech letters with caron or ring are
// font page 1 at their ISO 8859-2 codes; Cyrillic letters are font page 1 on
// the codes of the Cyrillic font (A to Z and seven more); typographic
// quotes and dashes become their plain forms; anything else becomes '?'. A
// byte that is not part of valid UTF-8 is taken as ISO 8859-1.
[[nodiscard]] tString XmlTextToString(const char* text, int32_t length);
