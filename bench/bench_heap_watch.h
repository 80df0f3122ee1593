// The heap an export holds: the export writes into a sink that notes the heap in use whenever it is
// handed a block, and the peak is taken over the heap in use before the export began. An export that
// streams holds the same whatever the size of its output.
#pragma once

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

struct ExportHeap {
    double heap_kb = 0; // peak over what was held before
    double out_mb = 0;  // bytes the export wrote
    double seconds = 0;
};

// export_to(FILE *) must return true; anything else stops the benchmark.
template <class Export> ExportHeap watch_export_heap(Export export_to)
{
    struct Sink {
        size_t peak = 0;
        size_t bytes = 0;
        static ssize_t write(void *cookie, const char *, size_t n)
        {
            Sink *s = static_cast<Sink *>(cookie);
            s->peak = std::max(s->peak, mallinfo2().uordblks);
            s->bytes += n;
            return static_cast<ssize_t>(n);
        }
    } sink;
    cookie_io_functions_t io{};
    io.write = &Sink::write;
    FILE *f = fopencookie(&sink, "w", io);
    if (!f)
        abort();
    const size_t before = mallinfo2().uordblks;
    const auto t0 = std::chrono::steady_clock::now();
    if (!export_to(f))
        abort();
    fclose(f);
    ExportHeap r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.heap_kb = sink.peak > before ? static_cast<double>(sink.peak - before) / 1024.0 : 0.0;
    r.out_mb = static_cast<double>(sink.bytes) / 1e6;
    return r;
}
