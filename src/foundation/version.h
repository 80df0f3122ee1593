// The centre's version numbers, in one place for every layer: the about line shows them and the TBL
// files the centre writes carry them.
#pragma once

enum {
    VEXA_VERSION_MAJOR = 2,
    VEXA_VERSION_MINOR = 9,
    VEXA_VERSION_PATCH = 8,
};
