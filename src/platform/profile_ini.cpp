/*
 * Reads and edits profile files as lists of text lines. Both public functions load the whole file
 * with ReadLines and classify lines with SectionName and KeyValue, which return views into the
 * line and copy nothing. A lookup takes the first matching key; a write changes or inserts one
 * line, then puts the whole text into a temporary file that is renamed over the old one. No state
 * is kept between calls, so each call sees the file as it is then.
 */
#include "platform/profile_ini.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;  // a profile is tiny; refuse anything absurd

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A carriage return is dropped at the end only, so files with CR LF line ends parse like the
    // others.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Folds ASCII letters alone: 'a' (97) becomes 'A' (65). Other bytes, such as those of
        // UTF-8 letters, must match exactly, whatever the locale.
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Reads the whole file into lines (without their line ends). Returns false when
// the file is missing, unreadable or too large.
bool ReadLines(const std::string& file, std::vector<std::string>& lines)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                return false;
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        // Checked after each chunk, so the text never exceeds the limit by more than one 4096-byte
        // chunk.
        if (text.size() > kMaxFileBytes) {
            ::close(fd);
            return false;
        }
    }
    std::size_t start = 0;
    // A final line end adds no empty line: "a\nb\n" gives two lines, because start is then 4, the
    // size of the text.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return true;
}

// If line is a section header, sets name and returns true.
bool SectionName(std::string_view line, std::string_view& name)
{
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    // Text after the first ']' is ignored: "[ Net ] x" yields "Net".
    name = Trim(line.substr(1, close - 1));
    return true;
}

// If line is "key=value", sets both and returns true.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value)
{
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
        return false;
    // The first '=' separates, so a value may contain more of them: "a=b=c" gives key "a" and
    // value "b=c".
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

bool HasAny(const char* text, const char* bad)
{
    return std::strpbrk(text, bad) != nullptr;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::size_t ProfileGetString(const std::string& file, const char* section, const char* key,
                             const char* fallback, char* buffer, std::size_t size)
{
    if (size == 0 || buffer == nullptr)
        return 0;
    std::string_view found(fallback ? fallback : "");
    std::vector<std::string> lines;
    std::string value;
    if (ReadLines(file, lines)) {
        bool inSection = false;
        for (const std::string& line : lines) {
            std::string_view name, k, v;
            if (SectionName(line, name)) {
                // Recomputed at every header, so a later section with the same name is searched
                // too if the key has not turned up yet.
                inSection = SameName(name, section);
            } else if (inSection && KeyValue(line, k, v) && SameName(k, key)) {
                value.assign(v);
                found = value;
                break;
            }
        }
    }
    // One byte is kept for the terminator: "hello" with a size of 4 is stored as "hel" and returns
    // 3.
    std::size_t n = found.size() < size - 1 ? found.size() : size - 1;
    std::memcpy(buffer, found.data(), n);
    buffer[n] = '\0';
    return n;
}

bool ProfileWriteString(const std::string& file, const char* section, const char* key,
                        const char* value)
{
    // These characters would change how the line is read back: a line break in a value would start
    // a new line, and '=' in a key would end the key early. The null checks must come first, since
    // HasAny and Trim read the text.
    if (!section || !key || !value || HasAny(section, "\r\n]") || HasAny(key, "\r\n=[") ||
        HasAny(value, "\r\n") || Trim(key).empty())
        return false;
    std::vector<std::string> lines;
    if (!ReadLines(file, lines)) {
        // A missing file starts empty; one that exists but cannot be read is
        // left alone rather than replaced by a file holding only this key.
        if (::access(file.c_str(), F_OK) == 0 || errno != ENOENT)
            return false;
        lines.clear();
    }

    std::string entry = std::string(key) + "=" + value;
    bool inSection = false, done = false;
    // Points past the section's last non-blank line, so a new key lands before the blank lines
    // that separate sections. For "[A]", "x=1", "", "[B]" and section A it ends at 2, between
    // "x=1" and the blank line.
    std::size_t sectionEnd = lines.size();  // index after the section's last key line
    bool sectionSeen = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        std::string_view name, k, v;
        if (SectionName(lines[i], name)) {
            // Only the first section of this name is edited. A key added there comes before any in
            // a later section of the same name, so a lookup meets it first.
            if (inSection)
                break;  // the section ended without the key
            inSection = SameName(name, section);
            if (inSection) {
                sectionSeen = true;
                sectionEnd = i + 1;
            }
        } else if (inSection) {
            if (KeyValue(lines[i], k, v) && SameName(k, key)) {
                lines[i] = entry;
                done = true;
            } else if (!Trim(lines[i]).empty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!done) {
        if (sectionSeen) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        } else {
            // Sets a new section off with one blank line, unless the file is empty or already ends
            // with one.
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(entry);
        }
    }

    std::string text;
    // Every line gets a line end, including a last line that had none. A carriage return is still
    // part of its line and is kept, except on the replaced line.
    for (const std::string& line : lines)
        text += line + "\n";

    // A file left over from an interrupted write would make the O_EXCL open fail, so it is removed
    // first.
    std::string temp = file + ".tmp";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file with missing contents.
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    // close stands on the left so that it runs even when writing failed.
    ok = (::close(fd) == 0) && ok;
    // The old file is untouched until rename succeeds, so on failure only the temporary file needs
    // removing.
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
