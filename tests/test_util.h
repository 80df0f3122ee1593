// Helpers every test program may use: a bounded wait on a condition, a temporary folder that goes
// away with its files, the output of a console command, a capture of the log and a count of
// substrings. Header-only.
//
//   EXPECT_TRUE(test_util::eventually([&] { return peer.received() >= 2; }));
//   test_util::TempDir dir("vexa_ini");  const std::string p = dir.write("a.ini", "[s]\n");
//   clog_add_sink("capture", &test_util::LogCapture::write, nullptr);
//   EXPECT_TRUE(test_util::LogCapture::get().wait_for("connect to remote failed!"));
//   test_util::WorkDir work("vexa_cfg");         // files the code writes to "./" land in work.dir()
//   test_util::PrivateUserDirs user("vexa_user"); // HOME and the XDG folders of a made-up user
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "foundation/cli.h"
#include "foundation/cstring.h"

namespace test_util {

// Generous: sanitizer builds on a loaded 2-core machine are slow.
constexpr std::chrono::milliseconds kWait(20000);

// Polls pred until it holds or limit has passed; the condition is checked once more at the limit.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = kWait,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return pred();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// How many times what stands in text (overlapping places count).
inline size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What the console answers to one command line.
inline std::string cli_output(const char *line)
{
    CString *out = cstring_new();
    cli_exec(line, out);
    std::string text = cstring_data(out);
    cstring_free(out);
    return text;
}

// A fresh folder under /tmp named "<prefix>_XXXXXX", removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string &prefix)
    {
        std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
        if (mkdtemp(&tmpl[0]))
            m_dir = tmpl;
        EXPECT_FALSE(m_dir.empty()) << "no temporary folder for " << prefix;
    }
    ~TempDir()
    {
        if (!m_dir.empty())
            nftw(m_dir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &dir() const { return m_dir; }
    std::string path(const std::string &name) const { return m_dir + "/" + name; }

    // Writes the file name in the folder with exactly these bytes; its path.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        const std::string p = path(name);
        FILE *f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr) << p;
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }

    // The whole file at p; empty when it cannot be read.
    static std::string read(const std::string &p)
    {
        std::string out;
        FILE *f = std::fopen(p.c_str(), "rb");
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }

private:
    static int remove_entry(const char *p, const struct stat *, int, struct FTW *) { return std::remove(p); }

    std::string m_dir;
};

// Sets an environment variable (null unsets it) and restores the earlier value at the end.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        const char *old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// A temporary folder that is the working folder while the object lives: ctest runs test programs
// in parallel, and code that writes "./cfg_center.xml" or "logger.d/" must not meet another's files.
class WorkDir {
public:
    explicit WorkDir(const std::string &prefix) : m_tmp(prefix)
    {
        char buf[4096];
        if (getcwd(buf, sizeof buf))
            m_old = buf;
        EXPECT_EQ(chdir(m_tmp.dir().c_str()), 0) << m_tmp.dir();
    }
    ~WorkDir()
    {
        if (!m_old.empty() && chdir(m_old.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_old;
    }
    const std::string &dir() const { return m_tmp.dir(); }
    std::string path(const std::string &name) const { return m_tmp.path(name); }
    std::string write(const std::string &name, const std::string &bytes) const { return m_tmp.write(name, bytes); }

private:
    TempDir m_tmp;
    std::string m_old;
};

// HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR of a made-up user in a temporary folder, so that nothing a
// test does reaches the real user's data or keyring. With no_bus set, the D-Bus session address
// points at a socket that does not exist: the Secret Service cannot answer and the key file is used.
class PrivateUserDirs {
public:
    PrivateUserDirs(const std::string &prefix, bool no_bus)
        : m_tmp(prefix), m_home("HOME", m_tmp.dir().c_str()),
          m_data("XDG_DATA_HOME", (m_tmp.dir() + "/data").c_str()),
          m_run("XDG_RUNTIME_DIR", (m_tmp.dir() + "/run").c_str()),
          m_bus("DBUS_SESSION_BUS_ADDRESS",
                no_bus ? ("unix:path=" + m_tmp.dir() + "/no-bus").c_str() : std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        EXPECT_EQ(mkdir((m_tmp.dir() + "/run").c_str(), 0700), 0);
    }
    const std::string &dir() const { return m_tmp.dir(); }
    std::string data_dir() const { return m_tmp.dir() + "/data"; }

private:
    TempDir m_tmp;
    ScopedEnv m_home;
    ScopedEnv m_data;
    ScopedEnv m_run;
    ScopedEnv m_bus;
};

// Every log line, through a sink a test installs with clog_add_sink(..., &LogCapture::write, ...).
// Never destroyed: the library's threads may still log while the program exits.
class LogCapture {
public:
    static LogCapture &get()
    {
        static LogCapture *c = new LogCapture;
        return *c;
    }
    static void write(const char *text)
    {
        LogCapture &c = get();
        {
            std::lock_guard<std::mutex> g(c.m_m);
            c.m_lines.emplace_back(text);
        }
        c.m_cv.notify_all();
    }

    // Lines holding needle.
    size_t count(const std::string &needle)
    {
        std::lock_guard<std::mutex> g(m_m);
        return count_locked(needle);
    }
    bool has(const std::string &needle) { return count(needle) > 0; }
    // True once n lines hold needle, false when limit passes first.
    bool wait_count(const std::string &needle, size_t n, std::chrono::milliseconds limit = kWait)
    {
        std::unique_lock<std::mutex> g(m_m);
        return m_cv.wait_for(g, limit, [&] { return count_locked(needle) >= n; });
    }
    bool wait_for(const std::string &needle, std::chrono::milliseconds limit = kWait)
    {
        return wait_count(needle, 1, limit);
    }
    // Everything logged so far, line after line.
    std::string text()
    {
        std::lock_guard<std::mutex> g(m_m);
        std::string all;
        for (const std::string &l : m_lines)
            all += l;
        return all;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_m);
        m_lines.clear();
    }

private:
    size_t count_locked(const std::string &needle) const
    {
        size_t n = 0;
        for (const std::string &l : m_lines)
            n += l.find(needle) != std::string::npos;
        return n;
    }

    std::mutex m_m;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

// A fuzz target's seed kept equal to the bytes a test builds from a layout: with
// VEXA_WRITE_FUZZ_SEEDS=1 the test writes it anew (after a change of the layout); the file must then
// hold exactly these bytes.
inline void CheckFuzzSeed(const std::string &path, const std::string &bytes)
{
    const char *write = std::getenv("VEXA_WRITE_FUZZ_SEEDS");
    if (write != nullptr && std::string(write) == "1") {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(TempDir::read(path), bytes) << path;
}

}  // namespace test_util
