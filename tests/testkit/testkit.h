#pragma once
// Test helpers. Every test owns the paths it touches: a Sandbox is a temporary folder that
// LOCALAPPDATA, TEMP and VESK_SIM_MACHINE point into for the test's life.
#include <string>
#include <vector>

#include <QString>
#include <QTemporaryDir>

#include "core/vesk_record.h"

namespace testkit {

class Sandbox {
  public:
    // Copies the profile `profile` (a shipped profile name, or a folder under tests/data)
    // into the sandbox and points VESK_SIM_MACHINE at the copy.
    explicit Sandbox(const std::string& profile = "default");
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string root() const;     // the sandbox folder
    std::string profile() const;  // the profile copy
    std::string local() const;    // LOCALAPPDATA
    std::string temp() const;     // TEMP
    std::string path(const std::string& rel) const;
    // Writes a file (folders created) inside the profile copy.
    void write_profile(const std::string& rel, const std::string& bytes) const;
    // Merges `values` into the profile's machine.json.
    void set_machine(const Rec& values) const;
    // Sets the test's own PowerShell rules, which come before the profile's family rules.
    void set_ps_rules(const Rec& rules) const;
    // Removes the profile's family rules (powershell/rules/), so only the test's own apply.
    void clear_ps_rules() const;

  private:
    QTemporaryDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_env_;
};

// A small file system made for a test: a tmpfs of `kib` KiB mounted at `folder` (made
// when missing) for the object's life. Where this machine cannot mount one (no rights),
// ok() is false and why() says so: the test then skips. Declare it after the Sandbox that
// holds `folder`, so that it is unmounted first.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& folder, int kib = 256);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    std::string why() const { return why_; }
    // Takes the rest of the space with a filler file: the next write that needs a block
    // fails with "No space left on device".
    void fill() const;

  private:
    std::string folder_, why_;
    bool mounted_ = false;
};

// For the object's life a write past `bytes` into any regular file fails (EFBIG), as a
// write cut off in the middle would; the signal such a write raises is ignored meanwhile.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    long long old_cur_ = 0, old_max_ = 0;
    void (*old_handler_)(int) = nullptr;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// The built program, the shipped profiles and the test fixtures.
std::string app_exe();
std::string data_dir();
// A JSON value written in a test's table of cases (a bad one ends the test at once).
Rec json(const QString& text);
// Points the platform's own-program path at the built program (workers start from it).
void use_app_exe();

}  // namespace testkit
