// The event codes that the engine posts to its clients (wParam of the client's message).
#pragma once

#include <cstdint>

namespace engine {

// Byte-progress codes lie below 0x4000. The operation codes form groups of 0x10 in which the low
// digit is 0 for start, 1 for success and 2 for error.
constexpr uint32_t VRE_notifyBytesRead = 0x404;
constexpr uint32_t VRE_notifyBytesWritten = 0x406;
constexpr uint32_t VRE_notifyFileGet = 0x4000;

// E.g. a put posts 0x4030 when it starts, then 0x4031 or 0x4032 when it ends.
constexpr uint32_t VRE_notifyPutFileStart = 0x4030;
constexpr uint32_t VRE_notifyPutFileSuccess = 0x4031;
constexpr uint32_t VRE_notifyPutFileError = 0x4032;
constexpr uint32_t VRE_notifyGetFileStart = 0x4040;
constexpr uint32_t VRE_notifyGetFileSuccess = 0x4041;
constexpr uint32_t VRE_notifyGetFileError = 0x4042;
constexpr uint32_t VRE_notifyGetFilesStart = 0x4050;
constexpr uint32_t VRE_notifyGetFilesSuccess = 0x4051;
constexpr uint32_t VRE_notifyGetFilesError = 0x4052;
constexpr uint32_t VRE_notifyExecStart = 0x4060;
constexpr uint32_t VRE_notifyExecSuccess = 0x4061;
constexpr uint32_t VRE_notifyExecError = 0x4062;
constexpr uint32_t VRE_notifyMachStart = 0x4070;
constexpr uint32_t VRE_notifyMachSuccess = 0x4071;
constexpr uint32_t VRE_notifyMachError = 0x4072;

}  // namespace engine
