#ifndef PLATFORM_MAPPED_H
#define PLATFORM_MAPPED_H

#include <functional>

namespace platform {

// Runs read, which reads memory mapped from a file. A file cut shorter by another program
// while it is mapped takes the pages past its new end away, and touching one ends the process
// (SIGBUS); here that ends read instead: false, read cut short where it was (what it had made
// stays as it was, its destructors not run). Only plain reading belongs in read: no lock taken,
// nothing whose half-done state matters. True when read ran to its end.
bool readMapped(const std::function<void()> &read);

} // namespace platform

#endif
