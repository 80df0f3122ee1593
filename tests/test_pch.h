// The headers that nearly every test program parses, precompiled once per group of test programs
// in clang builds (vexa_add_tests). Qt's modules join where the group's programs see them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<QtCore>)
#include <QtCore>
#endif
#if __has_include(<QtTest>)
#include <QtTest>
#endif
#if __has_include(<QtWidgets>)
#include <QtWidgets>
#endif
