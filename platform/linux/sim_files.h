#pragma once
// What the file, volume and device families of this platform share: the objects behind
// handles that read and write, the volumes of the profile (volumes.json), Windows paths
// resolved to host paths, and errno values as Windows error codes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"

namespace win::simfs {

// The Windows error code for an errno value.
DWORD error_of(int err);

// An object behind a handle that ReadFile, WriteFile and their friends reach.
struct IoObject : HandleObject {
    virtual BOOL read(void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) = 0;
    virtual BOOL write(const void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) = 0;
    virtual BOOL flush() = 0;
    virtual BOOL seek(std::int64_t distance, std::int64_t* position, DWORD method) = 0;
    virtual BOOL info(BY_HANDLE_FILE_INFORMATION* out) = 0;
};

// One extent of a volume on a physical drive.
struct Extent {
    std::uint32_t disk = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// One lettered volume of the profile.
struct Volume {
    char letter = 'C';
    unsigned type = DRIVE_FIXED;
    std::string folder;  // the host folder that holds the volume's files
    std::vector<Extent> extents;
    Rec spec;  // the profile's record, for the optional settings
};
// The volumes of volumes.json, in the profile's order.
std::vector<Volume> volumes();
std::optional<Volume> volume_of(char letter);

// The volume device "\\.\X:".
struct VolumeDevice : HandleObject {
    Volume vol;
};

// A path resolved to the host: its host path and the volume it lies on (none for a host
// path). Nothing, with the last error set, for a path that names no place.
struct Place {
    std::string host;
    std::optional<Volume> vol;
    bool root = false;  // the volume's root folder itself
};
std::optional<Place> resolve(const std::string& path);

// Holds the caller back so that the transfers of one volume together stay at its
// "throttle_mb_s"; returns at once for a volume without one.
void throttle(const Volume& vol, std::uint64_t bytes);

}  // namespace win::simfs
