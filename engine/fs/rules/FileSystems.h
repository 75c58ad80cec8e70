// The file-system rules that the engines and the restorer share. Header
// only and free of every library but the C library's error numbers: the
// restorer is built static, against musl, without the C++ runtime.
#pragma once

#include <errno.h>

namespace zintaro::rules {

// The kernel's own file systems (the f_type of statfs). Their "regular"
// files have a size of 0 or 4096 whatever reading them gives, so copying by
// their size gives nothing true: they are refused as sources and inputs.
inline constexpr unsigned long kKernelFileSystems[] = {
    0x9fa0,     // proc
    0x62656572, // sysfs
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x73636673, // securityfs
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x62656570, // configfs
    0xde5e81e4, // efivarfs
    0xcafe4a11, // bpf
};

constexpr bool IsKernelFileSystem(unsigned long type)
{
    for (const unsigned long kernel : kKernelFileSystems)
        if (kernel == type)
            return true;
    return false;
}

// FAT (vfat and msdos, MSDOS_SUPER_MAGIC) keeps a file's size in 32 bits of
// its folder entry: a write past 4 GiB - 1 byte fails there (EFBIG). exFAT,
// NTFS and the others have no such limit.
inline constexpr unsigned long kFatFileSystem = 0x4d44;
inline constexpr long long kLargestFatFile = 4294967295;

// The largest file a file system of that type holds; 0: no limit of its own.
constexpr long long LargestFileOn(unsigned long type) { return type == kFatFileSystem ? kLargestFatFile : 0; }

// Whether the error of a lock taken without waiting (flock with LOCK_NB)
// says the file system keeps no locks (some network and FUSE mounts). The
// file is then used unlocked: no protection, but no failure of every output
// either, so that parts on such a file system can still be joined.
constexpr bool KeepsNoLocks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace zintaro::rules
