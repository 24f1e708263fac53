// Waiting for a condition in tests: checks it (processing the window thread's events
// meanwhile) until it holds or the bound passes. Never a fixed sleep.
#pragma once

#include <chrono>
#include <functional>

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
