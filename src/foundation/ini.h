// INI files read into a hash map, with access to values, walks over sections and keys, and
// writing back. The line grammar and messages follow the iniparser library: "[section]" lines,
// "key = value" lines with optional quotes, '#' and ';' comments, '\' continuation lines.
// A document has no lock of its own: one thread uses it at a time.
#pragma once
#include "foundation/chash.h"

#include <cstdio>

enum {
    INI_LINE_SIZE = 1024, // read buffer per line, the terminating NUL included
    INI_KEY_MAX = 511,    // longest "section:key" text
};

// A section is stored under its name with a null value, a key under "section:key" with a copy of
// its value; keys before the first section belong to the section with the empty name.
struct IniDoc {
    char *path;
    bool eof;
    int section_count;
    CHash *map; // "str" keys to "str" values
};

struct IniSectionIter;
struct IniKeyIter;

// Null when the file cannot be opened, is no regular file or holds a line too long for the read
// buffer (told on standard error). Lines with syntax errors are told and skipped.
IniDoc *ini_load(const char *path);
// Null is ignored.
void ini_free(IniDoc *doc);

// Borrowed value text, or null.
const char *ini_get(IniDoc *doc, const char *section, const char *key);
// Adds the section when it is new and stores a copy of value (null allowed).
void ini_set(IniDoc *doc, const char *section, const char *key, const char *value);
int ini_section_count(const IniDoc *doc);

// Sections in hash-map order.
IniSectionIter *ini_section_iter_new(IniDoc *doc);
void ini_section_iter_next(IniSectionIter *it);
bool ini_section_iter_end(const IniSectionIter *it);
const char *ini_section_iter_name(const IniSectionIter *it);
void ini_section_iter_free(IniSectionIter *it);

// Keys of one section in hash-map order; the key text is the part after "section:".
IniKeyIter *ini_key_iter_new(IniDoc *doc, const char *section);
void ini_key_iter_next(IniKeyIter *it);
bool ini_key_iter_end(const IniKeyIter *it);
const char *ini_key_iter_key(const IniKeyIter *it);
const char *ini_key_iter_value(const IniKeyIter *it);
void ini_key_iter_free(IniKeyIter *it);

// Keys of the unnamed section first, then "[section]" and "key = value" lines per section, each
// section followed by an empty line. Values that would not read back unchanged are quoted.
void ini_dump(FILE *file, IniDoc *doc);
// Writes the file whole or not at all (ex_file_save): 0, or -1 with the old file left as it was.
int ini_save(IniDoc *doc, const char *path);
int ini_save_self(IniDoc *doc);

// Removes leading and trailing whitespace in place.
void ini_str_strip(char *text);
