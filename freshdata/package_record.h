// The package record that AzuFresh_GetPackage fills: 948 bytes, 32-bit little-endian
// integers, strings cut to their field by plain copying (a string that fills its field has
// no terminating NUL, so readers bound each string by its field size).
#pragma once

#include <cstddef>
#include <cstdint>

namespace freshdata {

struct PackageRecord {
  char sName[100];
  char sDesc[100];
  char sLocalURL[300];
  char sURL[300];
  int32_t downloadSize;
  int32_t enabled;
  int32_t status;
  int32_t softwareType;
  char reboot[100];
  int32_t seen;
  int32_t downloaded;
  int32_t upMonth;
  int32_t upDay;
  int32_t upYear;
  int32_t upHour;
  int32_t upMinute;
  int32_t itemIndex;
};

static_assert(sizeof(PackageRecord) == 948);
static_assert(offsetof(PackageRecord, sName) == 0);
static_assert(offsetof(PackageRecord, sDesc) == 100);
static_assert(offsetof(PackageRecord, sLocalURL) == 200);
static_assert(offsetof(PackageRecord, sURL) == 500);
static_assert(offsetof(PackageRecord, downloadSize) == 800);
static_assert(offsetof(PackageRecord, enabled) == 804);
static_assert(offsetof(PackageRecord, status) == 808);
static_assert(offsetof(PackageRecord, softwareType) == 812);
static_assert(offsetof(PackageRecord, reboot) == 816);
static_assert(offsetof(PackageRecord, seen) == 916);
static_assert(offsetof(PackageRecord, downloaded) == 920);
static_assert(offsetof(PackageRecord, upMonth) == 924);
static_assert(offsetof(PackageRecord, upDay) == 928);
static_assert(offsetof(PackageRecord, upYear) == 932);
static_assert(offsetof(PackageRecord, upHour) == 936);
static_assert(offsetof(PackageRecord, upMinute) == 940);
static_assert(offsetof(PackageRecord, itemIndex) == 944);

}  // namespace freshdata
