// Work too long for the GUI thread (a save over many stations) run on a thread of its own while the
// caller waits for it as any watched wait (core/wait_watch.h): repainting, the progress window after
// a moment.
#ifndef VEXA_CORE_WAIT_RUN_H
#define VEXA_CORE_WAIT_RUN_H

#include <functional>

#include <QStringList>

// Runs work on a thread of its own, waits for it, and returns what it returned. Work that has begun
// writing a file is not abandoned: a cancel closes the window for good and the call still returns
// only once work has ended; *cancelled (when given) tells whether the operator cancelled. work must
// not touch what the caller's events change meanwhile.
bool wait_watched_run(const std::function<bool()> &work, const QStringList &stations = QStringList(),
                      bool *cancelled = nullptr);

#endif
