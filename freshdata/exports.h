// The exported functions of freshdata.dll, with C linkage. Every other symbol of the library
// is hidden. Each export catches whatever goes wrong inside it and answers its failure value.
#pragma once

#include <cstdint>

#define FRESHDATA_EXPORT extern "C" __attribute__((visibility("default")))

FRESHDATA_EXPORT int32_t AzuFresh_Initialize(int32_t refresh);
FRESHDATA_EXPORT int32_t AzuFresh_GetBackgroundMode(void);
FRESHDATA_EXPORT int32_t AzuFresh_GetBackgroundSchedule(void);
FRESHDATA_EXPORT int32_t AzuFresh_GetBackgroundNotify(void);
FRESHDATA_EXPORT int32_t AzuFresh_GetBackgroundRemind(void);
FRESHDATA_EXPORT int32_t AzuFresh_SetBackgroundMode(int32_t value);
FRESHDATA_EXPORT int32_t AzuFresh_SetBackgroundSchedule(int32_t value);
FRESHDATA_EXPORT int32_t AzuFresh_SetBackgroundNotify(int32_t value);
FRESHDATA_EXPORT int32_t AzuFresh_SetBackgroundRemind(int32_t value);
FRESHDATA_EXPORT int32_t AzuFresh_GetCompanyID(char* buffer, int32_t size);
FRESHDATA_EXPORT int32_t AzuFresh_GetDownloadAspURL(char* buffer, int32_t size);
FRESHDATA_EXPORT int32_t AzuFresh_GetLastUpdateTime(int32_t* month, int32_t* day, int32_t* year,
                                                    int32_t* hour, int32_t* minute);
FRESHDATA_EXPORT int32_t AzuFresh_GetFirstConnectFlag(void);
FRESHDATA_EXPORT int32_t AzuFresh_GetNumPackages(void);
FRESHDATA_EXPORT int32_t AzuFresh_GetPackage(void* record, int32_t index);
FRESHDATA_EXPORT int32_t AzuFresh_SetPackageEnabled(int32_t value, int32_t index);
FRESHDATA_EXPORT int32_t AzuFresh_SetPackageDownloaded(int32_t value, int32_t index);
FRESHDATA_EXPORT int32_t AzuFresh_SetPackageSeen(int32_t value, int32_t index);
FRESHDATA_EXPORT int32_t AzuFresh_SetPackagesNotified(void);
FRESHDATA_EXPORT int32_t AzuFresh_SetPackagesSeen(void);
FRESHDATA_EXPORT int32_t AzuFresh_SaveSettings(void);
FRESHDATA_EXPORT int32_t AzuApplet(uint32_t window, int32_t code, int32_t wParam, int32_t lParam);

// The in-process server entry points of a library that registers no classes.
FRESHDATA_EXPORT int32_t DllGetClassObject(const void* classId, const void* interfaceId,
                                           void** object);
FRESHDATA_EXPORT int32_t DllCanUnloadNow(void);
FRESHDATA_EXPORT int32_t DllRegisterServer(void);
