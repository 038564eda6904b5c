#pragma once

// Waiting in a test for something another thread or process does.

#include <functional>

namespace testsupport {

// Polls condition until it holds or timeoutMs passed and returns its last result. Between
// polls it runs idle: a short sleep when none is given; a test on the GUI thread passes one that
// handles the thread's events, so the awaited signal can arrive.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs,
               const std::function<void()>& idle = {});

} // namespace testsupport
