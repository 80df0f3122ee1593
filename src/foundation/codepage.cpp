#include "foundation/codepage.h"

std::string utf8_to_ansi(const char *text)
{
    return text ? std::string(text) : std::string();
}

std::string ansi_to_utf8(const char *text)
{
    return text ? std::string(text) : std::string();
}
