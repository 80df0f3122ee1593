// The system headers the libraries' files parse again and again, precompiled once per library in
// clang builds (vexa_add_library). Qt's modules join where the library sees them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<QtCore>)
#include <QtCore>
#endif
#if __has_include(<QtXml>)
#include <QtXml>
#endif
#if __has_include(<QtWidgets>)
#include <QtWidgets>
#endif
