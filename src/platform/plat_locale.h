// Number formatting that must not follow the user's locale: file exports write a '.' as decimal
// point whatever locale the program runs under (Qt sets the process locale from the environment).
#pragma once

// While it lives, the calling thread formats and parses numbers under the C locale; the thread's
// other locale categories and every other thread are left alone. Belongs to the thread that made it.
class PlatCNumericScope {
public:
    PlatCNumericScope();
    ~PlatCNumericScope();
    PlatCNumericScope(const PlatCNumericScope &) = delete;
    PlatCNumericScope &operator=(const PlatCNumericScope &) = delete;

private:
    void *m_c = nullptr;    // the thread's locale with C numbers; null when none could be made
    void *m_prev = nullptr; // the thread's locale before
};
