// Arbitrary INI text through the loader, the section and key walks and the writer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/clog.h"
#include "input_file.h"
#include "foundation/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    static const std::string path = fuzz_input_path("fuzz_ini", ".ini");
    if (!fuzz_input_to_file(path, data, size))
        return 0;

    IniDoc *doc = ini_load(path.c_str());
    std::remove(path.c_str()); // nothing of a run stays behind, however it ends
    if (doc == nullptr)
        return 0;
    IniSectionIter *s = ini_section_iter_new(doc);
    for (; !ini_section_iter_end(s); ini_section_iter_next(s)) {
        IniKeyIter *k = ini_key_iter_new(doc, ini_section_iter_name(s));
        for (; !ini_key_iter_end(k); ini_key_iter_next(k))
            (void)ini_get(doc, ini_section_iter_name(s), ini_key_iter_key(k));
        ini_key_iter_free(k);
    }
    ini_section_iter_free(s);
    FILE *sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) {
        ini_dump(sink, doc);
        std::fclose(sink);
    }
    ini_free(doc);
    return 0;
}
