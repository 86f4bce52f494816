// The event codes that the engine reports for its work: the transfer events (session, bytes,
// end) and the start, success and error events of each task kind. Clients receive them as
// wParam of the message they registered; the value travels in lParam.
#pragma once

#include <cstdint>

namespace engine {

// Transfer events.
constexpr uint32_t VRE_notifyCheck = 0x400;  // after each wildcard entry; answer: go on or not
constexpr uint32_t VRE_notifyStart = 0x401;  // first event of every transfer
constexpr uint32_t VRE_notifyStartSession = 0x402;       // just before the Internet session opens
constexpr uint32_t VRE_notifyConnected = 0x403;          // connected and the source is open
constexpr uint32_t VRE_notifyBytesRead = 0x404;          // bytes of this downloaded piece
constexpr uint32_t VRE_notifyBytesReadTotal = 0x405;     // bytes so far, before 0x404
constexpr uint32_t VRE_notifyBytesWritten = 0x406;       // bytes of this uploaded piece
constexpr uint32_t VRE_notifyBytesWrittenTotal = 0x407;  // bytes sent so far, before 0x406
constexpr uint32_t VRE_notifyEndTransfer = 0x408;        // the local file is closed
constexpr uint32_t VRE_notifyEndError = 0x409;           // the transfer failed or was stopped
constexpr uint32_t VRE_notifyEndSession = 0x40A;         // connection and session are closed
constexpr uint32_t VRE_notifyEndSuccess = 0x40B;         // a single-file transfer succeeded
constexpr uint32_t VRE_notifyEnd = 0x40C;                // last event of every transfer
constexpr uint32_t VRE_notifyFileGet = 0x4000;           // single-file download, after 0x401
constexpr uint32_t VRE_notifyFilePut = 0x4001;           // upload, after 0x401
constexpr uint32_t VRE_notifyDirItem = 0x4002;           // wildcard entry; value: its number from 0
constexpr uint32_t VRE_notifyDirGet = 0x4003;            // a wildcard download fetches the entry

// Task events: start, success and error (value: the task's error code) of each kind.
// The update and auto codes are defined for clients; the engine never sends them.
constexpr uint32_t VRE_notifyUpdateStart = 0x4010;
constexpr uint32_t VRE_notifyUpdateSuccess = 0x4011;
constexpr uint32_t VRE_notifyUpdateError = 0x4012;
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
constexpr uint32_t VRE_notifyAutoStart = 0x4080;
constexpr uint32_t VRE_notifyAutoSuccess = 0x4081;
constexpr uint32_t VRE_notifyAutoError = 0x4082;

// The name of a code ("VRE_notifyBytesRead"); nullptr for a code that is not an event.
const char* NotifyCodeName(uint32_t code);

}  // namespace engine
