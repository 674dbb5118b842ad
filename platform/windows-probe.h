// The rules of the Windows probe that need no Windows to be checked: the
// error mode it runs under, what an error of GetFileAttributesW means and
// the extended-length form of a long path. Built and tested on every
// platform.
#pragma once

#include <cstdint>
#include <string>

// The error mode for the run: the mode handed down by the caller, with the
// system's questions on a drive without a disk (SEM_FAILCRITICALERRORS) and
// on a file it cannot open (SEM_NOOPENFILEERRORBOX) added, never taken away.
uint32_t ProbeErrorMode(uint32_t inherited);

// 0 the path exists, -1 it does not or cannot be a path, kConfirmByListing
// it may exist but its attributes could not be read (a file held open
// without sharing, say): the directory listing decides; otherwise the
// run-time error number of the device error.
constexpr int16_t kConfirmByListing = -3;
int16_t WindowsProbeErrorNumber(uint32_t error);

// A full path (as GetFullPathNameW gives it) that is too long for the
// classic calls, in the \\?\ form that lifts the limit (a device path
// \\.\ takes \\?\ in place of its prefix, never the share form); shorter
// paths, and those already in that form, come back unchanged.
std::u16string ExtendedLengthPath(const std::u16string& full_path);

// A share's root (\\server\share, //server/share, \\?\UNC\server\share)
// with a separator added: the root is looked at as the folder it is, where
// the name without one fails as a bad network path. Other names come back
// unchanged.
std::u16string ShareRootAsFolder(const std::u16string& name);
