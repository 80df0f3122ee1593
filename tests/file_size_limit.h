// A full disk for the scope: writes past n bytes of a file fail with EFBIG (the soft file-size
// limit, SIGXFSZ ignored meanwhile so that the process is not ended). Header-only.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace test_util {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t n)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_old_sig = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        lim.rlim_cur = n;
        m_set = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_sig);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_old_sig)(int) = SIG_DFL;
    bool m_set = false;
};

}  // namespace test_util
