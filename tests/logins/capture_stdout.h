#pragma once
// Runs a call with file descriptor 1 sent to a temporary file and returns what the
// call wrote through stdio, flushed, byte for byte.

#include <functional>
#include <string>

std::string capture_stdout(const std::function<void()>& call);
