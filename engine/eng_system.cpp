/*
 * Collects the system inventory by running three PowerShell scripts side by side and merging their
 * answers into one record. system_info starts the queries, add_keys copies each answer in, and
 * _finish_system then replaces raw values with readable ones. The scripts use different key names,
 * so no answer overwrites another's. The tidying must come after the merge, because it reads
 * license_status, modules, gpus and bitlocker from different answers.
 */
#include "engine/eng_system.h"

#include <future>

#include "engine/eng_memory_makers.h"
#include "engine/eng_powershell.h"

namespace vesk_health_engine {

const std::vector<std::pair<int, std::string>> ACTIVATION = {
    {0, "Unlicensed"},  {1, "Activated"},         {2, "Grace period"},   {3, "Grace period"},
    {4, "Not genuine"}, {5, "Notification mode"}, {6, "Extended grace"},
};

namespace {

// The key names in the final table are the record's keys, so renaming modules, gpus or maker here
// also means changing _finish_system. Only the first processor is taken, so cores and threads
// describe one package even on a board with two.
const char* const MAIN_SCRIPT =
    "\n"
    "$cs = Get-CimInstance Win32_ComputerSystem\n"
    "$os = Get-CimInstance Win32_OperatingSystem\n"
    "$cpu = Get-CimInstance Win32_Processor | Select-Object -First 1\n"
    "$bios = Get-CimInstance Win32_BIOS\n"
    "$csp = Get-CimInstance Win32_ComputerSystemProduct\n"
    "$mem = @(Get-CimInstance Win32_PhysicalMemory | ForEach-Object { @{cap=[int64]$_.Capacity; "
    "speed=$_.ConfiguredClockSpeed; maker=$_.Manufacturer; part=($_.PartNumber -as [string]).Trim(); "
    "slot=$_.DeviceLocator} })\n"
    "$gpu = @(Get-CimInstance Win32_VideoController | ForEach-Object { @{name=$_.Name; "
    "driver=$_.DriverVersion} })\n"
    "@{\n"
    " maker=$cs.Manufacturer; model=$cs.Model; family=$cs.SystemFamily; version=$csp.Version;\n"
    " os=$os.Caption; build=$os.BuildNumber; installed=([string]$os.InstallDate);\n"
    " cpu=$cpu.Name.Trim(); cores=$cpu.NumberOfCores; threads=$cpu.NumberOfLogicalProcessors; "
    "base_mhz=$cpu.MaxClockSpeed;\n"
    " ram_total=[int64]$cs.TotalPhysicalMemory; modules=$mem; gpus=$gpu; bios=$bios.SMBIOSBIOSVersion\n"
    "} | ConvertTo-Json -Depth 4 -Compress\n";

const char* const LICENCE_SCRIPT =
    "$l = Get-CimInstance SoftwareLicensingProduct -Filter "
    "\"PartialProductKey IS NOT NULL AND Name LIKE 'Windows%'\" | Select-Object -First 1; "
    "@{license_status=$l.LicenseStatus; license_name=$l.Name; license_channel=$l.ProductKeyChannel} "
    "| ConvertTo-Json -Compress";

// tpm_present tells whether the TPM query returned an object; with none it is false and the other
// two TPM values are null.
const char* const SECURITY_SCRIPT =
    "\n"
    "$tpm = Get-CimInstance -Namespace root/cimv2/security/microsofttpm -ClassName Win32_Tpm\n"
    "$bl = @(Get-CimInstance -Namespace root/cimv2/security/microsoftvolumeencryption -ClassName "
    "Win32_EncryptableVolume | ForEach-Object { @{drive=$_.DriveLetter; prot=$_.ProtectionStatus} })\n"
    "@{tpm_present=[bool]$tpm; tpm_enabled=$tpm.IsEnabled_InitialValue; tpm_version=$tpm.SpecVersion; "
    "bitlocker=$bl} | ConvertTo-Json -Depth 3 -Compress\n";

// Adds the members of one answer; an answer that is not a non-empty record adds nothing.
void add_keys(Rec& d, const Rec& answer) {
    if (!answer.is_object()) return;
    for (auto it = answer.begin(); it != answer.end(); ++it) d[it.key()] = it.value();
}

std::string activation_of(const Rec& status) {
    // Only a number counts: a status of true is not licence status 1.
    if (status.is_boolean()) return "Unknown";
    auto code = rec::whole(status);
    if (!code) return "Unknown";
    for (const auto& [k, text] : ACTIVATION)
        if (k == *code) return text;
    return "Unknown";
}

}  // namespace

Rec _system_main() {
    return _ps(MAIN_SCRIPT);
}

// Works on an incomplete record too: a d that is not an object is replaced by an empty one, and
// the three lists are then still created. The module loop runs after modules has become a list,
// and entries that are not objects stay as they are.
Rec& _finish_system(Rec& d) {
    if (!d.is_object()) d = Rec::object();
    d["activation"] = activation_of(rec::get(d, "license_status"));
    d["modules"] = _as_list(rec::get(d, "modules"));
    for (Rec& m : d["modules"])
        if (m.is_object()) m["maker"] = _jedec_maker(rec::get(m, "maker"));
    d["gpus"] = _as_list(rec::get(d, "gpus"));
    d["bitlocker"] = _as_list(rec::get(d, "bitlocker"));
    return d;
}

Rec system_info() {
    // A pool of three threads that lives for this call only: the futures' destructors
    // wait for every task, so nothing outlives the call.
    auto main = std::async(std::launch::async, [] { return _system_main(); });
    auto licence = std::async(std::launch::async, [] { return _ps(LICENCE_SCRIPT, 90); });
    auto security = std::async(std::launch::async, [] { return _ps(SECURITY_SCRIPT, 60); });
    Rec d = Rec::object();
    // The answers are awaited in this order, but the queries are already running, so the total
    // wait is that of the slowest one, not 60 + 90 + 60 seconds.
    add_keys(d, main.get());
    add_keys(d, licence.get());
    add_keys(d, security.get());
    return _finish_system(d);
}

}  // namespace vesk_health_engine
