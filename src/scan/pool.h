// The threads that a scanning command shares its work out to. Commands still
// run one at a time; a command may use the pool inside itself, and it waits
// for all of its work before it returns.
#pragma once

#include <cstddef>

#include "base/function_ref.h"

namespace vd::scan {

// How many threads a scan uses, the calling thread included. By default the
// machine's number of processors (at most 8: more gain nothing when the
// files come from the page cache). Tests, benchmarks and the driver's
// "--threads N" set it.
void set_threads(unsigned n);
unsigned threads();

namespace detail {
using Task = FunctionRef<void(std::size_t)>;
void run(std::size_t count, Task task);
}  // namespace detail

// Calls fn(i) for every i in [0, count), spread over the threads; returns when
// all calls have returned. Each i is taken by exactly one thread; which one,
// and in what order, is not fixed, so fn writes only to slot i of its output.
// One job runs at a time: fn must not call parallel_for itself.
template <class F>
void parallel_for(std::size_t count, F&& fn) {
    detail::run(count, fn);
}

}  // namespace vd::scan
