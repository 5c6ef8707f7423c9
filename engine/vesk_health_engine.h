#pragma once
// The hardware data engine: every reader of the machine. One header per reader family,
// all in namespace vesk_health_engine (short name `eng`); the battery driver module
// (vesk_battery_ioctl) and the drive and graphics details (vesk_health_details, `det`)
// keep their own names.
#include "engine/eng_battery.h"
#include "engine/eng_battery_report.h"
#include "engine/eng_cpu.h"
#include "engine/eng_drives.h"
#include "engine/eng_memory_makers.h"
#include "engine/eng_powershell.h"
#include "engine/eng_system.h"
#include "engine/eng_temps.h"
#include "engine/eng_verdict.h"
#include "engine/vesk_battery_ioctl.h"
#include "engine/vesk_health_details.h"
#include "engine/vesk_health_memory.h"
