// The engine file's version as its window and its about box show it. Any thread.
#pragma once

#include <string>

namespace engine {

// "%d.%d.%d.%d" of the engine file's version ("0.0.0.0" when the file carries none).
std::string EngineVersionText();
// The engine window's title: the version text, then " - Jan 25 2007 @ 16:39:21 - RELEASE".
std::string EngineWindowTitle();

}  // namespace engine
