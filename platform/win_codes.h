// Result codes, message numbers and constants that callers and peers of the suite see.
// They keep the values Windows gives them, because stored files, automation clients and
// window messages carry them as numbers.
#pragma once

#include <cstdint>

namespace platform {

// System error codes (the values GetLastError and the registry functions answer).
enum WinError : int32_t {
  // Registry and file calls return these as their status, and ERROR_SUCCESS (0) is the only
  // success value, so callers compare with it rather than testing for nonzero.
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_BAD_FORMAT = 11,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_DISK_FULL = 112,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_ENVVAR_NOT_FOUND = 203,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_MORE_DATA = 234,
  // 258 is the same number as the wait result WAIT_TIMEOUT (0x102). One is a system error code and
  // the other is a wait result, so the meaning depends on which call answered.
  ERROR_WAIT_TIMEOUT = 258,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_NOT_OWNER = 288,
  ERROR_MUTANT_LIMIT_EXCEEDED = 587,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_NO_TOKEN = 1008,
  ERROR_BADDB = 1009,
  ERROR_BADKEY = 1010,
  ERROR_CANTOPEN = 1011,
  ERROR_CANTREAD = 1012,
  ERROR_CANTWRITE = 1013,
  ERROR_REGISTRY_CORRUPT = 1015,
  ERROR_KEY_DELETED = 1018,
  ERROR_CHILD_MUST_BE_VOLATILE = 1021,
  ERROR_SERVICE_DOES_NOT_EXIST = 1060,
  ERROR_INVALID_WINDOW_HANDLE = 1400,
  ERROR_CLASS_DOES_NOT_EXIST = 1411,
  ERROR_TIMEOUT = 1460,
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
  ERROR_RESOURCE_LANG_NOT_FOUND = 1815,
  // The enumerators are not in numeric order (1338 comes after 1815), so code must not rely on
  // their listing order or treat the list as a range.
  ERROR_INVALID_SECURITY_DESCR = 1338,
};

// Access rights of files and FTP files (CreateFile, FtpOpenFile).
constexpr uint32_t GENERIC_READ = 0x80000000;
// Access bits combine with OR: GENERIC_READ | GENERIC_WRITE is 0xC0000000, which asks for reading
// and writing.
constexpr uint32_t GENERIC_WRITE = 0x40000000;

// File attributes (local files and listed FTP entries).
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
// Attribute bits also combine, so a read-only directory is 0x11.
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
// NORMAL means that no other attribute is set, so it is not combined with the bits above.
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// Wait results.
constexpr uint32_t WAIT_OBJECT_0 = 0x00000000;
constexpr uint32_t WAIT_ABANDONED = 0x00000080;
// An alias of WAIT_ABANDONED. With several handles, WAIT_ABANDONED_0 + i names the i-th handle, as
// WAIT_OBJECT_0 + i does for a signalled one.
constexpr uint32_t WAIT_ABANDONED_0 = WAIT_ABANDONED;
constexpr uint32_t WAIT_TIMEOUT = 0x00000102;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
// Same bits as WAIT_FAILED. INFINITE is a timeout passed in, while WAIT_FAILED is a result coming
// out, so a wait's answer is never compared with INFINITE.
constexpr uint32_t INFINITE = 0xFFFFFFFF;
// A wait on several objects takes at most 64 handles, so the index in WAIT_OBJECT_0 + i runs from
// 0 to 63.
constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// COM and automation results.
constexpr int32_t S_OK = 0;
// S_FALSE is a success. Any result of 0 or more succeeds, and only the negative codes below fail.
constexpr int32_t S_FALSE = 1;
// The casts keep the high bit, which makes each failure code negative as int32_t; for example,
// 0x80004001 becomes -2147467263.
constexpr int32_t E_NOTIMPL = static_cast<int32_t>(0x80004001);
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002);
constexpr int32_t E_POINTER = static_cast<int32_t>(0x80004003);
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005);
constexpr int32_t E_UNEXPECTED = static_cast<int32_t>(0x8000FFFF);
// Codes of the form 0x8007xxxx carry a system error in their low 16 bits: 0x80070005 holds
// ERROR_ACCESS_DENIED (5), 0x8007000E holds ERROR_OUTOFMEMORY (14) and 0x80070057 holds
// ERROR_INVALID_PARAMETER (87).
constexpr int32_t E_ACCESSDENIED = static_cast<int32_t>(0x80070005);
constexpr int32_t E_OUTOFMEMORY = static_cast<int32_t>(0x8007000E);
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057);
constexpr int32_t CLASS_E_NOAGGREGATION = static_cast<int32_t>(0x80040110);
constexpr int32_t CLASS_E_CLASSNOTAVAILABLE = static_cast<int32_t>(0x80040111);
constexpr int32_t REGDB_E_CLASSNOTREG = static_cast<int32_t>(0x80040154);
constexpr int32_t CO_E_SERVER_EXEC_FAILURE = static_cast<int32_t>(0x80080005);
constexpr int32_t RPC_E_DISCONNECTED = static_cast<int32_t>(0x80010108);
constexpr int32_t RPC_E_SERVER_DIED = static_cast<int32_t>(0x80010007);
constexpr int32_t DISP_E_UNKNOWNINTERFACE = static_cast<int32_t>(0x80020001);
constexpr int32_t DISP_E_MEMBERNOTFOUND = static_cast<int32_t>(0x80020003);
constexpr int32_t DISP_E_PARAMNOTFOUND = static_cast<int32_t>(0x80020004);
constexpr int32_t DISP_E_TYPEMISMATCH = static_cast<int32_t>(0x80020005);
constexpr int32_t DISP_E_UNKNOWNNAME = static_cast<int32_t>(0x80020006);
constexpr int32_t DISP_E_EXCEPTION = static_cast<int32_t>(0x80020009);
constexpr int32_t DISP_E_OVERFLOW = static_cast<int32_t>(0x8002000A);
constexpr int32_t DISP_E_BADPARAMCOUNT = static_cast<int32_t>(0x8002000E);
constexpr int32_t MK_E_UNAVAILABLE = static_cast<int32_t>(0x800401E3);

// WMI results.
constexpr int32_t WBEM_S_FALSE = 1;  // an enumerator has no more objects
constexpr int32_t WBEM_E_FAILED = static_cast<int32_t>(0x80041001);
constexpr int32_t WBEM_E_NOT_FOUND = static_cast<int32_t>(0x80041002);
constexpr int32_t WBEM_E_NOT_AVAILABLE = static_cast<int32_t>(0x80041009);
constexpr int32_t WBEM_E_INVALID_NAMESPACE = static_cast<int32_t>(0x8004100E);
constexpr int32_t WBEM_E_INVALID_CLASS = static_cast<int32_t>(0x80041010);
constexpr int32_t WBEM_E_INVALID_QUERY = static_cast<int32_t>(0x80041017);
constexpr int32_t WBEM_E_INVALID_QUERY_TYPE = static_cast<int32_t>(0x80041018);

// Trust verification results.
constexpr int32_t TRUST_E_ACTION_UNKNOWN = static_cast<int32_t>(0x800B0002);
constexpr int32_t TRUST_E_SUBJECT_FORM_UNKNOWN = static_cast<int32_t>(0x800B0003);
constexpr int32_t TRUST_E_SUBJECT_NOT_TRUSTED = static_cast<int32_t>(0x800B0004);
constexpr int32_t TRUST_E_NOSIGNATURE = static_cast<int32_t>(0x800B0100);
constexpr int32_t CERT_E_EXPIRED = static_cast<int32_t>(0x800B0101);
constexpr int32_t CERT_E_UNTRUSTEDROOT = static_cast<int32_t>(0x800B0109);
constexpr int32_t CERT_E_CHAINING = static_cast<int32_t>(0x800B010A);
constexpr int32_t TRUST_E_FAIL = static_cast<int32_t>(0x800B010B);
constexpr int32_t CERT_E_WRONG_USAGE = static_cast<int32_t>(0x800B0110);
// Its upper word is 0x8009, not the 0x800B of the trust and certificate codes around it, so a
// range test on 0x800B alone misses it.
constexpr int32_t TRUST_E_BAD_DIGEST = static_cast<int32_t>(0x80096010);
constexpr int32_t TRUST_E_BASIC_CONSTRAINTS = static_cast<int32_t>(0x80096019);

// Window messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
// At shutdown, WM_ENDSESSION (0x16) is sent after WM_QUERYENDSESSION (0x11), even though it is
// listed first here.
constexpr uint32_t WM_ENDSESSION = 0x0016;
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
// Message numbers from WM_USER up are private to a window class, and those from WM_APP up are
// private to the application.
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// WM_ACTIVATE states (wParam).
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;

// PeekMessage options.
constexpr uint32_t PM_NOREMOVE = 0x0000;
constexpr uint32_t PM_REMOVE = 0x0001;

// ShowWindow commands.
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOWMAXIMIZED = 3;
constexpr int32_t SW_SHOWNOACTIVATE = 4;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_MINIMIZE = 6;
constexpr int32_t SW_SHOWMINNOACTIVE = 7;
constexpr int32_t SW_SHOWNA = 8;
constexpr int32_t SW_RESTORE = 9;
constexpr int32_t SW_SHOWDEFAULT = 10;

// Registry value types.
enum RegType : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  // This holds the same four bytes as REG_DWORD, but with the most significant byte first.
  REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6,
  REG_MULTI_SZ = 7,
  // At 11, REG_QWORD does not follow REG_MULTI_SZ's number, so the enum is not dense and a value
  // must not be used as an index.
  REG_QWORD = 11,
};

}  // namespace platform
