// The engine program: its start-up sequence and its registration, then its window and its
// life (engine/window/engine_program.h). Runs on the program's main thread and returns the
// process's exit code.
#pragma once

#include <string>

namespace engine {

constexpr const char* kVeltraProgId = "VELTRA";
constexpr const char* kVeltraClsid = "{AA804D23-EBA5-11CF-ADDC-0020AFD48852}";
constexpr const char* kDocumentProgId = "E7.Document";
constexpr const char* kDocumentClsid = "{46502560-E6F4-11CF-ADDC-0020AFD48852}";
constexpr const char* kEngineMutex = "Veltra.Engine.Mutex";
// The class name of the engine's window.
constexpr const char* kEngineWindowClass = "VeltraEngine";

// `arguments`: the command line without the program's path.
int RunVeltraApplication(const std::string& arguments);

}  // namespace engine
