#pragma once
// The registry, as far as the program reads and writes it. On this platform the values
// come from the machine profile; writes are kept in the profile's run folder.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace win {

using HKEY = std::intptr_t;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = static_cast<HKEY>(0x80000000LL);
inline const HKEY HKEY_CURRENT_USER = static_cast<HKEY>(0x80000001LL);
inline const HKEY HKEY_LOCAL_MACHINE = static_cast<HKEY>(0x80000002LL);

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExW(HKEY root, const std::string& subkey, DWORD options, REGSAM sam, HKEY* result);
// Opens a key, creating it when it is missing.
LONG RegCreateKeyExW(HKEY root, const std::string& subkey, REGSAM sam, HKEY* result);
// Reads one value: its type and its bytes as Windows stores them (REG_DWORD four bytes
// little-endian, REG_SZ UTF-16LE with its terminating zero).
LONG RegQueryValueExW(HKEY key, const std::string& name, DWORD* type, std::vector<std::uint8_t>* data);
LONG RegSetValueExW(HKEY key, const std::string& name, DWORD type, const std::vector<std::uint8_t>& data);
LONG RegDeleteValueW(HKEY key, const std::string& name);
LONG RegCloseKey(HKEY key);

// Byte forms of the two common value types.
std::vector<std::uint8_t> reg_sz_bytes(const std::string& utf8);
std::string reg_sz_text(const std::vector<std::uint8_t>& bytes);

}  // namespace win
