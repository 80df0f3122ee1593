/*
 * Reads an INI file into one hash map, answers lookups and changes on it, and writes it back as
 * text. A value is stored under "section:key", and a section also has an entry of its own under
 * its bare name with a null value. Both iterators walk that same map and skip the entries that are
 * not theirs, and ini_dump combines them to write each section with its keys. The document owns
 * its map and its copy of the path until ini_free; iterators have their own free functions.
 */
#include "foundation/ini.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ex_file.h"
#include "foundation/ex_mem.h"

namespace {

const char kSeparator = ':';

enum LineKind {
    LINE_EMPTY,
    LINE_COMMENT,
    LINE_SECTION,
    LINE_VALUE,
    LINE_ERROR,
};

char *copy_text(const char *text)
{
    const size_t n = std::strlen(text);
    char *copy = static_cast<char *>(ex_malloc(n + 1));
    // The terminating NUL is not copied: ex_malloc returns zero-filled memory, so the extra byte
    // already holds it.
    std::memcpy(copy, text, n);
    return copy;
}

bool is_space(char c)
{
    // isspace is undefined for negative values other than EOF, which a plain char from UTF-8 text
    // can be; hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The composed key of an entry; false when it does not fit.
bool compose_key(char (&out)[INI_KEY_MAX + 1], const char *section, const char *key)
{
    // snprintf returns the length the whole text needs, so a key that was cut short is detected
    // and refused instead of being stored under a wrong name.
    const int n = std::snprintf(out, sizeof out, "%s%c%s", section, kSeparator, key);
    return n >= 0 && static_cast<size_t>(n) < sizeof out;
}

// Classifies one complete, stripped line. The buffers hold INI_LINE_SIZE bytes, as the line does,
// so no field can overflow them.
LineKind parse_line(const char *line, char *section, char *key, char *value)
{
    const size_t len = std::strlen(line);
    if (len == 0)
        return LINE_EMPTY;
    if (line[0] == '#' || line[0] == ';')
        return LINE_COMMENT;
    // Tested before the value formats, so a line such as "[a=b]" is a section and not a key.
    if (line[0] == '[' && line[len - 1] == ']') {
        // For "[]" the scan converts nothing and leaves the buffer alone; clearing it first keeps
        // the previous section's name from staying in force.
        section[0] = '\0';
        std::sscanf(line, "[%1023[^]]", section);
        ini_str_strip(section);
        return LINE_SECTION;
    }
    // The quoted forms must be tried before the bare one, which stops at ';' or '#': k = "a;b"
    // yields a;b, while k = a;b yields a. A count of 2 means both key and value were converted.
    if (std::sscanf(line, "%1023[^=] = \"%1023[^\"]\"", key, value) == 2 ||
        std::sscanf(line, "%1023[^=] = '%1023[^\']'", key, value) == 2 ||
        std::sscanf(line, "%1023[^=] = %1023[^;#]", key, value) == 2) {
        ini_str_strip(key);
        ini_str_strip(value);
        // The formats above cannot match an empty quoted value.
        if (std::strcmp(value, "\"\"") == 0 || std::strcmp(value, "''") == 0)
            value[0] = '\0';
        return LINE_VALUE;
    }
    // "key =", "key = ;comment", "key = #comment"
    if (std::sscanf(line, "%1023[^=] = %1023[;#]", key, value) == 2 ||
        std::sscanf(line, "%1023[^=] %1023[=]", key, value) == 2) {
        ini_str_strip(key);
        // The second conversion only proved that '=' or a comment sign was there, so what it left
        // in value is dropped.
        value[0] = '\0';
        return LINE_VALUE;
    }
    return LINE_ERROR;
}

void store_section(IniDoc *doc, const char *section)
{
    // A section named twice keeps one entry and is counted once; the keys under both headers end
    // up together.
    if (hash_contains_str(doc->map, section))
        return;
    hash_set_str_str(doc->map, section, nullptr);
    doc->section_count++;
}

bool is_section_entry(const CObj *key)
{
    const char *text = cobj_str_get(key);
    // compose_key puts a separator into every value's key, so a text without one can only be a
    // section entry.
    return text != nullptr && std::strchr(text, kSeparator) == nullptr;
}

// Writes a value so that loading gives it back: the third line format would cut it at ';' or '#'
// and strip its outer blanks.
void write_value(FILE *file, const char *value)
{
    const size_t n = std::strlen(value);
    const bool cut = std::strpbrk(value, ";#") != nullptr;
    const bool blanks = n > 0 && (is_space(value[0]) || is_space(value[n - 1]));
    if (!cut && !blanks) {
        std::fputs(value, file);
        return;
    }
    // Double quotes are preferred, and single quotes serve a value that contains a double one:
    // a;"b" is written as 'a;"b"'.
    if (std::strchr(value, '"') == nullptr)
        std::fprintf(file, "\"%s\"", value);
    else if (std::strchr(value, '\'') == nullptr)
        std::fprintf(file, "'%s'", value);
    else
        std::fputs(value, file); // holds both quote kinds: no form reads it back whole
}

void dump_keys(FILE *file, IniDoc *doc, const char *section)
{
    IniKeyIter *it = ini_key_iter_new(doc, section);
    for (; !ini_key_iter_end(it); ini_key_iter_next(it)) {
        const char *value = ini_key_iter_value(it);
        std::fprintf(file, "%s = ", ini_key_iter_key(it));
        // A null value is written like an empty one; "key = " is read back as an empty value by
        // the last formats of parse_line.
        write_value(file, value ? value : "");
        std::fputc('\n', file);
    }
    ini_key_iter_free(it);
}

} // namespace

struct IniSectionIter {
    CHashIter *it;
};

struct IniKeyIter {
    CHashIter *it;
    std::string prefix;
};

void ini_str_strip(char *text)
{
    if (text == nullptr)
        return;
    size_t start = 0;
    while (text[start] != '\0' && is_space(text[start]))
        ++start;
    size_t end = std::strlen(text);
    // Stopping at start makes a text of blanks only come out empty.
    while (end > start && is_space(text[end - 1]))
        --end;
    // Source and target overlap within the same buffer, so memmove is needed rather than memcpy.
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

IniDoc *ini_load(const char *path)
{
    FILE *in = ex_fopen_read(path);
    if (in == nullptr) {
        std::fprintf(stderr, "iniparser: cannot open %s\n", path);
        return nullptr;
    }

    // The block is zero-filled, so the section count starts at 0 and eof stays false until the
    // whole file has been read.
    IniDoc *doc = static_cast<IniDoc *>(ex_malloc(sizeof(IniDoc)));
    doc->path = copy_text(path);
    doc->map = hash_new();

    char line[INI_LINE_SIZE + 1] = {0};
    char section[INI_LINE_SIZE + 1] = {0};
    char key[INI_LINE_SIZE + 1];
    char value[INI_LINE_SIZE + 1];
    int last = 0; // length already joined from continued lines
    int lineno = 0;

    // Reading starts after the text already joined, and the size shrinks by the same amount, so
    // continued lines together cannot exceed the buffer.
    while (std::fgets(line + last, INI_LINE_SIZE - last, in) != nullptr) {
        lineno++;
        // From here len is the index of the last character, not the length.
        int len = static_cast<int>(std::strlen(line)) - 1;
        // A single character is skipped; a line that starts with a NUL byte has no text before it
        // and must not be read from one place ahead of the buffer.
        if (len <= 0)
            continue;
        // No newline before the end of the file means the buffer filled up first. The whole load
        // is then given up and the half-filled document released; a last line without a newline is
        // accepted.
        if (line[len] != '\n' && !std::feof(in)) {
            std::fprintf(stderr, "iniparser: input line too long in %s (%d)\n", path, lineno);
            std::fclose(in);
            ini_free(doc);
            return nullptr;
        }
        while (len >= 0 && is_space(line[len])) {
            line[len] = '\0';
            len--;
        }
        // Trimming a line of blanks takes len to -1; index 0 then holds a NUL and the line is
        // classified as empty.
        if (len < 0)
            len = 0;
        if (line[len] == '\\') {
            // For "a = b\" the backslash is at index 5, so a next line "c" is read in from there
            // and gives "a = bc". Trailing blanks were trimmed first, so they do not hide the
            // backslash.
            last = len; // the next read overwrites the backslash
            continue;
        }
        last = 0;

        char stripped[INI_LINE_SIZE + 1];
        std::memcpy(stripped, line, sizeof stripped);
        ini_str_strip(stripped);
        switch (parse_line(stripped, section, key, value)) {
        case LINE_EMPTY:
        case LINE_COMMENT:
            break;
        case LINE_SECTION:
            // The section buffer keeps its text across lines, so the values that follow belong to
            // this header. Values before the first header get the empty section name.
            store_section(doc, section);
            break;
        case LINE_VALUE: {
            char composed[INI_KEY_MAX + 1];
            if (compose_key(composed, section, key))
                hash_set_str_str(doc->map, composed, value);
            else
                std::fprintf(stderr, "iniparser: key too long in %s (%d)\n", path, lineno);
            break;
        }
        case LINE_ERROR:
            // A line that cannot be parsed is reported and left out; loading goes on with the next
            // one.
            std::fprintf(stderr, "iniparser: syntax error in %s (%d):\n", path, lineno);
            std::fprintf(stderr, "-> %s\n", stripped);
            break;
        }
        std::memset(line, 0, sizeof line);
    }
    std::fclose(in);
    doc->eof = true;
    return doc;
}

void ini_free(IniDoc *doc)
{
    if (doc == nullptr)
        return;
    // The map and the path are released before the record that points to them.
    hash_free(doc->map);
    ex_free(doc->path);
    ex_free(doc);
}

const char *ini_get(IniDoc *doc, const char *section, const char *key)
{
    char composed[INI_KEY_MAX + 1];
    // A pair too long to compose cannot be in the map, because ini_load and ini_set apply the same
    // test.
    if (!compose_key(composed, section, key))
        return nullptr;
    return hash_get_str_str(doc->map, composed);
}

void ini_set(IniDoc *doc, const char *section, const char *key, const char *value)
{
    char composed[INI_KEY_MAX + 1];
    if (!compose_key(composed, section, key))
        return;
    // Without the section's own entry ini_dump would not visit the section, and the new key would
    // be missing from a saved file.
    store_section(doc, section);
    hash_set_str_str(doc->map, composed, value);
}

int ini_section_count(const IniDoc *doc)
{
    return doc->section_count;
}

static void skip_to_section(IniSectionIter *it)
{
    // Leaves the iterator on a section entry or at the end. The end is tested first, so no key is
    // examined there.
    while (!hash_iter_end(it->it) && !is_section_entry(hash_iter_key(it->it)))
        hash_iter_next(it->it);
}

IniSectionIter *ini_section_iter_new(IniDoc *doc)
{
    IniSectionIter *it = new IniSectionIter{hash_iter_new(doc->map)};
    // Positions the new iterator on the first section, so callers test for the end before the
    // first step.
    skip_to_section(it);
    return it;
}

void ini_section_iter_next(IniSectionIter *it)
{
    if (hash_iter_end(it->it))
        return;
    hash_iter_next(it->it);
    skip_to_section(it);
}

bool ini_section_iter_end(const IniSectionIter *it)
{
    return hash_iter_end(it->it);
}

const char *ini_section_iter_name(const IniSectionIter *it)
{
    const CObj *key = hash_iter_key(it->it);
    return key ? cobj_str_get(key) : nullptr;
}

void ini_section_iter_free(IniSectionIter *it)
{
    if (it == nullptr)
        return;
    // The hash iterator is released with free, the wrapper made by new with delete.
    std::free(it->it);
    delete it;
}

static void skip_to_key(IniKeyIter *it)
{
    while (!hash_iter_end(it->it)) {
        const char *text = cobj_str_get(hash_iter_key(it->it));
        // The prefix includes the separator, so section "net" matches "net:port" but neither
        // "network:port" nor its own entry "net".
        if (text && std::strncmp(text, it->prefix.c_str(), it->prefix.size()) == 0)
            return;
        hash_iter_next(it->it);
    }
}

IniKeyIter *ini_key_iter_new(IniDoc *doc, const char *section)
{
    // The prefix is a copy, so the caller's section text need not outlive this call.
    IniKeyIter *it = new IniKeyIter{hash_iter_new(doc->map), std::string(section) + kSeparator};
    skip_to_key(it);
    return it;
}

void ini_key_iter_next(IniKeyIter *it)
{
    if (hash_iter_end(it->it))
        return;
    hash_iter_next(it->it);
    skip_to_key(it);
}

bool ini_key_iter_end(const IniKeyIter *it)
{
    return hash_iter_end(it->it);
}

const char *ini_key_iter_key(const IniKeyIter *it)
{
    const CObj *key = hash_iter_key(it->it);
    // Steps over the prefix to the bare key: "net:port" with the 4-character prefix "net:" gives
    // "port".
    return key ? cobj_str_get(key) + it->prefix.size() : nullptr;
}

const char *ini_key_iter_value(const IniKeyIter *it)
{
    const CObj *value = hash_iter_value(it->it);
    return value ? cobj_str_get(value) : nullptr;
}

void ini_key_iter_free(IniKeyIter *it)
{
    if (it == nullptr)
        return;
    std::free(it->it);
    delete it;
}

void ini_dump(FILE *file, IniDoc *doc)
{
    // Keys before the first section would otherwise be lost on a save.
    dump_keys(file, doc, "");
    IniSectionIter *it = ini_section_iter_new(doc);
    // Sections come out in the order the hash iterator yields them, and each one walks the whole
    // map again for its keys. Comment lines were not stored by ini_load, so none are written.
    for (; !ini_section_iter_end(it); ini_section_iter_next(it)) {
        const char *name = ini_section_iter_name(it);
        if (name[0] == '\0')
            continue; // its keys went out first
        std::fprintf(file, "[%s]\n", name);
        dump_keys(file, doc, name);
        std::fputc('\n', file);
    }
    ini_section_iter_free(it);
    std::fflush(file);
}

int ini_save(IniDoc *doc, const char *path)
{
    // The callback reports success without checking its writes, because ex_file_save itself checks
    // for a failed write, flush, close or rename and then leaves the old file as it was.
    const bool ok = ex_file_save(path, [doc](FILE *f) {
        ini_dump(f, doc);
        return true;
    });
    return ok ? 0 : -1;
}

int ini_save_self(IniDoc *doc)
{
    // Uses the path copied by ini_load, so this replaces the file the document was read from.
    return ini_save(doc, doc->path);
}
